// Modbus RTU servers in [modbus.servers]: `NAME = serial DEVICE BAUD FORMAT [unit N] [rs485]`,
// what an entry gives, and how a wrong one is reported (a pty takes no parity, so the framing
// is shown here, through its parse).

#include <gtest/gtest.h>

#include <string>

#include "runtime/RuntimeConfig.h"

namespace outside {
namespace {

// Parses a section whose single entry is the given text and returns the server it yields. The size
// check does not stop the test, so at(0) guards the empty case: it throws std::out_of_range, which
// gtest reports as a failure, where an unchecked index would be undefined. An entry that the
// parser refuses leaves here as its exception.
ModbusServer OnlyServer(const std::string& entry) {
  ModbusConfig m = RuntimeConfig::Parse("[modbus.servers]\nPLC = " + entry + "\n").modbus;
  EXPECT_EQ(m.servers.size(), 1u);
  return m.servers.at(0);
}

TEST(ModbusRtuConfig, ASerialEntryGivesTheDeviceItsFramingAndTheUnit) {
  // Rows are filled by position, and neighbouring fields share the type int, so swapped numbers
  // would still compile. In the 8N2 row the trailing 2 is the stop bits, and the 1 after it is the
  // unit an entry gets when it names none.
  struct Case {
    const char* entry;
    const char* device;
    int baud, dataBits;
    char parity;
    int stopBits, unit;
    bool rs485;
  } cases[] = {
      {"serial /dev/ttyUSB0 19200 8E1 unit 1", "/dev/ttyUSB0", 19200, 8, 'E', 1, 1, false},
      {"serial /dev/ttyS1 9600 8N2", "/dev/ttyS1", 9600, 8, 'N', 2, 1, false},
      {"SERIAL /dev/ttyAMA0 115200 7o1 unit 247 rs485", "/dev/ttyAMA0", 115200, 7, 'O', 1, 247,
       true},
      {"serial /dev/serial/by-id/usb-FTDI 38400 8E1 RS485", "/dev/serial/by-id/usb-FTDI", 38400, 8,
       'E', 1, 1, true},
  };
  // The third row also pins letter case: SERIAL is accepted and the parity o comes out as 'O'. The
  // fourth gives RS485 with no unit before it, so the unit stays 1 and the flag is still set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ModbusServer s = OnlyServer(c.entry);
    EXPECT_EQ(s.transport, ModbusTransport::Rtu);
    EXPECT_EQ(s.serial.device, c.device);
    EXPECT_EQ(s.serial.baud, c.baud);
    EXPECT_EQ(s.serial.dataBits, c.dataBits);
    EXPECT_EQ(s.serial.parity, c.parity);
    EXPECT_EQ(s.serial.stopBits, c.stopBits);
    EXPECT_EQ(s.unit, c.unit);
    EXPECT_EQ(s.serial.rs485, c.rs485);
  }
  // Without the leading word serial, an address with a port stays a TCP server.
  EXPECT_EQ(OnlyServer("10.0.0.5:502").transport, ModbusTransport::Tcp);
}

TEST(ModbusRtuConfig, SeveralUnitsOnOneDeviceAgreeOnItsSettings) {
  // PRESS and OTHER are both unit 1, which is accepted because they sit on different devices; a
  // unit number has to be unique per device.
  ModbusConfig m = RuntimeConfig::Parse(
                       "[modbus.servers]\n"
                       "PRESS = serial /dev/ttyUSB0 19200 8E1 unit 1\n"
                       "WRAP = serial /dev/ttyUSB0 19200 8E1 unit 2\n"
                       "OTHER = serial /dev/ttyUSB1 9600 8N1 unit 1\n")
                       .modbus;
  ASSERT_EQ(m.servers.size(), 3u);
  EXPECT_EQ(m.servers[1].unit, 2);
  EXPECT_EQ(m.servers[2].serial.baud, 9600) << "another device has settings of its own";
}

TEST(ModbusRtuConfig, AWrongSerialEntryIsReportedWithFileLineAndServers) {
  struct Case {
    const char* name;
    std::string servers;  // lines 2.. of the file
    int line;
    std::string says;  // in the description
  } cases[] = {
      {"no baud and format", "A = serial /dev/ttyUSB0\n", 2, "expected serial DEVICE BAUD"},
      {"a baud rate no port takes", "A = serial /dev/ttyUSB0 20000 8E1\n", 2, "is no baud rate"},
      {"baud not a number", "A = serial /dev/ttyUSB0 fast 8E1\n", 2, "not a whole number"},
      {"unknown parity", "A = serial /dev/ttyUSB0 19200 8X1\n", 2, "the format is data bits"},
      {"nine data bits", "A = serial /dev/ttyUSB0 19200 9N1\n", 2, "the format is data bits"},
      {"three stop bits", "A = serial /dev/ttyUSB0 19200 8N3\n", 2, "the format is data bits"},
      {"format too long", "A = serial /dev/ttyUSB0 19200 8N1x\n", 2, "the format is data bits"},
      {"the broadcast unit", "A = serial /dev/ttyUSB0 19200 8E1 unit 0\n", 2, "out of range"},
      {"unit beyond 247", "A = serial /dev/ttyUSB0 19200 8E1 unit 248\n", 2, "out of range"},
      {"unit without a number", "A = serial /dev/ttyUSB0 19200 8E1 unit\n", 2,
       "expected serial DEVICE BAUD"},
      {"unknown word", "A = serial /dev/ttyUSB0 19200 8E1 unit 1 fast\n", 2,
       "expected serial DEVICE BAUD"},
      {"units that disagree on the baud",
       "A = serial /dev/ttyUSB0 19200 8E1 unit 1\n\nB = serial /dev/ttyUSB0 9600 8E1 unit 2\n", 4,
       "servers A (line 2) and B share /dev/ttyUSB0 but not its settings: 19200 8E1 and 9600 "
       "8E1"},
      {"units that disagree on the format",
       "A = serial /dev/ttyUSB0 19200 8E1\nB = serial /dev/ttyUSB0 19200 8N1 unit 2\n", 3,
       "19200 8E1 and 19200 8N1"},
      {"units that disagree on rs485",
       "A = serial /dev/ttyUSB0 19200 8E1 rs485\nB = serial /dev/ttyUSB0 19200 8E1 unit 2\n", 3,
       "19200 8E1 rs485 and 19200 8E1"},
      {"one unit twice on a device",
       "A = serial /dev/ttyUSB0 19200 8E1 unit 3\nB = serial /dev/ttyUSB0 19200 8E1 unit 3\n", 3,
       "servers A (line 2) and B are both unit 3 on /dev/ttyUSB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      RuntimeConfig::Parse("[modbus.servers]\n" + c.servers, "/inst/runtime.ini");
      // Reached when Parse returns without throwing. The failure is not fatal, so the remaining
      // rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, vb::kInvalidCall);
      std::string where = "/inst/runtime.ini, line " + std::to_string(c.line) + ":";
      EXPECT_EQ(e.description.rfind(where, 0), 0u) << e.description;
      EXPECT_NE(e.description.find(c.says), std::string::npos) << e.description;
    }
  }
}

}  // namespace
}  // namespace outside

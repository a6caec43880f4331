#pragma once
// How host variables map to the line's controllers over Modbus (TCP, or RTU on a serial line):
// the servers, the place of each variable in a server's tables, and the timing of polls and
// writes. Read from the [modbus], [modbus.servers] and [modbus.variables] sections of
// runtime.ini.

#include "engines/Wiring.h"

#include <string>
#include <utility>
#include <vector>

#include "engines/line/LineConfig.h"
#include "vb/Variant.h"

namespace outside {

// A serial line that Modbus RTU servers share: the device and its framing. Every server on one
// device has the same settings (runtime.ini is refused otherwise).
struct SerialLine {
  std::string device;  // "/dev/ttyUSB0"
  int baud = 19200;
  int dataBits = 8;    // 5..8
  char parity = 'E';   // 'N', 'E' or 'O'
  int stopBits = 1;    // 1 or 2
  bool rs485 = false;  // the adapter needs RTS to switch the direction (RS-485 mode)

  bool operator==(const SerialLine&) const = default;
};

// How a server is reached: Modbus TCP at host:port, or Modbus RTU on a serial line.
enum class ModbusTransport { Tcp, Rtu };

// A Modbus server (a controller, or one unit id behind a gateway or on a serial line).
struct ModbusServer {
  std::string name;  // as runtime.ini names it, for the variables and the error reports
  std::string host;  // address or host name (TCP)
  int port = 502;
  int unit = 1;  // unit id sent with every request, 0..255 (RTU: 1..247)
  ModbusTransport transport = ModbusTransport::Tcp;
  SerialLine serial;  // RTU
};

enum class ModbusTable { HoldingRegister, Coil };

// The place of one host variable. `type` is Integer (one register, signed 16 bit), Boolean
// (a coil, or a register that is not 0) or String (`count` registers, two bytes each, the
// high byte first, ended by the first 0 byte).
struct ModbusVariable {
  std::string name;
  std::size_t server = 0;  // index into ModbusConfig::servers
  ModbusTable table = ModbusTable::HoldingRegister;
  int address = 0;  // protocol address, 0-based
  vb::VarType type = vb::VarType::Integer;
  int count = 1;  // registers or coils it occupies
};

struct ModbusConfig {
  line::Timing timing;  // [modbus]'s *_ms settings
  std::vector<ModbusServer> servers;
  std::vector<ModbusVariable> variables;  // in file order
  // What the reader found doubtful but not wrong, for a warning when the file is read: the
  // text and the line it refers to (0: the section).
  std::vector<std::pair<std::string, int>> warnings;
};

}  // namespace outside

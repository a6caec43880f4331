// The Modbus RTU driver: one serial device per channel, shared by the units on its line, in
// the framing runtime.ini gives (baud, data bits, parity, stop bits) and, for adapters that
// need it, with RTS switching the RS-485 direction.

#include <cerrno>
#include <cstring>

#include "engines/modbus/ModbusDrivers.h"
#include "engines/modbus/ModbusLink.h"

namespace outside {

namespace {

class ModbusRtuDriver : public line::Driver {
 public:
  explicit ModbusRtuDriver(const SerialLine& line) : line_(line) {}

  std::unique_ptr<line::Link> Connect(line::milliseconds timeout, line::Reply* failure) override {
    ModbusContext ctx(modbus_new_rtu(line_.device.c_str(), line_.baud, line_.parity, line_.dataBits,
                                     line_.stopBits));
    return OpenModbusLink(std::move(ctx), AfterSilence::Flush, timeout, failure,
                          [rs485 = line_.rs485](modbus_t* open, line::Reply* why) {
                            return !rs485 || RS485(open, why);
                          });
  }

  std::string Address() const override { return line_.device + " " + SerialFormat(line_); }

  int MostPerRead(line::Table t) const override { return ModbusMostPerRead(t); }
  int MostPerWrite(line::Table t) const override { return ModbusMostPerWrite(t); }

 private:
  static bool RS485(modbus_t* ctx, line::Reply* why) {
    if (modbus_rtu_set_serial_mode(ctx, MODBUS_RTU_RS485) == 0 &&
        modbus_rtu_set_rts(ctx, MODBUS_RTU_RTS_UP) == 0)
      return true;
    *why = {line::Answer::Lost, std::string("RS-485 mode: ") + modbus_strerror(errno)};
    return false;
  }

  SerialLine line_;
};

}  // namespace

std::string SerialFormat(const SerialLine& line) {
  return std::to_string(line.baud) + " " + std::to_string(line.dataBits) + line.parity +
         std::to_string(line.stopBits) + (line.rs485 ? " rs485" : "");
}

const ModbusTransportEntry kModbusRtu = {
    ModbusTransport::Rtu, [](const ModbusServer& s) { return "serial " + s.serial.device; },
    [](const ModbusServer& s) -> std::shared_ptr<line::Driver> {
      return std::make_shared<ModbusRtuDriver>(s.serial);
    }};

}  // namespace outside

// The Modbus TCP driver: one connection to HOST:PORT per channel, shared by the unit ids
// behind it.

#include "engines/modbus/ModbusDrivers.h"
#include "engines/modbus/ModbusLink.h"

namespace outside {

namespace {

// Holds only the endpoint. The unit id is left out because several servers can share this driver;
// ModbusLine passes it on per server.
class ModbusTcpDriver : public line::Driver {
 public:
  explicit ModbusTcpDriver(const ModbusServer& s) : host_(s.host), port_(s.port) {}

  std::unique_ptr<line::Link> Connect(line::milliseconds timeout, line::Reply* failure) override {
    // The protocol-independent variant of libmodbus takes host and port as strings and handles
    // IPv4 and IPv6.
    ModbusContext ctx(modbus_new_tcp_pi(host_.c_str(), std::to_string(port_).c_str()));
    return OpenModbusLink(std::move(ctx), AfterSilence::Reconnect, timeout, failure);
  }

  std::string Address() const override {
    // A colon in the host means IPv6, whose brackets the settings removed: ::1 with port 502
    // becomes [::1]:502 again.
    return (host_.find(':') == std::string::npos ? host_ : "[" + host_ + "]") + ":" +
           std::to_string(port_);
  }

  int MostPerRead(line::Table t) const override { return ModbusMostPerRead(t); }
  int MostPerWrite(line::Table t) const override { return ModbusMostPerWrite(t); }

 private:
  std::string host_;
  int port_;
};

}  // namespace

// The device text omits the unit, so servers differing only in unit land on one channel.
const ModbusTransportEntry kModbusTcp = {
    ModbusTransport::Tcp,
    [](const ModbusServer& s) { return "tcp " + s.host + " " + std::to_string(s.port); },
    [](const ModbusServer& s) -> std::shared_ptr<line::Driver> {
      return std::make_shared<ModbusTcpDriver>(s);
    }};

}  // namespace outside

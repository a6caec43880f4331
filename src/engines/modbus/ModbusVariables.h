#pragma once
// Host variables on the line's controllers over Modbus TCP (libmodbus). One background
// thread per server keeps a process image current by polling; reads answer from the image
// and never wait, writes go out at once and wait at most one response timeout.

#include "engines/Wiring.h"

#include <memory>
#include <string_view>

#include "engines/modbus/ModbusConfig.h"
#include "interfaces/Services.h"

namespace outside {

class ModbusVariables : public VariableChannel {
 public:
  // Number raised when a server cannot be reached, does not answer in time, refuses a request
  // or gave no fresh value; the description names the variable and the server.
  static constexpr vb::Long kCommunication = vb::kDeviceIO;
  // Number raised for a name that is not mapped.
  static constexpr vb::Long kUnknownVariable = vb::kInvalidCall;

  // Starts polling every server and waits, at most two response timeouts, for each to finish
  // its first round, so that the first reads find values (or the reason there are none).
  explicit ModbusVariables(ModbusConfig config);
  // Stops the poll threads; waits at most one response timeout for a request under way.
  ~ModbusVariables() override;
  ModbusVariables(const ModbusVariables&) = delete;
  ModbusVariables& operator=(const ModbusVariables&) = delete;

  bool Maps(std::string_view name) const override;
  // The value of the last poll or write. Raises kCommunication when the last read failed or
  // the value is older than the staleness limit, kUnknownVariable for a name not mapped.
  Variant GetVariable(std::string_view name) override;
  // Converts `value` to the variable's type (raising 6, 13 or 94 as the conversion does, 5 for
  // a text longer than its registers hold) and writes it; the process image then holds it.
  // Raises kCommunication when the write fails or gets no answer within the response timeout;
  // at once, without trying, while the server is known to be down.
  void SetVariable(std::string_view name, const Variant& value) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace outside

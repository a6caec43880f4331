#pragma once
// Host variables on the line's controllers over Modbus TCP (libmodbus). One background
// thread per server keeps a process image current by polling; reads answer from the image
// and never wait, writes go out at once and wait at most one response timeout. The state of
// each server (answering or not, since when, why) is kept as the polls and writes find it.

#include "engines/Wiring.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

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
  // a text longer than its registers hold, each naming the variable and the server) and
  // writes it; the process image then holds it.
  // Raises kCommunication when the write fails or gets no answer within the response timeout
  // (then the description says that its fate is unknown, and reads raise until the next poll
  // has read the variable); at once, without trying, while the server is known to be down.
  void SetVariable(std::string_view name, const Variant& value) override;

  // The servers that hold at least one variable, in the order of the config (a server no
  // variable names is never contacted, so it has no state to show). A server is answering
  // from the end of a poll round that got an answer to every request (an exception response
  // is an answer) and began after its last failure, until a poll or a write gets no answer
  // or loses the connection; it is not answering before its first such round.
  std::vector<LineServer> LineServers() override;
  // The index into LineServers() of the server of a mapped name; -1 for any other name.
  int ServerOf(std::string_view name) override;
  // Writes in order; the servers are written at the same time, each in its own thread, and
  // all the writes of one server share one deadline: the start plus one response timeout.
  // A server that is not answering at the start gets nothing. After the first write of a
  // server that is not Written (refused, a value that does not fit, no answer, no
  // connection, no time left) the rest of its writes are NotSent, so it holds the values
  // before that one. Writes to consecutive addresses of a table (in batch order) go in one
  // request, and each of its values shares the request's fate; a server that answers
  // "illegal function" to such a request is written one value a request from then on. An
  // Unknown value raises on reads until the next poll has read it. A name not mapped is
  // Refused with kUnknownVariable and server -1.
  std::vector<WriteResult> SetVariables(std::span<const VariableWrite> writes) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace outside

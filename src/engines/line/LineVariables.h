#pragma once
// Host variables on the line's controllers, over any fieldbus driver (Channel.h). One thread
// per channel keeps a process image current by polling the channel's servers in turn; reads
// answer from the image and never wait; writes go out on the channel at once, ahead of the
// polls. The rules of server health and the write fates are those of VariableChannel
// (interfaces/Services.h).

#include "engines/Wiring.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/line/LineConfig.h"
#include "interfaces/Services.h"

namespace outside::line {

// A channel whose poll round may outlast the staleness limit: with every answer taking up to
// the response timeout, a value is read again only `oldestMs` (the pause between rounds and
// `requests` answers) after it was read, so that reads in between may find it stale.
struct SlowRound {
  std::string channel;  // the device, as Driver::Address() gives it
  int requests = 0;     // read requests of one round
  long long oldestMs = 0;
};
// The channels of `config` whose rounds cannot fit its staleness limit; nothing is connected.
std::vector<SlowRound> SlowRounds(const LineConfig& config);

class LineVariables : public VariableChannel {
 public:
  // Number raised when a server cannot be reached, does not answer in time, refuses a request
  // or gave no fresh value; the description names the variable and the server.
  static constexpr vb::Long kCommunication = vb::kDeviceIO;
  // Number raised for a name that is not mapped.
  static constexpr vb::Long kUnknownVariable = vb::kInvalidCall;

  // Starts polling every channel and waits, at most two response timeouts, for each server to
  // finish its first round, so that the first reads find values (or the reason there are none).
  // Raises kInvalidCall for a variable mapped twice or naming no server.
  explicit LineVariables(LineConfig config);
  // Stops the poll threads; waits at most one response timeout for a request under way.
  ~LineVariables() override;
  LineVariables(const LineVariables&) = delete;
  LineVariables& operator=(const LineVariables&) = delete;

  bool Maps(std::string_view name) const override;
  Variant GetVariable(std::string_view name) override;
  void SetVariable(std::string_view name, const Variant& value) override;
  std::vector<LineServer> LineServers() override;
  int ServerOf(std::string_view name) override;
  std::vector<WriteResult> SetVariables(std::span<const VariableWrite> writes) override;
  std::vector<ReadResult> ReadAfresh(std::span<const std::string> names) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace outside::line

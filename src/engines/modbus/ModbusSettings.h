#pragma once
// The Modbus sections of runtime.ini, read entry by entry as the runtime's parser hands them
// over: [modbus] (timing), [modbus.servers] (TCP servers and RTU units on serial lines) and
// [modbus.variables]. The formats are in docs/runtime-ini.md.

#include "engines/Wiring.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/line/LineConfig.h"
#include "engines/modbus/ModbusConfig.h"

namespace outside {

class ModbusSettings {
 public:
  // One entry of its section, found on `line` of the file. A malformed one raises
  // line::SettingError and changes nothing.
  void Timing(std::string_view key, std::string_view value, int line);
  void Server(std::string_view name, std::string_view value, int line);
  void Variable(std::string_view name, std::string_view value, int line);

  // What the entries give, after the checks only the whole file allows: every server a
  // variable names exists, and a healthy server's values cannot go stale between two polls.
  // Raises line::SettingError naming the line of the variable or the timing setting. A
  // channel whose poll round may outlast stale_after_ms when every answer is slow is not an
  // error: it is in the result's warnings.
  ModbusConfig Finish();

 private:
  void TcpServer(const std::vector<std::string_view>& w, ModbusServer* server) const;
  void SerialServer(const std::vector<std::string_view>& w, ModbusServer* server) const;
  void WarnOfSlowRounds();

  ModbusConfig config_;
  std::set<std::string> keys_, mapped_;             // upper case
  std::map<std::string, std::size_t> servers_;      // upper case -> index
  std::vector<int> serverLines_;                    // per server
  std::vector<std::pair<std::string, int>> named_;  // per variable: its server, its line
  int timingLine_ = 0;
};

}  // namespace outside

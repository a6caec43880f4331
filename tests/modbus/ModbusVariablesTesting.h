#pragma once
// What the tests of ModbusVariables share: the Modbus sections of a runtime.ini for servers of
// the test process, waiting for the poll threads, and the errors the variables raise.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engines/modbus/ModbusVariables.h"
#include "runtime/RuntimeConfig.h"

namespace modbus_testing {

constexpr int kTimeoutMs = 300;

// The Modbus sections of a runtime.ini for servers PLC1 (and PLC2, unit 17) on the given
// ports.
inline outside::ModbusConfig Config(const std::string& variables, int port1, int port2 = 0,
                                    const std::string& timing = "poll_interval_ms = 20\n") {
  std::string text = "[modbus]\nresponse_timeout_ms = " + std::to_string(kTimeoutMs) +
                     "\nreconnect_interval_ms = 50\n" + timing;
  text += "[modbus.servers]\nPLC1 = 127.0.0.1:" + std::to_string(port1) + "\n";
  if (port2) text += "PLC2 = 127.0.0.1:" + std::to_string(port2) + " unit 17\n";
  text += "[modbus.variables]\n" + variables;
  return outside::RuntimeConfig::Parse(text).modbus;
}

// Only the first round happens (and the rounds a failed write asks for).
inline const std::string kRarePolls = "poll_interval_ms = 60000\nstale_after_ms = 120000\n";

// Waits up to five seconds for `done`; false if it never held.
inline bool WaitUntil(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The description of the error a read raises, or "" when it gives a value.
inline std::string ErrorOf(outside::VariableService& vars, const std::string& name) {
  try {
    vars.GetVariable(name);
    return "";
  } catch (const vb::Error& e) {
    return e.description;
  }
}

inline bool Raises(outside::VariableService& vars, const std::string& name) {
  return !ErrorOf(vars, name).empty();
}

// `e` is a communication error that names the variable and the server and says `why`.
inline void ExpectNames(const vb::Error& e, const std::string& variable, const std::string& server,
                        const std::string& why) {
  EXPECT_EQ(e.number, outside::ModbusVariables::kCommunication);
  EXPECT_NE(e.description.find("'" + variable + "'"), std::string::npos) << e.description;
  EXPECT_NE(e.description.find("server " + server), std::string::npos) << e.description;
  EXPECT_NE(e.description.find(why), std::string::npos) << e.description;
}

}  // namespace modbus_testing

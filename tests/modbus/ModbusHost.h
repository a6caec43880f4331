#pragma once
// The presets screen on a Modbus line, through xtavolin-host: a copy of the demo installation
// (as the build makes it) whose runtime.ini points at a server of the test process, and a
// script run by the built host.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "DemoLine.h"
#include "xt_test/Host.h"
#include "xt_test/Json.h"

namespace modbus_host {

namespace fs = std::filesystem;
using xt_test::ModbusTestServer;

// The runtime's own variables; the line's come from the server.
inline const char* const kOwnVariables = R"([runtime]
input_permitted = 1
[signin]
signed_out_level = 5
[variables]
Ch-1.intern<.ocxname> = String ""
Ch-1.intern<.aktuelle_maschine> = Integer 2
Ch-1.intern<.passwort> = Integer 5
parameter<.aufloesung> = Integer 1280
Ch-1.param_client<.arabisch> = Boolean False
Ch-1.param_client<.hintergrundgrafik> = Boolean False
[texts.en]
Tavolin.0 = "Presets"
[modbus]
response_timeout_ms = 300
)";

// Runs `what` on a thread of the test once the file `marke` exists (the host has come that far
// in its script, however slowly it runs) and `nach` has passed since; joined when it goes.
class Sobald {
 public:
  Sobald(fs::path marke, std::function<void()> what,
         std::chrono::milliseconds nach = std::chrono::milliseconds(0))
      : thread_([marke = std::move(marke), what = std::move(what), nach] {
          const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!fs::exists(marke) && std::chrono::steady_clock::now() < frist)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          std::this_thread::sleep_for(nach);
          what();
        }) {}
  ~Sobald() { thread_.join(); }
  Sobald(const Sobald&) = delete;
  Sobald& operator=(const Sobald&) = delete;

 private:
  std::thread thread_;
};

class ModbusHostTest : public ::testing::Test {
 protected:
  // The demo installation with the runtime's own variables and `modbus` appended.
  void Install(const std::string& modbus) {
    // A fresh copy each time: nothing of an earlier run of the same test stays.
    for (const auto& e : fs::directory_iterator(install_.path())) fs::remove_all(e.path());
    fs::copy(XT_DEMO_BUILD_DIR, install_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    install_.Write("runtime.ini", kOwnVariables + modbus);
  }

  // Runs the script; what the host printed (its standard error is kept apart). The host
  // must end with status 0.
  std::string Run(const std::string& script) {
    xt_test::HostRun r = xt_test::RunHost(install_, script);
    EXPECT_EQ(r.status, 0) << r.out;
    errors_ = r.err;
    return r.out;
  }

  std::string Errors() const { return errors_; }
  // How often `what` stands in `text`.
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
  std::string Text(const std::string& relative) const { return install_.Read(relative); }
  // A script line that dumps the screen to `name` in the installation, and that dump read.
  std::string DumpTo(const std::string& name) const {
    return "dump \"" + (install_.path() / name).string() + "\"\n";
  }
  xt_test::Json Dump(const std::string& name) const {
    return xt_test::JsonLeser(Text(name)).Alles();
  }
  static const xt_test::Json& State(const xt_test::Json& dump, const std::string& name) {
    return dump["control"]["state"][name];
  }
  // Write requests the server received (single and multiple registers and coils).
  static int Writes(ModbusTestServer& line) {
    return line.Requests(5) + line.Requests(6) + line.Requests(15) + line.Requests(16);
  }

  xt_test::TempDir install_;
  std::string errors_;
};

}  // namespace modbus_host

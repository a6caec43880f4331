#pragma once
// The presets screen on a Modbus line, through xtavolin-host: a copy of the demo installation
// (as the build makes it) whose runtime.ini points at a server of the test process, and a
// script run by the built host.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../outside/TempDir.h"
#include "DemoLine.h"

namespace modbus_host {

namespace fs = std::filesystem;
using xt_test::ModbusTestServer;

// The runtime's own variables; the line's come from the server.
inline const char* const kOwnVariables = R"([runtime]
input_permitted = 1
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

class ModbusHostTest : public ::testing::Test {
 protected:
  // The demo installation with the runtime's own variables and `modbus` appended.
  void Install(const std::string& modbus) {
    fs::copy(XT_DEMO_BUILD_DIR, install_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    install_.Write("runtime.ini", kOwnVariables + modbus);
  }

  // Runs the script; what the host printed (its standard error goes to a file). The host
  // must end with status 0.
  std::string Run(const std::string& script) {
    fs::path file = install_.Write("script.xts", script);
    std::string command = "'" + std::string(XT_HOST_PROGRAM) + "' --install '" +
                          install_.path().string() + "' '" + file.string() + "' 2>'" +
                          (install_.path() / "stderr.txt").string() + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
      ADD_FAILURE() << "cannot run " << command;
      return {};
    }
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
  }

  std::string Errors() const { return Text("stderr.txt"); }
  std::string Text(const std::string& relative) const {
    std::ifstream in(install_.path() / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  xt_test::TempDir install_;
};

}  // namespace modbus_host

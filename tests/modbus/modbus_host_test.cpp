// The presets screen on a Modbus line, through xtavolin-host: a copy of the demo installation
// whose runtime.ini points at a server of this test process, and a script.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../outside/TempDir.h"
#include "DemoLine.h"

namespace {

namespace fs = std::filesystem;
using xt_test::ModbusTestServer;

// The runtime's own variables; the line's come from the server.
const char* const kOwnVariables = R"([runtime]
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

TEST_F(ModbusHostTest, TheScreenReadsTheLineFromTheServerAndTheHostWritesToIt) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  std::string out =
      Run("create Tavolin\nshow\n"
          "get Sollwert 12 Value\nget Sollwert 13 Value\nget Sollwert 17 Value\n"
          "get Sollwert 18 Value\nget Sollwert 23 Value\n"
          "var parameter<.drehfak_1> 80\ngetvar parameter<.drehfak_1>\n");
  // Slots 11..15 order of service, 16..20 speed factor, 21..25 second machine, by machine.
  EXPECT_NE(out.find("Sollwert(12).Value = 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(13).Value = 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(17).Value = 100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(18).Value = 95\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(23).Value = 2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  EXPECT_NE(out.find("parameter<.drehfak_1> = 80\n"), std::string::npos) << out;
  EXPECT_EQ(line.Register(111), 80);
}

TEST_F(ModbusHostTest, AServerThatIsDownOrAWrongAddressIsReportedAtStart) {
  int port = 0;
  {
    ModbusTestServer gone;
    port = gone.port();
  }
  ModbusTestServer line(1000);  // registers 0..999
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()) +
          "[modbus.servers]\nSPARE = 127.0.0.1:" + std::to_string(port) +
          "\n[modbus.variables]\n"
          "parameter<.drehfak_9> = SPARE holding 0 Integer\n");
  std::string out = Run("getvar parameter<.drehfak_9>\ngetvar parameter<.drehfak_1>\n");
  EXPECT_NE(out.find("parameter<.drehfak_1> = 100\n"), std::string::npos) << out;
  std::string err = Errors();  // where the host reports a command that failed
  EXPECT_NE(err.find("Host variable 'parameter<.drehfak_9>', server SPARE (127.0.0.1:" +
                     std::to_string(port)),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("not reachable"), std::string::npos) << err;

  // The machine count at an address the server does not have: the screen's start reports it.
  std::string ini = xt_test::DemoLineIni(line.port());
  std::string from = "parameter<.maschinenanzahl> = LINE holding 100 Integer";
  ini.replace(ini.find(from), from.size(),
              "parameter<.maschinenanzahl> = LINE holding 5000 Integer");
  Install(ini);
  out = Run("create Tavolin\n");
  EXPECT_NE(out.find("error: 57 | Host variable 'parameter<.maschinenanzahl>', server LINE"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Illegal data address"), std::string::npos) << out;
}

// The operator changes the speed factor of machine 2 and a manometer key, and confirms.
const char* const kRoadOfOneChange =
    "create Tavolin\nshow\n"
    "touch Sollwert 17\nenter 90\n"  // speed factor of machine 2
    "touch Mano 17\n"                // key 1 of machine 2: vacuum becomes pressure
    "footer 10\n";

TEST_F(ModbusHostTest, TheRoadOfOneChangeEndsInTheServersRegisters) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  std::string out = Run(kRoadOfOneChange);
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  EXPECT_EQ(line.Register(112), 90);  // parameter<.drehfak_2>
  EXPECT_FALSE(line.Coil(16));        // parameter<.mano_2_1>
  EXPECT_EQ(line.Register(111), 100) << "the other values are written as they were";
  EXPECT_TRUE(line.Coil(17));
  EXPECT_NE(Text("Parameter/Program.ini").find("[Machine2]\r\nSpeedFactor=90\r\n"),
            std::string::npos);
}

TEST_F(ModbusHostTest, AServerThatHangsMidSessionIsReportedForEachWriteAndNothingHangs) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  // The first value written (order of service of machine 1) gets through, then the line hangs.
  line.FallSilentAfterWrites(1);
  std::string out = Run(kRoadOfOneChange);
  EXPECT_NE(out.find("error: 57 | Host variable 'parameter<.auswurfma_2>', server LINE"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("no answer within 300 ms"), std::string::npos) << out;
  EXPECT_NE(out.find("error: 57 | Host variable 'parameter<.drehfak_2>', server LINE"),
            std::string::npos)
      << out;
  EXPECT_EQ(line.Register(112), 100) << "not written";
  // The screen's error handling goes on with the next statement: the program file is written.
  EXPECT_NE(Text("Parameter/Program.ini").find("[Machine2]\r\nSpeedFactor=90\r\n"),
            std::string::npos);

  // The line answers again: the next session reads it as it is.
  line.SetSilent(false);
  out = Run("create Tavolin\nshow\nget Sollwert 17 Value\n");
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(17).Value = 100\n"), std::string::npos) << out;
}

}  // namespace

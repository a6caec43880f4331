// A line that cannot be used as runtime.ini describes it is reported when the host starts.

#include "ModbusHost.h"

namespace modbus_host {
namespace {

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

}  // namespace
}  // namespace modbus_host

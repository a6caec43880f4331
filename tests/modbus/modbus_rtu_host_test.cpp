// The demo line over Modbus RTU: the presets screen in xtavolin-host reads the line from a unit
// on a serial line (a pty pair made by socat, an RTU server of the test process on its far
// end) and the operator's change ends in that unit's registers.

#include "ModbusHost.h"
#include "ModbusRtuTestServer.h"

namespace modbus_host {
namespace {

TEST_F(ModbusHostTest, TheDemoLineRunsOverRtuOnASerialLine) {
  xt_test::SerialPair pair;
  xt_test::ModbusRtuTestServer units(pair.units(), {5});
  auto unit = units.Of(5);
  xt_test::LoadDemoLine(unit);
  Install(xt_test::DemoLineIni("serial " + pair.master() + " 19200 8N1 unit 5"));

  std::string out =
      Run("create Tavolin\nshow\n"
          "get Sollwert 13 Value\nget Sollwert 18 Value\nget Sollwert 23 Value\n"
          "touch Sollwert 17\nenter 90\n"  // speed factor of machine 2
          "touch Mano 17\n"                // key 1 of machine 2: vacuum becomes pressure
          "footer 10\n");
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  EXPECT_EQ(out.find("msgbox:"), std::string::npos) << out;
  // Slots 11..15 order of service, 16..20 speed factor, 21..25 second machine, by machine.
  EXPECT_NE(out.find("Sollwert(13).Value = 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(18).Value = 95\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(23).Value = 2\n"), std::string::npos) << out;

  EXPECT_EQ(units.Register(5, 112), 90);  // parameter<.drehfak_2>
  EXPECT_FALSE(units.Coil(5, 16));        // parameter<.mano_2_1>
  EXPECT_TRUE(units.Coil(5, 17));
  EXPECT_EQ(units.Register(5, 111), 100) << "the other values are written as they were";
  EXPECT_GT(units.Requests(5, 16), 0) << "the register blocks went in requests of several values";
  EXPECT_NE(Text("Parameter/Program.ini").find("[Machine2]\r\nSpeedFactor=90\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace modbus_host

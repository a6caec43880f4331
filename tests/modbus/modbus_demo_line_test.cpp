// The demo line as xt-modbus-server serves it, read through an installation whose runtime.ini
// has the sections `xt-modbus-server --ini` prints.

#include <gtest/gtest.h>

#include "DemoLine.h"
#include "interfaces/DatabaseEngine.h"
#include "runtime/StandIns.h"
#include "xt_test/Files.h"

namespace outside {
namespace {

TEST(ModbusDemoLine, TheInstallationReadsTheLineFromTheServer) {
  xt_test::ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  xt_test::TempDir install;
  install.Write(
      "runtime.ini",
      "[runtime]\ninput_permitted = 1\n[variables]\nparameter<.aufloesung> = Integer 1280\n"
      "[modbus]\npoll_interval_ms = 60000\nstale_after_ms = 120000\n" +
          xt_test::DemoLineIni(line.port()));
  Services services;
  StandIns s = InstallStandIns(services, install.path());
  VariableService& vars = services.Variables();

  struct Case {
    const char* name;
    Variant value;
  } cases[] = {
      {"parameter<.maschinenanzahl>", Variant(vb::Integer{3})},
      {"parameter<.maschinenbez_1>", Variant("PressA")},
      {"parameter<.maschinenbez_3>", Variant("Wrapper")},
      {"parameter<.maschinenbez_5>", Variant("Stacker")},
      {"parameter<.auswurfma_3>", Variant(vb::Integer{3})},
      {"parameter<.drehfak_3>", Variant(vb::Integer{95})},
      {"parameter<.dreh2te_2>", Variant(vb::Integer{1})},
      {"parameter<.mano_2_5>", Variant(true)},
      {"parameter<.mano_2_4>", Variant(false)},
      {"parameter<.mano_3_10>", Variant(true)},
      {"parameter<.mano_5_16>", Variant(false)},
      {"parameter<.uhrzeiteingabe>", Variant(false)},
      {"parameter<.aufloesung>", Variant(vb::Integer{1280})},  // the runtime's own, in memory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vars.GetVariable(c.name), c.value);
  }
  // 100..125 and 200..247 are two reads of holding registers, 0..100 one read of coils.
  EXPECT_EQ(line.Requests(3), 2);
  EXPECT_EQ(line.Requests(1), 1);

  // What writing the speed factor of machine 2 and a manometer key sends.
  vars.SetVariable("parameter<.drehfak_2>", Variant(vb::Integer{90}));
  vars.SetVariable("parameter<.mano_2_4>", Variant(true));
  EXPECT_EQ(line.Register(112), 90);
  EXPECT_TRUE(line.Coil(19));
}

}  // namespace
}  // namespace outside

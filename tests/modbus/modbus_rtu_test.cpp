// Host variables over Modbus RTU on a real serial line: a pty pair made by socat, with a
// libmodbus RTU server of the test process on the far end answering for several units. The
// units of one device share its channel; a unit that is switched off does not stop the others;
// one line can mix TCP servers and serial units.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModbusRtuTestServer.h"
#include "ModbusTestServer.h"
#include "ModbusVariablesTesting.h"
#include "engines/modbus/ModbusVariables.h"
#include "runtime/RuntimeConfig.h"
#include "xt_test/Raised.h"

namespace outside {
namespace {

using modbus_testing::kTimeoutMs;
using modbus_testing::WaitUntil;
using xt_test::ModbusRtuTestServer;
using xt_test::SerialPair;

// The [modbus] sections for `servers` (lines of [modbus.servers]) and `variables`.
ModbusConfig Line(const std::string& servers, const std::string& variables) {
  return RuntimeConfig::Parse("[modbus]\nresponse_timeout_ms = " + std::to_string(kTimeoutMs) +
                              "\npoll_interval_ms = 20\nreconnect_interval_ms = 50\n"
                              "[modbus.servers]\n" +
                              servers + "[modbus.variables]\n" + variables)
      .modbus;
}

std::string Serial(const SerialPair& pair, int unit) {
  return "serial " + pair.master() + " 19200 8N1 unit " + std::to_string(unit);
}

const std::string kTwoUnits =
    "a<.speed> = DRIVE holding 10 Integer\n"
    "a<.name> = DRIVE holding 20 String 4\n"
    "a<.on> = DRIVE coil 3 Boolean\n"
    "b<.speed> = PUMP holding 10 Integer\n"
    "b<.on> = PUMP coil 3 Boolean\n";

TEST(ModbusRtu, TheUnitsOfOneSerialLineAnswerEachForItself) {
  SerialPair pair;
  ModbusRtuTestServer units(pair.units(), {1, 7});
  units.SetRegister(1, 10, 1450);
  units.Of(1).SetText(20, 4, "Fan");
  units.SetCoil(1, 3, true);
  units.SetRegister(7, 10, static_cast<std::uint16_t>(-20));
  ModbusVariables vars(
      Line("DRIVE = " + Serial(pair, 1) + "\nPUMP = " + Serial(pair, 7) + "\n", kTwoUnits));

  ASSERT_TRUE(WaitUntil([&] { return !modbus_testing::Raises(vars, "b<.on>"); }));
  struct Case {
    const char* name;
    Variant value;
  } cases[] = {
      {"a<.speed>", Variant(vb::Integer{1450})},
      {"a<.name>", Variant("Fan")},
      {"a<.on>", Variant(true)},
      {"b<.speed>", Variant(vb::Integer{-20})},
      {"b<.on>", Variant(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vars.GetVariable(c.name), c.value);
  }
  std::vector<LineServer> line = vars.LineServers();
  ASSERT_EQ(line.size(), 2u);
  EXPECT_TRUE(line[0].answering && line[1].answering);
  EXPECT_EQ(line[0].address, pair.master() + " 19200 8N1, unit 1");
  EXPECT_EQ(line[1].address, pair.master() + " 19200 8N1, unit 7");

  // A save to both units on the one line: each value where its unit keeps it.
  std::vector<VariableWrite> save = {{"a<.speed>", Variant(vb::Integer{900})},
                                     {"b<.speed>", Variant(vb::Integer{33})},
                                     {"b<.on>", Variant(true)},
                                     {"a<.name>", Variant("Pump")}};
  for (const WriteResult& r : vars.SetVariables(save))
    EXPECT_EQ(r.fate, WriteFate::Written) << r.error.description;
  EXPECT_EQ(units.Register(1, 10), 900);
  EXPECT_EQ(units.Register(7, 10), 33);
  EXPECT_TRUE(units.Coil(7, 3));
  EXPECT_EQ(vars.GetVariable("a<.name>"), Variant("Pump"));
}

TEST(ModbusRtu, AUnitThatIsSwitchedOffLeavesTheOthersOnTheLineAnswering) {
  SerialPair pair;
  ModbusRtuTestServer units(pair.units(), {1, 7});
  units.SetSilent(7, true);
  units.SetRegister(1, 10, 5);
  ModbusVariables vars(
      Line("DRIVE = " + Serial(pair, 1) + "\nPUMP = " + Serial(pair, 7) + "\n", kTwoUnits));

  ASSERT_TRUE(WaitUntil([&] { return vars.LineServers().at(0).answering; }));
  LineServer pump = vars.LineServers().at(1);
  EXPECT_FALSE(pump.answering);
  EXPECT_NE(pump.reason.find("no answer within " + std::to_string(kTimeoutMs) + " ms"),
            std::string::npos)
      << pump.reason;
  modbus_testing::ExpectNames(xt_test::RaisedBy([&] { vars.GetVariable("b<.speed>"); }),
                              "b<.speed>", "PUMP", "no answer within");
  // The line itself is fine: the other unit's values stay fresh and its writes go out.
  units.SetRegister(1, 10, 6);
  ASSERT_TRUE(WaitUntil([&] { return vars.GetVariable("a<.speed>") == Variant(vb::Integer{6}); }));
  vars.SetVariable("a<.speed>", Variant(vb::Integer{7}));
  EXPECT_EQ(units.Register(1, 10), 7);

  units.SetSilent(7, false);
  EXPECT_TRUE(WaitUntil([&] { return vars.LineServers().at(1).answering; }))
      << "the unit answers again once it is switched on";
  EXPECT_TRUE(vars.LineServers().at(0).answering);
}

TEST(ModbusRtu, OneLineMixesATcpServerAndSerialUnits) {
  SerialPair pair;
  ModbusRtuTestServer units(pair.units(), {3});
  units.SetRegister(3, 10, 42);
  xt_test::ModbusTestServer plc;
  plc.SetRegister(10, 17);
  ModbusVariables vars(
      Line("PLC = 127.0.0.1:" + std::to_string(plc.port()) + "\nDRIVE = " + Serial(pair, 3) + "\n",
           "tcp<.speed> = PLC holding 10 Integer\n"
           "rtu<.speed> = DRIVE holding 10 Integer\n"));
  ASSERT_TRUE(WaitUntil([&] {
    return !modbus_testing::Raises(vars, "tcp<.speed>") &&
           !modbus_testing::Raises(vars, "rtu<.speed>");
  }));
  EXPECT_EQ(vars.GetVariable("tcp<.speed>"), Variant(vb::Integer{17}));
  EXPECT_EQ(vars.GetVariable("rtu<.speed>"), Variant(vb::Integer{42}));
  std::vector<VariableWrite> save = {{"rtu<.speed>", Variant(vb::Integer{1})},
                                     {"tcp<.speed>", Variant(vb::Integer{2})}};
  for (const WriteResult& r : vars.SetVariables(save))
    EXPECT_EQ(r.fate, WriteFate::Written) << r.error.description;
  EXPECT_EQ(units.Register(3, 10), 1);
  EXPECT_EQ(plc.Register(10), 2);
}

// A pty has no RS-485 driver: an adapter without one is reported as the reason, not hidden.
TEST(ModbusRtu, AnAdapterWithoutRs485ModeIsReportedAsNotReachable) {
  SerialPair pair;
  ModbusRtuTestServer units(pair.units(), {1});
  ModbusVariables vars(
      Line("DRIVE = " + Serial(pair, 1) + " rs485\n", "a<.speed> = DRIVE holding 10 Integer\n"));
  LineServer drive = vars.LineServers().at(0);
  EXPECT_FALSE(drive.answering);
  EXPECT_NE(drive.reason.find("not reachable (RS-485 mode: "), std::string::npos) << drive.reason;
  EXPECT_EQ(units.Requests(1, 3), 0) << "nothing was sent in the wrong mode";
}

TEST(ModbusRtu, AMissingDeviceIsReportedAsNotReachable) {
  ModbusVariables vars(
      Line("DRIVE = serial /dev/xt-no-such-tty 9600 8E1\n", "a<.x> = DRIVE holding 1 Integer\n"));
  LineServer drive = vars.LineServers().at(0);
  EXPECT_FALSE(drive.answering);
  EXPECT_EQ(drive.address, "/dev/xt-no-such-tty 9600 8E1, unit 1");
  EXPECT_NE(drive.reason.find("not reachable ("), std::string::npos) << drive.reason;
}

// A save over the serial line reads back what it wrote; an answer that names another unit
// than the request's is not taken for an answer, neither to a write nor to its read-back.
TEST(ModbusRtu, ASaveIsReadBackAndAnAnswerFromAnotherUnitIsRefused) {
  SerialPair pair;
  ModbusRtuTestServer units(pair.units(), {1, 7});
  ModbusVariables vars(
      Line("DRIVE = " + Serial(pair, 1) + "\nPUMP = " + Serial(pair, 7) + "\n", kTwoUnits));
  ASSERT_TRUE(WaitUntil([&] { return !modbus_testing::Raises(vars, "b<.on>"); }));
  units.AnswerAs(7, 9);
  const std::vector<VariableWrite> save = {{"a<.speed>", Variant(vb::Integer{1200})},
                                           {"b<.speed>", Variant(vb::Integer{30})}};
  std::vector<WriteResult> results = vars.SetVariables(save);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].fate, WriteFate::Written);
  EXPECT_TRUE(results[0].readBack);
  EXPECT_TRUE(results[0].confirmed);
  EXPECT_EQ(results[0].held, Variant(vb::Integer{1200}));
  EXPECT_EQ(results[1].fate, WriteFate::Unknown) << results[1].error.description;
  EXPECT_FALSE(results[1].readBack) << "the read-back's answer names unit 9 as well";
  EXPECT_EQ(units.Register(7, 10), 30) << "unit 7 did carry out the write";
}

// Two units share the serial line's channel: the one that stops answering once the save has
// begun ends its own part of the save, the other gets every value.
TEST(ModbusRtu, AUnitThatFailsDuringASaveLeavesTheOtherUnitsPart) {
  SerialPair pair;
  ModbusRtuTestServer units(pair.units(), {1, 7});
  ModbusVariables vars(
      Line("DRIVE = " + Serial(pair, 1) + "\nPUMP = " + Serial(pair, 7) + "\n", kTwoUnits));
  ASSERT_TRUE(WaitUntil([&] { return !modbus_testing::Raises(vars, "b<.on>"); }));
  units.SetSilent(1, true);
  const std::vector<VariableWrite> save = {{"a<.speed>", Variant(vb::Integer{1200})},
                                           {"b<.speed>", Variant(vb::Integer{30})},
                                           {"a<.on>", Variant(true)},
                                           {"b<.on>", Variant(true)}};
  std::vector<WriteResult> results = vars.SetVariables(save);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].fate, WriteFate::Unknown) << results[0].error.description;
  EXPECT_EQ(results[2].fate, WriteFate::NotSent) << results[2].error.description;
  EXPECT_EQ(results[1].fate, WriteFate::Written) << results[1].error.description;
  EXPECT_EQ(results[3].fate, WriteFate::Written) << results[3].error.description;
  EXPECT_TRUE(results[3].confirmed);
  EXPECT_EQ(units.Register(7, 10), 30);
  EXPECT_TRUE(units.Coil(7, 3));
  EXPECT_EQ(units.Requests(1, 5) + units.Requests(1, 6), 1) << "nothing after the failure";
}

}  // namespace
}  // namespace outside

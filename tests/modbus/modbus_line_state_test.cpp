// The state of the line's servers as the Modbus variables tell it: which servers, whether each
// answers, since when and why not, and the server of each variable; against real servers of
// the test process that stop, fall silent or answer only part of a poll round.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ModbusTestServer.h"
#include "ModbusVariablesTesting.h"
#include "engines/modbus/ModbusVariables.h"
#include "runtime/RuntimeConfig.h"

namespace outside {
namespace {

using modbus_testing::Config;
using modbus_testing::kTimeoutMs;
using modbus_testing::WaitUntil;
using xt_test::ModbusTestServer;

const std::string kTwoTables =
    "parameter<.drehfak_1> = PLC1 holding 100 Integer\n"
    "parameter<.mano_1_1> = PLC1 coil 7 Boolean\n";

LineServer First(ModbusVariables& vars) {
  return vars.LineServers().at(0);
}

TEST(ModbusLineState, TheServersThatHoldVariablesInTheOrderOfTheFile) {
  ModbusTestServer plc1;
  // SPARE holds no variable: it is never contacted, so it is not listed.
  ModbusVariables vars(
      RuntimeConfig::Parse("[modbus]\nresponse_timeout_ms = " + std::to_string(kTimeoutMs) +
                           "\n[modbus.servers]\n"
                           "PLC1 = 127.0.0.1:" +
                           std::to_string(plc1.port()) +
                           "\nSPARE = 127.0.0.1:1\n"
                           "PLC2 = [::1]:1 unit 17\n"
                           "[modbus.variables]\n"
                           "parameter<.drehfak_1> = PLC1 holding 100 Integer\n"
                           "parameter<.drehfak_2> = PLC2 holding 100 Integer\n")
          .modbus);
  std::vector<LineServer> line = vars.LineServers();
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[0].name, "PLC1");
  EXPECT_EQ(line[0].address, "127.0.0.1:" + std::to_string(plc1.port()) + ", unit 1");
  EXPECT_TRUE(line[0].answering);
  EXPECT_EQ(line[0].downForMs, 0);
  EXPECT_EQ(line[0].reason, "");
  EXPECT_EQ(line[1].name, "PLC2");
  EXPECT_EQ(line[1].address, "[::1]:1, unit 17");
  EXPECT_FALSE(line[1].answering);
  EXPECT_NE(line[1].reason.find("not reachable"), std::string::npos) << line[1].reason;

  struct Case {
    const char* name;
    int server;
  } cases[] = {
      {"parameter<.drehfak_1>", 0},
      {"PARAMETER<.DREHFAK_2>", 1},  // after SPARE in the file, the second listed
      {"parameter<.drehfak_3>", -1},
      {"Ch-1.intern<.passwort>", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(vars.ServerOf(c.name), c.server) << c.name;
}

TEST(ModbusLineState, AServerDownAtStartAnswersOnceItIsUpAndARoundSucceeded) {
  int port = 0;
  {
    ModbusTestServer gone;
    port = gone.port();
  }
  ModbusVariables vars(Config(kTwoTables, port));
  LineServer down = First(vars);
  EXPECT_FALSE(down.answering);
  EXPECT_NE(down.reason.find("not reachable"), std::string::npos) << down.reason;
  EXPECT_TRUE(WaitUntil([&] { return First(vars).downForMs > down.downForMs; }))
      << "counts from the start";

  ModbusTestServer late(1000, 3000, port);
  late.SetRegister(100, 42);
  late.SetCoil(7, true);
  ASSERT_TRUE(WaitUntil([&] { return First(vars).answering; }));
  EXPECT_EQ(First(vars).reason, "");
  EXPECT_EQ(First(vars).downForMs, 0);
  // Answering means the round read every value: none is still missing.
  EXPECT_EQ(vars.GetVariable("parameter<.drehfak_1>"), Variant(vb::Integer{42}));
  EXPECT_EQ(vars.GetVariable("parameter<.mano_1_1>"), Variant(true));
}

TEST(ModbusLineState, AServerThatFailsMidSessionIsNotAnsweringUntilAWholeRoundSucceeds) {
  struct Case {
    const char* name;
    std::function<void(ModbusTestServer&)> fail, mend;
    const char* reason;    // once it has been tried again
    int readsWhileFailed;  // read requests during which it must stay not answering
  } cases[] = {
      {"stopped", [](ModbusTestServer& s) { s.Stop(); }, [](ModbusTestServer& s) { s.Start(); },
       "not reachable", 0},
      {"silent", [](ModbusTestServer& s) { s.SetSilent(true); },
       [](ModbusTestServer& s) { s.SetSilent(false); }, "no answer within 300 ms", 3},
      // The holding registers are answered every round, the coils never: no round succeeds.
      {"silent to the coil reads alone", [](ModbusTestServer& s) { s.SetSilentTo(1, true); },
       [](ModbusTestServer& s) { s.SetSilentTo(1, false); }, "no answer within 300 ms", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModbusTestServer plc1;
    ModbusVariables vars(Config(kTwoTables, plc1.port()));
    ASSERT_TRUE(First(vars).answering);

    plc1.SetRegister(100, 42);  // what the round after the failure must find
    plc1.SetCoil(7, true);
    c.fail(plc1);
    ASSERT_TRUE(WaitUntil([&] { return !First(vars).answering; }));
    const int reads = plc1.Requests(3);
    bool answered = false;
    EXPECT_TRUE(WaitUntil([&] {
      answered = answered || First(vars).answering;
      return plc1.Requests(3) >= reads + c.readsWhileFailed;
    }));
    EXPECT_FALSE(answered) << "while a read of each round goes unanswered";
    EXPECT_TRUE(WaitUntil([&] { return First(vars).reason.find(c.reason) != std::string::npos; }))
        << "the reason of the latest failure: " << First(vars).reason;
    LineServer failed = First(vars);
    EXPECT_TRUE(WaitUntil([&] { return First(vars).downForMs > failed.downForMs; }));

    c.mend(plc1);
    ASSERT_TRUE(WaitUntil([&] { return First(vars).answering; }));
    EXPECT_EQ(First(vars).reason, "");
    EXPECT_EQ(vars.GetVariable("parameter<.drehfak_1>"), Variant(vb::Integer{42}));
    EXPECT_EQ(vars.GetVariable("parameter<.mano_1_1>"), Variant(true));
  }
}

TEST(ModbusLineState, AnExceptionResponseIsAnAnswer) {
  ModbusTestServer plc1(1000);  // registers 0..999: the read of 1010 is refused every round
  ModbusVariables vars(
      Config("parameter<.drehfak_1> = PLC1 holding 100 Integer\n"
             "parameter<.drehfak_2> = PLC1 holding 1010 Integer\n",
             plc1.port()));
  EXPECT_TRUE(First(vars).answering);
  EXPECT_NE(modbus_testing::ErrorOf(vars, "parameter<.drehfak_2>").find("Illegal data address"),
            std::string::npos);
}

}  // namespace
}  // namespace outside

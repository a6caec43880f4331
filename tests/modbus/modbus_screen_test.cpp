// The presets screen reads the line's values from the server and writes the operator's
// changes to it; a line that hangs in the middle of a session.

#include "ModbusHost.h"
#include "xt_test/Json.h"

namespace modbus_host {
namespace {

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

// A save writes its 96 values in one request per contiguous block of the line's map: order of
// service (101..105), speed factors (111..115) and second machines (121..125) in three
// register requests, the 80 manometer keys (coils 0..79) in one, the switch (coil 100) alone.
TEST_F(ModbusHostTest, ASaveSendsOneRequestPerContiguousBlockOfTheMap) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  line.ResetCounts();
  const std::string out = Run(kRoadOfOneChange);
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  EXPECT_EQ(line.Requests(16), 3) << "the three register blocks";
  EXPECT_EQ(line.Requests(15), 1) << "the manometer keys";
  EXPECT_EQ(line.Requests(5), 1) << "the switch";
  EXPECT_EQ(line.Requests(6), 0);
  // Every value of the blocks arrived where the map puts it.
  const int reihenfolge[] = {1, 2, 3, 0, 0}, drehfak[] = {100, 90, 95, 100, 100},
            zweite[] = {0, 1, 2, 0, 0};
  for (int m = 1; m <= 5; ++m) {
    SCOPED_TRACE("machine " + std::to_string(m));
    EXPECT_EQ(line.Register(100 + m), reihenfolge[m - 1]);
    EXPECT_EQ(line.Register(110 + m), drehfak[m - 1]);
    EXPECT_EQ(line.Register(120 + m), zweite[m - 1]);
  }
  EXPECT_FALSE(line.Coil(16)) << "the key the operator changed";
  EXPECT_TRUE(line.Coil(17));
  EXPECT_TRUE(line.Coil(41)) << "machine 3, key 10";
  EXPECT_FALSE(line.Coil(79));
  EXPECT_FALSE(line.Coil(100));
}

TEST_F(ModbusHostTest, AServerThatHangsMidSessionIsReportedOnceAndGetsNoFurtherWrite) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  // The first value written (order of service of machine 1) gets through, then the line hangs.
  line.FallSilentAfterWrites(1);
  line.ResetCounts();
  std::string out = Run(kRoadOfOneChange);
  // One report for the server, naming the first value that did not get through and how many
  // of the save did not.
  EXPECT_EQ(Count(out, "error: "), 1u) << out;
  EXPECT_NE(out.find("error: 57 | Host variable 'parameter<.drehfak_1>', server LINE"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("no answer within 300 ms; whether the value was taken is unknown"),
            std::string::npos)
      << out;
  // The operator is told which values did not reach which machine, and which may have.
  EXPECT_NE(out.find("msgbox: Not every value reached the machines."), std::string::npos) << out;
  // The speed factors went in one request that got no answer; nothing after it was sent.
  EXPECT_NE(out.find("Unknown whether written (no answer): machine 1: speed factor; machine 2: "
                     "speed factor;"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Not written: line: time-changing switch; machine 1: second machine, all "
                     "manometers; machine 2: second machine"),
            std::string::npos)
      << out;
  EXPECT_EQ(line.Requests(5) + line.Requests(6) + line.Requests(15) + line.Requests(16), 2)
      << "the value that got through and the one that got no answer";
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

// A save against a server that fails in different ways after its first request: one report for
// the server, one message to the operator, no further request to it, the edit not on the
// machine, the program file as always, and the edits still pending.
TEST_F(ModbusHostTest, ASaveThatFailsPartWayIsReportedOnceAndTheEditsStayPending) {
  struct Fall {
    const char* name;
    std::function<void(ModbusTestServer&)> stoerung;
    const char* gesagt;  // what the message says of the values after the first request
  };
  const Fall faelle[] = {
      {"answers writes too late",
       [](ModbusTestServer& l) { l.SetWriteReplyDelay(std::chrono::milliseconds(1800)); },
       "Unknown whether written (no answer): machine 1: order of service"},
      {"refuses the second write", [](ModbusTestServer& l) { l.RefuseEveryNthWrite(2); },
       "Not written: line: time-changing switch; machine 1: second machine"},
      {"stops after the first write", [](ModbusTestServer& l) { l.StopAfterWrites(1); },
       "machine 2: speed factor"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    Install(xt_test::DemoLineIni(line.port()));
    f.stoerung(line);
    const std::string out =
        Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\nfooter 10\ndump \"" +
            (install_.path() / "d.json").string() + "\"\n");
    EXPECT_EQ(Count(out, "error: "), 1u) << out;
    EXPECT_NE(out.find("msgbox: Not every value reached the machines."), std::string::npos) << out;
    EXPECT_NE(out.find(f.gesagt), std::string::npos) << out;
    EXPECT_EQ(line.Register(112), 100) << "the edit did not reach the machine";
    EXPECT_NE(Text("Parameter/Program.ini").find("[Machine2]\r\nSpeedFactor=90\r\n"),
              std::string::npos);
    EXPECT_TRUE(
        xt_test::JsonLeser(Text("d.json")).Alles()["control"]["state"]["WerteGeaendert"].wahr)
        << "the edits stay pending";
  }
}

// A controller that limits an entered value: the save is not refused, the operator is told by
// the machine's designation, and the machine's value is the one the read-back found.
TEST_F(ModbusHostTest, AValueTheMachineLimitsIsReportedByDesignation) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  line.ClampRegister(112, 80);
  const std::string out = Run(kRoadOfOneChange);
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  EXPECT_NE(out.find("msgbox: The machines hold other values than entered:\n"
                     "PressB speed factor: entered 90, the machine holds 80"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Not every value reached"), std::string::npos) << out;
  EXPECT_EQ(line.Register(112), 80);
}

}  // namespace
}  // namespace modbus_host

// The presets screen reads the line's values from the server and writes the operator's
// changes to it; a line that hangs in the middle of a session.

#include <functional>
#include <map>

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

// A save writes only what the operator entered (and its clearing of the columns of machines the
// line does not have) where the machine holds something else, one request per contiguous block
// of such values; every other register and coil stays as it is.
TEST_F(ModbusHostTest, ASaveSendsOneRequestPerContiguousBlockOfChangedValues) {
  struct Fall {
    const char* name;
    std::function<void(ModbusTestServer&)> vorher;  // the line before the show
    std::string skript;
    int registerAnfragen, coilAnfragen;
    std::map<int, int> register_;  // register -> value after the save (others as loaded)
    std::map<int, bool> coils;
  };
  const Fall faelle[] = {
      {"one speed factor and one key",
       [](ModbusTestServer&) {},
       kRoadOfOneChange,
       1,
       1,
       {{112, 90}},
       {{16, false}}},
      {"two neighbouring speed factors",
       [](ModbusTestServer&) {},
       "create Tavolin\nshow\ntouch Sollwert 16\nenter 80\ntouch Sollwert 17\nenter 90\n"
       "footer 10\n",
       1,
       0,
       {{111, 80}, {112, 90}},
       {}},
      {"an entry of what the machine holds",
       [](ModbusTestServer&) {},
       "create Tavolin\nshow\ntouch Sollwert 17\nenter 100\nfooter 10\n",
       0,
       0,
       {},
       {}},
      {"the switch",
       [](ModbusTestServer&) {},
       "create Tavolin\nshow\ntouch Schalter\nfooter 10\n",
       0,
       1,
       {},
       {{100, true}}},
      {"a column the line does not have is cleared",
       [](ModbusTestServer& l) {
         l.SetRegister(104, 2);  // machine 4: order of service and second machine
         l.SetRegister(124, 3);
         l.SetRegister(114, 77);  // its speed factor is not the save's to clear
       },
       "create Tavolin\nshow\ntouch Sollwert 17\nenter 90\nfooter 10\n",
       3,
       0,
       {{104, 0}, {112, 90}, {124, 0}, {114, 77}},
       {}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    f.vorher(line);
    std::map<int, int> erwartet;
    for (int r : {100, 101, 102, 103, 104, 105, 111, 112, 113, 114, 115, 121, 122, 123, 124, 125})
      erwartet[r] = line.Register(r);
    std::map<int, bool> coils;
    for (int c = 0; c <= 100; ++c) coils[c] = line.Coil(c);
    for (const auto& [r, v] : f.register_) erwartet[r] = v;
    for (const auto& [c, v] : f.coils) coils[c] = v;
    Install(xt_test::DemoLineIni(line.port()));
    line.ResetCounts();
    const std::string out = Run(f.skript);
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(out.find("msgbox:"), std::string::npos) << out;
    EXPECT_EQ(line.Requests(6) + line.Requests(16), f.registerAnfragen);
    EXPECT_EQ(line.Requests(5) + line.Requests(15), f.coilAnfragen);
    for (const auto& [r, v] : erwartet) EXPECT_EQ(line.Register(r), v) << "register " << r;
    for (const auto& [c, v] : coils) EXPECT_EQ(line.Coil(c), v) << "coil " << c;
    // The program file records every value, written or not.
    EXPECT_NE(Text("Parameter/Program.ini").find("[Machine3]\r\nSpeedFactor=95\r\n"),
              std::string::npos);
  }
}

TEST_F(ModbusHostTest, AServerThatHangsMidSessionIsReportedOnceAndGetsNoFurtherWrite) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  // Three entries in three requests: the first (machine 2's speed factor) gets through, then
  // the line hangs.
  line.FallSilentAfterWrites(1);
  line.ResetCounts();
  std::string out =
      Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\ntouch Sollwert 23\nenter 1\n"
          "touch Mano 17\nfooter 10\n");
  // One report for the server, naming the first value that did not get through and how many
  // of the save did not.
  EXPECT_EQ(Count(out, "error: "), 1u) << out;
  EXPECT_NE(out.find("error: 57 | Host variable 'parameter<.dreh2te_3>', server LINE"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("no answer within 300 ms; whether the value was taken is unknown"),
            std::string::npos)
      << out;
  // The operator is told which values did not reach which machine, and which may have.
  EXPECT_NE(out.find("msgbox: Not every value reached the machines."), std::string::npos) << out;
  EXPECT_NE(out.find("Unknown whether written (no answer): machine 3: second machine."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Not written: machine 2: manometer 1."), std::string::npos) << out;
  EXPECT_EQ(line.Requests(5) + line.Requests(6) + line.Requests(15) + line.Requests(16), 2)
      << "the value that got through and the one that got no answer";
  EXPECT_EQ(line.Register(112), 90) << "got through";
  EXPECT_EQ(line.Register(123), 2) << "not taken";
  EXPECT_TRUE(line.Coil(16)) << "not sent";
  // The screen's error handling goes on with the next statement: the program file is written.
  EXPECT_NE(Text("Parameter/Program.ini").find("[Machine2]\r\nSpeedFactor=90\r\n"),
            std::string::npos);

  // The line answers again: the next session reads it as it is.
  line.SetSilent(false);
  out = Run("create Tavolin\nshow\nget Sollwert 17 Value\nget Sollwert 23 Value\n");
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(17).Value = 90\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sollwert(23).Value = 2\n"), std::string::npos) << out;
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
       "Unknown whether written (no answer): machine 5: order of service"},
      {"refuses the second write", [](ModbusTestServer& l) { l.RefuseEveryNthWrite(2); },
       "Not written: machine 2: speed factor"},
      {"stops after the first write", [](ModbusTestServer& l) { l.StopAfterWrites(1); },
       "machine 2: speed factor"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    // Machine 5, which the line does not have, holds an order of service: the save clears it
    // in its first request, ahead of the operator's entry.
    line.SetRegister(105, 3);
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

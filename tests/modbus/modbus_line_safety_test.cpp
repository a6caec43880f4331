// A line that stops answering, through xtavolin-host against a real server: nothing reaches a
// machine that nobody read or entered, the screen says what it does not know, and it recovers
// by itself when the line answers again.

#include <chrono>
#include <thread>

#include "ModbusHost.h"
#include "xt_test/Json.h"

namespace modbus_host {
namespace {

using xt_test::Json;

class LineSafetyTest : public ModbusHostTest {
 protected:
  static std::string Banner(const Json& dump) {
    return xt_test::Element(dump, "Header")["Banner"].text;
  }
};

TEST_F(LineSafetyTest, AStartWhileTheLineIsDownShowsNothingAsReadSavesNothingAndRecovers) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  const std::string programm = Text("Parameter/Program.ini");
  line.Stop();
  // The line comes back while the host waits; the screen then reads it by itself.
  Sobald zurueck(
      install_.path() / "down.json", [&] { line.Start(); }, std::chrono::milliseconds(500));
  // Without the machine count no column shows; a host that calls the save all the same gets
  // nothing written (the count's 0 would clear all five columns).
  std::string out = Run("create Tavolin\nshow\n" + DumpTo("down.json") +
                        "call WerteSchreiben\nwait 6000\n" + DumpTo("back.json"));

  const Json down = Dump("down.json");
  EXPECT_EQ(State(down, "Herkunft(17)").text, "not read");
  EXPECT_TRUE(xt_test::Element(down, "Sollwert", 17)["NotRead"].wahr);
  EXPECT_TRUE(State(down, "StartNeuLesen").wahr) << "the machine count is on the line";
  EXPECT_NE(Banner(down).find("No answer from"), std::string::npos) << Banner(down);
  EXPECT_NE(Banner(down).find("server LINE"), std::string::npos) << Banner(down);

  EXPECT_FALSE(xt_test::Element(down, "Sollwert", 17)["Visible"].wahr);

  // The save wrote nothing anywhere and said why.
  EXPECT_NE(out.find("msgbox: Nothing was saved: the number of machines"), std::string::npos)
      << out;
  EXPECT_EQ(Text("Parameter/Program.ini"), programm);
  EXPECT_EQ(Writes(line), 0);

  // Back: the machine count, then every value, read again; the banner gone.
  const Json back = Dump("back.json");
  EXPECT_EQ(State(back, "MaschinenAnzahl").zahl, 3);
  EXPECT_FALSE(State(back, "StartNeuLesen").wahr);
  EXPECT_EQ(State(back, "Herkunft(17)").text, "read");
  EXPECT_EQ(State(back, "Herkunft(31)").text, "read");
  EXPECT_EQ(State(back, "Drehfaktor(2)").zahl, 100);
  EXPECT_FALSE(xt_test::Element(back, "Sollwert", 17)["NotRead"].wahr);
  EXPECT_EQ(Banner(back), "");
  EXPECT_TRUE(xt_test::Element(back, "Sollwert", 17)["Visible"].wahr) << "machine 2's column";
}

TEST_F(LineSafetyTest, ALineThatFallsSilentIsShownAndASaveThenWritesNothing) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  const std::string programm = Text("Parameter/Program.ini");
  Sobald stumm(install_.path() / "shown.json", [&] { line.SetSilent(true); });
  std::string out =
      Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\n" + DumpTo("shown.json") +
          "wait 3500\n" + DumpTo("silent.json") + "footer 10\n");
  const Json silent = Dump("silent.json");
  EXPECT_NE(Banner(silent).find("No answer from machines 1, 2, 3"), std::string::npos)
      << Banner(silent);
  EXPECT_EQ(State(silent, "Herkunft(16)").text, "not read") << "read, then its server fell silent";
  EXPECT_EQ(State(silent, "Herkunft(17)").text, "entered");
  EXPECT_NE(out.find("msgbox: Nothing was saved: the line does not answer. server LINE"),
            std::string::npos)
      << out;
  EXPECT_EQ(Writes(line), 0);
  EXPECT_EQ(Text("Parameter/Program.ini"), programm);
}

TEST_F(LineSafetyTest, WithAChangePendingTheScreenWaitsForTheOperatorWhenTheLineIsBack) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  Sobald stumm(install_.path() / "shown.json", [&] { line.SetSilent(true); });
  Sobald zurueck(
      install_.path() / "shown.json", [&] { line.SetSilent(false); },
      std::chrono::milliseconds(2000));
  Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\n" + DumpTo("shown.json") + "wait 6000\n" +
      DumpTo("back.json") + "footer 11\n" + DumpTo("read.json"));
  const Json back = Dump("back.json");
  EXPECT_EQ(State(back, "Herkunft(17)").text, "entered") << "the edit is not read over";
  EXPECT_EQ(State(back, "Drehfaktor(2)").zahl, 100);
  EXPECT_EQ(xt_test::Element(back, "Sollwert", 17)["Value"].zahl, 90);
  EXPECT_NE(Banner(back).find("answers again"), std::string::npos) << Banner(back);
  const Json read = Dump("read.json");
  EXPECT_EQ(State(read, "Herkunft(16)").text, "read");
  EXPECT_EQ(xt_test::Element(read, "Sollwert", 17)["Value"].zahl, 100);
  EXPECT_EQ(Banner(read), "");
}

}  // namespace
}  // namespace modbus_host

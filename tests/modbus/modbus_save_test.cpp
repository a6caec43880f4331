// A save against what the machines hold now, through xtavolin-host against a real server:
// another client changes the line between the show and the operator's save, and the save
// writes nothing over it, says what moved, keeps the operator's entries and takes the machine's
// values; the next save (or the cancel key, as the message offers) goes on from there.

#include <functional>
#include <regex>

#include "ModbusHost.h"
#include "ModbusRtuTestServer.h"
#include "xt_test/Json.h"

namespace modbus_host {
namespace {

using xt_test::Json;

class SaveTest : public ModbusHostTest {
 protected:
  static int Wert(const Json& dump, int slot) {
    return static_cast<int>(xt_test::Element(dump, "Sollwert", slot)["Value"].zahl);
  }
};

// The operator enters 90 as machine 2's speed factor (register 112, 100 on the machine) and
// saves after another client changed the line. `danach` is the operator's next step.
struct Fall {
  const char* name;
  std::function<void(ModbusTestServer&)> anderer;  // the other client, after the show
  std::vector<std::string> gesagt;                 // in the refusal
  std::string danach;                              // "footer 10" or "footer 11"
  int register112;                                 // after that step
  int sollwert17;                                  // on the screen after that step
};

const Fall kFaelle[] = {
    {"another machine's speed factor moved",
     [](ModbusTestServer& l) { l.SetRegister(113, 80); },
     {"Nothing was saved: values changed on the machines since the screen showed them (shown -> "
      "on the machine now):\nWrapper speed factor: 95 -> 80\n",
      "your entries stay"},
     "footer 10",
     90,
     90},
    {"the entered value moved too: a conflict",
     [](ModbusTestServer& l) { l.SetRegister(112, 70); },
     {"PressB speed factor: 100 -> 70 (entered 90: the next save writes it)"},
     "footer 10",
     90,
     90},
    {"a manometer switched and two orders swapped",
     [](ModbusTestServer& l) {
       l.SetCoil(33, false);
       l.SetRegister(101, 2);
       l.SetRegister(102, 1);
     },
     {"PressA order of service: 1 -> 2", "PressB order of service: 2 -> 1",
      "Wrapper manometer 2: vacuum -> pressure"},
     "footer 10",
     90,
     90},
    {"the cancel key reads the values again, as the message says",
     [](ModbusTestServer& l) { l.SetRegister(112, 70); },
     {"read the values again with the cancel key"},
     "footer 11",
     70,
     70},
    {"a count of 0",
     [](ModbusTestServer& l) { l.SetRegister(100, 0); },
     {"Nothing was saved: the line reports no valid number of machines "
      "(parameter<.maschinenanzahl> holds 0"},
     "footer 11",
     100,
     100},
    {"a count of -1",
     [](ModbusTestServer& l) { l.SetRegister(100, 0xFFFF); },
     {"Nothing was saved: the line reports no valid number of machines "
      "(parameter<.maschinenanzahl> holds -1"},
     "footer 11",
     100,
     100},
    {"the line does not answer the fresh read",
     [](ModbusTestServer& l) { l.SetSilentTo(3, true); },
     {"Nothing was saved: the line does not answer."},
     "footer 11",
     100,
     100},
};

TEST_F(SaveTest, AValueThatMovedOnTheMachineStopsTheSaveAndTheOperatorGoesOnFromThere) {
  for (const Fall& f : kFaelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    Install(xt_test::DemoLineIni(line.port()));
    std::string out;
    {
      Sobald anderer(install_.path() / "shown.json", [&] {
        f.anderer(line);
        line.ResetCounts();
      });
      out = Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\n" + DumpTo("shown.json") +
                "wait 300\nfooter 10\n" + DumpTo("refused.json") + f.danach + "\n" +
                DumpTo("after.json"));
    }
    for (const std::string& g : f.gesagt) EXPECT_NE(out.find(g), std::string::npos) << g << out;
    const Json refused = Dump("refused.json");
    EXPECT_TRUE(State(refused, "WerteGeaendert").wahr) << "the entry stays pending";
    EXPECT_TRUE(State(refused, "EingabeGeaendert").wahr) << "and the cancel key withdraws it";
    EXPECT_EQ(State(refused, "Herkunft(17)").text, "entered");
    EXPECT_EQ(Wert(refused, 17), 90);

    const Json after = Dump("after.json");
    EXPECT_EQ(line.Register(112), f.register112);
    EXPECT_EQ(Wert(after, 17), f.sollwert17);
    // Whatever the other client changed stays on the machine: the speed factors of machine 3
    // and the orders are written by nobody.
    EXPECT_EQ(line.Requests(16), 0) << out;
    EXPECT_EQ(Writes(line), f.register112 == 90 ? 1 : 0) << "only the entry, on its second save";
  }
}

TEST_F(SaveTest, ACountThatChangedWithdrawsEveryEntryAndShowsTheLineAgain) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  Install(xt_test::DemoLineIni(line.port()));
  std::string out;
  {
    Sobald anderer(install_.path() / "shown.json", [&] {
      line.SetRegister(100, 4);
      line.SetRegister(104, 4);  // machine 4 joins as fourth
      line.ResetCounts();
    });
    out = Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\n" + DumpTo("shown.json") +
              "wait 300\nfooter 10\n" + DumpTo("after.json"));
  }
  EXPECT_NE(out.find("msgbox: Nothing was saved: the line now has 4 machines, the screen showed 3. "
                     "Every entry was withdrawn"),
            std::string::npos)
      << out;
  EXPECT_EQ(Writes(line), 0) << "machine 4 is not cleared";
  EXPECT_EQ(line.Register(104), 4);
  const Json after = Dump("after.json");
  EXPECT_EQ(State(after, "MaschinenAnzahl").zahl, 4);
  EXPECT_FALSE(State(after, "WerteGeaendert").wahr);
  EXPECT_EQ(Wert(after, 17), 100);
  EXPECT_EQ(Wert(after, 14), 4);
  EXPECT_TRUE(xt_test::Element(after, "Sollwert", 14)["Visible"].wahr) << "machine 4's column";
}

// The coils could not be read at the show (the server refused to read them); once it reads them
// again, the save takes the machines' values for them as moved ones and writes nothing, and the
// next save writes the entry.
TEST_F(SaveTest, AValueNotReadAtTheShowTakesTheMachinesValueAndCountsAsMoved) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  line.RefuseFunction(1);
  Install(xt_test::DemoLineIni(line.port()));
  std::string out;
  {
    Sobald zurueck(install_.path() / "shown.json", [&] { line.RefuseFunction(1, false); });
    out = Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\n" + DumpTo("shown.json") +
              "wait 500\nfooter 10\n" + DumpTo("refused.json") + "footer 10\n");
  }
  EXPECT_NE(out.find("PressA manometer 1: not read -> vacuum"), std::string::npos) << out;
  const Json refused = Dump("refused.json");
  EXPECT_EQ(State(refused, "Herkunft(31)").text, "read");
  EXPECT_TRUE(State(refused, "WerteGeaendert").wahr);
  EXPECT_EQ(line.Register(112), 90) << "the second save";
  EXPECT_TRUE(line.Coil(0)) << "the value nobody read is not written";
}

// A second server that holds only values the screen does not show, and does not answer: the
// save of the three machines goes through, and what could not be read there is not written
// (the save would have cleared the columns of machines 4 and 5) and reported once.
TEST_F(SaveTest, ASilentServerOfValuesTheScreenDoesNotShowDoesNotStopTheSave) {
  const struct {
    const char* name;
    const char* variablen;  // the variables on the silent server
    const char* gemeldet;
  } faelle[] = {
      {"machines the line does not have", R"((parameter<\.[a-z0-9]+_[45](_[0-9]+)?>) = LINE)",
       "Not read from the line, so not written: machine 4: order of service, speed factor, "
       "second machine; machine 5: order of service, speed factor, second machine"},
      {"manometer keys the screen does not show (8 a column)",
       R"((parameter<\.mano_[1-5]_(9|1[0-6])>) = LINE)",
       "Not read from the line, so not written: machine 1: manometers 9, 10, 11, 12, 13, 14, 15, "
       "16; machine 2: manometers 9, 10"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line, rest;
    xt_test::LoadDemoLine(line);
    rest.SetSilent(true);
    std::string ini = xt_test::DemoLineIni(line.port());
    const std::string server = "LINE = 127.0.0.1:" + std::to_string(line.port()) + "\n";
    ini.replace(ini.find(server), server.size(),
                server + "REST = 127.0.0.1:" + std::to_string(rest.port()) + "\n");
    ini = std::regex_replace(ini, std::regex(f.variablen), "$1 = REST");
    Install(ini);
    line.ResetCounts();
    const std::string out = Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\nfooter 10\n" +
                                DumpTo("after.json"));
    EXPECT_EQ(out.find("msgbox: Nothing was saved"), std::string::npos) << out;
    EXPECT_EQ(line.Register(112), 90);
    EXPECT_EQ(Writes(line), 1);
    EXPECT_EQ(Writes(rest), 0);
    EXPECT_EQ(Count(out, f.gemeldet), 1u) << out;
    EXPECT_FALSE(State(Dump("after.json"), "WerteGeaendert").wahr);
  }
}

// A Boolean kept in a register (machine 3's first manometer key in register 500) holding 2 or
// 0xFFFF: a save that did not touch it leaves it as it is; one that switches it writes 0.
TEST_F(SaveTest, ABooleanInARegisterIsWrittenOnlyWhenTheOperatorSwitchesIt) {
  const struct {
    const char* name;
    std::uint16_t roh;
    const char* skript;
    std::uint16_t danach;
  } faelle[] = {
      {"2, untouched", 2, "touch Sollwert 17\nenter 90\n", 2},
      {"0xFFFF, untouched", 0xFFFF, "touch Sollwert 17\nenter 90\n", 0xFFFF},
      {"2, switched to pressure", 2, "touch Mano 33\n", 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    line.SetRegister(500, f.roh);
    std::string ini = xt_test::DemoLineIni(line.port());
    const std::string coil = "parameter<.mano_3_1> = LINE coil 32 Boolean";
    ini.replace(ini.find(coil), coil.size(), "parameter<.mano_3_1> = LINE holding 500 Boolean");
    Install(ini);
    const std::string out = Run(std::string("create Tavolin\nshow\n") + f.skript + "footer 10\n");
    EXPECT_EQ(out.find("msgbox:"), std::string::npos) << out;
    EXPECT_EQ(line.Register(500), f.danach);
  }
}

// Over RTU: the other client's change reaches the save through the serial line as well.
TEST_F(SaveTest, OverRtuAMovedValueStopsTheSaveToo) {
  xt_test::SerialPair pair;
  xt_test::ModbusRtuTestServer units(pair.units(), {5});
  auto unit = units.Of(5);
  xt_test::LoadDemoLine(unit);
  Install(xt_test::DemoLineIni("serial " + pair.master() + " 19200 8N1 unit 5"));
  std::string out;
  {
    Sobald anderer(install_.path() / "shown.json", [&] { unit.SetRegister(113, 80); });
    out = Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\n" + DumpTo("shown.json") +
              "wait 300\nfooter 10\n" + DumpTo("refused.json") + "footer 10\n");
  }
  EXPECT_NE(out.find("Wrapper speed factor: 95 -> 80"), std::string::npos) << out;
  EXPECT_EQ(Wert(Dump("refused.json"), 18), 80) << "the machine's value taken";
  EXPECT_EQ(units.Register(5, 112), 90) << "written by the second save";
  EXPECT_EQ(units.Register(5, 113), 80);
}

// A count register that holds no count of machines: the screen shows no column and says so
// once at the show, and a save (here of the switch alone) writes nothing, not even the clearing
// of the five columns.
TEST_F(SaveTest, ACountThatIsNoneIsReportedOnceAndTheSaveWritesNothing) {
  const struct {
    const char* name;
    std::uint16_t register100;
    const char* gemeldet;
  } faelle[] = {
      {"0", 0, "holds 0;"},
      {"-1", 0xFFFF, "holds -1;"},
      {"7", 7, "holds 7;"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    line.SetRegister(100, f.register100);
    Install(xt_test::DemoLineIni(line.port()));
    line.ResetCounts();
    const std::string out = Run("create Tavolin\nshow\ntouch Schalter\nfooter 10\nshow\n");
    EXPECT_EQ(Count(out, std::string("error: 5 | Invalid procedure call or argument: "
                                     "parameter<.maschinenanzahl> ") +
                             f.gemeldet),
              1u)
        << out;
    EXPECT_NE(out.find(std::string("msgbox: Nothing was saved: the line reports no valid number "
                                   "of machines (parameter<.maschinenanzahl> ") +
                       f.gemeldet),
              std::string::npos)
        << out;
    EXPECT_EQ(Writes(line), 0);
    EXPECT_EQ(line.Register(101), 1) << "machine 1's order of service stays";
  }
}

// Without a line (the demo's variables in the runtime's memory) the store is the machine: a
// variable changed there after the show stops the save in the same way.
TEST_F(SaveTest, InMemoryTheVariableStoreIsTheMachine) {
  for (const auto& e : fs::directory_iterator(install_.path())) fs::remove_all(e.path());
  fs::copy(XT_DEMO_BUILD_DIR, install_.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string out =
      Run("var Ch-1.intern<.passwort> 5\ncreate Tavolin\nshow\ntouch Sollwert 17\nenter 90\n"
          "var parameter<.drehfak_3> 80\nfooter 10\ngetvar parameter<.drehfak_2>\nfooter 10\n"
          "getvar parameter<.drehfak_2>\ngetvar parameter<.drehfak_3>\n");
  EXPECT_NE(out.find("Wrapper speed factor: 95 -> 80"), std::string::npos) << out;
  const std::size_t erste = out.find("parameter<.drehfak_2> = 100\n");
  EXPECT_NE(erste, std::string::npos) << "nothing written by the refused save\n" << out;
  EXPECT_NE(out.find("parameter<.drehfak_2> = 90\n", erste), std::string::npos) << out;
  EXPECT_NE(out.find("parameter<.drehfak_3> = 80\n"), std::string::npos) << out;
}

// After a save the fields show what the read-back found on the machines, and only what did not
// land stays an edit: the next save writes exactly that. The operator enters 90 as machine 2's
// speed factor (register 112, one request) and switches its first manometer key (coil 16, a
// second request); the next save follows once the first is dumped, the line as it is then.
TEST_F(SaveTest, AfterASaveTheFieldsShowTheMachinesValuesAndOnlyWhatDidNotLandIsWrittenAgain) {
  constexpr const char* kMano = "Herkunft(47)";  // machine 2, key 1
  struct Fall {
    const char* name;
    std::function<void(ModbusTestServer&)> stoerung;  // for the first save only
    int sollwert17;                                   // right after the first save
    bool manoOffen;                                   // the key's entry still pending
  };
  const Fall faelle[] = {
      {"a full save", [](ModbusTestServer&) {}, 90, false},
      {"a value the machine limits", [](ModbusTestServer& l) { l.ClampRegister(112, 80); }, 80,
       false},
      {"the key's block refused", [](ModbusTestServer& l) { l.RefuseEveryNthWrite(2); }, 90, true},
      {"limited, and the key's block refused",
       [](ModbusTestServer& l) {
         l.ClampRegister(112, 80);
         l.RefuseEveryNthWrite(2);
       },
       80, true},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    Install(xt_test::DemoLineIni(line.port()));
    f.stoerung(line);
    std::string out;
    {
      Sobald danach(install_.path() / "first.json", [&] {
        line.RefuseEveryNthWrite(0);
        line.ResetCounts();
      });
      out = Run("create Tavolin\nshow\ntouch Sollwert 17\nenter 90\ntouch Mano 17\nfooter 10\n" +
                DumpTo("first.json") + "wait 300\nfooter 10\n" + DumpTo("second.json"));
    }
    const Json first = Dump("first.json");
    EXPECT_EQ(Wert(first, 17), f.sollwert17) << "the machine's value at once\n" << out;
    EXPECT_EQ(State(first, "Herkunft(17)").text, "read");
    EXPECT_EQ(State(first, kMano).text, f.manoOffen ? "entered" : "read");
    EXPECT_EQ(State(first, "WerteGeaendert").wahr, f.manoOffen);

    // The second save writes the key alone if it did not land, else nothing.
    EXPECT_EQ(line.Requests(6) + line.Requests(16), 0) << "the speed factor is not written again";
    EXPECT_EQ(Writes(line), f.manoOffen ? 1 : 0) << out;
    EXPECT_FALSE(line.Coil(16));
    EXPECT_EQ(line.Register(112), f.sollwert17);
    const Json second = Dump("second.json");
    EXPECT_EQ(Wert(second, 17), f.sollwert17);
    EXPECT_EQ(State(second, kMano).text, "read");
    EXPECT_FALSE(State(second, "WerteGeaendert").wahr) << "nothing pending";
  }
}

}  // namespace
}  // namespace modbus_host

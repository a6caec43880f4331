// Operating the presets screen end to end: xtavolin-host scripts on copies of the demo
// installation, checked by what the operator's session leaves behind: the host variables, the
// program file "Parameter\Program.ini", the limits database and the screen's elements.

#include <gtest/gtest.h>

#include <functional>

#include "Linie.h"
#include "xt_test/Json.h"

namespace operate_test {
namespace {

// BackColor is compared as the text the host prints, so the colours stand here as decimal strings:
// 12632256 is hex C0C0C0, silver, and 65280 is hex 00FF00, green. Both read the same in RGB and in
// BGR byte order.
constexpr const char* kSilber = "12632256";
constexpr const char* kGruen = "65280";

// The expected files are compared with the whole content of a written file, so the order of
// sections and entries and the line endings count as much as the values.
std::string Erwartet(const std::string& datei) {
  return ReadAll(SourceDir() / "tests/host_operate/expected" / datei);
}

using xt_test::Element;
using xt_test::Json;

// Every dump of a run, in order, each read as JSON.
std::vector<Json> Dumps(const std::string& out) {
  // A dump is recognised by the start of its line, so each one has to be printed on a single line.
  // The position in the result is the position of the dump command in the script, which the tests
  // rely on when they use d[0] and d[1].
  std::vector<Json> dumps;
  for (const std::string& line : LinesStarting(out, "{\"control\""))
    dumps.push_back(xt_test::JsonLeser(line).Alles());
  return dumps;
}

// A member of the screen's state in a dump.
const Json& Zustand(const Json& dump, const std::string& name) {
  // The result is a reference, so the dump has to outlive it. The tests therefore keep the vector
  // from Dumps in a local variable for as long as they read from it.
  return dump["control"]["state"][name];
}

// The kind is checked along with the value. Looking at `wahr` alone would let a null or a number
// pass as false when its flag happens to be false.
bool IstBool(const Json& j, bool wert) {
  return j.art == Json::Art::Bool && j.wahr == wert;
}

// The entries of keys `von` to the last of a member of the footer's keys, as texts (numbers
// as their digits, null as "null").
std::vector<std::string> Tasten(const Json& dump, const char* member, std::size_t von) {
  std::vector<std::string> texte;
  // The index in the list is the key number. Entry 0 belongs to no key, so callers pass 1 for all
  // keys or 10 for the last two.
  const std::vector<Json>& liste = Element(dump, "Fußzeile")[member].liste;
  // A list that ends before `von` gives an empty result, so a missing key shows up as a failed
  // comparison and not as a read past the end.
  for (std::size_t i = von; i < liste.size(); ++i) {
    const Json& j = liste[i];
    // The cast to a whole number is needed because std::to_string of a double would give
    // "10000.000000" where the tests expect "10000". A kind other than text, number or bool ends
    // up as "null".
    texte.push_back(j.art == Json::Art::Text   ? j.text
                    : j.art == Json::Art::Zahl ? std::to_string(static_cast<long long>(j.zahl))
                    : j.art == Json::Art::Bool ? (j.wahr ? "true" : "false")
                                               : "null");
  }
  return texte;
}

// The prefix stays on each line, so expected texts have to begin with "msgbox: " too. An empty
// result means that the run raised no message.
std::vector<std::string> Meldungen(const std::string& out) {
  return LinesStarting(out, "msgbox: ");
}

// ---- the road of one change -------------------------------------------------------------------

TEST(EineAenderung, FromTouchToHostVariableAndProgramFile) {
  // `vorher` prepares the installation before the host starts. `erwartet` gives the program file
  // expected after the run, and `meldungen` the exact number of message boxes on the way.
  struct Fall {
    const char* name;
    std::function<void(Installation&)> vorher;
    std::function<std::string(const Installation&)> erwartet;
    std::size_t meldungen;
  };
  // The three cases differ in the program file they start from, but the one change has to give the
  // same screen sections in each. In the last case the foreign section is put in front of the
  // expected text.
  const Fall faelle[] = {
      {"the demo's program file", [](Installation&) {},
       [](const Installation&) { return Erwartet("Program_Aenderung.ini"); }, 0},
      // The message of the missing file; the file is made with every entry in its order.
      {"no program file", [](Installation& i) { fs::remove(i.root() / "Parameter/Program.ini"); },
       [](const Installation&) { return Erwartet("Program_Aenderung.ini"); }, 1},
      // Other sections stay in front; the new sections follow them.
      {"a program file without the screen's sections",
       [](Installation& i) { i.Write("Parameter/Program.ini", "[Other]\r\nKey=1\r\n"); },
       [](const Installation&) {
         return "[Other]\r\nKey=1\r\n" + Erwartet("Program_Aenderung.ini");
       },
       0},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    // Each case gets its own installation, so the file written by one case cannot be the starting
    // point of the next.
    Installation install;
    f.vorher(install);
    // The two dumps frame the write: the first is taken after the value is entered and before key
    // 10, the second after it. Field 17 is the speed factor of the second column, which is why the
    // variable read back is drehfak_2.
    auto r = RunHost(install,
                     "create Tavolin\nshow\n"
                     "touch Sollwert 17\nenter 120\ndump\n"
                     "footer 10\ngetvar parameter<.drehfak_2>\ndump\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(LinesStarting(r.out, "error: "), std::vector<std::string>{});
    EXPECT_EQ(Printed(r.out, "parameter<.drehfak_2>"), "120");
    EXPECT_EQ(install.Read("Parameter/Program.ini"), f.erwartet(install));
    const auto m = Meldungen(r.out);
    // The count is asserted first, so the text is looked at only in the case that expects a
    // message. There m[0] is the message about the missing file.
    ASSERT_EQ(m.size(), f.meldungen);
    if (!m.empty()) {
      EXPECT_NE(m[0].find("Program.ini' not found"), std::string::npos) << m[0];
    }
    const auto d = Dumps(r.out);
    // A failed ASSERT leaves the whole test, not just this case, so d[0] and d[1] below are read
    // only when both dumps are there.
    ASSERT_EQ(d.size(), 2u);
    // While the change is pending, keys 10 and 11 confirm and cancel it.
    EXPECT_EQ(Tasten(d[0], "TasteBild", 0).at(0), "null") << "there is no key 0";
    // Starting at 10 also pins the length of the list: the comparison holds only if exactly two
    // entries follow, keys 10 and 11.
    EXPECT_EQ(Tasten(d[0], "TasteBild", 10),
              (std::vector<std::string>{"Standard\\OK.wmf", "Standard\\ESC.wmf"}));
    EXPECT_EQ(Tasten(d[0], "TasteTextNr", 10), (std::vector<std::string>{"10000", "10000"}));
    // Written: keys 10 and 11 back to their normal form (machine 2: 1210 and 1211).
    EXPECT_EQ(Tasten(d[1], "TasteBild", 10),
              (std::vector<std::string>{"Standard\\F_Save.gif", "Standard\\F_Exit_1280.gif"}));
    EXPECT_EQ(Tasten(d[1], "TasteTextNr", 10), (std::vector<std::string>{"1210", "1211"}));
    EXPECT_TRUE(IstBool(Zustand(d[1], "WerteGeaendert"), false));
  }
}

// ---- the checks before writing ----------------------------------------------------------------

TEST(Schreiben, TheChecksOfTheMachineNumbersStopTheWriteAndOpenTheInputOnTheField) {
  // The arrays are indexed by machine less one: `auswurf` fills the fields 11 to 15 (order of
  // service) and `dreh2te` the fields 21 to 25 (second machine). An entry for machine 3 in
  // `auswurf` is therefore field 13.
  struct Fall {
    const char* name;
    int anzahl;
    std::array<int, 5> auswurf, dreh2te;
    const char* meldung;    // "" when the values pass
    std::vector<int> grau;  // fields that flashed and are grey
    int eingabe;            // the field the input opens on
  };
  // k is the number of machines with an order other than 0. With {1, 0, 3} two machines take part,
  // so k = 2 and the 3 of machine 3 is too high: field 13. With {2, 0, 2} k is also 2, but fields
  // 11 and 13 hold the same order, and the input opens on the first of them. With {1, 0, 2} the
  // orders 1 and 2 are both within k and differ, so the values pass although machine 2 has none.
  const Fall faelle[] = {
      {"own machine as second machine",
       2,
       {1, 2, 0, 0, 0},
       {1, 0, 0, 0, 0},
       "A machine is its own second machine",
       {21},
       21},
      {"order of service beyond k",
       3,
       {1, 0, 3, 0, 0},
       {0, 1, 0, 0, 0},
       "An order of service is beyond the machines taking part",
       {13},
       13},
      {"the same order of service twice",
       3,
       {2, 0, 2, 0, 0},
       {0, 1, 0, 0, 0},
       "Two machines have the same order of service",
       {11, 13},
       11},
      {"own machine and a repeated order: only the first",
       3,
       {2, 0, 2, 0, 0},
       {1, 0, 0, 0, 0},
       "A machine is its own second machine",
       {21},
       21},
      {"a machine that takes no part: k = 2", 3, {1, 0, 2, 0, 0}, {0, 1, 0, 0, 0}, "", {}, 0},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    // The values under test are in the line before the screen opens, so they arrive by being read
    // and not by being typed.
    Linie linie;
    linie.anzahl = f.anzahl;
    linie.auswurf = f.auswurf;
    linie.dreh2te = f.dreh2te;
    Installation install(linie);
    // Taken before the host runs, to show afterwards that a stopped write left the file as it was.
    const std::string vorher = install.Read("Parameter/Program.ini");
    // The speed factor is changed only to have something pending, since key 10 writes nothing
    // without a change. Field 16 takes no part in the checks, so each message comes from the
    // values the case set up.
    std::string script =
        "create Tavolin\nshow\nmsgbox-hold 1200\n"
        "touch Sollwert 16\nenter 90\nfooter 10\n"
        "getvar parameter<.drehfak_1>\nget Eingabemaske Aktiv\nget Eingabemaske Ziel\n";
    // Fields 11 to 25 are the three groups of five value fields. All of them are asked for, so a
    // colour left behind on a field that has no error would be noticed as well.
    for (int s = 11; s <= 25; ++s) script += "get Sollwert " + std::to_string(s) + " BackColor\n";
    script += "dump\n";
    auto r = RunHost(install, script);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(LinesStarting(r.out, "error: "), std::vector<std::string>{});
    // An empty message text marks the case that passes. It expects no message box, the value
    // written and the input closed, and it skips the checks for a stopped write.
    const bool gut = std::string(f.meldung).empty();
    EXPECT_EQ(Meldungen(r.out),
              gut ? std::vector<std::string>{}
                  : std::vector<std::string>{"msgbox: " + std::string(f.meldung)});
    for (int s = 11; s <= 25; ++s)
      EXPECT_EQ(Printed(r.out, "Sollwert(" + std::to_string(s) + ").BackColor"), kSilber) << s;
    if (gut) {
      EXPECT_EQ(Printed(r.out, "parameter<.drehfak_1>"), "90");
      EXPECT_EQ(Printed(r.out, "Eingabemaske.Aktiv"), "false");
      continue;
    }
    // 100 is the speed factor from before the change. Together with the unchanged program file it
    // shows that the checks run before either of the two targets is written.
    EXPECT_EQ(Printed(r.out, "parameter<.drehfak_1>"), "100") << "nothing is written";
    EXPECT_EQ(install.Read("Parameter/Program.ini"), vorher);
    EXPECT_EQ(Printed(r.out, "Eingabemaske.Aktiv"), "true");
    EXPECT_EQ(Printed(r.out, "Eingabemaske.Ziel"), "Sollwert(" + std::to_string(f.eingabe) + ")");
    const auto d = Dumps(r.out);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(IstBool(Zustand(d[0], "WerteGeaendert"), true)) << "still pending";
    // Counting starts at key 1 because entry 0 belongs to no key. Eleven times "false" therefore
    // means that keys 1 to 11 are all off.
    const std::vector<std::string> aktiv = Tasten(d[0], "TasteAktiv", 1);
    EXPECT_EQ(std::count(aktiv.begin(), aktiv.end(), "false"), 11)
        << "every footer key is off while the input is open";
  }
}

// The columns 3 to 5 hold values that would stop the write if they counted: orders that repeat or
// exceed 2, and machines 3 to 5 as their own second machines. With two machines the write has to
// go through without a message and set these columns to 0.
TEST(Schreiben, TwoMachinesZeroTheOtherColumnsAndWriteEveryManometerMember) {
  Linie linie;
  linie.anzahl = 2;
  linie.auswurf = {1, 2, 3, 1, 2};
  linie.dreh2te = {2, 1, 3, 4, 5};
  Installation install(linie);
  auto r = RunHost(install,
                   "create Tavolin\nshow\ntouch Sollwert 16\nenter 90\nfooter 10\n"
                   "getvar parameter<.auswurfma_3>\ngetvar parameter<.auswurfma_5>\n"
                   "getvar parameter<.dreh2te_1>\ngetvar parameter<.dreh2te_2>\n"
                   "getvar parameter<.dreh2te_4>\ngetvar parameter<.drehfak_1>\n"
                   "getvar parameter<.mano_2_5>\ngetvar parameter<.mano_4_1>\n");
  EXPECT_EQ(Meldungen(r.out), std::vector<std::string>{});
  // Machine 3 had order 3 and machine 5 order 2 before the write. The valid entries 2 and 1 in
  // `dreh2te` for the first two machines have to survive, while the 4 of machine 4 becomes 0.
  EXPECT_EQ(Printed(r.out, "parameter<.auswurfma_3>"), "0");
  EXPECT_EQ(Printed(r.out, "parameter<.auswurfma_5>"), "0");
  EXPECT_EQ(Printed(r.out, "parameter<.dreh2te_1>"), "2");
  EXPECT_EQ(Printed(r.out, "parameter<.dreh2te_2>"), "1");
  EXPECT_EQ(Printed(r.out, "parameter<.dreh2te_4>"), "0");
  EXPECT_EQ(Printed(r.out, "parameter<.drehfak_1>"), "90");
  EXPECT_EQ(Printed(r.out, "parameter<.mano_2_5>"), "true") << "read and written back";
  // Machine 4 does not exist: its manometers were never read, so the line keeps its own value
  // (true) and the program file gets the screen's member as it stands, false.
  EXPECT_EQ(Printed(r.out, "parameter<.mano_4_1>"), "true");
  // The fragments contain their line ends, so a match over several lines also proves that these
  // entries follow each other directly and in this order within the section.
  const std::string datei = install.Read("Parameter/Program.ini");
  for (const char* zeile : {"OrderOfServiceCounter3=0\r\n", "OrderOfServiceCounter4=0\r\n",
                            "[Machine1]\r\nSpeedFactor=90\r\nSpeed2ndMachineNr=2\r\n",
                            "[Machine4]\r\nSpeedFactor=100\r\nSpeed2ndMachineNr=0\r\n"
                            "ManometerVakuum1=false\r\n"})
    EXPECT_NE(datei.find(zeile), std::string::npos) << zeile;
}

// ---- value selection --------------------------------------------------------------------------

TEST(Auswahl, WithoutPermissionATouchOnlyShowsTheMessage) {
  // Touches are tried in both modes, before and after key 4, so neither the input mask nor the
  // limit input may open. The comparison with three equal texts also fixes how many messages may
  // appear.
  Installation install;
  auto r = RunHost(install,
                   "permit 0\ncreate Tavolin\nshow\ntouch Sollwert 12\ntouch Mano 2\n"
                   "footer 4\ntouch Sollwert 12\n"
                   "get Eingabemaske Aktiv\nget IniEingabe Aktiv\nget Mano 2 BackColor\n");
  EXPECT_EQ(Meldungen(r.out), std::vector<std::string>(3, "msgbox: Input is not permitted"));
  EXPECT_EQ(Printed(r.out, "Eingabemaske.Aktiv"), "false");
  EXPECT_EQ(Printed(r.out, "IniEingabe.Aktiv"), "false");
  EXPECT_EQ(Printed(r.out, "Mano(2).BackColor"), kSilber);
}

TEST(Auswahl, TheMaskStandsByColumnAndATouchWhileItIsOpenIsRefused) {
  Linie linie;
  linie.anzahl = 5;
  Installation install(linie);
  // The mask is opened for column 3 and then for column 4, to see it at two places. The touch on
  // field 18 in between comes while the mask is open, and the cancel after it frees the fields for
  // the second round.
  auto r = RunHost(install,
                   "create Tavolin\nshow\n"
                   "touch Sollwert 13\nget Eingabemaske Left\nget Eingabemaske Top\n"
                   "touch Sollwert 18\nget Eingabemaske Ziel\ncancel\n"
                   "touch Sollwert 14\nget Eingabemaske Left\nget Eingabemaske Top\n"
                   "get Eingabemaske Istwert\nget Eingabemaske Obergrenze\ncancel\n");
  // Left is printed twice in this run, 13500 for column 3 and 7500 for column 4. Printed has to
  // give the later one here, so the earlier one is checked below through the first line of the
  // output.
  EXPECT_EQ(Printed(r.out, "Eingabemaske.Left"), "7500");
  EXPECT_EQ(Printed(r.out, "Eingabemaske.Top"), "2235");
  // The target was asked for after the touch on field 18, so it shows that the refused touch did
  // not move the mask to another field.
  EXPECT_EQ(Printed(r.out, "Eingabemaske.Ziel"), "Sollwert(13)");
  EXPECT_EQ(Printed(r.out, "Eingabemaske.Istwert"), "0");
  // The upper limit is a text and is printed with its quotes and a leading blank. The 5 is the
  // number of machines set above.
  EXPECT_EQ(Printed(r.out, "Eingabemaske.Obergrenze"), "\" 5\"");
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Eingabemaske.Left = 13500");
  // The value fields are disabled while the mask is open: the touch is refused.
  EXPECT_EQ(LinesStarting(r.out, "ignored: "),
            std::vector<std::string>{"ignored: Sollwert(18) is disabled"});
}

TEST(Auswahl, ManometerKeysAndTheSwitchToggleAtOnce) {
  Installation install;
  auto r = RunHost(install,
                   "create Tavolin\nshow\n"
                   "touch Mano 5\nget Mano 5 KeyPicture\n"
                   "touch Mano 5\nget Mano 5 KeyPicture\n"
                   "touch Schalter\nget Schalter Eingeschaltet\ndump\n");
  // Both lines are compared in order, since the key has to go to vacuum with the first touch and
  // back to pressure with the second. Looking at the last value alone would not tell this from a
  // key that never moved.
  const auto bilder = LinesStarting(r.out, "Mano(5).KeyPicture");
  EXPECT_EQ(bilder, (std::vector<std::string>{
                        "Mano(5).KeyPicture = \"Tavolin/Tavolin_Vacuum_1280.gif\"",
                        "Mano(5).KeyPicture = \"Tavolin/Tavolin_Pressure_1280.gif\""}));
  EXPECT_EQ(Printed(r.out, "Schalter.Eingeschaltet"), "true");
  const auto d = Dumps(r.out);
  ASSERT_EQ(d.size(), 1u);
  // Manometer 5 is back at its starting value after two touches, yet the change still counts as
  // pending: the screen is left with WerteGeaendert true.
  EXPECT_TRUE(IstBool(Zustand(d[0], "ManoVakuum(5)"), false));
  EXPECT_TRUE(IstBool(Zustand(d[0], "WerteGeaendert"), true));
  EXPECT_EQ(Zustand(d[0], "AktWert").zahl, 111);
}

TEST(Auswahl, LimitEntryOpensTheLimitInputOnTheGroupAndMarksItGreen) {
  // `aktWert` is the number the screen keeps for the touched group, not for the touched field: a
  // touch on Sollwert(18) gives 16, the first of the speed factors 16 to 20. `ziel` is the element
  // the limit input reports as its target.
  struct Fall {
    const char* name;
    const char* touch;
    const char* aktWert;
    std::vector<std::string> gruen, silber;
    const char* absMax;
    const char* max;
    const char* stufe;
    const char* ziel;
  };
  // The `silber` fields lie next to the group or in another one. 15 and 21 are the direct
  // neighbours of 16 to 20, so a marking that runs one field too far on either side is caught.
  const Fall faelle[] = {
      {"speed factors",
       "Sollwert 18",
       "16",
       {"Sollwert(16)", "Sollwert(17)", "Sollwert(18)", "Sollwert(19)", "Sollwert(20)"},
       {"Sollwert(15)", "Sollwert(21)", "Mano(1)"},
       "250",
       "200",
       "2",
       "Sollwert(18)"},
      {"manometers, also those not shown",
       "Mano 2",
       "31",
       {"Mano(1)", "Mano(9)", "Mano(80)"},
       {"Sollwert(16)"},
       "1",
       "1",
       "1",
       "Pseudo"},
      {"the switch: no marking",
       "Schalter",
       "111",
       {},
       {"Sollwert(11)", "Mano(1)"},
       "1",
       "1",
       "3",
       "Schalter"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Installation install;
    // Key 4 comes before the touch, so the touch opens the limit input instead of the normal
    // action. The state of the switch is asked for in every case, because in the normal mode a
    // touch on it would toggle it.
    std::string script =
        "create Tavolin\nshow\nfooter 4\ntouch " + std::string(f.touch) +
        "\nget IniEingabe Aktiv\nget IniEingabe Ziel\nget IniEingabe AbsMaximum\n"
        "get IniEingabe Maximum\nget IniEingabe Passwortstufe\nget IniEingabe Left\n"
        "get Schalter Eingeschaltet\n";
    for (const auto& e : f.gruen) {
      // The output names an element "Sollwert(16)", a script command wants "Sollwert 16". For this
      // name p is 8 and the size 12, so the number starts at 9 and is 12 - 8 - 2 = 2 characters
      // long: "16". A name without parentheses must not be put in these lists.
      const auto p = e.find('(');
      script += "get " + e.substr(0, p) + " " + e.substr(p + 1, e.size() - p - 2) + " BackColor\n";
    }
    for (const auto& e : f.silber) {
      const auto p = e.find('(');
      script += "get " + e.substr(0, p) + " " + e.substr(p + 1, e.size() - p - 2) + " BackColor\n";
    }
    script += "dump\n";
    auto r = RunHost(install, script);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Printed(r.out, "IniEingabe.Aktiv"), "true");
    EXPECT_EQ(Printed(r.out, "IniEingabe.Ziel"), f.ziel);
    EXPECT_EQ(Printed(r.out, "IniEingabe.AbsMaximum"), f.absMax);
    EXPECT_EQ(Printed(r.out, "IniEingabe.Maximum"), f.max);
    EXPECT_EQ(Printed(r.out, "IniEingabe.Passwortstufe"), f.stufe);
    // The same left edge is expected in all three cases: unlike the input mask, whose place
    // changes with the column, the limit input does not move with the touched element here.
    EXPECT_EQ(Printed(r.out, "IniEingabe.Left"), "10890");
    EXPECT_EQ(Printed(r.out, "Schalter.Eingeschaltet"), "false") << "limit entry toggles nothing";
    for (const auto& e : f.gruen) EXPECT_EQ(Printed(r.out, e + ".BackColor"), kGruen) << e;
    for (const auto& e : f.silber) EXPECT_EQ(Printed(r.out, e + ".BackColor"), kSilber) << e;
    const auto d = Dumps(r.out);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(Zustand(d[0], "AktWert").zahl, std::stod(f.aktWert));
  }
}

// ---- input mask and limit entry reporting back --------------------------------------------------

TEST(Eingabe, ALimitLevelIsWrittenToTheDatabaseAtOnceAndReadByTheNextActivation) {
  Installation install;
  // The level has to differ from 4 at the start, or the check after the run would prove nothing.
  ASSERT_EQ(install.Pass("mano"), 1);
  // No key 10 is pressed before the control is destroyed, so the level can only have reached the
  // database through the entry itself. The second activation then touches manometer 40, another
  // key of the same group, to show that the level belongs to the group and is read anew.
  auto r = RunHost(install,
                   "create Tavolin\nshow\nfooter 4\ntouch Mano 3\nlevel 4\n"
                   "get Mano 80 BackColor\nget Mano 3 BackColor\nget IniEingabe Aktiv\n"
                   "get IniEingabe Visible\n"
                   "destroy\ncreate Tavolin\nshow\nfooter 4\ntouch Mano 40\n"
                   "get IniEingabe Passwortstufe\ncancel\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LinesStarting(r.out, "error: "), std::vector<std::string>{});
  EXPECT_EQ(install.Pass("mano"), 4);
  EXPECT_EQ(install.Pass("auswurfma"), 2) << "only the group's row changes";
  EXPECT_EQ(install.Pass("uhrzeiteingabe"), 3);
  EXPECT_EQ(Printed(r.out, "Mano(80).BackColor"), kSilber) << "also the keys not shown";
  EXPECT_EQ(Printed(r.out, "Mano(3).BackColor"), kSilber);
  EXPECT_EQ(Printed(r.out, "IniEingabe.Aktiv"), "false");
  EXPECT_EQ(Printed(r.out, "IniEingabe.Visible"), "false");
  EXPECT_EQ(Printed(r.out, "IniEingabe.Passwortstufe"), "4");
}

TEST(Eingabe, AnEnteredLevelIsStoredALeftEntryKeepsItAndKeyFourNeedsLevelFive) {
  Installation install;
  // "enter 3" and "level 6" are both refused, and the input stays open until "level 3" is taken.
  // The limit entry goes on after that: the touch on the switch opens the input again, which is
  // why the cancel is not reported as ignored. The second key 4 leaves the limit entry.
  auto r = RunHost(install,
                   "create Tavolin\nshow\nfooter 4\ntouch Sollwert 17\nenter 3\nlevel 6\nlevel 3\n"
                   "touch Schalter\ncancel\nfooter 4\nget Sollwert 17 Enabled\n");
  EXPECT_EQ(LinesStarting(r.out, "ignored: "),
            (std::vector<std::string>{"ignored: IniEingabe takes a password level, not a number",
                                      "ignored: there is no password level 6 (0..5)"}));
  EXPECT_EQ(install.Pass("drehfak"), 3);
  EXPECT_EQ(install.Pass("uhrzeiteingabe"), 3) << "cancel keeps the level";
  EXPECT_EQ(Printed(r.out, "Sollwert(17).Enabled"), "true") << "3 is still within level 5";

  // A second line with a lower password level, to show the other side of the rule: here key 4
  // itself is refused, before a touch could open the limit input.
  Linie vier;
  vier.passwort = 4;
  Installation install4(vier);
  auto r4 = RunHost(install4, "create Tavolin\nshow\nfooter 4\n");
  EXPECT_EQ(LinesStarting(r4.out, "ignored: "),
            std::vector<std::string>{
                "ignored: footer key 4 is not active: The limit entry (key 4) needs password "
                "level 5; the level now is 4: sign in with a user of level 5."})
      << "below level 5 the limit-entry key is not there, and the refusal says why";
}

// The operator touches elsewhere while the limit input is open: the value field, the
// manometer key, the footer all take the focus, and the limit input's LostFocus takes it back.
// Once the input is closed and the limit entry left, the focus goes where the operator touches.
TEST(Eingabe, TheOpenLimitInputKeepsTheFocusAndLetsItGoOnceClosed) {
  Installation install;
  // Each "focus" command prints who holds the focus at that moment, so the script asks after every
  // single step. The touches on the manometer, on another value field and on the footer are all
  // tried while the limit input is open.
  auto r = RunHost(install,
                   "create Tavolin\nshow\nfocus\nfooter 4\ntouch Sollwert 17\nfocus\n"
                   "touch Mano 3\nfocus\ntouch Sollwert 12\nfocus\nfooter 5\nfocus\n"
                   "get IniEingabe Ziel\nget Mano 3 BackColor\n"
                   "level 3\nfocus\nfooter 4\nfocus\ntouch Mano 3\nfocus\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LinesStarting(r.out, "error: "), std::vector<std::string>{});
  // In order: nobody after show, then the limit input through the four steps while it is open. It
  // still holds the focus right after the level is entered; key 4 passes it to the footer, and the
  // last touch to the manometer key.
  EXPECT_EQ(
      LinesStarting(r.out, "focus = "),
      (std::vector<std::string>{"focus = null", "focus = IniEingabe", "focus = IniEingabe",
                                "focus = IniEingabe", "focus = IniEingabe", "focus = IniEingabe",
                                "focus = Fußzeile", "focus = Mano(3)"}));
  EXPECT_EQ(LinesStarting(r.out, "ignored: "),
            std::vector<std::string>{"ignored: footer key 5 is not active: The footer keys are off "
                                     "while a value is entered: finish the entry first."});
  // The touches while it was open changed nothing.
  EXPECT_EQ(Printed(r.out, "IniEingabe.Ziel"), "Sollwert(17)");
  // The colour was asked for while the limit input was open on the speed factors. Had the touch on
  // manometer 3 been accepted, its group would be marked green.
  EXPECT_EQ(Printed(r.out, "Mano(3).BackColor"), kSilber);
  EXPECT_EQ(install.Pass("drehfak"), 3);
}

// A control that goes takes its elements out of the focus: the next control starts without
// one, and its first touch raises nothing on the elements that are gone (under the sanitizers
// a stale element would be a use after free).
TEST(Eingabe, ADestroyedControlLeavesNoFocusBehind) {
  Installation install;
  // The first control is destroyed with the limit input open and holding the focus, the second
  // with the focus on the switch. Each following control has to start at null.
  auto r = RunHost(install,
                   "create Tavolin\nshow\nfooter 4\ntouch Mano 3\nfocus\ndestroy\n"
                   "create Tavolin\nshow\nfocus\ntouch Schalter\nfocus\ndestroy\n"
                   "create Tavolin\nshow\nfocus\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LinesStarting(r.out, "error: "), std::vector<std::string>{});
  EXPECT_EQ(LinesStarting(r.out, "focus = "),
            (std::vector<std::string>{"focus = IniEingabe", "focus = null", "focus = Schalter",
                                      "focus = null"}));
}

// ---- footer keys and the preview ----------------------------------------------------------------

TEST(Vorschau, ShowsTheOverviewInTheOrderOfServiceInsideTheControl) {
  // `auswurf` gives the place for each machine, the overview wants the machine for each place, so
  // `start` is the inverse. With {2, 1, 0, 3, 0} machine 2 is at place 1, machine 1 at place 2 and
  // machine 4 at place 3, hence 3 machines and then 2 1 4 0 0. With {1, 1, 0, 0, 0} the later
  // machine takes place 1 and place 2 stays 0.
  struct Fall {
    const char* name;
    std::array<int, 5> auswurf;
    const char* start;  // MaschinenAnzahl of the overview, then MaschinenNr(1..5)
    std::vector<std::string> fehler;
  };
  const Fall faelle[] = {
      {"2 1 0 3 0", {2, 1, 0, 3, 0}, "3 2 1 4 0 0", {}},
      // Two machines at place 1 and none at place 2: the overview's second box asks for the
      // designation of machine 0, which the line does not have.
      {"1 1 0 0 0",
       {1, 1, 0, 0, 0},
       "2 2 0 0 0 0",
       {"error: 5 | Unknown host variable 'parameter<.maschinenbez_0>' | XTavolin | "
        "###U:### ###B:false### ###F:0###Start"}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Linie linie;
    linie.anzahl = 5;
    linie.auswurf = f.auswurf;
    Installation install(linie);
    // The dump stands between pressing and releasing the preview key, because the overview is
    // visible only while the key is held.
    auto r = RunHost(install,
                     "create Tavolin\nshow\npreview down\nget View Visible\nget View Left\n"
                     "get View Top\nget View Width\ndump\npreview up\nget View Visible\n");
    EXPECT_EQ(LinesStarting(r.out, "error: "), f.fehler);
    const auto sichtbar = LinesStarting(r.out, "View.Visible");
    EXPECT_EQ(sichtbar, (std::vector<std::string>{"View.Visible = true", "View.Visible = false"}));
    // (19200 - 9030) / 2, at the design top.
    EXPECT_EQ(Printed(r.out, "View.Left"), "5085");
    EXPECT_EQ(Printed(r.out, "View.Top"), "3600");
    EXPECT_EQ(Printed(r.out, "View.Width"), "9030");
    const auto d = Dumps(r.out);
    ASSERT_EQ(d.size(), 1u);
    std::istringstream zahlen(f.start);
    // The number of machines stands first in the text and has to be taken off before the loop, so
    // that the loop begins with place 1.
    int anzahl = 0;
    zahlen >> anzahl;
    // The overview is a control of its own inside the element View, so its state lies one level
    // deeper than the state that Zustand reads.
    const Json& view = Element(d[0], "View")["control"]["state"];
    EXPECT_TRUE(IstBool(view["StartWert"], true));
    for (int i = 1; i <= 5; ++i) {
      int nr = 0;
      zahlen >> nr;
      EXPECT_EQ(view["MaschinenNr(" + std::to_string(i) + ")"].zahl, nr) << i;
    }
  }
}

TEST(Vorschau, StaysHiddenWhileAnInputIsOpenAndEveryReleaseHides) {
  Installation install;
  // The first press falls into the open mask, the second comes after the cancel and works. The
  // extra release at the end has no press before it and must leave the overview hidden.
  auto r = RunHost(install,
                   "create Tavolin\nshow\ntouch Sollwert 11\npreview down\ncancel\n"
                   "preview down\npreview up\npreview up\nget View Visible\n");
  // With the mask open the preview key is disabled, and the touch is refused.
  EXPECT_EQ(LinesStarting(r.out, "ignored: "),
            std::vector<std::string>{"ignored: Vorschau is disabled"});
  EXPECT_EQ(Printed(r.out, "View.Visible"), "false");
}

TEST(Fusstasten, TenAndElevenWithoutPendingChangesWriteAndReadNothing) {
  Installation install;
  const std::string vorher = install.Read("Parameter/Program.ini");
  // The host variable is set to 77 behind the screen, which still shows 100. This makes both keys
  // visible: a write by key 10 would turn the variable into 100, a read by key 11 would bring 77
  // onto the screen.
  auto r = RunHost(install,
                   "create Tavolin\nshow\nvar parameter<.drehfak_1> 77\nfooter 10\n"
                   "footer 11\nget Sollwert 16 Value\ngetvar parameter<.drehfak_1>\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Printed(r.out, "Sollwert(16).Value"), "100") << "key 11 read nothing back";
  EXPECT_EQ(Printed(r.out, "parameter<.drehfak_1>"), "77") << "key 10 wrote nothing";
  EXPECT_EQ(install.Read("Parameter/Program.ini"), vorher);
}

TEST(Fusstasten, ElevenWithdrawsPendingChanges) {
  Installation install;
  // One entered value and one toggled manometer are pending together, so key 11 has to take back
  // both kinds of change. Field 17 returns from 150 to 100 and manometer 1 to its vacuum picture.
  auto r = RunHost(install,
                   "create Tavolin\nshow\ntouch Sollwert 17\nenter 150\ntouch Mano 1\n"
                   "footer 11\nget Sollwert 17 Value\nget Mano 1 KeyPicture\n"
                   "get Vorschau Enabled\ndump\n");
  EXPECT_EQ(Printed(r.out, "Sollwert(17).Value"), "100");
  EXPECT_EQ(Printed(r.out, "Mano(1).KeyPicture"), "\"Tavolin/Tavolin_Vacuum_1280.gif\"");
  EXPECT_EQ(Printed(r.out, "Vorschau.Enabled"), "true");
  const auto d = Dumps(r.out);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(IstBool(Zustand(d[0], "WerteGeaendert"), false));
  EXPECT_TRUE(IstBool(Zustand(d[0], "EingabeGeaendert"), false));
}

// ---- the keypad as a script reaches it
// ------------------------------------------------------------

TEST(Tastenfeld, TypedNumbersAreCheckedOnOkAndRefusalsSayWhy) {
  Installation install;
  // A refused number leaves the mask open, so each following "enter" goes to the same mask on
  // field 11. The 'x' fails earlier, as there is no key to type it with. The second "cancel" finds
  // nothing open and is reported as the last refusal.
  auto r = RunHost(install,
                   "create Tavolin\nshow\ntouch Sollwert 11\n"
                   "enter 4\nenter -1\nenter 1-\nenter x\nenter 99999\n"
                   "get Eingabemaske Aktiv\nget Sollwert 11 Value\nlevel 2\n"
                   "enter 1\n"  // the present value: only finishes
                   "get Eingabemaske Aktiv\n"
                   "touch Sollwert 12\ncancel\ncancel\n"
                   "get Sollwert 12 Value\ndump\n");
  EXPECT_EQ(LinesStarting(r.out, "ignored: "),
            (std::vector<std::string>{
                "ignored: Eingabemaske refused \"4\": Outside 0..3",
                "ignored: Eingabemaske refused \"-1\": Outside 0..3",
                "ignored: Eingabemaske refused \"1-\": Not a whole number",
                "ignored: the input mask has no key for 'x'",
                "ignored: Eingabemaske refused \"99999\": Outside 0..3",
                "ignored: Eingabemaske takes a number, not a password level",
                "ignored: no input mask or limit input is open to cancel",
            }));
  const auto aktiv = LinesStarting(r.out, "Eingabemaske.Aktiv");
  // The first value was asked for after the five refusals, the second after the accepted 1: only a
  // valid number closes the mask.
  EXPECT_EQ(aktiv,
            (std::vector<std::string>{"Eingabemaske.Aktiv = true", "Eingabemaske.Aktiv = false"}));
  EXPECT_EQ(Printed(r.out, "Sollwert(11).Value"), "1");
  EXPECT_EQ(Printed(r.out, "Sollwert(12).Value"), "2");
  const auto d = Dumps(r.out);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(IstBool(Zustand(d[0], "WerteGeaendert"), false))
      << "the same value and ESC change nothing";
}

TEST(Tastenfeld, AClickOnTheMasksKeysTypesAndConfirms) {
  // The clicks aim at the middle of the keys. Column 2 runs from 13500 + 1375 = 14875 to 16250,
  // middle 15562. The rows start at 2235 + 3990 = 6225: row 2 has its middle at 8020, row 4 at
  // 10414 and row 5 at 11611.
  Installation install;
  // Sollwert(17) opens the mask at 13500, 2235 (1280 x 1024), 4125 x 9975 twips: three key
  // columns of 1375, five rows of 1197 below the upper 3990. "5" is column 2, row 2; "0"
  // column 2, row 4; OK column 2, row 5.
  auto r = RunHost(install,
                   "create Tavolin\nshow\ntouch Sollwert 17\n"
                   "click 15562 8020\nclick 15562 10414\nclick 15562 10414\n"
                   "get Eingabemaske Eingabe\nclick 15562 11611\n"
                   "get Sollwert 17 Value\nget Eingabemaske Aktiv\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LinesStarting(r.out, "ignored: "), std::vector<std::string>{});
  EXPECT_EQ(Printed(r.out, "Eingabemaske.Eingabe"), "\"500\"");
  EXPECT_EQ(Printed(r.out, "Sollwert(17).Value"), "100") << "500 lies above 200: refused";
  EXPECT_EQ(Printed(r.out, "Eingabemaske.Aktiv"), "true");
  // The same keys with one zero less: 50 lies within the limit of 200, so OK takes the value and
  // closes the mask. A new host run gives a fresh mask without the digits typed before.
  auto r2 = RunHost(install,
                    "create Tavolin\nshow\ntouch Sollwert 17\n"
                    "click 15562 8020\nclick 15562 10414\nclick 15562 11611\n"
                    "get Sollwert 17 Value\nget Eingabemaske Aktiv\n");
  EXPECT_EQ(Printed(r2.out, "Sollwert(17).Value"), "50");
  EXPECT_EQ(Printed(r2.out, "Eingabemaske.Aktiv"), "false");
}

// ---- a whole session
// ------------------------------------------------------------------------------

void PruefeSitzung(const Installation& install) {
  // The checks sit in a void function because a failing ASSERT returns from the function it stands
  // in. It then ends only this session, and the caller goes on to the other installation.
  auto r = RunHost(install, ReadAll(SourceDir() / "tests/host_operate/scripts/session.xts"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LinesStarting(r.out, "error: "), std::vector<std::string>{});
  EXPECT_EQ(LinesStarting(r.out, "ignored: "), std::vector<std::string>{});
  EXPECT_EQ(Meldungen(r.out), std::vector<std::string>{});
  // The values are compared as printed text, so numbers and truth values share one table. Each
  // name needs a matching getvar in the session script, and one dump has to be there as well.
  const std::pair<const char*, const char*> variablen[] = {
      {"parameter<.auswurfma_1>", "3"},       {"parameter<.auswurfma_3>", "1"},
      {"parameter<.drehfak_1>", "100"},       {"parameter<.drehfak_3>", "110"},
      {"parameter<.dreh2te_1>", "3"},         {"parameter<.mano_1_5>", "true"},
      {"parameter<.mano_2_1>", "false"},      {"parameter<.mano_4_1>", "true"},
      {"parameter<.uhrzeiteingabe>", "true"},
  };
  for (auto [name, wert] : variablen) EXPECT_EQ(Printed(r.out, name), wert) << name;
  // One expected file serves both installations, so what the session writes must not depend on
  // which machine the panel belongs to.
  EXPECT_EQ(install.Read("Parameter/Program.ini"), Erwartet("Program_Sitzung.ini"));
  // The levels are read from the database after the host has ended. They lie in the range 0 to 5,
  // so the 0 for the manometers is a level like the others and not a missing entry.
  EXPECT_EQ(install.Pass("auswurfma"), 4);
  EXPECT_EQ(install.Pass("drehfak"), 2);
  EXPECT_EQ(install.Pass("dreh2te"), 3);
  EXPECT_EQ(install.Pass("mano"), 0);
  EXPECT_EQ(install.Pass("uhrzeiteingabe"), 3);
  const auto d = Dumps(r.out);
  ASSERT_EQ(d.size(), 1u);
  // The session has to end at rest: the limit entry left and no change pending. Otherwise the
  // program file compared above would not hold all that the screen shows.
  EXPECT_TRUE(IstBool(Zustand(d[0], "GrenzenModus"), false));
  EXPECT_TRUE(IstBool(Zustand(d[0], "WerteGeaendert"), false));
}

TEST(Sitzung, AnOperatorsSessionLeavesMachineProgramFileAndLimitsAsTheScreenWroteThem) {
  // On the demo as shipped (machine 1 at the panel) and on the line of these tests (machine 2).
  for (bool geliefert : {true, false}) {
    SCOPED_TRACE(geliefert ? "the demo's runtime.ini" : "the tests' line");
    // The installation is made anew in each round, so the second session does not start from the
    // files and limits that the first one left.
    Installation install = geliefert ? Installation::WieGeliefert() : Installation();
    PruefeSitzung(install);
  }
}

}  // namespace
}  // namespace operate_test

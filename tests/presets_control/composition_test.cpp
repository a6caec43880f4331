// The presets screen as designed, before start-up: its elements with their design rectangles,
// visibility, fonts, settings, texts and host-variable bindings, and its dispatch interface.

#include <set>

#include "Fakes.h"

namespace presets::testing {
namespace {

using outside::Element;

// The screen is built by SetUp and left unstarted, so the tests see the state the constructor
// leaves behind. Reports and factory requests made during that construction are still there to be
// checked when the test body begins.
class CompositionTest : public TavolinTest {
 protected:
  // The base fixture has to be set up before the screen is constructed: composing already asks the
  // control factory for the overview and may report errors, so both must be in place by then.
  void SetUp() override {
    TavolinTest::SetUp();
    screen = std::make_unique<Tavolin>();
  }
  // Held through a pointer because the test framework constructs the fixture before it calls
  // SetUp; a plain member would be composed too early.
  std::unique_ptr<Tavolin> screen;
};

// The table samples the corners of the arrays instead of listing all of their members; a row is
// looked up by name and index and compared property by property.
TEST_F(CompositionTest, ElementsLieAtTheirDesignPlaces) {
  struct Fall {
    const char* name;
    // -1 marks an element that is not a member of an array.
    int index;
    const char* kind;
    // Design lengths in twips, relative to the control.
    vb::Single L, T, W, H;
    bool visible;
  };
  // The value fields lie on a grid of 2175 by 660. Slot 25 is column 5 of row 3: 6540 + 4 * 2175 =
  // 15240 and 4350 + 2 * 660 = 5670. The manometer keys stand in pairs, 1080 apart, under these
  // columns and 600 below one another. Key 43 has column 5 and row 2, so its left is 6540 + 2 *
  // 2175 + 1080 = 11970 and its top is 6330 + 2 * 600 = 7530.
  const Fall faelle[] = {
      {"Header", -1, "Header", 0, 0, 19200, 1560, true},
      {"Überschrift", -1, "VWSIndex", 0, 1560, 19200, 680, true},
      {"Maschine", 1, "Image", 6540, 2640, 2100, 1500, true},
      {"Maschine", 2, "Image", 8715, 2640, 2100, 1500, false},
      {"Maschine", 5, "Image", 15240, 2640, 2100, 1500, false},
      {"Sollwert", 11, "VWSVarIn", 6540, 4350, 2100, 480, true},
      {"Sollwert", 13, "VWSVarIn", 10890, 4350, 2100, 480, false},
      {"Sollwert", 16, "VWSVarIn", 6540, 5010, 2100, 480, true},
      {"Sollwert", 17, "VWSVarIn", 8715, 5010, 2100, 480, false},
      {"Sollwert", 21, "VWSVarIn", 6540, 5670, 2100, 480, true},
      {"Sollwert", 25, "VWSVarIn", 15240, 5670, 2100, 480, false},
      {"Beschriftung", 3, "VWSIndex", 165, 4350, 6150, 480, true},
      {"Beschriftung", 0, "VWSIndex", 165, 5010, 6150, 480, true},
      {"Beschriftung", 4, "VWSIndex", 165, 5670, 6150, 480, true},
      {"Beschriftung", 6, "VWSIndex", 165, 6330, 5370, 480, true},
      {"Beschriftung", 7, "VWSIndex", 240, 12480, 7500, 480, true},
      {"Vorschau", -1, "VWSKey", 17415, 5040, 1500, 480, false},
      // key k: design column (k - 1) div 8, row (k - 1) mod 8
      {"Mano", 1, "VWSKey", 6540, 6330, 1020, 480, false},
      {"Mano", 8, "VWSKey", 6540, 10530, 1020, 480, false},
      {"Mano", 9, "VWSKey", 7620, 6330, 1020, 480, false},
      {"Mano", 43, "VWSKey", 11970, 7530, 1020, 480, false},
      {"Mano", 80, "VWSKey", 16320, 10530, 1020, 480, false},
      {"BeschDruck", 1, "Label", 5550, 6330, 870, 480, true},
      {"BeschDruck", 8, "Label", 5550, 10530, 870, 480, true},
      {"Feld", 1, "Feld", 120, 11760, 18975, 135, true},
      {"Feld", 2, "Feld", 9960, 11880, 135, 1785, true},
      {"Schalter", -1, "Schalter", 8040, 12240, 1185, 1290, true},
      {"Fußzeile", -1, "Fußzeile", 0, 13740, 19200, 1620, true},
      {"Eingabemaske", -1, "Eingabemaske", 19000, 1440, 4125, 9975, true},
      {"IniEingabe", -1, "IniEingabe", 19000, 2235, 7530, 4920, true},
      {"View", -1, "Tavolin_View", 19000, 3600, 9030, 6120, false},
      {"Pseudo", -1, "VWSVarIn", 0, 0, 360, 330, true},
  };
  for (const Fall& f : faelle) {
    // Names the row in a failure message, since the expectations below are the same lines for the
    // whole table.
    SCOPED_TRACE(std::string(f.name) + "(" + std::to_string(f.index) + ")");
    const Element& e = E(*screen, f.name, f.index);
    EXPECT_EQ(e.TypeName(), f.kind);
    // Exact comparison is right here: the design lengths are whole numbers that single precision
    // holds without rounding.
    EXPECT_EQ(e.Left, f.L);
    EXPECT_EQ(e.Top, f.T);
    EXPECT_EQ(e.Width, f.W);
    EXPECT_EQ(e.Height, f.H);
    EXPECT_EQ(e.Visible, f.visible);
    // The elements sit directly on the control, so their rectangles need no offset of a container
    // between them.
    EXPECT_EQ(e.Parent(), screen.get());
  }
  // 19200 by 15360 twips is 1280 by 1024 pixels at 15 twips per pixel, the resolution the design
  // is drawn for.
  EXPECT_EQ(screen->Width, 19200);
  EXPECT_EQ(screen->Height, 15360);
  EXPECT_EQ(screen->surface.BackColor, outside::kSilber);
  // The whole list is compared, so a second request to the factory, or one for another class,
  // fails as well.
  EXPECT_EQ(fabrik.verlangt, std::vector<std::string>{"XTavolin.Tavolin_View"});
  EXPECT_TRUE(berichte.empty());
}

TEST_F(CompositionTest, OfTheArraysOnlyTheFirstColumnTheFirstMachineAndTwoLinesAreShown) {
  // Written the way Label() gives an element of an array, the name followed by its index in
  // parentheses.
  const std::set<std::string> gezeigt = {"Sollwert(11)", "Sollwert(16)", "Sollwert(21)",
                                         "Maschine(1)",  "VeLinie(1)",   "VeLinie(6)"};
  for (const Element* e : screen->Elements()) {
    const std::string name = e->Name();
    // Mano passes this filter although the set above names none of its keys, which demands that
    // all 80 of them are hidden.
    if (name != "Sollwert" && name != "Maschine" && name != "VeLinie" && name != "Mano") continue;
    // Comparing for equality checks both directions: a listed element must be visible and an
    // unlisted one must not be.
    EXPECT_EQ(e->Visible, gezeigt.count(e->Label()) == 1) << e->Label();
  }
}

// The order of Elements() is part of the design. Pseudo comes first, before the Header that covers
// the same corner of the control.
TEST_F(CompositionTest, ElementsStackInTableOrderWithPseudoBeneathTheHeader) {
  std::vector<std::string> folge;
  // Neighbours of the same name are folded into one entry. An array whose members did not lie
  // together would appear twice in the result and break the comparison.
  for (const Element* e : screen->Elements())
    if (folge.empty() || folge.back() != e->Name()) folge.push_back(e->Name());
  const std::vector<std::string> erwartet = {
      "Pseudo",       "Header",   "Überschrift", "Maschine",   "Sollwert",
      "Beschriftung", "Vorschau", "Mano",        "BeschDruck", "HoLinie",
      "VeLinie",      "Feld",     "Schalter",    "Fußzeile",   "Eingabemaske",
      "IniEingabe",   "View",     "VWLanguage",  "Timer"};
  EXPECT_EQ(folge, erwartet);
  // The summands follow the order of the names above, 145 elements in all. Folding hides how many
  // members an array has, so the number is checked separately.
  EXPECT_EQ(screen->Elements().size(),
            1u + 1 + 1 + 5 + 15 + 5 + 1 + 80 + 8 + 12 + 6 + 2 + 1 + 1 + 1 + 1 + 1 + 1 + 2);
}

// Array numbers are not contiguous: Beschriftung lacks 1, 2 and 5, HoLinie lacks 1 and 2. Code
// that walks these arrays must expect the error instead of counting from the lowest to the highest
// number.
TEST_F(CompositionTest, ArraysHaveTheirNumbersWithGapsAndAMissingNumberRaises340) {
  struct Fall {
    const char* name;
    int index;
    bool vorhanden;
  };
  // The rows take the gaps inside the arrays and the numbers next to their ends, such as 10 and 26
  // for Sollwert, which runs from 11 to 25.
  const Fall faelle[] = {
      {"Beschriftung", 0, true},  {"Beschriftung", 1, false}, {"Beschriftung", 2, false},
      {"Beschriftung", 5, false}, {"Beschriftung", 7, true},  {"Beschriftung", 8, false},
      {"HoLinie", 0, true},       {"HoLinie", 1, false},      {"HoLinie", 2, false},
      {"HoLinie", 13, true},      {"HoLinie", 14, false},     {"VeLinie", 0, false},
      {"VeLinie", 7, false},      {"Sollwert", 10, false},    {"Sollwert", 26, false},
      {"Mano", 0, false},         {"Mano", 81, false},        {"BeschDruck", 9, false},
      {"Feld", 3, false},         {"Timer", 0, false},        {"Maschine", 6, false},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(std::string(f.name) + "(" + std::to_string(f.index) + ")");
    // An existing member must also know its own number, because event handlers are told which
    // element they are for by its index.
    if (f.vorhanden) {
      EXPECT_EQ(E(*screen, f.name, f.index).Index(), f.index);
      continue;
    }
    try {
      E(*screen, f.name, f.index);
      // Reached when the lookup returned without raising. Without this line an unexpected element
      // would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const vb::Error& e) {
      // 340 is the Visual Basic error for a control array element that does not exist.
      EXPECT_EQ(e.number, 340);
    }
  }
}

// Text references, fonts and host bindings are fixed by the design and can therefore be checked
// without any host variable being available.
TEST_F(CompositionTest, TextsFontsAndBindings) {
  struct Text {
    const char* name;
    int index;
    const char* reference;
  };
  // Element number and text number differ for Beschriftung(0) and (4).
  for (const Text& t :
       {Text{"Überschrift", -1, "@Tavolin.0"}, Text{"Beschriftung", 3, "@Tavolin.3"},
        Text{"Beschriftung", 0, "@Tavolin.4"}, Text{"Beschriftung", 4, "@Tavolin.5"},
        Text{"Beschriftung", 6, "@Tavolin.6"}, Text{"Beschriftung", 7, "@Tavolin.7"}})
    EXPECT_EQ(As<outside::VWSIndex>(*screen, t.name, t.index).TextReference, t.reference)
        << t.name << t.index;

  struct Schrift {
    const char* name;
    int index;
    const char* font;
    vb::Single size;
    bool bold;
  };
  // The sizes are multiples of a quarter, which single precision holds exactly, so they can be
  // compared without a tolerance.
  for (const Schrift& s : {Schrift{"Überschrift", -1, "Lucida Sans Unicode", 26.25f, true},
                           Schrift{"Sollwert", 11, "Lucida Sans Unicode", 15.75f, true},
                           Schrift{"Sollwert", 25, "Lucida Sans Unicode", 15.75f, true},
                           Schrift{"Beschriftung", 0, "Lucida Sans Unicode", 18, true},
                           Schrift{"Beschriftung", 7, "Lucida Sans Unicode", 18, true},
                           Schrift{"BeschDruck", 5, "Lucida Sans Unicode", 18, true},
                           Schrift{"Mano", 1, "MS Sans Serif", 8.25f, false},
                           Schrift{"Mano", 80, "MS Sans Serif", 8.25f, false}}) {
    const outside::Font& f = E(*screen, s.name, s.index).font;
    EXPECT_EQ(f.Name, s.font) << s.name << s.index;
    EXPECT_EQ(f.Size, s.size) << s.name << s.index;
    EXPECT_EQ(f.Bold, s.bold) << s.name << s.index;
  }

  // Listed in slot order, with a change of group after the sixth entry: slots 11 to 16 read i1_11
  // to i1_16, slots 17 to 25 read i2_01 to i2_09. Slot 17 has position 17 - 11 = 6 and is
  // therefore bound to i2_01.
  const char* bindungen[15] = {
      "Ch-1.intern_v<.i1_11>", "Ch-1.intern_v<.i1_12>", "Ch-1.intern_v<.i1_13>",
      "Ch-1.intern_v<.i1_14>", "Ch-1.intern_v<.i1_15>", "Ch-1.intern_v<.i1_16>",
      "Ch-1.intern_v<.i2_01>", "Ch-1.intern_v<.i2_02>", "Ch-1.intern_v<.i2_03>",
      "Ch-1.intern_v<.i2_04>", "Ch-1.intern_v<.i2_05>", "Ch-1.intern_v<.i2_06>",
      "Ch-1.intern_v<.i2_07>", "Ch-1.intern_v<.i2_08>", "Ch-1.intern_v<.i2_09>"};
  for (int slot = 11; slot <= 25; ++slot) {
    auto& feld = As<outside::VWSVarIn>(*screen, "Sollwert", slot);
    EXPECT_EQ(feld.VarName, bindungen[slot - 11]) << slot;
    // The limit is text, not a number, so it is compared with a string.
    EXPECT_EQ(feld.LowerLimit, "0") << slot;
    EXPECT_EQ(feld.BackColor, outside::kSilber) << slot;
    // The binding is a member a host reads by name, so dump shows it.
    EXPECT_EQ(vb::CStr(feld.Get("VarName")), bindungen[slot - 11]);
  }
  EXPECT_EQ(As<outside::VWSVarIn>(*screen, "Pseudo").VarName, "");
}

// At design time a label names one row of keys. Start-up may rewrite the captions: with sixteen
// manometers label 3 shows both of its numbers, 3\11.
TEST_F(CompositionTest, RowNumbersOfTheManometerBlock) {
  for (int i = 1; i <= 8; ++i) {
    auto& l = As<outside::Label>(*screen, "BeschDruck", i);
    EXPECT_EQ(l.Caption, std::to_string(i));
    EXPECT_EQ(l.Alignment, 2) << "centred";
    EXPECT_EQ(l.ForeColor, outside::kSchwarz);
    EXPECT_EQ(l.BackColor, outside::kSilber);
  }
}

// A line is described by its two end points instead of a rectangle, which is why it has a table of
// its own.
TEST_F(CompositionTest, LinesWithTheirEndPointsAndExtraAttribute) {
  struct Fall {
    const char* name;
    int index;
    vb::Single x1, y1, x2, y2;
    bool visible;
    vb::Integer style;
  };
  // The lines under the value rows are 660 apart, like the rows: 4260, 4920, 5580, 6240. From
  // number 7 on they follow the key rows at 600, so number 12 lies at 6870 + 5 * 600 = 9870.
  // VeLinie(5) is slightly slanted in the design, from 15240 to 15195, and its two X values must
  // not be evened out.
  const Fall faelle[] = {
      {"HoLinie", 0, 165, 4200, 17340, 4200, true, 1},
      {"HoLinie", 3, 165, 4260, 17340, 4260, true, 1},
      {"HoLinie", 4, 165, 4920, 17340, 4920, true, 1},
      {"HoLinie", 5, 165, 5580, 17340, 5580, true, 1},
      {"HoLinie", 6, 165, 6240, 17340, 6240, true, 1},
      {"HoLinie", 7, 5550, 6870, 17340, 6870, true, 3},
      {"HoLinie", 8, 5550, 7470, 17340, 7470, true, 3},
      {"HoLinie", 12, 5550, 9870, 17340, 9870, true, 3},
      {"HoLinie", 13, 5550, 10470, 17340, 10470, true, 3},
      {"VeLinie", 1, 6495, 2640, 6495, 11160, true, 6},
      {"VeLinie", 2, 8640, 2640, 8640, 11280, false, 1},
      {"VeLinie", 3, 10845, 2640, 10845, 11160, false, 1},
      {"VeLinie", 4, 13020, 2760, 13020, 11160, false, 1},
      {"VeLinie", 5, 15240, 3120, 15195, 11520, false, 1},
      {"VeLinie", 6, 6465, 2640, 6465, 11160, true, 1},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(std::string(f.name) + "(" + std::to_string(f.index) + ")");
    auto& l = As<outside::Line>(*screen, f.name, f.index);
    EXPECT_EQ(l.X1, f.x1);
    EXPECT_EQ(l.Y1, f.y1);
    EXPECT_EQ(l.X2, f.x2);
    EXPECT_EQ(l.Y2, f.y2);
    EXPECT_EQ(l.Visible, f.visible);
    EXPECT_EQ(l.BorderStyle, f.style);
  }
}

TEST_F(CompositionTest, DesignSettingsOfTheCompanionsAndTimers) {
  auto& oben = As<outside::Feld>(*screen, "Feld", 1);
  EXPECT_TRUE(oben.links && oben.rechts && oben.oben && oben.unten);
  auto& mitte = As<outside::Feld>(*screen, "Feld", 2);
  // Feld(2) begins at 11880, inside Feld(1), which reaches down to 11760 + 135 = 11895. It is
  // drawn without its upper edge where the two meet.
  EXPECT_FALSE(mitte.oben);
  EXPECT_TRUE(mitte.links && mitte.rechts && mitte.unten);
  auto& grenzen = As<outside::IniEingabe>(*screen, "IniEingabe");
  EXPECT_TRUE(grenzen.passwort);
  EXPECT_TRUE(grenzen.grenzen);
  EXPECT_FALSE(As<outside::Fußzeile>(*screen, "Fußzeile").mithilfe);
  EXPECT_FALSE(E(*screen, "VWLanguage").Visible);
  // The timers carry their half-second interval from the design but stand still until something
  // enables them.
  for (int t = 1; t <= 2; ++t) {
    auto& timer = As<outside::Timer>(*screen, "Timer", t);
    EXPECT_EQ(timer.Interval, 500);
    EXPECT_FALSE(timer.IsEnabled());
  }
}

// The events are callable members that may be empty. Their truth value tells that a handler is
// attached, not which one; what the handlers do is covered by the operating tests.
TEST_F(CompositionTest, EveryHandledElementEventIsConnected) {
  for (int i = 11; i <= 25; ++i)
    EXPECT_TRUE(As<outside::VWSVarIn>(*screen, "Sollwert", i).MouseDown) << i;
  for (int k = 1; k <= 80; ++k) EXPECT_TRUE(As<outside::VWSKey>(*screen, "Mano", k).Click) << k;
  auto& schalter = As<outside::Schalter>(*screen, "Schalter");
  auto& maske = As<outside::Eingabemaske>(*screen, "Eingabemaske");
  auto& grenzen = As<outside::IniEingabe>(*screen, "IniEingabe");
  auto& vorschau = As<outside::VWSKey>(*screen, "Vorschau");
  EXPECT_TRUE(schalter.MouseDown && schalter.SchalterGedrückt);
  EXPECT_TRUE(maske.EingabeAenderung && maske.Eingabefertig);
  EXPECT_TRUE(grenzen.EingabeFertig && grenzen.LostFocus);
  EXPECT_TRUE(As<outside::Fußzeile>(*screen, "Fußzeile").TasteClick);
  EXPECT_TRUE(vorschau.MouseDown && vorschau.MouseUp);
  for (int t = 1; t <= 2; ++t) EXPECT_TRUE(As<outside::Timer>(*screen, "Timer", t).OnTimer);
  // Other events are not handled.
  EXPECT_FALSE(As<outside::VWSKey>(*screen, "Mano", 1).MouseDown);
  // The preview works by press and release, so a click must not trigger anything in addition.
  EXPECT_FALSE(vorschau.Click);
}

// A missing overview must not cost the operator the presets screen: the failure is reported once
// and composing goes on with the elements that follow.
TEST_F(CompositionTest, WithoutAnOverviewTheScreenIsComposedAndTheFailureReported) {
  // Set after SetUp has already built a screen with a working factory, so it affects just the
  // second screen constructed below.
  fabrik.scheitert = true;
  berichte.clear();
  Tavolin ohne;
  // 429 is the Visual Basic error for a component that cannot be created. It is reported under the
  // name of the initialising event and does not leave the constructor.
  EXPECT_EQ(berichte, (std::vector<Bericht>{{429, "UserControl_Initialize"}}));
  EXPECT_THROW(E(ohne, "View"), vb::Error);
  EXPECT_EQ(E(ohne, "Fußzeile").Top, 13740);
}

// ---- dispatch interface -------------------------------------------------------------------

TEST_F(CompositionTest, TheDispatchInterfaceDeclaresTheSevenOperations) {
  using T = vb::VarType;
  // Shortens the rows below, where the first three parameters of Rahmen have this type.
  const auto kVariant = T::Variant;  // a parameter declared as Variant
  struct Fall {
    const char* name;
    vb::Long dispid;
    std::vector<outside::ParamInfo> params;
  };
  // The identifiers are what a host may have bound to. They run from 0x60030000 to 0x60030005 and
  // continue at 0x60030012, and this gap must stay as it is.
  const Fall faelle[] = {
      {"FußzeileFreigabe", 0x60030000, {{"Freigabe", T::Boolean, true}}},
      {"Rahmen",
       0x60030001,
       {{"x1", kVariant, true},
        {"y1", kVariant, true},
        {"x2", kVariant, true},
        {"y2", T::Integer, true}}},
      {"IniSchreiben", 0x60030002, {}},
      {"EingabeDarstellen", 0x60030003, {{"MitGruen", T::Boolean, true}}},
      {"WerteLesen", 0x60030004, {}},
      {"WerteSchreiben", 0x60030005, {}},
      {"WertGedrueckt", 0x60030012, {{"index", T::Integer, false}}},
  };
  // With the sizes equal and each listed name found below, the interface cannot hold an operation
  // that the table lacks. The assertion ends the test at once if the number differs.
  ASSERT_EQ(screen->Interface().size(), std::size(faelle));
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const outside::OperationInfo* op = screen->FindOperation(f.name);
    // Stops before the pointer is used; an unknown name yields a null pointer here.
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->dispid, f.dispid);
    EXPECT_EQ(op->kind, outside::OperationInfo::Kind::Method);
    // The parameters are compared by position next, so their numbers must agree first.
    ASSERT_EQ(op->params.size(), f.params.size());
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      EXPECT_EQ(op->params[i].name, f.params[i].name);
      EXPECT_EQ(op->params[i].type, f.params[i].type);
      EXPECT_EQ(op->params[i].byRef, f.params[i].byRef);
    }
  }
}

TEST_F(CompositionTest, InvokeDispatchesByIdAndByNameAndRefusesWhatTheInterfaceLacks) {
  // Turns a call into its error number, with 0 for a call that raised nothing, so that the
  // expectations below can stand as a list.
  auto fehler = [&](auto&& aufruf) -> long {
    try {
      aufruf();
    } catch (const vb::Error& e) {
      return e.number;
    }
    return 0;
  };
  std::vector<vb::Variant> keine;
  // The third argument is a Double on purpose: x2 is declared as Variant and accepts it, while y2
  // takes an Integer.
  std::vector<vb::Variant> rahmen = {vb::Variant(vb::Integer{0}), vb::Variant(vb::Integer{0}),
                                     vb::Variant(2.5), vb::Variant(vb::Integer{300})};
  std::vector<vb::Variant> freigabe = {vb::Variant(true)};
  std::vector<vb::Variant> index = {vb::Variant(vb::Integer{17})};
  std::vector<vb::Variant> text = {vb::Variant("abc")};
  std::vector<vb::Variant> zuViele = {vb::Variant(true), vb::Variant(true)};
  EXPECT_EQ(fehler([&] { screen->Invoke(0x60030004, keine); }), 0);
  EXPECT_EQ(fehler([&] { screen->Invoke(0x60030001, rahmen); }), 0);
  // The arguments are passed as a modifiable sequence, and the caller's own element is read again
  // after the call.
  EXPECT_EQ(vb::CInt(rahmen[3]), 300) << "a by-reference argument comes back";
  EXPECT_EQ(fehler([&] { screen->Invoke("FußzeileFreigabe", freigabe); }), 0);
  // The name is written in lower case to show that operations are found without regard to case.
  EXPECT_EQ(fehler([&] { screen->Invoke("wertgedrueckt", index); }), 0);
  // This identifier lies in the gap after 0x60030005. Like the unknown name on the next line it
  // gives 438, the error for a member the object does not support.
  EXPECT_EQ(fehler([&] { screen->Invoke(0x60030006, keine); }), 438);
  EXPECT_EQ(fehler([&] { screen->Invoke("Start", keine); }), 438);
  // A required argument left out and one argument too many both give 450, the error for a wrong
  // number of arguments.
  EXPECT_EQ(fehler([&] { screen->Invoke(0x60030012, keine); }), 450);
  EXPECT_EQ(fehler([&] { screen->Invoke(0x60030003, zuViele); }), 450);
  // The number of arguments is right, but the text cannot be converted to the Integer that index
  // demands, which gives 13, a type mismatch.
  EXPECT_EQ(fehler([&] { screen->Invoke(0x60030012, text); }), 13);
}

// State() flattens arrays and records into single names such as WertGrenzen(7).Min, so the index
// bounds can be read from which names exist.
TEST_F(CompositionTest, StateListsEveryMemberByNameWithItsIndexRange) {
  std::set<std::string> namen;
  for (auto& [n, v] : screen->State()) namen.insert(n);
  // For most arrays the first or the last index is asked for; together with the absent names below
  // this fixes where the ranges end.
  for (const char* n : {"OcxName",
                        "AktMaschine",
                        "MaschinenAnzahl",
                        "Passwort",
                        "EingabeErlaubt",
                        "WerteGeaendert",
                        "GrenzenModus",
                        "EingabeGeaendert",
                        "AktWert",
                        "TastenFarbe(1)",
                        "TastenFarbe(11)",
                        "TastenInfo(1).Text",
                        "TastenInfo(10).Benutzt",
                        "WertGrenzen(1).Bookmark",
                        "WertGrenzen(120).var_name",
                        "WertGrenzen(120).offset_or_bitno",
                        "WertGrenzen(7).abs_min",
                        "WertGrenzen(7).abs_max",
                        "WertGrenzen(7).Min",
                        "WertGrenzen(7).Max",
                        "WertGrenzen(7).Pass",
                        "Auswurf(1)",
                        "Auswurf(5)",
                        "Drehfaktor(5)",
                        "Dreh2te(5)",
                        "ManoVakuum(1)",
                        "ManoVakuum(80)",
                        "Uhrzeiteingabe",
                        "BlinkFeld(1)",
                        "BlinkFeld(2)",
                        "ManometerVorhanden",
                        "ManometerAnzahl"})
    EXPECT_EQ(namen.count(n), 1u) << n;
  // One step beyond the bounds: TastenFarbe runs from 1 to 11, so 0 and 12 must be missing.
  for (const char* n :
       {"TastenFarbe(0)", "TastenFarbe(12)", "TastenInfo(11).Text", "WertGrenzen(0).Pass",
        "WertGrenzen(121).Pass", "Auswurf(6)", "ManoVakuum(81)", "BlinkFeld(3)"})
    EXPECT_EQ(namen.count(n), 0u) << n;
  // Types as the member state declares them.
  EXPECT_EQ(Zustand(*screen, "AktWert").Type(), vb::VarType::Integer);
  // The type of a member decides how a value is converted and where it overflows, so it is checked
  // apart from the value.
  EXPECT_EQ(Zustand(*screen, "TastenFarbe(3)").Type(), vb::VarType::Long);
  EXPECT_EQ(Zustand(*screen, "ManoVakuum(3)").Type(), vb::VarType::Boolean);
  EXPECT_EQ(Zustand(*screen, "WertGrenzen(3).abs_max").Type(), vb::VarType::Double);
  EXPECT_EQ(Zustand(*screen, "OcxName").Type(), vb::VarType::String);
}

}  // namespace
}  // namespace presets::testing

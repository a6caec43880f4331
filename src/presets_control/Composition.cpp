// The screen of the presets control as it is designed for 1280 x 1024 pixels (twips at 15 per
// pixel). Start-up scales and rearranges it; later operations show, fill and move elements.

#include <array>

#include "presets_control/Tavolin.h"

namespace presets {

using namespace outside;

namespace {

// Left, top, width and height in twips, in the order the brace lists below give them; the last two
// are sizes, not the right and bottom edges.
struct Rect {
  vb::Single L, T, W, H;
};

void SetRect(Element& e, Rect r) {
  e.Left = r.L;
  e.Top = r.T;
  e.Width = r.W;
  e.Height = r.H;
}

const Font kÜberschriftFont{"Lucida Sans Unicode", 26.25f, true};
const Font kWertFont{"Lucida Sans Unicode", 15.75f, true};
const Font kTextFont{"Lucida Sans Unicode", 18.0f, true};
const Font kTastenFont{"MS Sans Serif", 8.25f, false};

// Left of the machine columns 1..5 (value fields and machine symbols).
constexpr std::array<vb::Single, 5> kSpalteLinks = {6540, 8715, 10890, 13065, 15240};
// Top of the value rows 1..3.
constexpr std::array<vb::Single, 3> kZeileOben = {4350, 5010, 5670};

// Host variable each value field 11..25 is bound to at design time, row by row.
constexpr std::array<const char*, 15> kWertBindung = {
    "Ch-1.intern_v<.i1_11>", "Ch-1.intern_v<.i1_12>", "Ch-1.intern_v<.i1_13>",
    "Ch-1.intern_v<.i1_14>", "Ch-1.intern_v<.i1_15>", "Ch-1.intern_v<.i1_16>",
    "Ch-1.intern_v<.i2_01>", "Ch-1.intern_v<.i2_02>", "Ch-1.intern_v<.i2_03>",
    "Ch-1.intern_v<.i2_04>", "Ch-1.intern_v<.i2_05>", "Ch-1.intern_v<.i2_06>",
    "Ch-1.intern_v<.i2_07>", "Ch-1.intern_v<.i2_08>", "Ch-1.intern_v<.i2_09>",
};

// The design columns of the manometer block, 1020 twips wide each.
constexpr std::array<vb::Single, 10> kManoSpalteLinks = {6540,  7620,  8715,  9795,  10890,
                                                         11970, 13065, 14145, 15240, 16320};

struct Beschriftungssatz {
  int nummer;
  const char* text;
  Rect rect;
};
// The number is the index in Beschriftung and does not follow the order on the screen: 3, 0 and 4
// label the value rows 1, 2 and 3 (tops 4350, 5010, 5670).
constexpr std::array<Beschriftungssatz, 5> kBeschriftungen = {{
    {0, "@Tavolin.4", {165, 5010, 6150, 480}},
    {3, "@Tavolin.3", {165, 4350, 6150, 480}},
    {4, "@Tavolin.5", {165, 5670, 6150, 480}},
    {6, "@Tavolin.6", {165, 6330, 5370, 480}},
    {7, "@Tavolin.7", {240, 12480, 7500, 480}},
}};

struct Liniensatz {
  int nummer;
  vb::Single x1, y1, x2, y2;
  bool sichtbar;
  vb::Integer stil;  // the line's extra attribute (1: plain)
};
constexpr std::array<Liniensatz, 6> kVertikale = {{
    {1, 6495, 2640, 6495, 11160, true, 6},
    {2, 8640, 2640, 8640, 11280, false, 1},
    {3, 10845, 2640, 10845, 11160, false, 1},
    {4, 13020, 2760, 13020, 11160, false, 1},
    {5, 15240, 3120, 15195, 11520, false, 1},
    {6, 6465, 2640, 6465, 11160, true, 1},
}};

// The number in the set becomes the index of the line; the callers add it to HoLinie or VeLinie
// under that same number.
std::shared_ptr<Line> NeueLinie(const std::string& name, const Liniensatz& s) {
  auto l = std::make_shared<Line>(name, s.nummer);
  l->X1 = s.x1;
  l->Y1 = s.y1;
  l->X2 = s.x2;
  l->Y2 = s.y2;
  l->Visible = s.sichtbar;
  l->BorderStyle = s.stil;
  return l;
}

}  // namespace

// An empty name falls back to the class name. The size is the design size in twips: 1280 * 15 =
// 19200 and 1024 * 15 = 15360. Compose must run before ConnectEvents, since it creates the
// elements.
Tavolin::Tavolin(std::string name)
    : Control(kClassName, name.empty() ? std::string(kClassName) : std::move(name)) {
  Width = 19200;
  Height = 15360;
  BackColor = kSilber;
  surface.BackColor = kSilber;
  Compose();
  ConnectEvents();
}

Tavolin::~Tavolin() {
  // The line watch ticks on the host's clock: it must not outlive the screen.
  if (leitungsUhr_ != 0) {
    // An exception that left a destructor would end the program, so a failing Stop is swallowed
    // and the teardown goes on.
    try {
      outside::TheServices().TheClock().Stop(leitungsUhr_);
    } catch (...) {
    }
  }
  // The callback registered in BedienerBeobachten captures this screen, so it has to be withdrawn
  // before the object is gone. 0 means that no watch was registered.
  if (bedienerWache_ != 0) outside::TheServices().Operators().Unwatch(bedienerWache_);
}

void Tavolin::Compose() {
  // Beneath the header band: operators never see or touch it.
  Pseudo = Own(std::make_shared<VWSVarIn>("Pseudo"));
  SetRect(*Pseudo, {0, 0, 360, 330});

  Header = Own(std::make_shared<outside::Header>());
  SetRect(*Header, {0, 0, 19200, 1560});

  Überschrift = Own(std::make_shared<VWSIndex>("Überschrift"));
  SetRect(*Überschrift, {0, 1560, 19200, 680});
  Überschrift->TextReference = "@Tavolin.0";
  Überschrift->font = kÜberschriftFont;

  for (int m = 1; m <= 5; ++m) {
    auto& bild = Maschine.Add(m, Own(std::make_shared<Image>("Maschine", m)));
    SetRect(bild, {kSpalteLinks[m - 1], 2640, 2100, 1500});
    // Only machine 1 shows in the design, matching the value fields, of which only the first
    // column starts visible.
    bild.Visible = m == 1;
  }

  ComposeValueGrid();
  ComposeLabels();

  Vorschau = Own(std::make_shared<VWSKey>("Vorschau"));
  SetRect(*Vorschau, {17415, 5040, 1500, 480});
  Vorschau->Visible = false;

  ComposeManometerBlock();
  ComposeLines();
  ComposeCompanions();
  ComposeView();

  VWLanguage = Own(std::make_shared<VWSLangSelect>("VWLanguage"));
  for (int t = 1; t <= 2; ++t) {
    auto& timer = Timer.Add(t, Own(std::make_shared<outside::Timer>("Timer", t)));
    timer.Interval = 500;  // stays disabled until a field flashes
  }
}

// Slots count row by row, five machines to a row. Slot 18 gives row 7 / 5 = 1 and column 7 % 5 =
// 2, so it sits at left 10890, top 5010 and is bound to entry 7, "Ch-1.intern_v<.i2_02>".
void Tavolin::ComposeValueGrid() {
  for (int slot = 11; slot <= 25; ++slot) {
    const int row = (slot - 11) / 5, column = (slot - 11) % 5;
    auto& feld = Sollwert.Add(slot, Own(std::make_shared<VWSVarIn>("Sollwert", slot)));
    SetRect(feld, {kSpalteLinks[column], kZeileOben[row], 2100, 480});
    feld.Visible = column == 0;
    feld.font = kWertFont;
    feld.BackColor = kSilber;
    feld.LowerLimit = "0";
    feld.VarName = kWertBindung[slot - 11];
  }
}

void Tavolin::ComposeLabels() {
  for (const Beschriftungssatz& s : kBeschriftungen) {
    auto& text =
        Beschriftung.Add(s.nummer, Own(std::make_shared<VWSIndex>("Beschriftung", s.nummer)));
    SetRect(text, s.rect);
    text.TextReference = s.text;
    text.font = kTextFont;
  }
}

void Tavolin::ComposeManometerBlock() {
  for (int k = 1; k <= 80; ++k) {
    auto& taste = Mano.Add(k, Own(std::make_shared<VWSKey>("Mano", k)));
    // Unlike the value fields, the keys count down the columns, eight to a column. Key 20 gives
    // column 19 / 8 = 2 and row 19 % 8 = 3: left 8715, top 6330 + 3 * 600 = 8130. Two key columns
    // fill one machine column: 7620 + 1020 = 6540 + 2100.
    const int column = (k - 1) / 8, row = (k - 1) % 8;
    SetRect(taste, {kManoSpalteLinks[column], 6330.0f + 600.0f * row, 1020, 480});
    taste.Visible = false;
    taste.font = kTastenFont;
  }
  // The row numbers 1 to 8 share the tops and the height of the key rows; a change of the 600
  // twips pitch has to be made in both loops and in the lines of ComposeLines.
  for (int i = 1; i <= 8; ++i) {
    auto& nummer = BeschDruck.Add(i, Own(std::make_shared<outside::Label>("BeschDruck", i)));
    SetRect(nummer, {5550, 6330.0f + 600.0f * (i - 1), 870, 480});
    nummer.Caption = std::to_string(i);
    nummer.Alignment = 2;  // centred
    nummer.font = kTextFont;
    nummer.ForeColor = kSchwarz;
    nummer.BackColor = kSilber;
  }
}

void Tavolin::ComposeLines() {
  HoLinie.Add(0, Own(NeueLinie("HoLinie", {0, 165, 4200, 17340, 4200, true, 1})));
  constexpr std::array<vb::Single, 4> kWertLinien = {4260, 4920, 5580, 6240};
  for (int i = 3; i <= 6; ++i) {
    const vb::Single y = kWertLinien[i - 3];
    HoLinie.Add(i, Own(NeueLinie("HoLinie", {i, 165, y, 17340, y, true, 1})));
  }
  for (int i = 7; i <= 13; ++i) {
    const vb::Single y = 6870.0f + 600.0f * (i - 7);
    HoLinie.Add(i, Own(NeueLinie("HoLinie", {i, 5550, y, 17340, y, true, 3})));
  }
  for (const Liniensatz& s : kVertikale) VeLinie.Add(s.nummer, Own(NeueLinie("VeLinie", s)));
}

void Tavolin::ComposeCompanions() {
  auto& oben = Feld.Add(1, Own(std::make_shared<outside::Feld>("Feld", 1)));
  SetRect(oben, {120, 11760, 18975, 135});
  oben.links = oben.rechts = oben.oben = oben.unten = true;
  auto& mitte = Feld.Add(2, Own(std::make_shared<outside::Feld>("Feld", 2)));
  SetRect(mitte, {9960, 11880, 135, 1785});
  // No top side where this bar meets the one above: that one ends at 11760 + 135 = 11895, this one
  // starts at 11880, so they overlap by one pixel.
  mitte.oben = false;
  mitte.links = mitte.rechts = mitte.unten = true;

  Schalter = Own(std::make_shared<outside::Schalter>());
  SetRect(*Schalter, {8040, 12240, 1185, 1290});

  Fußzeile = Own(std::make_shared<outside::Fußzeile>());
  SetRect(*Fußzeile, {0, 13740, 19200, 1620});
  Fußzeile->mithilfe = false;

  Eingabemaske = Own(std::make_shared<outside::Eingabemaske>());
  // Parked at the right edge: of the 4125 twips only 200 lie within the screen width of 19200.
  // IniEingabe and View start at the same left, so each needs a new place before it can be seen
  // whole.
  SetRect(*Eingabemaske, {19000, 1440, 4125, 9975});

  IniEingabe = Own(std::make_shared<outside::IniEingabe>());
  SetRect(*IniEingabe, {19000, 2235, 7530, 4920});
  IniEingabe->passwort = true;
  IniEingabe->grenzen = true;
}

void Tavolin::ComposeView() {
  // Placed as a container places a control; the screen goes on without it if that fails.
  vb::Procedure on{"UserControl_Initialize"};
  on([&] {
    std::shared_ptr<Control> v = TheServices().Controls().CreateControl(kViewProgId, "View");
    // A null result is turned into an error, so that it takes the same path as a creation that
    // raises. View is assigned last and stays null in both cases.
    if (!v) vb::Raise(vb::kCantCreateObject);
    View = Own(std::move(v));
  });
  // The step above may have failed without leaving this method, so View must be tested before it
  // is used; the same holds for other code that uses it.
  if (!View) return;
  SetRect(*View, {19000, 3600, 9030, 6120});
  View->Visible = false;
}

}  // namespace presets

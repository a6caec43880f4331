/*
 * Lays out up to five picture boxes with a machine symbol in each, scales them to the screen and
 * draws a raised frame around the control. The constructor builds the elements at design size, and
 * Initialize then applies the scale factors kept in MGlobal. Callers by dispatch id come in
 * through Invoke, which converts the arguments and calls Start or Rahmen. Start places the boxes,
 * scales them and has ShowMachine load each symbol. Most steps run through a vb::Procedure, so one
 * that fails is reported and the next still runs.
 */
#include "overview_control/Tavolin_View.h"

#include "MGlobal/MGlobal.h"
#include "vb/Procedure.h"

namespace overview_control {

namespace {

using outside::Image;
using outside::PictureBox;
using vb::Integer;
using vb::Single;

constexpr outside::Colour kHintergrund = 0x0000C0C0;
constexpr Single kDesignBreite = 9030, kDesignHoehe = 6120;

// box is the element index in Bild and Ima, which starts at 1; the measures are unscaled twips.
struct Rechteck {
  int box;
  Single left, top, width, height;
};

// Design rectangles of the boxes, and their places for 1..5 machines (design twips).
constexpr Rechteck kDesign[] = {
    {1, 90, 90, 4380, 2925},     {2, 90, 3105, 4380, 2925},   {3, 4560, 90, 4380, 1920},
    {4, 4560, 2100, 4380, 1920}, {5, 4560, 4110, 4380, 1920},
};
// Indexed by the number of machines, so entry 0 is an empty filler and there must be kBoxes + 1
// entries. Margins and gaps are 90 twips: the second column starts at 90 + 4380 + 90 = 4560 and
// ends at 8940, 90 short of the design width 9030.
const std::vector<Rechteck> kAnordnung[] = {
    {},
    {{1, 90, 90, 8850, 5940}},
    {{1, 90, 90, 4380, 5940}, {2, 4560, 90, 4380, 5940}},
    {{1, 90, 90, 4380, 5940}, {2, 4560, 90, 4380, 2925}, {3, 4560, 3105, 4380, 2925}},
    {{1, 90, 90, 4380, 2925},
     {2, 90, 3105, 4380, 2925},
     {3, 4560, 90, 4380, 2925},
     {4, 4560, 3105, 4380, 2925}},
    {{1, 90, 90, 4380, 2925},
     {2, 90, 3105, 4380, 2925},
     {3, 4560, 90, 4380, 1920},
     {4, 4560, 2100, 4380, 1920},
     {5, 4560, 4110, 4380, 1920}},
};

// Text of a value inside a concatenation: Null contributes nothing, as the platform's text
// concatenation does; anything else its text.
std::string Text(const Variant& v) {
  return v.IsNull() ? std::string() : vb::CStr(v);
}

outside::ParamInfo ByRef(std::string name, vb::VarType type) {
  return {std::move(name), type, true};
}

[[noreturn]] void RaiseWrongArgumentCount() {
  vb::Raise(450, "Wrong number of arguments or invalid property assignment");
}

}  // namespace

Tavolin_View::Tavolin_View(std::string name)
    : Control(kClassName, name.empty() ? std::string(kClassName) : std::move(name)) {
  Width = kDesignBreite;
  Height = kDesignHoehe;
  BackColor = kHintergrund;
  surface.BackColor = kHintergrund;
  for (const Rechteck& r : kDesign) {
    auto bild = Own(std::make_shared<PictureBox>("Bild", r.box));
    bild->Left = r.left;
    bild->Top = r.top;
    bild->Width = r.width;
    bild->Height = r.height;
    bild->BackColor = outside::kSilber;
    Bild.Add(r.box, bild);
  }
  // A second loop, because each image is placed inside its box and Bild(r.box) has to exist by
  // then.
  for (const Rechteck& r : kDesign) {
    auto ima = Own(std::make_shared<Image>("Ima", r.box), &Bild(r.box));
    ima->Left = 0;
    ima->Top = 0;
    ima->Width = 2100;
    ima->Height = 1500;
    Ima.Add(r.box, ima);
  }
}

const std::vector<outside::OperationInfo>& Tavolin_View::Operations() {
  using K = outside::OperationInfo::Kind;
  using T = vb::VarType;
  // The order of the parameters must match the positions Invoke reads: for Start the six numbers
  // at 0 to 5 and the Boolean at 6.
  static const std::vector<outside::OperationInfo> ops = {
      {"Start",
       kDispidStart,
       K::PropertyPut,
       {ByRef("MaschinenAnzahl", T::Integer),
        ByRef("Ma1", T::Integer),
        ByRef("Ma2", T::Integer),
        ByRef("Ma3", T::Integer),
        ByRef("Ma4", T::Integer),
        ByRef("Ma5", T::Integer),
        {"RHS", T::Boolean, false}}},
      {"Rahmen",
       kDispidRahmen,
       K::Method,
       {ByRef("x1", T::Variant), ByRef("y1", T::Variant), ByRef("x2", T::Variant),
        ByRef("y2", T::Integer)}},
  };
  return ops;
}

void Tavolin_View::Start(Integer& MaschinenAnzahl, Integer& Ma1, Integer& Ma2, Integer& Ma3,
                         Integer& Ma4, Integer& Ma5, bool value) {
  vb::Procedure on{"Start"};
  // The value and the machine numbers are recorded even when value is False; only the layout and
  // the symbols depend on True.
  on([&] { StartWert = value; });
  on([&] { MaschinenNr[0] = Ma1; });
  on([&] { MaschinenNr[1] = Ma2; });
  on([&] { MaschinenNr[2] = Ma3; });
  on([&] { MaschinenNr[3] = Ma4; });
  on([&] { MaschinenNr[4] = Ma5; });
  if (!value) return;
  const Integer n = MaschinenAnzahl;
  if (n >= 1 && n <= kBoxes)
    for (const Rechteck& r : kAnordnung[n]) {
      on([&] { Bild(r.box).Left = r.left; });
      on([&] { Bild(r.box).Top = r.top; });
      on([&] { Bild(r.box).Width = r.width; });
      on([&] { Bild(r.box).Height = r.height; });
    }
  // Has to come after the layout above and before the factors are used. The loop below multiplies
  // the current measures in place, so a shown box must first be back at its design rectangle: with
  // a factor of 0.5 a Left of 4560 becomes 2280, and scaling that again would give 1140.
  on([&] { MGlobal::HoleAufloesung(1280); });
  for (int i = 1; i <= kBoxes; ++i) {
    on([&] { Bild(i).Left = Bild(i).Left * MGlobal::FaktorX; });
    on([&] { Bild(i).Top = Bild(i).Top * MGlobal::FaktorY; });
    on([&] { Bild(i).Width = Bild(i).Width * MGlobal::FaktorX; });
    on([&] { Bild(i).Height = Bild(i).Height * MGlobal::FaktorY; });
  }
  for (int i = 1; i <= n; ++i) {
    // A designation that can't be read leaves the machine without a symbol (the picture's
    // message names the one that is missing), never with the machine before it.
    Variant bezeichnung;
    on([&] {
      // A count above kBoxes gets this far, and std::array doesn't check its index; raising here
      // turns the access into a reported error for that machine.
      if (i > kBoxes) vb::Raise(vb::kSubscript);
      bezeichnung = outside::TheServices().Variables().GetVariable(
          "parameter<.maschinenbez_" + vb::Digits(MaschinenNr[i - 1]) + ">");
    });
    ShowMachine(i, bezeichnung);
  }
  // Hides what the count leaves over: with 3 machines, boxes 5 and 4.
  for (int i = kBoxes; i >= n + 1; --i) {
    on([&] { Bild(i).Visible = false; });
    on([&] { Ima(i).Visible = false; });
  }
  outside::TheServices().RequestRepaint(*this);
}

// Steps 2 to 4 for box i: the symbol, centred, then the box and the image shown. Reports go
// under "Start", the procedure these steps belong to.
void Tavolin_View::ShowMachine(int i, Variant& bezeichnung) {
  vb::Procedure on{"Start"};
  on([&] {
    Image& ima = Ima(i);  // an element that does not exist fails before the picture is loaded
    // An unreadable designation adds no text, so the name then has two underscores in a row and
    // matches no machine's symbol.
    ima.SetPicture(MGlobal::LadeBild("standard\\machinesymbol_" + Text(bezeichnung) + "_" +
                                     MGlobal::AufloesungText + ".gif"));
  });
  // Positions are relative to the box, and the image is measured only after its picture is set. A
  // box 4380 wide with an image 2100 wide gives (4380 - 2100) / 2 = 1140.
  on([&] { Ima(i).Left = (Bild(i).Width - Ima(i).Width) / 2; });
  on([&] { Ima(i).Top = (Bild(i).Height - Ima(i).Height) / 2; });
  on([&] { Bild(i).Visible = true; });
  on([&] { Ima(i).Visible = true; });
}

// White on the top and left, grey on the bottom and right makes the frame look raised. The inner
// lines are shortened by 15 twips per step to bevel the corners: for 0, 0, 9030, 6120 the grey
// lines on the right stand at 9015 from 15 down and at 9000 from 30 down. Each figure converts its
// own arguments, so a bad x1 still leaves the right edge drawn.
void Tavolin_View::Rahmen(Variant& x1, Variant& y1, Variant& x2, Integer& y2) {
  vb::Procedure on{"Rahmen"};
  using vb::CSng;
  using vb::ISub;
  const auto weiss = outside::kWeiss, grau = outside::kGrau;
  on([&] { surface.Box(CSng(x1), CSng(y1), CSng(x2), CSng(y1) + 15, weiss); });
  on([&] { surface.Box(CSng(x1), ISub(y2, 30), CSng(x2), y2, grau); });
  on([&] { surface.Line(CSng(x1), CSng(y1), CSng(x1), ISub(y2, 15), weiss); });
  on([&] { surface.Line(CSng(x1) + 15, CSng(y1), CSng(x1) + 15, ISub(y2, 30), weiss); });
  on([&] { surface.Line(CSng(x2) - 15, CSng(y1) + 15, CSng(x2) - 15, y2, grau); });
  on([&] { surface.Line(CSng(x2) - 30, CSng(y1) + 30, CSng(x2) - 30, y2, grau); });
}

void Tavolin_View::Initialize() {
  vb::Procedure on{"UserControl_Initialize"};
  on([&] { MGlobal::HoleAufloesung(1280); });
  for (int i = 1; i <= kBoxes; ++i)
    on([&] { MGlobal::PosObjekt(Ima(i), 0, 0, 0, 0, false, 8, 1280, 15, 15, false); });
  // Computed from the design size and not from the current one, so repeated calls don't add up.
  on([&] { Width = kDesignBreite * MGlobal::FaktorX; });
  on([&] { Height = kDesignHoehe * MGlobal::FaktorY; });
}

void Tavolin_View::Resize() {
  vb::Procedure on{"UserControl_Resize"};
  on([&] { Width = kDesignBreite * MGlobal::FaktorX; });
  on([&] { Height = kDesignHoehe * MGlobal::FaktorY; });
  on([&] { surface.Cls(); });
  on([&] {
    // Rahmen takes its arguments by reference and needs variables. Height must fit into 16 bits,
    // or CInt raises an error and no frame is drawn.
    Variant x1 = Integer{0}, y1 = Integer{0}, x2 = Width;
    Integer y2 = vb::CInt(Height);
    Rahmen(x1, y1, x2, y2);
  });
  outside::TheServices().RequestRepaint(*this);
}

void Tavolin_View::Terminate() {
  vb::Procedure on{"UserControl_Terminate"};
  on([] { MGlobal::FehlerfensterSchliessen(); });
}

// All of Start's arguments are converted before it is called, so one that doesn't convert leaves
// the control and the caller's values untouched. These errors arise outside a vb::Procedure and go
// to the caller.
void Tavolin_View::Invoke(vb::Long dispid, std::span<Variant> args) {
  if (dispid == kDispidStart) {
    if (args.size() != 7) RaiseWrongArgumentCount();
    std::array<Integer, 6> a{};
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = vb::CInt(args[k]);
    const bool value = vb::CBool(args[6]);
    Start(a[0], a[1], a[2], a[3], a[4], a[5], value);
    // Writes back as Integer, so an argument passed as the text "3" comes back as the number 3.
    // The Boolean is passed by value and stays as it was.
    for (std::size_t k = 0; k < a.size(); ++k) args[k] = Variant(a[k]);  // by reference
    return;
  }
  if (dispid == kDispidRahmen) {
    if (args.size() != 4) RaiseWrongArgumentCount();
    Integer y2 = vb::CInt(args[3]);
    // The first three are handed on directly; y2 needs a 16-bit variable of its own, which is
    // copied back afterwards.
    Rahmen(args[0], args[1], args[2], y2);
    args[3] = Variant(y2);
    return;
  }
  outside::RaiseNoMember(std::to_string(dispid));
}

std::vector<std::pair<std::string, Variant>> Tavolin_View::State() const {
  std::vector<std::pair<std::string, Variant>> s{{"StartWert", Variant(StartWert)}};
  for (int i = 1; i <= kBoxes; ++i)
    s.emplace_back("MaschinenNr(" + std::to_string(i) + ")", Variant(MaschinenNr[i - 1]));
  return s;
}

}  // namespace overview_control

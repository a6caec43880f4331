// The dispatch interface `_Tavolin`, the member state for dump and the element events.

#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

using outside::OperationInfo;
using outside::ParamInfo;

namespace {

// Type code of a parameter declared as Variant in the type information.
constexpr auto kVariantParam = vb::VarType::Variant;

// The count has to match exactly, so a surplus argument raises as a missing one does. Invoke calls
// this before it touches `args`, which keeps its indexing within the span and stops a wrong call
// before the operation starts.
void NeedArgs(std::span<Variant> args, std::size_t n) {
  if (args.size() != n) vb::Raise(450, "Wrong number of arguments or invalid property assignment");
}

}  // namespace

// ---- dispatch interface ---------------------------------------------------------------------

const std::vector<OperationInfo>& Tavolin::Operations() {
  using K = OperationInfo::Kind;
  using T = vb::VarType;
  // Built once, on the first call, so the returned reference stays good for every caller. The last
  // field of a parameter is true where Invoke hands the argument's final value back to the caller
  // and false for `index`, which goes in by value. An operation added here also needs its case in
  // Invoke, or its id ends in the default branch.
  static const std::vector<OperationInfo> ops = {
      {"FußzeileFreigabe", kDispFußzeileFreigabe, K::Method, {{"Freigabe", T::Boolean, true}}},
      {"Rahmen",
       kDispRahmen,
       K::Method,
       {{"x1", kVariantParam, true},
        {"y1", kVariantParam, true},
        {"x2", kVariantParam, true},
        {"y2", T::Integer, true}}},
      {"IniSchreiben", kDispIniSchreiben, K::Method, {}},
      {"EingabeDarstellen", kDispEingabeDarstellen, K::Method, {{"MitGruen", T::Boolean, true}}},
      {"WerteLesen", kDispWerteLesen, K::Method, {}},
      {"WerteSchreiben", kDispWerteSchreiben, K::Method, {}},
      {"WertGedrueckt", kDispWertGedrueckt, K::Method, {{"index", T::Integer, false}}},
  };
  return ops;
}

// The operations with typed reference parameters work on a converted local, which is copied back
// only after they return. A failed conversion therefore leaves before the operation runs, and an
// operation that raises leaves that argument as the caller had it.
void Tavolin::Invoke(vb::Long dispid, std::span<Variant> args) {
  switch (dispid) {
    case kDispFußzeileFreigabe: {
      NeedArgs(args, 1);
      bool freigabe = vb::CBool(args[0]);
      FußzeileFreigabe(freigabe);
      args[0] = Variant(freigabe);
      return;
    }
    case kDispRahmen: {
      NeedArgs(args, 4);
      // Only `y2` is declared Integer and needs the detour through a local. The other three are
      // bound directly to the caller's Variants, so a change Rahmen makes to them is seen at once,
      // without a write-back.
      vb::Integer y2 = vb::CInt(args[3]);
      Rahmen(args[0], args[1], args[2], y2);
      args[3] = Variant(y2);
      return;
    }
    case kDispIniSchreiben:
      NeedArgs(args, 0);
      return IniSchreiben();
    case kDispEingabeDarstellen: {
      NeedArgs(args, 1);
      bool mitGruen = vb::CBool(args[0]);
      EingabeDarstellen(mitGruen);
      args[0] = Variant(mitGruen);
      return;
    }
    case kDispWerteLesen:
      NeedArgs(args, 0);
      return WerteLesen();
    case kDispWerteSchreiben:
      NeedArgs(args, 0);
      return WerteSchreiben();
    case kDispWertGedrueckt:
      NeedArgs(args, 1);
      // The converted index is a temporary: the caller's argument keeps its type and value.
      return WertGedrueckt(vb::CInt(args[0]));
    default:
      outside::RaiseNoMember(std::to_string(dispid));
  }
}

// ---- member state -----------------------------------------------------------------------------

namespace {

// The bounds come from the array's type and both ends are included, so an entry is listed under
// the index the code uses: TastenFarbe runs from "TastenFarbe(1)" to "TastenFarbe(11)".
template <class A, class F>
void ListArray(std::vector<std::pair<std::string, Variant>>& out, const std::string& name,
               const A& array, F&& value) {
  for (long i = A::kLower; i <= A::kUpper; ++i)
    out.emplace_back(name + "(" + std::to_string(i) + ")", Variant(value(array(i))));
}

// Gives one entry per field of each record, such as "TastenInfo(3).Text". `fields` has to return
// its list by value, because the values are moved out of it.
template <class A, class F>
void ListRecords(std::vector<std::pair<std::string, Variant>>& out, const std::string& name,
                 const A& array, F&& fields) {
  for (long i = A::kLower; i <= A::kUpper; ++i) {
    const std::string prefix = name + "(" + std::to_string(i) + ").";
    for (auto& [field, v] : fields(array(i))) out.emplace_back(prefix + field, std::move(v));
  }
}

// The names given here become the part after the dot in the dump; the overload is chosen by the
// record's type.
std::vector<std::pair<std::string, Variant>> Felder(const TastenInfoSatz& t) {
  return {{"Text", Variant(t.Text)}, {"Benutzt", Variant(t.Benutzt)}};
}

std::vector<std::pair<std::string, Variant>> Felder(const INI_Datensatz& g) {
  return {{"Bookmark", g.Bookmark},
          {"var_name", Variant(g.var_name)},
          {"offset_or_bitno", Variant(g.offset_or_bitno)},
          {"abs_min", Variant(g.abs_min)},
          {"abs_max", Variant(g.abs_max)},
          {"Min", Variant(g.Min)},
          {"Max", Variant(g.Max)},
          {"Pass", Variant(g.Pass)},
          {"PassFehler", Variant(g.PassFehler)}};
}

}  // namespace

// Where each value came from ("read", "entered", "not read"), slots of the value rows, the
// manometer keys and the switch.
void Tavolin::ListHerkunft(std::vector<std::pair<std::string, Variant>>& s) const {
  for (long slot = kErsterWertslot; slot <= kLetzterWertslot; ++slot) {
    if (!IstWertslot(slot)) continue;
    const Herkunft h = WertHerkunft(slot);
    s.emplace_back("Herkunft(" + std::to_string(slot) + ")",
                   Variant(std::string(h == Herkunft::Gelesen      ? "read"
                                       : h == Herkunft::Eingegeben ? "entered"
                                                                   : "not read")));
  }
}

std::vector<std::pair<std::string, Variant>> Tavolin::State() const {
  std::vector<std::pair<std::string, Variant>> s = {
      {"OcxName", Variant(OcxName)},
      {"AktMaschine", Variant(AktMaschine)},
      {"MaschinenAnzahl", Variant(MaschinenAnzahl)},
      {"Passwort", Variant(Passwort)},
      {"EingabeErlaubt", Variant(EingabeErlaubt)},
      {"WerteGeaendert", Variant(WerteGeaendert)},
      {"GrenzenModus", Variant(GrenzenModus)},
      {"EingabeGeaendert", Variant(EingabeGeaendert)},
      {"AktWert", Variant(AktWert)},
  };
  auto same = [](const auto& v) { return v; };
  ListArray(s, "TastenFarbe", TastenFarbe, same);
  ListRecords(s, "TastenInfo", TastenInfo, [](const TastenInfoSatz& t) { return Felder(t); });
  ListRecords(s, "WertGrenzen", WertGrenzen, [](const INI_Datensatz& g) { return Felder(g); });
  ListArray(s, "Auswurf", Auswurf, same);
  ListArray(s, "Drehfaktor", Drehfaktor, same);
  ListArray(s, "Dreh2te", Dreh2te, same);
  ListArray(s, "ManoVakuum", ManoVakuum, same);
  s.emplace_back("Uhrzeiteingabe", Variant(Uhrzeiteingabe));
  ListArray(s, "BlinkFeld", BlinkFeld, same);
  s.emplace_back("ManometerVorhanden", Variant(ManometerVorhanden));
  s.emplace_back("ManometerAnzahl", Variant(ManometerAnzahl));
  ListHerkunft(s);
  s.emplace_back("StartNeuLesen", Variant(StartNeuLesen));
  s.emplace_back("NeuLesen", Variant(NeuLesen));
  // Why a value can't be changed now ("" when it can: it is locked or needs a higher level), by
  // slot as Herkunft; the panel shows it when a disabled field is touched.
  s.emplace_back("GrenzenUnbekannt", Variant(GrenzenUnbekannt));
  for (long slot = kErsterWertslot; slot <= kLetzterWertslot; ++slot)
    if (IstWertslot(slot))
      s.emplace_back("Sperrgrund(" + std::to_string(slot) + ")", Variant(Verschlossen(slot)));
  // Why a footer key takes no touch ("" when it is active).
  for (long k = 1; k <= outside::Fußzeile::kKeys; ++k)
    s.emplace_back("Tastengrund(" + std::to_string(k) + ")", Variant(Tastengrund(k)));
  s.emplace_back("MaschinenAnzahlFehler", Variant(MaschinenAnzahlFehler));
  return s;
}

// ---- element events -------------------------------------------------------------------------

void Tavolin::ConnectEvents() {
  Sollwert.ForEach([this](outside::VWSVarIn& f) {
    f.MouseDown = [this](vb::Integer i, vb::Integer b, vb::Integer s, vb::Single x, vb::Single y) {
      Sollwert_MouseDown(i, b, s, x, y);
    };
  });
  Mano.ForEach([this](outside::VWSKey& k) { k.Click = [this](vb::Integer i) { Mano_Click(i); }; });
  Schalter->MouseDown = [this] { Schalter_MouseDown(); };
  Schalter->SchalterGedrückt = [this] { Schalter_SchalterGedrückt(); };
  Eingabemaske->EingabeAenderung = [this] {
    // The operator's value is in the field the mask is linked to.
    if (const long slot = Eingabemaske->Ziel ? SlotVon(*Eingabemaske->Ziel) : 0;
        slot != 0 && ZeileVon(slot)->art == Zeilenart::Wertfeld)
      SetzeHerkunft(slot, Herkunft::Eingegeben);
    Eingabemaske_EingabeAenderung();
  };
  Eingabemaske->Eingabefertig = [this] { Eingabemaske_Eingabefertig(); };
  IniEingabe->EingabeFertig = [this] { IniEingabe_EingabeFertig(); };
  IniEingabe->LostFocus = [this] { IniEingabe_LostFocus(); };
  Fußzeile->TasteClick = [this](vb::Integer taste) { Fußzeile_TasteClick(taste); };
  Vorschau->MouseDown = [this](vb::Integer b, vb::Integer s, vb::Single x, vb::Single y) {
    Vorschau_MouseDown(b, s, x, y);
  };
  Vorschau->MouseUp = [this](vb::Integer b, vb::Integer s, vb::Single x, vb::Single y) {
    Vorschau_MouseUp(b, s, x, y);
  };
  Timer.ForEach(
      [this](outside::Timer& t) { t.OnTimer = [this](vb::Integer i) { Timer_Timer(i); }; });
}

}  // namespace presets

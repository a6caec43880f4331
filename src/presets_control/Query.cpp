// The typed query a host asks at each step (interfaces/PresetsQuery.h), from the slot table
// and the member state.

#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

namespace {

outside::ValueOrigin AlsUrsprung(Herkunft h) {
  switch (h) {
    case Herkunft::Gelesen:
      return outside::ValueOrigin::Read;
    case Herkunft::Eingegeben:
      return outside::ValueOrigin::Entered;
    case Herkunft::NichtGelesen:
      break;
  }
  return outside::ValueOrigin::NotRead;
}

}  // namespace

const outside::Element* Tavolin::WertElement(long slot) const {
  const Wertzeile* z = ZeileVon(slot);
  if (!z) return nullptr;
  switch (z->art) {
    case Zeilenart::Wertfeld:
      return Sollwert.Contains(slot) ? &Sollwert(slot) : nullptr;
    case Zeilenart::Manometer:
      return Mano.Contains(ElementNummer(slot)) ? &Mano(ElementNummer(slot)) : nullptr;
    case Zeilenart::Schalter:
      return Schalter.get();
  }
  return nullptr;
}

long Tavolin::SlotVon(const outside::Element& e) const {
  if (e.Parent() != this) return 0;
  if (&e == Schalter.get()) return kSchalterSlot;
  if (!e.InArray()) return 0;
  if (Sollwert.Contains(e.Index()) && &Sollwert(e.Index()) == &e) return e.Index();
  if (Mano.Contains(e.Index()) && &Mano(e.Index()) == &e) return ManoSlot(e.Index());
  return 0;
}

std::string Tavolin::WertText(long slot) const {
  const Wertzeile* z = ZeileVon(slot);
  switch (z->art) {
    case Zeilenart::Wertfeld:
      return std::to_string(Sollwert(slot).Value);
    case Zeilenart::Manometer:
      return ManoVakuum(ElementNummer(slot)) ? "vacuum" : "pressure";
    case Zeilenart::Schalter:
      return Schalter->Eingeschaltet ? "on" : "off";
  }
  return {};
}

outside::ScreenValue Tavolin::Wert(long slot) const {
  const Wertzeile* z = ZeileVon(slot);
  outside::ScreenValue v;
  v.key = slot;
  v.group = static_cast<int>(z - kWertzeilen.data());
  v.machine = static_cast<int>(MaschineVon(slot));
  v.keyNumber = static_cast<int>(ManoTaste(slot));
  v.entry =
      z->art == Zeilenart::Wertfeld ? outside::ValueEntry::Keypad : outside::ValueEntry::Toggle;
  v.name = WertName(slot);
  v.text = WertText(slot);
  v.variable = HostVariable(slot);
  v.origin = AlsUrsprung(WertHerkunft(slot));
  v.pending = v.origin == outside::ValueOrigin::Entered;
  v.locked = Verschlossen(slot);
  const INI_Datensatz& g = WertGrenzen(slot);
  v.limits = {g.Min, g.Max, g.Pass};
  v.element = WertElement(slot);
  return v;
}

std::vector<outside::ScreenValue> Tavolin::Values(Which which) const {
  std::vector<outside::ScreenValue> werte;
  for (const Wertzeile& z : kWertzeilen)
    for (long s = z.ersterSlot; s <= z.letzterSlot; ++s)
      if (which == Which::All || WertHerkunft(s) == Herkunft::Eingegeben) werte.push_back(Wert(s));
  return werte;
}

std::optional<outside::ScreenValue> Tavolin::Value(long key) const {
  if (!IstWertslot(key)) return std::nullopt;
  return Wert(key);
}

std::optional<outside::ScreenValue> Tavolin::ValueShownBy(const outside::Element& e) const {
  const long slot = SlotVon(e);
  if (slot == 0) return std::nullopt;
  return Wert(slot);
}

std::vector<outside::ScreenValue> Tavolin::LimitEntryValues() const {
  std::vector<outside::ScreenValue> werte;
  if (!IniEingabe->Aktiv || !IniEingabe->Ziel) return werte;
  // The selection of a group keeps the group's first slot as the selected value.
  if (const Wertzeile* z = ZeileVon(AktWert))
    for (long s = z->ersterSlot; s <= z->letzterSlot; ++s) werte.push_back(Wert(s));
  return werte;
}

std::vector<outside::ScreenMachine> Tavolin::Machines() const {
  std::vector<outside::ScreenMachine> maschinen;
  for (int m = 1; m <= kMaschinen; ++m) maschinen.push_back(*Machine(m));
  return maschinen;
}

std::optional<outside::ScreenMachine> Tavolin::Machine(int number) const {
  if (number < 1 || number > kMaschinen) return std::nullopt;
  outside::ScreenMachine s;
  s.number = number;
  s.present = number <= MaschinenAnzahl;
  // Read when asked: the line may rename a machine while the screen is shown.
  try {
    const Variant v = outside::TheServices().Variables().GetVariable(BezeichnungVariable(number));
    if (!v.IsNull() && !v.IsEmpty()) s.designation = vb::CStr(v);
  } catch (const vb::Error&) {
    s.designation.clear();  // a designation that cannot be read is none
  }
  return s;
}

bool Tavolin::HasPendingChanges() const {
  return WerteGeaendert || EingabeGeaendert;
}

std::string Tavolin::FooterKeyReason(int key) const {
  if (key < 1 || key > outside::Fußzeile::kKeys) return {};
  return Tastengrund(key);
}

}  // namespace presets

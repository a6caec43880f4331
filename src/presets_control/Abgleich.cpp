// A save against what the machines hold now: just before writing, the save reads afresh every
// value the screen shows for the machines of the line, the machine count and the switch, and
// writes only what the operator entered (or the clearing of a machine the line does not have)
// where the machine holds something else. A value that moved on the machine since the show
// stops the save, so that nobody's change is undone unseen.

#include <map>

#include "MGlobal/MGlobal.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

namespace {

constexpr const char* kAnzahlName = "parameter<.maschinenanzahl>";

outside::VariableService& Variablen() {
  return outside::TheServices().Variables();
}

bool IstWertfeld(long s) {
  return s >= 11 && s <= 25;
}

}  // namespace

bool Tavolin::Verborgen(long s) const {
  const long taste = ManoTaste(s);
  return taste != 0 && (!ManometerVorhanden || taste > ManometerAnzahl);
}

bool Tavolin::ImBild(long s) const {
  return IstWertslot(s) && VonVorhandenerMaschine(s) && !Verborgen(s);
}

bool Tavolin::VomSpeichernGeraeumt(long s) const {
  const bool reihe = (s >= 11 && s <= 15) || (s >= 21 && s <= 25);
  return reihe && !VonVorhandenerMaschine(s);
}

Variant Tavolin::Umgewandelt(long s, const Variant& v) {
  if (IstWertfeld(s)) return Variant(vb::CInt(v));
  return Variant(vb::CBool(v));
}

bool Tavolin::Gleich(long s, const Variant& a, const Variant& b) {
  if (IstWertfeld(s)) return vb::CInt(a) == vb::CInt(b);
  return vb::CBool(a) == vb::CBool(b);
}

Variant Tavolin::Bildwert(long s) const {
  if (IstWertfeld(s)) return Variant(Sollwert(s).Value);
  if (s == kSchalterSlot) return Variant(Schalter->Eingeschaltet);
  return Variant(ManoVakuum(ElementNummer(s)));
}

std::string Tavolin::Anzeige(long s, const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return "not read";
  if (IstWertfeld(s)) return vb::Digits(vb::CInt(v));
  if (s == kSchalterSlot) return vb::CBool(v) ? "on" : "off";
  return vb::CBool(v) ? "vacuum" : "pressure";
}

void Tavolin::Uebernimm(vb::Procedure& on, long s, const Variant& wert) {
  MaschinenWert(s) = wert;
  SetzeHerkunft(s, Herkunft::Gelesen);
  if (IstWertfeld(s)) {
    on([&] { WertMitglied(s) = vb::CInt(wert); });
    on([&] { Sollwert(s).Value = WertMitglied(s); });
  } else if (s == kSchalterSlot) {
    on([&] { Uhrzeiteingabe = vb::CBool(wert); });
    on([&] { Schalter->Eingeschaltet = Uhrzeiteingabe; });
  } else {
    const long k = ElementNummer(s);
    on([&] { ManoVakuum(k) = vb::CBool(wert); });
    on([&] { Mano(k).KeyPicture = MGlobal::LadeBild(ManoBildName(ManoVakuum(k))); });
  }
}

Tavolin::Frisch Tavolin::FrischLesen(vb::Procedure& on) {
  // All five columns of the value rows (a save clears those of machines the line does not
  // have), every manometer key of the machines, the switch, and the machine count.
  std::vector<std::string> namen;
  std::vector<long> slots;
  for (long s = kErsterWertslot; s <= kLetzterWertslot; ++s) {
    if (!IstWertslot(s) || !(IstWertfeld(s) || VonVorhandenerMaschine(s))) continue;
    namen.push_back(HostVariable(s));
    slots.push_back(s);
  }
  namen.emplace_back(kAnzahlName);
  const std::vector<outside::ReadResult> gelesen = Variablen().ReadAfresh(namen);

  Frisch f;
  std::map<int, std::string> stumm;  // the first failure per server
  vb::Error nichtImBild;
  for (std::size_t i = 0; i < slots.size() && i < gelesen.size(); ++i) {
    const long s = slots[i];
    vb::Error fehler = gelesen[i].error;
    if (gelesen[i].read) {
      try {
        f.wert(s) = Umgewandelt(s, gelesen[i].value);
        continue;
      } catch (const vb::Error& e) {
        fehler = e;
      }
    }
    if (ImBild(s)) {
      stumm.emplace(gelesen[i].server, fehler.description);
    } else {
      if (f.ungelesen.empty()) nichtImBild = fehler;
      f.ungelesen.push_back(s);
    }
  }
  if (gelesen.size() == namen.size() && gelesen.back().read) {
    try {
      f.anzahl = vb::CInt(gelesen.back().value);
    } catch (const vb::Error& e) {
      f.anzahlText = e.description;
    }
  } else if (gelesen.size() == namen.size()) {
    f.anzahlText = gelesen.back().error.description;
  }
  for (const auto& [server, text] : stumm) f.stumm += (f.stumm.empty() ? "" : "; ") + text;

  // What lies outside the machines of the line does not stop the save; it is not written.
  if (!f.ungelesen.empty())
    on([&] {
      vb::Raise(nichtImBild.number != 0 ? nichtImBild.number : vb::kDeviceIO,
                "Not read from the line, so not written: " + WerteText(f.ungelesen) + " (" +
                    nichtImBild.description + ")");
    });
  return f;
}

std::string Tavolin::KeineGueltigeAnzahl(const Frisch& f) const {
  if (f.anzahl && *f.anzahl >= 1 && *f.anzahl <= kMaschinen) return {};
  const std::string was =
      f.anzahl ? std::string(kAnzahlName) + " holds " + vb::Digits(*f.anzahl)
               : std::string(kAnzahlName) + " could not be read (" + f.anzahlText + ")";
  return "Nothing was saved: the line reports no valid number of machines (" + was +
         "; a line has 1 to 5 machines).";
}

bool Tavolin::Abgewichen(vb::Procedure& on, const Frisch& f) {
  auto zeige = [&](const std::string& text) {
    on([&] { outside::TheServices().Messages().Show(text); });
  };
  if (!f.stumm.empty()) {
    zeige("Nothing was saved: the line does not answer. " + f.stumm +
          ". Save again when it answers, or read the values again with the cancel key.");
    return true;
  }
  if (const std::string anzahl = KeineGueltigeAnzahl(f); !anzahl.empty()) {
    zeige(anzahl);
    return true;
  }
  if (*f.anzahl != MaschinenAnzahl) {
    // Other columns, other checks: every edit is withdrawn and the screen shown again.
    const std::string text = "Nothing was saved: the line now has " + vb::Digits(*f.anzahl) +
                             " machines, the screen showed " + vb::Digits(MaschinenAnzahl) +
                             ". Every entry was withdrawn and the screen shows the line again.";
    MaschinenAnzahl = *f.anzahl;
    on([&] { Show(); });
    zeige(text);
    return true;
  }

  std::string bewegt;
  for (long s = kErsterWertslot; s <= kLetzterWertslot; ++s) {
    if (!ImBild(s)) continue;
    const Variant& jetzt = f.wert(s);
    const Variant& gezeigt = MaschinenWert(s);
    if (!gezeigt.IsNull() && !gezeigt.IsEmpty() && Gleich(s, gezeigt, jetzt)) continue;
    bewegt +=
        "\n" + DesignationUndWert(s) + ": " + Anzeige(s, gezeigt) + " -> " + Anzeige(s, jetzt);
    if (WertHerkunft(s) == Herkunft::Eingegeben) {
      // A conflict: the machine's value is what the screen showed from now on, and the
      // operator's entry stays for the next save.
      bewegt += " (entered " + Anzeige(s, Bildwert(s)) + ": the next save writes it)";
      MaschinenWert(s) = jetzt;
    } else {
      Uebernimm(on, s, jetzt);
    }
  }
  if (bewegt.empty()) return false;
  zeige(
      "Nothing was saved: values changed on the machines since the screen showed them (shown -> "
      "on the machine now):" +
      bewegt +
      "\nThe screen shows the machines' values now; your entries stay. Save again to "
      "write them, or read the values again with the cancel key.");
  return true;
}

void Tavolin::Angleichen(vb::Procedure& on, const Frisch& f) {
  for (long s = kErsterWertslot; s <= kLetzterWertslot; ++s)
    if (IstWertslot(s) && !ImBild(s) && !f.wert(s).IsEmpty() &&
        WertHerkunft(s) != Herkunft::Eingegeben)
      Uebernimm(on, s, f.wert(s));
}

bool Tavolin::Schreibt(long s, const Frisch& f) const {
  if (WertHerkunft(s) != Herkunft::Eingegeben && !VomSpeichernGeraeumt(s)) return false;
  const Variant& jetzt = f.wert(s);
  if (jetzt.IsEmpty()) return false;  // not read: not written
  return !Gleich(s, Bildwert(s), jetzt);
}

void Tavolin::Abgeglichen(const Frisch& f, const std::vector<long>& geschrieben) {
  // What was read and needed no write is what the machine holds: no longer pending.
  std::vector<bool> schreibt(static_cast<std::size_t>(kLetzterWertslot + 1), false);
  for (long s : geschrieben) schreibt[static_cast<std::size_t>(s)] = true;
  for (long s = kErsterWertslot; s <= kLetzterWertslot; ++s) {
    if (!IstWertslot(s) || schreibt[static_cast<std::size_t>(s)] || f.wert(s).IsEmpty()) continue;
    if (!ImBild(s) && !VomSpeichernGeraeumt(s)) continue;
    MaschinenWert(s) = f.wert(s);
    SetzeHerkunft(s, Herkunft::Gelesen);
  }
}

}  // namespace presets

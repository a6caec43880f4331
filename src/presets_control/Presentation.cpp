// The presentation operations of the presets screen: values enabled by password level, the
// footer keys enabled or greyed, the raised frame on the control's surface, and the limit
// records written back to the limits database.

#include "MService/Limits.h"
#include "base/Text.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

using outside::Colour;

namespace {

// Text colour of a value field that EingabeDarstellen(True) leaves as it is.
constexpr Colour kGruenText = outside::kDunkelgruen;  // &H8000
constexpr Colour kGrauText = outside::kGrau;

// A coordinate given as a variant, moved by `d` twips on the variant and then taken as a
// single-precision number.
vb::Single Verschoben(const Variant& v, double d) {
  return vb::CSng(Variant(vb::CDbl(v) + d));
}

// The kinds of the rows named, as the operator reads them: "speed factor, manometers".
std::string ArtenText(const std::vector<std::string>& namen) {
  std::string text;
  for (const std::string& n : namen) {
    std::string art = n;
    for (const Wertzeile& a : kWertzeilen)
      if (outside::UpperCase(a.name) == outside::UpperCase(n)) art = a.text;
    if (text.find(art) == std::string::npos) text += (text.empty() ? "" : ", ") + art;
  }
  return text;
}

}  // namespace

// A slot is open when it is not locked and the operator's level reaches the level its value
// needs.
bool Tavolin::Offen(long slot) const {
  return Sperrgrund(slot).empty() && WertGrenzen(slot).Pass <= Passwort;
}

std::string Tavolin::Sperrgrund(long slot) const {
  if (!GrenzenUnbekannt.empty())
    return "No value can be changed: the limits database could not be read. " + GrenzenUnbekannt;
  if (slot < WertGrenzen.kLower || slot > WertGrenzen.kUpper) return {};
  const std::string& fehler = WertGrenzen(slot).PassFehler;
  if (fehler.empty()) return {};
  const Wertzeile* art = ArtVon(slot);
  return std::string("The ") + (art ? art->text : "value") +
         " can't be changed: its password level in the limits database is no level 0 to 5. " +
         fehler;
}

void Tavolin::EingabeDarstellen(bool& MitGruen) {
  vb::Procedure on{"EingabeDarstellen"};
  for (long s = 11; s <= 111; ++s) {
    if (s <= 25) {
      if (on.test([&] { return Offen(s); })) {
        on([&] { Sollwert(s).Enabled = true; });
        if (on.test([&] { return !(Sollwert(s).ForeColor == kGruenText && MitGruen); }))
          on([&] { Sollwert(s).ForeColor = outside::kSchwarz; });
      } else {
        on([&] { Sollwert(s).Enabled = false; });
        on([&] { Sollwert(s).ForeColor = kGrauText; });
      }
    } else if (s >= 31 && s <= 110) {
      on([&] { Mano(s - 30).Enabled = Offen(s); });
    } else if (s == 111) {
      on([&] { Schalter->Bedienbar = Offen(s); });
    }
  }
}

void Tavolin::FußzeileFreigabe(bool& Freigabe) {
  vb::Procedure on{"FußzeileFreigabe"};
  if (on.test([&] { return Freigabe; })) {
    for (long k = 1; k <= 10; ++k) {
      if (k != 4) {
        if (on.test([&] { return TastenInfo(k).Benutzt; }))
          on([&] { Fußzeile->Taste(k).aktiv = true; });
      } else if (on.test([&] { return Passwort == 5; })) {
        on([&] { Fußzeile->Taste(4).aktiv = true; });
      }
      on([&] { Fußzeile->Taste(k).farbe = TastenFarbe(k); });
    }
    on([&] { Fußzeile->Taste(11).aktiv = true; });
  } else {
    for (long k = 1; k <= 11; ++k) {
      on([&] { TastenFarbe(k) = Fußzeile->Taste(k).farbe; });
      on([&] { Fußzeile->Taste(k).aktiv = false; });
      on([&] { Fußzeile->Taste(k).farbe = outside::kSilber; });
    }
  }
}

void Tavolin::Rahmen(Variant& x1, Variant& y1, Variant& x2, vb::Integer& y2) {
  vb::Procedure on{"Rahmen"};
  auto& f = surface;
  // Light on the top and left, dark on the bottom and right, two pixels wide at 15 twips.
  on([&] { f.Box(vb::CSng(x1), vb::CSng(y1), vb::CSng(x2), Verschoben(y1, 15), outside::kWeiss); });
  on([&] { f.Box(vb::CSng(x1), vb::ISub(y2, 15), vb::CSng(x2), y2, kGrauText); });
  on([&] { f.Line(vb::CSng(x1), vb::CSng(y1), vb::CSng(x1), y2, outside::kWeiss); });
  on([&] {
    f.Line(Verschoben(x1, 15), vb::CSng(y1), Verschoben(x1, 15), vb::ISub(y2, 15), outside::kWeiss);
  });
  on([&] { f.Line(Verschoben(x2, -15), Verschoben(y1, 15), Verschoben(x2, -15), y2, kGrauText); });
  on([&] { f.Line(Verschoben(x2, -30), Verschoben(y1, 30), Verschoben(x2, -30), y2, kGrauText); });
}

void Tavolin::IniSchreiben() {
  vb::Procedure on{"IniSchreiben"};
  grenzenGespeichert_ = false;
  vb::Integer p = 0;
  for (const Wertzeile& art : kWertzeilen) {
    on([&] { p = MService::INI_Daten_Lesen(art.name, 0); });
    // Only the record of the kind's first slot goes back to the table.
    if (on.test([&] { return p > 0; })) on([&] { LimitsZeile(p) = WertGrenzen(art.ersterSlot); });
  }
  MService::INI_Schreibergebnis ergebnis;
  ergebnis.gescheitert = true;  // until the write has run
  on([&] {
    ergebnis = MService::INI_Datenbank_Schreiben(OcxName + "\\" + OcxName + ".mdb", "alle");
  });
  grenzenGespeichert_ = !ergebnis.gescheitert && ergebnis.anderswoGeaendert.empty();
  // Stored: the slots take the rows as stored, so that the next entry compares with them.
  if (grenzenGespeichert_) {
    GrenzenVerteilen(on, MService::INI_Anzahl);
    return;
  }

  // Not stored: the screen shows the limits as the database now holds them.
  std::string meldung;
  if (ergebnis.gescheitert)
    meldung = "The limits were not stored. " + ergebnis.fehler;
  else if (!ergebnis.anderswoGeaendert.empty())
    meldung = "The limits of the " + ArtenText(ergebnis.anderswoGeaendert) +
              " were not stored: another panel or program changed them after this screen read "
              "them. The screen now shows them as the database holds them; enter them again if "
              "they still need changing.";
  const std::string gesperrt = GrenzenLesen(on);
  if (!gesperrt.empty()) meldung += (meldung.empty() ? "" : "\n") + gesperrt;
  if (!meldung.empty()) on([&] { outside::TheServices().Messages().Show(meldung); });
}

}  // namespace presets

// What the screen does when the input mask or the limit input reports back.

#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

using outside::kSilber;

void Tavolin::Eingabemaske_EingabeAenderung() {
  vb::Procedure on{"Eingabemaske_EingabeAenderung"};
  on([&] { WerteGeaendert = true; });
  on([&] { Fußzeile->Taste(10).bild = "Standard\\OK.wmf"; });
  on([&] { Fußzeile->Taste(11).bild = "Standard\\ESC.wmf"; });
  on([&] { Fußzeile->Taste(10).textNr = 10000; });
  on([&] { Fußzeile->Taste(11).textNr = 10000; });
  on([&] { EingabeGeaendert = true; });
  on([&] { Fußzeile->Taste(10).aktiv = true; });
  on([&] { Fußzeile->Taste(11).aktiv = true; });
}

void Tavolin::Eingabemaske_Eingabefertig() {
  vb::Procedure on{"Eingabemaske_Eingabefertig"};
  on([&] { Eingabemaske->Aktiv = false; });
  on([&] { Eingabemaske->Visible = false; });
  on([&] { SelbstEingabeDarstellen(true); });
  if (WerteGeaendert) {
    on([&] { Eingabemaske_EingabeAenderung(); });
  } else {
    on([&] { SelbstFußzeileFreigabe(true); });
    on([&] { Vorschau->Enabled = true; });
  }
}

void Tavolin::IniEingabe_EingabeFertig() {
  vb::Procedure on{"IniEingabe_EingabeFertig"};
  // For the audit log: the level before, of a slot that has limits (no record without one).
  const bool mitGrenzen = AktWert >= WertGrenzen.kLower && AktWert <= WertGrenzen.kUpper;
  vb::Integer vorher = 0, nachher = 0;
  if (mitGrenzen) on([&] { vorher = WertGrenzen(AktWert).Pass; });
  on([&] { WertGrenzen(AktWert).Pass = IniEingabe->Passwortstufe; });
  if (mitGrenzen) on([&] { nachher = WertGrenzen(AktWert).Pass; });
  on([&] { IniEingabe->Aktiv = false; });
  on([&] { IniEingabe->Visible = false; });
  if (AktWert >= 11 && AktWert <= 25) {
    const Wertzeile& zeile = *ZeileVon(AktWert);
    for (long i = zeile.ersterSlot; i <= zeile.letzterSlot; ++i)
      on([&] { Sollwert(i).BackColor = kSilber; });
  } else if (AktWert >= 31 && AktWert <= 110) {
    for (long k = 1; k <= 80; ++k) on([&] { Mano(k).BackColor = kSilber; });
  } else if (AktWert == 111) {
    on([&] { Schalter->SchalterFarbe = kSilber; });
  }
  on([&] { SelbstIniSchreiben(); });
  // The log records what the database took; an entry that was not stored has been told.
  if (mitGrenzen && grenzenGespeichert_)
    on([&] {
      Protokoll.LimitEntered({Passwort, AktMaschine}, ProtokollArt(AktWert), vorher, nachher);
    });
  on([&] { SelbstEingabeDarstellen(false); });
  on([&] { SelbstFußzeileFreigabe(true); });
}

void Tavolin::IniEingabe_LostFocus() {
  vb::Procedure on{"IniEingabe_LostFocus"};
  if (IniEingabe->Aktiv) on([&] { outside::TheServices().Focus().SetFocus(IniEingabe.get()); });
}

}  // namespace presets

// Who works at the screen: the header names the signed-in user (and the browser's address while
// one is in control) and the level; a sign-in or a
// sign-out withdraws what is pending and applies the new level as a show does.

#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

namespace {

outside::OperatorService& Bediener() {
  return outside::TheServices().Operators();
}

}  // namespace

void Tavolin::BedienerBeobachten(vb::Procedure& on) {
  on([&] { Header->Bediener = BedienerText(); });
  on([&] { bedienerWache_ = Bediener().Watch([this] { Bedienerwechsel(); }); });
}

std::string Tavolin::BedienerText() const {
  const std::string wer = Bediener().SignedIn();
  // A browser in control is named with its address, so that the panel shows who works it.
  const std::string von = Bediener().From();
  const std::string name = wer.empty()      ? std::string("Signed out")
                           : von == "panel" ? wer
                                            : "web: " + wer + " @ " + von;
  return name + ", level " + vb::Digits(Passwort);
}

void Tavolin::Bedienerwechsel() {
  vb::Procedure on{"Bedienerwechsel"};
  {
    Beschaeftigt wechsel(beschaeftigt_);
    // What the operator before left open is closed without taking it.
    if (Eingabemaske->Aktiv) {
      on([&] { Eingabemaske->Aktiv = false; });
      on([&] { Eingabemaske->Visible = false; });
    }
    if (IniEingabe->Aktiv) {
      on([&] { IniEingabe->Aktiv = false; });
      on([&] { IniEingabe->Visible = false; });
      for (long i = 11; i <= 25; ++i) on([&] { Sollwert(i).BackColor = outside::kSilber; });
      for (long k = 1; k <= 80; ++k) on([&] { Mano(k).BackColor = outside::kSilber; });
      on([&] { Schalter->SchalterFarbe = outside::kSilber; });
    }
    // Pending edits are withdrawn as key 11 does: the machine's values are read back.
    if (WerteGeaendert) on([&] { EingabeGeaendert = true; });
    on([&] { Fußzeile_TasteClick(11); });
    if (GrenzenModus) {
      on([&] { GrenzenModus = false; });
      on([&] { TastenFarbe(4) = outside::kSilber; });
    }
    on([&] { Fußzeile->Taste(4).farbe = outside::kSilber; });
    // Fails closed: a level that cannot be read opens nothing.
    Passwort = LeseKontext(on, "Ch-1.intern<.passwort>", 0);
    // Key 4 is the limit-entry key of level 5 only; a show never takes it away by itself.
    if (Passwort != 5) {
      on([&] { Fußzeile->Taste(4).aktiv = false; });
      on([&] { Fußzeile->Taste(4).bild.clear(); });
    }
    on([&] { Header->Bediener = BedienerText(); });
  }
  // A screen not shown yet takes the level at its first show.
  if (gezeigt_) on([&] { Show(); });
  on([&] { outside::TheServices().RequestRepaint(*this); });
}

std::string Tavolin::Verschlossen(long slot) const {
  if (std::string grund = Sperrgrund(slot); !grund.empty()) return grund;
  if (slot < WertGrenzen.kLower || slot > WertGrenzen.kUpper) return {};
  const vb::Integer noetig = WertGrenzen(slot).Pass;
  if (noetig <= Passwort) return {};
  const Wertzeile* art = ArtVon(slot);
  const std::string wer = Bediener().SignedIn();
  return std::string("The ") + (art ? art->text : "value") + " needs password level " +
         vb::Digits(noetig) + ". " +
         (wer.empty() ? "Nobody is signed in (level " + vb::Digits(Passwort) + ")"
                      : wer + " is signed in at level " + vb::Digits(Passwort)) +
         ": sign in with a user of level " + vb::Digits(noetig) + " or higher.";
}

std::string Tavolin::Tastengrund(long taste) const {
  if (Fußzeile->Taste(taste).aktiv) return {};
  if (Eingabemaske->Aktiv || IniEingabe->Aktiv)
    return "The footer keys are off while a value is entered: finish the entry first.";
  if (taste == 4) {
    if (Passwort != 5)
      return "The limit entry (key 4) needs password level 5; the level now is " +
             vb::Digits(Passwort) + ": sign in with a user of level 5.";
    if (!GrenzenUnbekannt.empty())
      return "The limit entry is not possible: the limits database could not be read. " +
             GrenzenUnbekannt;
  }
  if (taste >= TastenInfo.kLower && taste <= TastenInfo.kUpper && !TastenInfo(taste).Benutzt)
    return "Key " + vb::Digits(taste) + " is not in use for machine " + vb::Digits(AktMaschine) +
           ".";
  return "Key " + vb::Digits(taste) + " is off until the changes are saved (F10) or withdrawn " +
         "(F11).";
}

}  // namespace presets

// Reading the preset values of the whole line from the machine into the members and the
// screen, which then shows nothing edited.

#include "MGlobal/MGlobal.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

using MGlobal::AufloesungText;

namespace {

outside::VariableService& Variablen() {
  return outside::TheServices().Variables();
}

}  // namespace

vb::Integer& Tavolin::WertMitglied(long s) {
  if (s >= 11 && s <= 15) return Auswurf(s - 10);
  if (s >= 16 && s <= 20) return Drehfaktor(s - 15);
  return Dreh2te(s - 20);
}

std::string Tavolin::ManoBildName(bool vakuum) const {
  return OcxName + "\\" + OcxName + (vakuum ? "_Vacuum_" : "_Pressure_") + AufloesungText + ".gif";
}

void Tavolin::WerteLesen() {
  vb::Procedure on{"WerteLesen"};
  Beschaeftigt lesen(beschaeftigt_);
  on([&] { WerteGeaendert = false; });
  NeuLesen = false;

  // The footer's save and exit keys in their normal state.
  on([&] { Fußzeile->Taste(10).farbe = outside::kSilber; });
  on([&] { Fußzeile->Taste(10).aktiv = false; });
  on([&] { Fußzeile->Taste(10).bild = TastenInfo(10).Text; });
  on([&] { Fußzeile->Taste(11).bild = "Standard\\F_Exit_" + AufloesungText + ".gif"; });
  on([&] { Fußzeile->Taste(10).textNr = vb::IAdd(vb::IMul(AktMaschine, 100), 1010); });
  on([&] { Fußzeile->Taste(11).textNr = vb::IAdd(vb::IMul(AktMaschine, 100), 1011); });

  // A read that fails keeps the member (which the element shows all the same) and marks the
  // slot not read; a read on a server that does not answer is tried again when it does.
  auto lies = [&](long s, const std::string& name, auto uebernehmen) {
    bool gelesen = false;
    on([&] {
      uebernehmen(Variablen().GetVariable(name));
      gelesen = true;
    });
    SetzeHerkunft(s, gelesen ? Herkunft::Gelesen : Herkunft::NichtGelesen);
    if (!gelesen && ServerStumm(SlotServer(s))) NeuLesen = true;
    return gelesen;
  };
  for (long s = 11; s <= 111; ++s) {
    if (s <= 25) {
      // All five columns, whatever the number of machines.
      const bool gelesen =
          lies(s, HostVariable(s), [&](const Variant& v) { WertMitglied(s) = vb::CInt(v); });
      MaschinenWert(s) = gelesen ? Variant(WertMitglied(s)) : Variant::Null();
      on([&] { Sollwert(s).Value = WertMitglied(s); });
    } else if (s >= 31 && s <= 110) {
      // Every key of the existing machines, also those not shown with 8 keys per column.
      if (on.test([&] { return s <= vb::IAdd(30, vb::IMul(16, MaschinenAnzahl)); })) {
        const bool gelesen =
            lies(s, HostVariable(s), [&](const Variant& v) { ManoVakuum(s - 30) = vb::CBool(v); });
        MaschinenWert(s) = gelesen ? Variant(ManoVakuum(s - 30)) : Variant::Null();
        on([&] { Mano(s - 30).KeyPicture = MGlobal::LadeBild(ManoBildName(ManoVakuum(s - 30))); });
      }
    } else if (s == 111) {
      const bool gelesen =
          lies(s, HostVariable(s), [&](const Variant& v) { Uhrzeiteingabe = vb::CBool(v); });
      MaschinenWert(s) = gelesen ? Variant(Uhrzeiteingabe) : Variant::Null();
      on([&] { Schalter->Eingeschaltet = Uhrzeiteingabe; });
    }
  }

  on([&] { SelbstEingabeDarstellen(false); });
  on([&] { SelbstFußzeileFreigabe(true); });
  // The line's state as this read left it (the banner of a line that is back goes).
  if (leitungsUhr_ != 0) on([&] { LeitungPruefen(); });
}

// ---- the control's own operations, called through its dispatch interface as a host would ----

void Tavolin::SelbstEingabeDarstellen(bool mitGruen) {
  Variant args[] = {Variant(mitGruen)};
  Invoke(kDispEingabeDarstellen, args);
}

void Tavolin::SelbstFußzeileFreigabe(bool freigabe) {
  Variant args[] = {Variant(freigabe)};
  Invoke(kDispFußzeileFreigabe, args);
}

void Tavolin::SelbstWerteLesen() {
  Invoke(kDispWerteLesen, {});
}

}  // namespace presets

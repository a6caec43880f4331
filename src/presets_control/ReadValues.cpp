// Reading the preset values of the whole line from the machine into the members and the
// screen, which then shows nothing edited.

#include "MGlobal/MGlobal.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Variablennamen.h"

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
  on([&] { WerteGeaendert = false; });

  // The footer's save and exit keys in their normal state.
  on([&] { Fußzeile->Taste(10).farbe = outside::kSilber; });
  on([&] { Fußzeile->Taste(10).aktiv = false; });
  on([&] { Fußzeile->Taste(10).bild = TastenInfo(10).Text; });
  on([&] { Fußzeile->Taste(11).bild = "Standard\\F_Exit_" + AufloesungText + ".gif"; });
  on([&] { Fußzeile->Taste(10).textNr = vb::IAdd(vb::IMul(AktMaschine, 100), 1010); });
  on([&] { Fußzeile->Taste(11).textNr = vb::IAdd(vb::IMul(AktMaschine, 100), 1011); });

  for (long s = 11; s <= 111; ++s) {
    if (s <= 25) {
      // All five columns, whatever the number of machines; a failed read keeps the member,
      // and the field shows the member all the same.
      on([&] { WertMitglied(s) = vb::CInt(Variablen().GetVariable(WertVariable(s))); });
      on([&] { Sollwert(s).Value = WertMitglied(s); });
    } else if (s >= 31 && s <= 110) {
      // Every key of the existing machines, also those not shown with 8 keys per column.
      if (on.test([&] { return s <= vb::IAdd(30, vb::IMul(16, MaschinenAnzahl)); })) {
        on([&] { ManoVakuum(s - 30) = vb::CBool(Variablen().GetVariable(ManoVariable(s))); });
        on([&] { Mano(s - 30).KeyPicture = MGlobal::LadeBild(ManoBildName(ManoVakuum(s - 30))); });
      }
    } else if (s == 111) {
      on([&] {
        Uhrzeiteingabe = vb::CBool(Variablen().GetVariable("parameter<.uhrzeiteingabe>"));
      });
      on([&] { Schalter->Eingeschaltet = Uhrzeiteingabe; });
    }
  }
  on([&] { Protokoll.ValuesRead(ProtokollWerte()); });

  on([&] { SelbstEingabeDarstellen(false); });
  on([&] { SelbstFußzeileFreigabe(true); });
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

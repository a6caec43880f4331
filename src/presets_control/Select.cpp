// Value selection: a touched value opens the input mask on it, toggles a manometer key or the
// switch, or, in the limit-entry mode, opens the limit input on the value's group.

#include "MGlobal/MGlobal.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

using MGlobal::FaktorX;
using MGlobal::FaktorY;
using outside::kGruen;

namespace {

// The three left machine columns: the mask opens to their right.
bool LinkeSpalte(vb::Integer index) {
  // The first three columns of each row of five: 17 is in column 2 and counts, 19 is in column 4
  // and doesn't.
  return (index >= 11 && index <= 13) || (index >= 16 && index <= 18) ||
         (index >= 21 && index <= 23);
}

}  // namespace

void Tavolin::WertGedrueckt(vb::Integer index) {
  vb::Procedure on{"WertGedrueckt"};
  // Held for the whole selection, so that a line check meanwhile neither marks values as not read
  // nor starts the recovery.
  Beschaeftigt waehlen(beschaeftigt_);
  if (EingabeErlaubt == 0) {
    on([&] { outside::TheServices().Messages().Show(VWLanguage->LanguageText("Standard.15000")); });
    return;
  }
  // While an input is open, another touch is dropped without a message.
  if (!on.test([&] { return !Eingabemaske->Aktiv && !IniEingabe->Aktiv; })) return;
  // A locked value takes no input, also when it is selected other than by a touch.
  if (const std::string grund = Sperrgrund(index); !grund.empty()) {
    on([&] { outside::TheServices().Messages().Show(grund); });
    return;
  }
  if (!GrenzenModus)
    WaehleWert(on, index);
  else
    WaehleGruppe(on, index);
}

void Tavolin::WaehleWert(vb::Procedure& on, vb::Integer index) {
  // The fields stay disabled while the mask is open. After a toggle, Umgeschaltet opens them again
  // by way of EingabeDarstellen, according to the level.
  for (long i = 11; i <= 25; ++i) on([&] { Sollwert(i).Enabled = false; });
  if (index >= 11 && index <= 25) {
    on([&] { Eingabemaske->Ziel = Sollwert.Ref(index); });
    // Design coordinates, scaled to the screen: field 17 puts the mask at 13500 * FaktorX, field
    // 19 at 7500 * FaktorX.
    on([&] { Eingabemaske->Left = (LinkeSpalte(index) ? 13500 : 7500) * FaktorX; });
    on([&] { Eingabemaske->Top = 2235 * FaktorY; });
    on([&] { Eingabemaske->Aktiv = true; });
    on([&] { Eingabemaske->Visible = true; });
    on([&] { SelbstFußzeileFreigabe(false); });
    on([&] { Vorschau->Enabled = false; });
  } else if (index >= 31 && index <= 110) {
    // Slots 31 to 110 are keys 1 to 80.
    const vb::Integer k = static_cast<vb::Integer>(index - 30);
    on([&] { ManoVakuum(k) = !ManoVakuum(k); });
    // A toggle needs no mask and counts as entered at once. This lets SpeichernVerboten accept a
    // value that was never read, and keeps LeitungPruefen from marking it as not read.
    on([&] { SetzeHerkunft(index, Herkunft::Eingegeben); });
    on([&] { Mano(k).KeyPicture = MGlobal::LadeBild(ManoBildName(ManoVakuum(k))); });
    Umgeschaltet(on);
  } else if (index == 111) {
    on([&] { Schalter->Eingeschaltet = !Schalter->Eingeschaltet; });
    on([&] { SetzeHerkunft(111, Herkunft::Eingegeben); });
    Umgeschaltet(on);
  }
  // Set last, so in a toggle Eingabemaske_Eingabefertig runs before AktWert takes the new index.
  on([&] { AktWert = index; });
}

void Tavolin::Umgeschaltet(vb::Procedure& on) {
  // Marks the edit as pending: key 10 then writes it, and the line watch doesn't read over it.
  on([&] { WerteGeaendert = true; });
  on([&] { SelbstFußzeileFreigabe(false); });
  on([&] { Eingabemaske_Eingabefertig(); });
  // True leaves the text of open fields that is already green as it is, where false would turn it
  // black.
  on([&] { SelbstEingabeDarstellen(true); });
  // Stays off until footer key 10 or 11 enables it again.
  on([&] { Vorschau->Enabled = false; });
}

void Tavolin::WaehleGruppe(vb::Procedure& on, vb::Integer index) {
  // The limit input's new target and the group's slot.
  auto ziel = [&](std::shared_ptr<outside::Element> e, vb::Integer gruppe) {
    on([&] { IniEingabe->Ziel = std::move(e); });
    on([&] { IniEingabe->Merker = false; });
    on([&] { AktWert = gruppe; });
  };
  if (index >= 11 && index <= 25) {
    const auto gruppe = static_cast<vb::Integer>(ZeileVon(index)->ersterSlot);
    std::shared_ptr<outside::Element> feld;
    on([&] { feld = Sollwert.Ref(index); });
    ziel(feld, gruppe);
    for (long i = gruppe; i <= gruppe + 4; ++i) on([&] { Sollwert(i).BackColor = kGruen; });
  } else if (index >= 31 && index <= 110) {
    ziel(Pseudo, 31);
    for (long k = 1; k <= 80; ++k) on([&] { Mano(k).BackColor = kGruen; });
  } else if (index == 111) {
    ziel(Schalter, 111);
  }
  on([&] { IniEingabe->Left = 10890 * FaktorX; });
  on([&] { IniEingabe->AbsMinimum = WertGrenzen(index).abs_min; });
  on([&] { IniEingabe->AbsMaximum = WertGrenzen(index).abs_max; });
  on([&] { IniEingabe->Minimum = WertGrenzen(index).Min; });
  on([&] { IniEingabe->Maximum = WertGrenzen(index).Max; });
  on([&] { IniEingabe->Passwortstufe = WertGrenzen(index).Pass; });
  on([&] { IniEingabe->Parameter1 = "param_i1"; });
  on([&] { IniEingabe->Parameter2 = "param_i2"; });
  on([&] { IniEingabe->Aktiv = true; });
  on([&] { IniEingabe->Visible = true; });
  on([&] { outside::TheServices().Focus().SetFocus(IniEingabe.get()); });
  on([&] { SelbstFußzeileFreigabe(false); });
  on([&] { Vorschau->Enabled = false; });
}

// ---- the element events that lead into the selection -----------------------------------------

void Tavolin::Sollwert_MouseDown(vb::Integer Index, vb::Integer, vb::Integer, vb::Single,
                                 vb::Single) {
  vb::Procedure on{"Sollwert_MouseDown"};
  on([&] { SelbstWertGedrueckt(Index); });
}

void Tavolin::Mano_Click(vb::Integer Index) {
  vb::Procedure on{"Mano_Click"};
  // Mano counts from 1 and its slots from 31, so key 3 is slot 33.
  on([&] { SelbstWertGedrueckt(vb::IAdd(Index, 30)); });
}

void Tavolin::Schalter_MouseDown() {
  vb::Procedure on{"Schalter_MouseDown"};
  // The switch has two events that lead here. Each mode listens to just one of them, so that one
  // touch doesn't select twice.
  if (GrenzenModus) on([&] { SelbstWertGedrueckt(111); });
}

void Tavolin::Schalter_SchalterGedrückt() {
  vb::Procedure on{"Schalter_SchalterGedrückt"};
  // Outside the limit-entry mode only this event toggles the switch.
  if (!GrenzenModus) on([&] { SelbstWertGedrueckt(111); });
}

}  // namespace presets

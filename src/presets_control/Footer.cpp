// Footer keys 4 (limit-entry mode, refused while the limits are unknown), 10 (write the
// changes) and 11 (withdraw them), the preview key that shows the machine overview while it is
// held, and the timers that flash a field.

#include <array>

#include "presets_control/Tavolin.h"

namespace presets {

using outside::kGruen;
using outside::kSilber;

void Tavolin::Fußzeile_TasteClick(vb::Integer Taste) {
  vb::Procedure on{"Fußzeile_TasteClick"};
  switch (Taste) {
    case 4:
      if (on.test(
              [&] { return !IniEingabe->Aktiv && !Eingabemaske->Aktiv && !EingabeGeaendert; })) {
        if (Passwort == 5 && !GrenzenModus && !GrenzenUnbekannt.empty()) {
          // No limit entry while the limits are unknown: it would write over what it never read.
          on([&] {
            outside::TheServices().Messages().Show(
                "The limit entry is not possible: the limits database could not be read. " +
                GrenzenUnbekannt);
          });
        } else if (Passwort == 5 && !GrenzenModus) {
          on([&] { GrenzenModus = true; });
          on([&] { Fußzeile->Taste(4).farbe = kGruen; });
          on([&] { TastenFarbe(4) = kGruen; });
        } else if (Passwort == 5 && GrenzenModus) {
          on([&] { GrenzenModus = false; });
          on([&] { Fußzeile->Taste(4).farbe = kSilber; });
          on([&] { TastenFarbe(4) = kSilber; });
        }
      }
      break;
    case 10:
      on([&] { EingabeGeaendert = false; });
      if (WerteGeaendert) on([&] { SelbstWerteSchreiben(); });
      // A save that was refused or failed leaves the edits pending: the cancel key withdraws them.
      if (WerteGeaendert) on([&] { EingabeGeaendert = true; });
      on([&] { Vorschau->Enabled = true; });
      break;
    case 11:
      if (EingabeGeaendert) {
        on([&] { EingabeGeaendert = false; });
        if (WerteGeaendert) on([&] { SelbstWerteLesen(); });
      }
      on([&] { Vorschau->Enabled = true; });
      break;
    default:
      break;
  }
}

void Tavolin::Vorschau_MouseDown(vb::Integer, vb::Integer, vb::Single, vb::Single) {
  vb::Procedure on{"Vorschau_MouseDown"};
  if (!on.test([&] { return !Eingabemaske->Aktiv && !IniEingabe->Aktiv; })) return;
  vb::Integer anzahl = 0;
  for (long i = 1; i <= 5; ++i)
    on([&] {
      if (Sollwert(10 + i).Value > 0) anzahl = vb::IAdd(anzahl, 1);
    });
  std::array<vb::Integer, 6> folge{};  // order(1..5): the column at each place of service
  for (vb::Integer j = 1; j <= 5; ++j)
    for (vb::Integer i = 1; i <= 5; ++i)
      on([&] {
        if (Sollwert(10 + i).Value == j) folge[j] = i;
      });
  // The overview stands at its design place beyond the control's right edge; it is shown
  // centred inside the control instead, at the top start-up gave it.
  on([&] { view().Left = (Width - view().Width) / 2; });
  on([&] {
    std::vector<Variant> a = {Variant(anzahl),   Variant(folge[1]), Variant(folge[2]),
                              Variant(folge[3]), Variant(folge[4]), Variant(folge[5]),
                              Variant(true)};
    view().Invoke("Start", a);
  });
  on([&] { view().Visible = true; });
}

void Tavolin::Vorschau_MouseUp(vb::Integer, vb::Integer, vb::Single, vb::Single) {
  vb::Procedure on{"Vorschau_MouseUp"};
  on([&] { view().Visible = false; });
}

void Tavolin::Timer_Timer(vb::Integer Index) {
  vb::Procedure on{"Timer_Timer"};
  on([&] {
    outside::VWSVarIn& f = Sollwert(BlinkFeld(Index));
    f.BackColor = f.BackColor != kGruen ? kGruen : kSilber;
    outside::TheServices().RequestRepaint(f);  // a tick comes while no handler runs
  });
}

}  // namespace presets

// Activation of the presets screen, every time the host shows it: the limits of every value
// slot, the input limits of the value fields, the footer configuration of the current machine,
// the values, the machine columns of the line, the background and the footer keys.

#include "MGlobal/MGlobal.h"
#include "MService/IniStore.h"
#include "MService/Limits.h"
#include "base/FolderWatch.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

using MGlobal::AufloesungText;
using MGlobal::FaktorX;
using MGlobal::FaktorY;

namespace {

outside::VariableService& Variablen() {
  return outside::TheServices().Variables();
}

// A host value as text, whatever its type; Null and Empty give no text.
std::string AlsText(const Variant& v) {
  return v.IsNull() ? std::string() : vb::CStr(v);
}

// The host's background flag: Null, Empty and an empty text count as False.
bool AlsSchalter(const Variant& v) {
  if (v.IsNull()) return false;
  if (const auto* text = v.Get<std::string>(); text && vb::Trim(*text).empty()) return false;
  return vb::CBool(v);
}

}  // namespace

void Tavolin::GrenzenVerteilen(vb::Procedure& on, vb::Integer anzahl) {
  // Each slot gets the row of the kind whose first slot is the nearest at or below it.
  // Without rows the records stay as they are.
  if (on.test([&] { return anzahl > 0; })) {
    vb::Integer p = anzahl;
    for (long s = 11; s <= 111; ++s) {
      if (const Wertzeile* art = ArtAb(s)) on([&] { p = MService::INI_Daten_Lesen(art->name, 0); });
      if (on.test([&] { return p > 0; })) on([&] { WertGrenzen(s) = LimitsZeile(p); });
    }
  }
  // Every speed factor takes the limits of the first one.
  for (long s = 16; s <= 20; ++s) {
    on([&] { Sollwert(s).LowerLimit = vb::Str(Variant(WertGrenzen(16).Min)); });
    on([&] { Sollwert(s).UpperLimit = vb::Str(Variant(WertGrenzen(16).Max)); });
  }
}

std::string Tavolin::GrenzenLesen(vb::Procedure& on) {
  vb::Integer anzahl = 0;
  on([&] {
    anzahl = MService::INI_Datenbank_Einlesen(OcxName + "\\" + OcxName + ".mdb", "0", "alle");
  });
  // A read that failed as a whole leaves the limits unknown: nothing can be changed then.
  GrenzenUnbekannt = MService::INI_Lesefehler;
  if (!GrenzenUnbekannt.empty() && GrenzenModus) {
    on([&] { GrenzenModus = false; });
    on([&] { Fußzeile->Taste(4).farbe = outside::kSilber; });
    on([&] { TastenFarbe(4) = outside::kSilber; });
  }
  GrenzenVerteilen(on, GrenzenUnbekannt.empty() ? anzahl : 0);
  if (!GrenzenUnbekannt.empty()) return Sperrgrund(11);
  std::string gesperrt;
  for (const Wertzeile& art : kWertzeilen)
    if (std::string grund = Sperrgrund(art.ersterSlot); !grund.empty())
      gesperrt += (gesperrt.empty() ? "" : "\n") + grund;
  return gesperrt;
}

void Tavolin::Show() {
  vb::Procedure on{"UserControl_Show"};
  Beschaeftigt zeigen(beschaeftigt_);
  // The pictures and resource names of one show are checked against the disk's changes once.
  outside::FolderWatch::OneLook einBlick;
  gezeigt_ = true;
  const std::string& res = AufloesungText;
  // A machine count that was not valid is read again: the columns come once it is.
  if (!MaschinenAnzahlFehler.empty()) LiesMaschinenAnzahl(on);
  const vb::Integer n = MaschinenAnzahl;

  on([&] { view().Visible = false; });

  const std::string gesperrt = GrenzenLesen(on);

  // Machine numbers go up to the number of machines, in all five columns.
  for (long m = 1; m <= 5; ++m) {
    on([&] { Sollwert(10 + m).UpperLimit = vb::Str(Variant(n)); });
    on([&] { Sollwert(20 + m).UpperLimit = vb::Str(Variant(n)); });
  }

  // Footer configuration of the current machine.
  on([&] { MService::OpenIni(OcxName + "\\" + OcxName + ".ini", true, false); });
  for (long k = 1; k <= 10; ++k) {
    const std::string eintrag = "F" + vb::Digits(k);
    on([&] {
      TastenInfo(k).Benutzt =
          MService::InputIniBoolean("Machine" + vb::Digits(AktMaschine), eintrag, false);
    });
    if (on.test([&] { return TastenInfo(k).Benutzt; }))
      on([&] { TastenInfo(k).Text = MService::InputIniString("Footer", eintrag, true); });
    else
      on([&] { TastenInfo(k).Text = "Standard\\empty_" + res + ".gif"; });
    on([&] {
      Fußzeile->Taste(k).textNr = vb::IAdd(vb::IAdd(vb::IMul(AktMaschine, 100), 1000), k);
    });
  }
  // Key 3 shows the operator's password level: the entry is only the stem of its picture.
  on([&] {
    TastenInfo(3).Text =
        MService::InputIniString("Footer", "F3", true) + vb::Digits(Passwort) + "_" + res + ".gif";
  });
  on([] { MService::CloseIni(); });

  on([&] { SelbstWerteLesen(); });
  on([&] { SelbstEingabeDarstellen(false); });

  // The machine columns of the line; the others keep their design state.
  for (long m = 1; m <= n; ++m) {
    // A designation that can't be read leaves the name without one; the picture that can't be
    // loaded is then shown to the operator and the image stays empty.
    Variant bezeichnung;
    const std::string name = BezeichnungVariable(m);
    bool gelesen = false;
    on([&] {
      bezeichnung = Variablen().GetVariable(name);
      gelesen = true;
    });
    // A designation the line did not give is read again when it answers.
    if (!gelesen && ServerStumm(Variablen().ServerOf(name))) StartNeuLesen = true;
    on([&] {
      Maschine(m).SetPicture(MGlobal::LadeBild("standard\\machinesymbol_" + AlsText(bezeichnung) +
                                               "_" + res + ".gif"));
    });
    // Centred in a column 2175 twips wide (scaled) that starts at the column's line.
    on([&] { Maschine(m).Left = VeLinie(m).X1 + (2175 * FaktorX - Maschine(m).Width) / 2; });
    for (long j = 1; j <= ManometerAnzahl; ++j)
      on([&] { Mano(16 * (m - 1) + j).Visible = ManometerVorhanden; });
    on([&] { Maschine(m).Visible = true; });
    on([&] { Sollwert(10 + m).Visible = true; });
    on([&] { Sollwert(15 + m).Visible = true; });
    on([&] { Sollwert(20 + m).Visible = true; });
    on([&] { VeLinie(m).Visible = true; });
  }

  // A machine count that is not valid shows no column at all, not even the design's first.
  if (!MaschinenAnzahlFehler.empty()) {
    on([&] { Maschine(1).Visible = false; });
    for (long s : {11, 16, 21}) on([&] { Sollwert(s).Visible = false; });
    on([&] { VeLinie(1).Visible = false; });
  }

  // The horizontal lines end at the last existing column; without one they stay.
  vb::Single x = 0;
  if (n >= 1) {
    on([&] { x = Sollwert(n + 10).Left + Sollwert(n + 10).Width; });
    on([&] { HoLinie(0).X2 = x; });
    for (long i = 3; i <= 13; ++i) on([&] { HoLinie(i).X2 = x; });
  }

  if (on.test([&] { return n > 1; })) {
    on([&] { Vorschau->Left = x + 75; });
    on([&] { Vorschau->Visible = true; });
  } else {
    on([&] { Vorschau->Visible = false; });
  }

  // Background: the bitmap, or the raised frame; what is drawn stays the background.
  on([&] { surface.AutoRedraw = true; });
  if (on.test([] {
        return AlsSchalter(Variablen().GetVariable("Ch-1.param_client<.hintergrundgrafik>"));
      })) {
    on([&] { surface.Picture = MGlobal::LadeBild("Standard\\service_" + res + ".bmp"); });
  } else {
    on([&] {
      Variant args[] = {Variant(vb::Integer{0}), Variant(vb::Single(2235 * FaktorY)),
                        Variant(vb::Single(19200 * FaktorX)),
                        Variant(vb::RoundToInteger(vb::Single(13695 * FaktorY)))};
      Invoke(kDispRahmen, args);
    });
  }
  on([&] { surface.AutoRedraw = false; });

  on([&] { SelbstFußzeileFreigabe(true); });
  const std::string engine = "Standard\\F_engine_" + res + ".gif";
  if (on.test([&] { return Passwort == 5; })) on([&] { Fußzeile->Taste(4).bild = engine; });

  // The configured pictures of the keys in use; key 4 is the limit-entry key at level 5.
  for (long k = 1; k <= 10; ++k) {
    if (on.test([&] { return !TastenInfo(k).Benutzt && k != 4; })) continue;
    std::string t;
    on([&] { t = vb::Trim(TastenInfo(k).Text); });
    if (on.test([&] { return t.empty(); })) continue;
    if (k == 4) {
      if (on.test([&] { return Passwort == 5; })) on([&] { Fußzeile->Taste(4).bild = engine; });
    } else {
      on([&] { Fußzeile->Taste(k).bild = t; });
      on([&] { Fußzeile->Taste(k).aktiv = true; });
    }
  }
  on([&] { Fußzeile->Taste(11).bild = "Standard\\F_Exit_" + res + ".gif"; });
  on([&] { Fußzeile->Taste(11).aktiv = true; });

  // Values locked by the limits read, told once the screen stands.
  if (!gesperrt.empty()) on([&] { outside::TheServices().Messages().Show(gesperrt); });

  // A program file changed since the last save is reported, then noted in the audit log.
  on([&] { Protokoll.CheckProgramFile(); });
  on([&] { Protokoll.RecordOutsideChange(); });

  // The line's state at once, not only at the watch's next tick.
  if (leitungsUhr_ != 0) on([&] { LeitungPruefen(); });
}

}  // namespace presets

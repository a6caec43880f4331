// Start-up, resize and teardown of the presets screen. Every step runs under the control's
// error scope: a failing step is reported and the next one runs.

#include "MGlobal/MGlobal.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Verzeichnis.h"

namespace presets {

using MGlobal::FaktorX;
using MGlobal::FaktorY;
using MGlobal::TwipsProPixelX;
using MGlobal::TwipsProPixelY;

namespace {

// Every layout call names the design: 1280 pixels wide at 15 twips per pixel.
constexpr vb::Integer kDesignAufloesung = 1280;
constexpr vb::Integer kDesignTwips = 15;

outside::VariableService& Variablen() {
  return outside::TheServices().Variables();
}
outside::FileNameService& Dateinamen() {
  return outside::TheServices().FileNames();
}

// The element keeps its design rectangle, scaled to the resolution.
void Skaliere(outside::Element& e, bool schrift, vb::Integer kleinsteSchrift) {
  MGlobal::PosObjekt(e, 0, 0, 0, 0, schrift, kleinsteSchrift, kDesignAufloesung, kDesignTwips,
                     kDesignTwips, false);
}

// The element gets the given rectangle.
void Platziere(outside::Element& e, vb::Single H, vb::Single L, vb::Single T, vb::Single W,
               bool schrift, vb::Integer kleinsteSchrift) {
  MGlobal::PosObjekt(e, H, L, T, W, schrift, kleinsteSchrift, kDesignAufloesung, kDesignTwips,
                     kDesignTwips, false);
}

// A horizontal length cut down to whole pixels.
vb::Integer Snap(vb::Single laenge) {
  return MGlobal::KorrekturTwipPix(laenge, true, kDesignAufloesung, kDesignTwips, kDesignTwips);
}

}  // namespace

outside::Control& Tavolin::view() const {
  if (!View) vb::Raise(vb::kObjectNotSet);
  return *View;
}

void Tavolin::Initialize() {
  vb::Procedure on{"UserControl_Initialize"};
  LiesBedienkontext(on);
  BedienerBeobachten(on);
  SetzeAufloesung(on);
  OrdneFesteElemente(on);
  OrdneWertgitter(on);
  PruefeManometer(on);
  OrdneManometer(on);
  OrdneZeilennummern(on);
  OrdneLinien(on);
  OrdneUnterenBereich(on);
  on([&] { LeitungBeobachten(); });
}

// Library name to the host, operator context from the host, input closed.
void Tavolin::LiesBedienkontext(vb::Procedure& on) {
  on([&] { OcxName = MGlobal::HoleOCXNamen(); });
  on([&] { Variablen().SetVariable("Ch-1.intern<.ocxname>", Variant(OcxName)); });
  StartNeuLesen = false;
  AktMaschine = LeseKontext(on, "Ch-1.intern<.aktuelle_maschine>", AktMaschine);
  LiesMaschinenAnzahl(on);
  on([&] { WerteGeaendert = false; });
  on([&] { GrenzenModus = false; });
  on([&] { EingabeGeaendert = false; });
  on([&] { Eingabemaske->Aktiv = false; });
  on([&] { Eingabemaske->Visible = false; });
  on([&] { IniEingabe->Aktiv = false; });
  on([&] { IniEingabe->Visible = false; });
  on([&] { EingabeErlaubt = Dateinamen().InputPermitted(); });
  Passwort = LeseKontext(on, "Ch-1.intern<.passwort>", Passwort);
  for (long i = 1; i <= 11; ++i) on([&] { TastenFarbe(i) = outside::kSilber; });
}

void Tavolin::LiesMaschinenAnzahl(vb::Procedure& on) {
  constexpr const char* kName = "parameter<.maschinenanzahl>";
  vb::Integer anzahl = 0;
  bool gelesen = false;
  on([&] {
    anzahl = vb::CInt(Variablen().GetVariable(kName));
    gelesen = true;
  });
  if (!gelesen) {
    // The count stays as it was; the line's recovery reads it when the line answers.
    if (ServerStumm(Variablen().ServerOf(kName))) StartNeuLesen = true;
    return;
  }
  if (anzahl >= 1 && anzahl <= 5) {
    MaschinenAnzahl = anzahl;
    MaschinenAnzahlFehler.clear();
    gemeldeteAnzahl_.reset();
    return;
  }
  // Every loop over the machines would fail for each of them: no column instead. A line of no
  // machine has nothing to save either (its save would clear every column).
  MaschinenAnzahl = 0;
  MaschinenAnzahlFehler =
      std::string(kName) + " holds " + vb::Digits(anzahl) + "; a line has 1 to 5 machines";
  if (gemeldeteAnzahl_ == anzahl) return;
  gemeldeteAnzahl_ = anzahl;
  on([&] {
    vb::Raise(vb::kInvalidCall, "Invalid procedure call or argument: " + MaschinenAnzahlFehler +
                                    ". The screen shows no machine column and saves nothing "
                                    "until it holds a valid number.");
  });
}

// Resolution, the gap between neighbours, and the control's own size.
void Tavolin::SetzeAufloesung(vb::Procedure& on) {
  on([] { MGlobal::HoleAufloesung(kDesignAufloesung); });
  on([&] { Abstand = Snap(FaktorY * 120 + 30); });
  on([&] { Height = 15360 * FaktorY; });
  on([&] { Width = 19200 * FaktorX; });
}

// Header, footer, the hidden inputs and overview, switch, preview key and the texts.
void Tavolin::OrdneFesteElemente(vb::Procedure& on) {
  on([&] { Skaliere(*Header, false, 8); });
  on([&] { Platziere(*Fußzeile, 1620 * FaktorY, 0, 13740 * FaktorY, 19200 * FaktorX, false, 8); });
  on([&] { Skaliere(*Eingabemaske, false, 8); });
  on([&] { Skaliere(*IniEingabe, false, 8); });
  on([&] { Skaliere(view(), false, 8); });
  on([&] { Skaliere(*Schalter, false, 8); });
  on([&] { Skaliere(*Vorschau, false, 8); });
  on([&] {
    Vorschau->KeyPicture = MGlobal::LadeBild(OcxName + "\\" + OcxName + "_Vorschau_" +
                                             MGlobal::AufloesungText + ".gif");
  });
  on([&] { Skaliere(*Überschrift, true, 10); });
  for (long n : {0, 3, 4, 6, 7}) on([&] { Skaliere(Beschriftung(n), true, 8); });
}

// Three rows of five columns, each as wide and as high as the first field.
void Tavolin::OrdneWertgitter(vb::Procedure& on) {
  on([&] { Skaliere(Sollwert(11), true, 8); });
  for (long i = 12; i <= 15; ++i)
    on([&] {
      Platziere(Sollwert(i), Sollwert(11).Height,
                Sollwert(i - 1).Left + Sollwert(i - 1).Width + Abstand, Sollwert(11).Top,
                Sollwert(11).Width, true, 8);
    });
  for (long i = 16; i <= 25; ++i)
    on([&] {
      Platziere(Sollwert(i), Sollwert(11).Height, Sollwert(i - 5).Left,
                Sollwert(i - 5).Top + Sollwert(11).Height + Abstand, Sollwert(11).Width, true, 8);
    });
  on([&] { Beschriftung(3).Top = Sollwert(11).Top; });
  on([&] { Beschriftung(0).Top = Sollwert(16).Top; });
  on([&] { Beschriftung(4).Top = Sollwert(21).Top; });
  on([&] { Vorschau->Top = Sollwert(11).Top; });
}

// A file in "Manometer" or "ManometerExt" switches the section on; one in "ManometerExt"
// gives 16 keys per column. A failing test counts as finding a file.
void Tavolin::PruefeManometer(vb::Procedure& on) {
  if (on.test([] {
        // Both folders are listed, as the condition names both.
        const bool normal = OrdnerHatDatei(Dateinamen().FullPath("Manometer"));
        const bool erweitert = OrdnerHatDatei(Dateinamen().FullPath("ManometerExt"));
        return normal || erweitert;
      })) {
    on([&] { ManometerVorhanden = true; });
    if (on.test([] { return OrdnerHatDatei(Dateinamen().FullPath("ManometerExt")); }))
      on([&] { ManometerAnzahl = 16; });
    else
      on([&] { ManometerAnzahl = 8; });
  } else {
    on([&] { ManometerVorhanden = false; });
    on([&] { ManometerAnzahl = 0; });
  }
}

// Below the value grid: one key per row and column, or two half-width keys per row.
void Tavolin::OrdneManometer(vb::Procedure& on) {
  auto unterGitter = [&] { return Sollwert(21).Top + Sollwert(21).Height + Abstand; };
  if (on.test([&] { return ManometerAnzahl == 8; })) {
    on([&] {
      Platziere(Mano(1), Sollwert(11).Height, Sollwert(11).Left, unterGitter(), Sollwert(11).Width,
                true, 8);
    });
  } else {
    on([&] {
      Platziere(Mano(1), Sollwert(11).Height, Sollwert(11).Left, unterGitter(),
                (Sollwert(11).Width - 3 * FaktorX * TwipsProPixelX) / 2, true, 8);
    });
    on([&] {
      Platziere(Mano(9), Mano(1).Height, Sollwert(11).Left + Sollwert(11).Width - Mano(1).Width,
                Mano(1).Top, Mano(1).Width, true, 8);
    });
  }
  for (long i = 2; i <= 8; ++i) {
    on([&] {
      Platziere(Mano(i), Mano(1).Height, Mano(1).Left, Mano(i - 1).Top + Mano(1).Height + Abstand,
                Mano(1).Width, true, 8);
    });
    if (on.test([&] { return ManometerAnzahl == 16; }))
      on([&] {
        Platziere(Mano(i + 8), Mano(9).Height, Mano(9).Left, Mano(i).Top, Mano(1).Width, true, 8);
      });
  }
  for (long k = 2; k <= 5; ++k)
    for (long j = 1; j <= ManometerAnzahl; ++j) {
      const long n = 16 * (k - 1) + j, p = 16 * (k - 2) + j;
      on([&] {
        Platziere(Mano(n), Mano(1).Height, Mano(p).Left + Sollwert(21).Width + Abstand, Mano(p).Top,
                  Mano(p).Width, true, 8);
      });
    }
}

// Row numbers of the manometer block: 1..8, or 1\9..8\16 with two keys per row.
void Tavolin::OrdneZeilennummern(vb::Procedure& on) {
  for (long i = 1; i <= 8; ++i) {
    on([&] { Skaliere(BeschDruck(i), true, 8); });
    on([&] { BeschDruck(i).Top = Mano(i).Top; });
  }
  on([&] { Beschriftung(6).Top = Mano(1).Top; });
  on([&] { Beschriftung(6).Visible = ManometerVorhanden; });
  for (long i = 1; i <= 8; ++i) {
    if (on.test([&] { return ManometerVorhanden; })) {
      if (on.test([&] { return ManometerAnzahl == 16; }))
        on([&] { BeschDruck(i).Caption = vb::Digits(i) + "\\" + vb::Digits(i + 8); });
      else
        on([&] { BeschDruck(i).Caption = vb::Digits(i); });
      on([&] { BeschDruck(i).Visible = true; });
    } else {
      on([&] { BeschDruck(i).Visible = false; });
    }
  }
}

// Separators: above each value row and manometer row, and between the machine columns.
void Tavolin::OrdneLinien(vb::Procedure& on) {
  vb::Integer h = 0;
  on([&] { h = Snap(static_cast<vb::Single>(Abstand / 2.0)); });
  auto horizontal = [&](long nr, auto oberkante, vb::Single abzug) {
    on([&] { HoLinie(nr).X1 = HoLinie(nr).X1 * FaktorX; });
    on([&] { HoLinie(nr).Y1 = oberkante() - h - abzug; });
    on([&] { HoLinie(nr).X2 = HoLinie(nr).X2 * FaktorX; });
    on([&] { HoLinie(nr).Y2 = HoLinie(nr).Y1; });
  };
  horizontal(
      0, [&] { return Sollwert(15).Top; }, 45);
  for (long i = 3; i <= 5; ++i)
    horizontal(
        i, [&] { return Sollwert(5 * i).Top; }, 15);
  for (long i = 6; i <= 13; ++i) {
    if (on.test([&] { return ManometerVorhanden; })) {
      horizontal(
          i, [&] { return Mano(i - 5).Top; }, 15);
      on([&] { HoLinie(i).Visible = true; });
    } else {
      on([&] { HoLinie(i).Visible = false; });
    }
  }

  for (long i = 11; i <= 15; ++i) {
    const long nr = i - 10;
    on([&] { VeLinie(nr).X1 = Sollwert(i).Left - h - 15; });
    on([&] { VeLinie(nr).Y1 = VeLinie(nr).Y1 * FaktorY; });
    on([&] { VeLinie(nr).X2 = VeLinie(nr).X1; });
    if (on.test([&] { return ManometerVorhanden; }))
      on([&] { VeLinie(nr).Y2 = Mano(8).Top + Mano(8).Height; });
    else
      on([&] { VeLinie(nr).Y2 = Sollwert(21).Top + Sollwert(21).Height; });
  }

  on([&] { VeLinie(6).X1 = VeLinie(1).X1 - 30; });
  on([&] { VeLinie(6).Y1 = VeLinie(6).Y1 * FaktorY; });
  on([&] { VeLinie(6).X2 = VeLinie(6).X1; });
  if (on.test([&] { return ManometerVorhanden; })) {
    // Row numbers right-aligned left of the double line.
    for (long i = 1; i <= 8; ++i)
      on([&] { BeschDruck(i).Left = VeLinie(6).X1 - 30 - BeschDruck(i).Width; });
    on([&] { VeLinie(6).Y2 = Mano(8).Top + Mano(8).Height; });
  } else {
    on([&] { VeLinie(6).Y2 = Sollwert(21).Top + Sollwert(21).Height; });
  }
}

// Machine symbols, the framed lower area and the switch in it.
void Tavolin::OrdneUnterenBereich(vb::Procedure& on) {
  for (long i = 1; i <= 5; ++i) on([&] { Skaliere(Maschine(i), false, 8); });
  on([&] { Skaliere(Feld(1), false, 8); });
  on([&] { Skaliere(Feld(2), false, 8); });
  // Below the last manometer row, also when the section is not used.
  on([&] { Feld(1).Top = Mano(8).Top + Mano(8).Height + 10 * TwipsProPixelY; });
  on([&] { Feld(2).Top = Feld(1).Top + Feld(1).Height - 2 * TwipsProPixelY; });
  on([&] { Feld(2).Height = Fußzeile->Top - Feld(2).Top - 5 * TwipsProPixelY; });
  on([&] { Schalter->Top = Feld(2).Top + Schalter->Height / 2; });
}

void Tavolin::Resize() {
  vb::Procedure on{"UserControl_Resize"};
  on([&] { Height = 15360 * FaktorY; });
  on([&] { Width = 19200 * FaktorX; });
}

void Tavolin::Terminate() {
  vb::Procedure on{"UserControl_Terminate"};
  if (leitungsUhr_ != 0) on([&] { outside::TheServices().TheClock().Stop(leitungsUhr_); });
  leitungsUhr_ = 0;
  if (bedienerWache_ != 0) on([&] { outside::TheServices().Operators().Unwatch(bedienerWache_); });
  bedienerWache_ = 0;
  on([] { MGlobal::FehlerfensterSchliessen(); });
}

}  // namespace presets

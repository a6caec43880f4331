// Layout scaling: the resolution the screens are laid out for and the routines that place and
// scale screen elements by their generic properties.

#include <cmath>
#include <optional>

#include "MGlobal/MGlobal.h"
#include "base/Text.h"
#include "elements/Control.h"
#include "vb/Procedure.h"

namespace MGlobal {

vb::Integer Aufloesung = 0;
std::string AufloesungText;
vb::Single FaktorX = 0, FaktorY = 0;
vb::Single TwipsProPixelX = 0, TwipsProPixelY = 0;
bool Arabisch = false;

namespace {

// The resolution value last reported as outside the table, so that each is reported once.
std::optional<vb::Integer> gemeldeteAufloesung;

}  // namespace

// For TEST_Zuruecksetzen (Common.cpp).
void AufloesungsmeldungVergessen() {
  gemeldeteAufloesung.reset();
}

namespace {

// Height belonging to a known width (800 -> 600, 1024 -> 768, 1280 -> 1024), else 0.
vb::Integer HoeheZu(vb::Integer breite) {
  switch (breite) {
    case 800:
      return 600;
    case 1024:
      return 768;
    case 1280:
      return 1024;
    default:
      return 0;
  }
}

// Floating division as the platform does it: raises 11 for x / 0 and 6 for 0 / 0.
double Geteilt(double a, double b) {
  if (b == 0) vb::Raise(a == 0 ? vb::kOverflow : vb::kDivisionByZero);
  return a / b;
}

// Size of one design pixel in display twips: twipsProPixel² / designTwips.
double Pixelgroesse(vb::Single twipsProPixel, vb::Integer designTwips) {
  return Geteilt(static_cast<double>(twipsProPixel) * twipsProPixel, designTwips);
}

// How one direction scales: factor, pixel size and display twips per pixel.
struct Richtung {
  double faktor = 0, pixel = 0, twips = 0;
};

// One geometry step of PosObjekt: a value that is not 0 is set as given; 0 rescales the
// element's value to whole pixels when the resolution differs from the design's.
void SetzeLaenge(vb::Procedure& on, outside::Element& element, const char* eigenschaft,
                 vb::Single wert, bool andereAufloesung, const Richtung& r) {
  if (on.test([&] { return wert != 0; })) {
    on([&] { element.Let(eigenschaft, vb::Variant(wert)); });
  } else if (on.test([&] { return andereAufloesung; })) {
    on([&] {
      const double alt = vb::CDbl(element.Get(eigenschaft));
      element.Let(eigenschaft, vb::Variant(std::floor(Geteilt(alt * r.faktor, r.pixel)) * r.twips));
    });
  }
}

}  // namespace

void HoleAufloesung(vb::Integer designBreite) {
  vb::Procedure on{"HoleAufloesung"};
  auto& dienste = outside::TheServices();
  vb::Integer designHoehe = 0;
  on([&] { designHoehe = HoeheZu(designBreite); });
  bool gelesen = false;
  on([&] {
    Aufloesung = vb::CInt(dienste.Variables().GetVariable("parameter<.aufloesung>"));
    gelesen = true;
  });
  // Only the table's widths up to the design's have a layout; any other is the design width,
  // in both directions (the pictures exist for these widths only).
  if (on.test([&] { return HoeheZu(Aufloesung) == 0 || Aufloesung > designBreite; })) {
    const vb::Integer gegeben = Aufloesung;
    Aufloesung = designBreite;
    if (gelesen && gegeben != gemeldeteAufloesung) {
      gemeldeteAufloesung = gegeben;
      on([&] {
        vb::Raise(vb::kInvalidCall,
                  "Invalid procedure call or argument: parameter<.aufloesung> holds " +
                      vb::Digits(gegeben) +
                      "; the screens are laid out for 800, 1024 or 1280 pixels and take " +
                      vb::Digits(designBreite) + ".");
      });
    }
  } else if (gelesen) {
    gemeldeteAufloesung.reset();
  }
  on([&] { AufloesungText = vb::Trim(vb::Str(vb::Variant(Aufloesung))); });
  on([&] {
    TwipsProPixelX = dienste.twipsPerPixelX;
    TwipsProPixelY = dienste.twipsPerPixelY;
  });
  on([&] { FaktorX = static_cast<vb::Single>(Geteilt(Aufloesung, designBreite)); });
  on([&] {
    // A design width outside the table has no height: the previous factor stays.
    if (const vb::Integer hoehe = HoeheZu(Aufloesung); hoehe != 0)
      FaktorY = static_cast<vb::Single>(Geteilt(hoehe, designHoehe));
  });
  on([&] {
    Arabisch = vb::CBool(dienste.Variables().GetVariable("Ch-1.param_client<.arabisch>"));
  });
}

vb::Integer KorrekturTwipPix(vb::Single laenge, bool horizontal, vb::Integer /*designAufloesung*/,
                             vb::Integer designTwipsX, vb::Integer designTwipsY) {
  vb::Procedure on{"KorrekturTwipPix"};
  double pixel = 0;
  vb::Integer ergebnis = 0;
  on([&] {
    pixel = horizontal ? Pixelgroesse(TwipsProPixelX, designTwipsX)
                       : Pixelgroesse(TwipsProPixelY, designTwipsY);
  });
  on([&] {
    ergebnis = vb::RoundToInteger(std::floor(Geteilt(laenge, pixel)) * std::floor(pixel));
  });
  return ergebnis;
}

void PosObjekt(outside::Element& element, vb::Single Height, vb::Single Left, vb::Single Top,
               vb::Single Width, bool schrift, vb::Integer kleinsteSchrift,
               vb::Integer designAufloesung, vb::Integer designTwipsX, vb::Integer designTwipsY,
               bool keineAusrichtung) {
  vb::Procedure on{"PosObjekt"};
  double pixelX = 0, pixelY = 0;
  on([&] { pixelX = Pixelgroesse(TwipsProPixelX, designTwipsX); });
  on([&] { pixelY = Pixelgroesse(TwipsProPixelY, designTwipsY); });
  const bool andereAufloesung = Aufloesung != designAufloesung;

  if (schrift) {
    vb::Integer groesse = 0;
    on([&] { groesse = vb::CInt(element.Get("FontSize")); });
    if (on.test([&] { return andereAufloesung; })) {
      on([&] {
        groesse = vb::RoundToInteger(
            std::floor(static_cast<double>(FaktorY) * vb::CDbl(element.Get("FontSize"))));
      });
      if (on.test([&] { return groesse < kleinsteSchrift; })) groesse = kleinsteSchrift;
    }
    if (on.test([&] { return outside::EqualsNoCase(element.TypeName(), "VWSINDEX"); })) {
      on([&] { element.Let("FontClass", vb::Variant(vb::Digits(groesse) + "LSU")); });
      if (on.test([&] {
            if (keineAusrichtung || !Arabisch) return false;
            const vb::Integer ausrichtung = vb::CInt(element.Get("Alignment"));
            return ausrichtung >= 0 && ausrichtung <= 2;
          }))
        on([&] {
          element.Let("Alignment", vb::Variant(vb::IAdd(vb::CInt(element.Get("Alignment")), 3)));
        });
    } else {
      on([&] { element.Let("FontSize", vb::Variant(groesse)); });
    }
  }

  const Richtung senkrecht{FaktorY, pixelY, TwipsProPixelY};
  const Richtung waagrecht{FaktorX, pixelX, TwipsProPixelX};
  SetzeLaenge(on, element, "Height", Height, andereAufloesung, senkrecht);
  SetzeLaenge(on, element, "Left", Left, andereAufloesung, waagrecht);
  SetzeLaenge(on, element, "Top", Top, andereAufloesung, senkrecht);
  SetzeLaenge(on, element, "Width", Width, andereAufloesung, waagrecht);
  // A control placed as an element hears of its new size as a host's resize tells it.
  if (auto* control = dynamic_cast<outside::Control*>(&element)) on([&] { control->Resize(); });
}

}  // namespace MGlobal

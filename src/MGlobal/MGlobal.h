#pragma once
// Module MGlobal: the library's name, resource lookup, picture loading, the common error report
// and the layout values with their routines. Process-wide state shared by every control.

#include <string>

#include "outside/Element.h"
#include "outside/Services.h"
#include "vb/Variant.h"

namespace MGlobal {

// ---- layout values (written only by HoleAufloesung) ----------------------------------------
extern vb::Integer Aufloesung;
extern std::string AufloesungText;
extern vb::Single FaktorX, FaktorY;
extern vb::Single TwipsProPixelX, TwipsProPixelY;
extern bool Arabisch;

// Reads the resolution and the right-to-left flag from the host and sets the layout values.
void HoleAufloesung(vb::Integer designBreite);

// Places or scales one element and its font; 0 for a length scales the design value.
void PosObjekt(outside::Element& element, vb::Single Height, vb::Single Left, vb::Single Top,
               vb::Single Width, bool schrift, vb::Integer kleinsteSchrift,
               vb::Integer designAufloesung, vb::Integer designTwipsX, vb::Integer designTwipsY,
               bool keineAusrichtung);

// A length snapped down to whole pixels; 0 when the result does not fit 16 bits.
vb::Integer KorrekturTwipPix(vb::Single laenge, bool horizontal, vb::Integer designAufloesung,
                             vb::Integer designTwipsX, vb::Integer designTwipsY);

// ---- common services ---------------------------------------------------------------------
// File name of the library holding the controls, without folder and extension ("Tavolin").
std::string HoleOCXNamen();
// Full path of a resource, or "" (after the "File '...' can not be loaded !" message) when
// the file is missing.
std::string HoleDateiNamen(const std::string& name);
// The picture of a resource, or none (after the "Picture '...' can not be loaded !" message).
// Never reports to the error window.
outside::PictureRef LadeBild(const std::string& name);
// The common error report: creates the error window at the first report and hands it the
// report. Never throws.
void FehlerMelden(double nummer, const std::string& beschreibung, const std::string& quelle,
                  const std::string& prozedur);
// Teardown of a control instance: closes the error window if a report was made.
void FehlerfensterSchliessen();

// Number of reports made so far (it only grows).
vb::Integer Meldungsanzahl();

// Installs FehlerMelden as the reporter of every procedure's error scope. Idempotent.
void Installieren();

// Resets the module state (tests only).
void TEST_Zuruecksetzen();

}  // namespace MGlobal

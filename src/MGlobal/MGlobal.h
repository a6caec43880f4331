#pragma once
// Module MGlobal: the library's name, resource lookup, picture loading, the common error report
// and the layout values with their routines. Process-wide state shared by every control, used
// on the host's one user-interface thread without locking.

#include <string>

#include "elements/Element.h"
#include "interfaces/Services.h"
#include "vb/Variant.h"

namespace MGlobal {

// ---- layout values (written only by HoleAufloesung; 0 / "" / False before its first call) ----
extern vb::Integer Aufloesung;       // horizontal resolution the screen is laid out for
extern std::string AufloesungText;   // Aufloesung as digits ("800", "1024", "1280")
extern vb::Single FaktorX, FaktorY;  // scale factors against the design resolution
extern vb::Single TwipsProPixelX, TwipsProPixelY;  // of the display
extern bool Arabisch;                              // the runtime shows a right-to-left language

// Reads "parameter<.aufloesung>" and "Ch-1.param_client<.arabisch>" from the host and sets
// every layout value. A resolution other than 800, 1024 or 1280, or above `designBreite`,
// counts as `designBreite` (for both factors) and is reported under "HoleAufloesung" (5), once
// for each such value in a row. A failed step is reported and its value stays as it was
// (FaktorY keeps its value for a design width that is not 800, 1024 or 1280).
void HoleAufloesung(vb::Integer designBreite);

// Places or scales one element, by member name, and its font when `schrift` is True: a length
// that is not 0 is set as given; 0 scales the element's value to whole display pixels when
// Aufloesung differs from `designAufloesung`, else keeps it. A language text (VWSIndex) gets
// its FontClass ("18LSU") instead of a font size, and its Alignment + 3 for a right-to-left
// language unless `keineAusrichtung`. A member the element lacks is reported under "PosObjekt"
// (438) and the next step runs.
void PosObjekt(outside::Element& element, vb::Single Height, vb::Single Left, vb::Single Top,
               vb::Single Width, bool schrift, vb::Integer kleinsteSchrift,
               vb::Integer designAufloesung, vb::Integer designTwipsX, vb::Integer designTwipsY,
               bool keineAusrichtung);

// A length cut down to whole pixels of the display (150 stays 150, 100.3125 becomes 90 at 15
// twips per pixel). A result beyond 16 bits or a design twips value of 0 is reported under
// "KorrekturTwipPix" and gives 0. `designAufloesung` is not used.
vb::Integer KorrekturTwipPix(vb::Single laenge, bool horizontal, vb::Integer designAufloesung,
                             vb::Integer designTwipsX, vb::Integer designTwipsY);

// ---- common services ---------------------------------------------------------------------
// File name of the library holding the controls, without folder and extension ("Tavolin" for
// ".../Tavolin.so"): from outside::TheServices().libraryPath when set, else the file this code
// was loaded from. A failure is reported under "HoleOCXNamen" and gives "".
std::string HoleOCXNamen();

// Full path of a resource when an ordinary file exists there (folders do not count). A missing
// file shows "File '" + path + "' can not be loaded !" and gives "". A failing lookup is
// reported under "HoleDateiNamen" and gives "" (no message: there is no path to name); a
// failing existence test is reported and gives the path.
std::string HoleDateiNamen(const std::string& name);

// The picture of a resource, or none after the message "Picture '" + path + "' can not be
// loaded !" (the resource name stands for the path when the lookup fails). Never reports to the
// error window and never throws.
outside::PictureRef LadeBild(const std::string& name);

// The common error report. The first report of the process creates the error window through
// outside::TheServices().NewErrorWindow() and passes True as first-report flag, every later
// one False; each calls "ErrMessage" (number, description, source, report text, flag) with the
// report text "###U:### ###B:false### ###F:0###" + procedure. A report after a teardown opens a
// new window (flag False). The count grows by one for each report the window took, up to
// 32767, then stays there. Never throws: a report the window cannot take (or made while one is
// being delivered) is lost for the window and written to standard error.
void FehlerMelden(double nummer, const std::string& beschreibung, const std::string& quelle,
                  const std::string& prozedur);

// Teardown of a control instance: when a report was made, calls the window's "CloseMe" and
// releases it. The count is not reset. Never throws.
void FehlerfensterSchliessen();

// Number of reports made so far (it only grows).
vb::Integer Meldungsanzahl();

// Installs FehlerMelden as the reporter of every procedure's error scope. Idempotent.
void Installieren();

// Resets the module state: count 0, the window dropped without "CloseMe", the layout values
// 0 / "" / False (tests only).
void TEST_Zuruecksetzen();

}  // namespace MGlobal

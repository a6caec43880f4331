// Common services: the library's name, resource lookup, picture loading, the error report.

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <memory>

#include "MGlobal/MGlobal.h"
#include "vb/Procedure.h"

namespace MGlobal {

namespace {

constexpr vb::Integer kMaxAnzahl = 32767;

struct Meldestand {
  vb::Integer anzahl = 0;
  std::unique_ptr<outside::ErrorWindow> fenster;
  bool meldet = false;  // a report is being delivered (guards against reports from the window)
};

Meldestand& Stand() {
  static Meldestand stand;
  return stand;
}

// Last resort for a report the window cannot take: standard error. Never throws.
void Verloren(const std::string& was, const std::string& grund) noexcept {
  try {
    std::cerr << "MGlobal: lost " << was << " (" << grund << ")\n";
  } catch (...) {
  }
}

std::string WarumGescheitert() {
  const vb::Error e = vb::CurrentError();
  return vb::Digits(e.number) + " " + e.description;
}

// Full path of the file this code was loaded from (the shared library, or the program that
// links the module statically).
std::string GeladeneDatei() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&HoleOCXNamen), &info) == 0 || info.dli_fname == nullptr)
    vb::Raise(vb::kFileNotFound, "The file of the control library is unknown");
  return info.dli_fname;
}

// "Tavolin" for "/opt/x/Tavolin.so" or "C:\x\Tavolin.ocx".
std::string DateinameOhneEndung(const std::string& pfad) {
  std::string name = pfad.substr(pfad.find_last_of("/\\") + 1);
  if (const auto punkt = name.find_last_of('.'); punkt != std::string::npos && punkt > 0)
    name.erase(punkt);
  return name;
}

// Whether an ordinary file is at `pfad`; raises when the test itself fails.
bool IstDatei(const std::string& pfad) {
  std::error_code ec;
  const auto status = std::filesystem::status(pfad, ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + pfad + "': " + ec.message());
  return status.type() == std::filesystem::file_type::regular;
}

}  // namespace

std::string HoleOCXNamen() {
  vb::Procedure on{"HoleOCXNamen"};
  std::string name;
  on([&] {
    const std::string& gegeben = outside::TheServices().libraryPath;
    name = DateinameOhneEndung(gegeben.empty() ? GeladeneDatei() : gegeben);
  });
  return name;
}

std::string HoleDateiNamen(const std::string& name) {
  vb::Procedure on{"HoleDateiNamen"};
  auto& dienste = outside::TheServices();
  std::string pfad;
  bool nachgeschlagen = false;
  on([&] {
    pfad = dienste.FileNames().FullPath(name);
    nachgeschlagen = true;
  });
  if (!nachgeschlagen) return "";
  if (on.test([&] { return IstDatei(pfad); })) return pfad;
  on([&] { dienste.Messages().Show("File '" + pfad + "' can not be loaded !"); });
  return "";
}

outside::PictureRef LadeBild(const std::string& name) {
  auto& dienste = outside::TheServices();
  outside::PictureRef bild;
  try {
    bild = dienste.Pictures().Load(dienste.FileNames().FullPath(name));
  } catch (...) {
    bild.reset();  // the message below tells the operator; the error window is not involved
  }
  if (bild) return bild;
  std::string pfad = name;
  try {
    pfad = dienste.FileNames().FullPath(name);
  } catch (...) {
    pfad = name;  // the message then names the resource
  }
  try {
    dienste.Messages().Show("Picture '" + pfad + "' can not be loaded !");
  } catch (...) {
    Verloren("message \"Picture '" + pfad + "' can not be loaded !\"", WarumGescheitert());
  }
  return nullptr;
}

void FehlerMelden(double nummer, const std::string& beschreibung, const std::string& quelle,
                  const std::string& prozedur) {
  Meldestand& s = Stand();
  const auto bericht = [&] {
    return "error report " + vb::Str(vb::Variant(nummer)) + " | " + beschreibung + " | " + quelle +
           " | " + prozedur;
  };
  if (s.meldet) {
    Verloren(bericht(), "made while another report is delivered");
    return;
  }
  s.meldet = true;
  try {
    const bool erste = s.anzahl == 0;
    if (!s.fenster) s.fenster = outside::TheServices().NewErrorWindow();
    std::array<vb::Variant, 5> args{vb::Variant(nummer), vb::Variant(beschreibung),
                                    vb::Variant(quelle),
                                    vb::Variant("###U:" + std::string("### ###B:") + "false" +
                                                "### ###F:" + "0" + "###" + prozedur),
                                    vb::Variant(erste)};
    s.fenster->Call("ErrMessage", args);
    if (s.anzahl < kMaxAnzahl) ++s.anzahl;
  } catch (...) {
    try {
      Verloren(bericht(), WarumGescheitert());
    } catch (...) {
    }
  }
  s.meldet = false;
}

void FehlerfensterSchliessen() {
  Meldestand& s = Stand();
  if (s.anzahl <= 0 || !s.fenster) return;
  auto fenster = std::move(s.fenster);
  try {
    fenster->Call("CloseMe", {});
  } catch (...) {
    Verloren("\"CloseMe\" of the error window", WarumGescheitert());
  }
}

vb::Integer Meldungsanzahl() {
  return Stand().anzahl;
}

void Installieren() {
  vb::SetReporter(&FehlerMelden);
}

void AufloesungsmeldungVergessen();  // Layout.cpp

void TEST_Zuruecksetzen() {
  Meldestand& s = Stand();
  AufloesungsmeldungVergessen();
  s.anzahl = 0;
  s.fenster.reset();
  s.meldet = false;
  Aufloesung = 0;
  AufloesungText.clear();
  FaktorX = FaktorY = 0;
  TwipsProPixelX = TwipsProPixelY = 0;
  Arabisch = false;
}

}  // namespace MGlobal

#pragma once
// A copy of the demo installation (with its limits database, as the build makes it) in a fresh
// temporary folder, with a runtime.ini that describes a line of machines of the test's
// choosing, and running xtavolin-host on it with a script.

#include <sqlite3.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "xt_test/Host.h"

namespace operate_test {

namespace fs = std::filesystem;
using xt_test::BuildDir;
using xt_test::HostRun;
using xt_test::Lines;
using xt_test::LinesStarting;
using xt_test::Printed;
using xt_test::ReadAll;
using xt_test::RunHost;
using xt_test::SourceDir;

// The line and the operator as the host variables give them. The defaults are the demo line
// of three machines with the values its program file holds.
struct Linie {
  int aufloesung = 1280;
  int aktMaschine = 2;
  int anzahl = 3;
  int passwort = 5;
  int eingabe = 1;  // input permitted
  std::array<int, 5> auswurf{1, 2, 3, 0, 0};
  std::array<int, 5> drehfak{100, 100, 95, 100, 100};
  std::array<int, 5> dreh2te{0, 1, 2, 0, 0};
  // Vacuum per machine and key 1..16.
  std::array<std::array<bool, 16>, 5> mano{};
  bool uhrzeit = false;

  Linie() {
    for (int m : {0, 3, 4})
      for (int k = 0; k < 4; ++k) mano[m][k] = true;
    for (int k : {0, 1, 2, 4}) mano[1][k] = true;
    for (int k : {0, 1, 8, 9}) mano[2][k] = true;
  }

  std::string RuntimeIni() const {
    std::ostringstream s;
    // The level of these screens is the one nobody signed in works at.
    s << "[runtime]\ninput_permitted = " << eingabe << "\n[signin]\nsigned_out_level = " << passwort
      << "\n[variables]\n"
      << "parameter<.aufloesung> = Integer " << aufloesung << "\n"
      << "Ch-1.param_client<.arabisch> = Boolean False\n"
      << "Ch-1.param_client<.hintergrundgrafik> = Boolean False\n"
      << "Ch-1.intern<.ocxname> = String \"\"\n"
      << "Ch-1.intern<.aktuelle_maschine> = Integer " << aktMaschine << "\n"
      << "Ch-1.intern<.passwort> = Integer " << passwort << "\n"
      << "parameter<.maschinenanzahl> = Integer " << anzahl << "\n";
    const char* namen[] = {"PressA", "PressB", "Wrapper", "Labeler", "Stacker"};
    for (int m = 1; m <= 5; ++m) {
      s << "parameter<.maschinenbez_" << m << "> = String \"" << namen[m - 1] << "\"\n"
        << "parameter<.auswurfma_" << m << "> = Integer " << auswurf[m - 1] << "\n"
        << "parameter<.drehfak_" << m << "> = Integer " << drehfak[m - 1] << "\n"
        << "parameter<.dreh2te_" << m << "> = Integer " << dreh2te[m - 1] << "\n";
      for (int k = 1; k <= 16; ++k)
        s << "parameter<.mano_" << m << "_" << k << "> = Boolean "
          << (mano[m - 1][k - 1] ? "True" : "False") << "\n";
    }
    s << "parameter<.uhrzeiteingabe> = Boolean " << (uhrzeit ? "True" : "False") << "\n"
      << "[texts.en]\n"
      << "Standard.15000 = \"Input is not permitted\"\n"
      << "Tavolin.100 = \"A machine is its own second machine\"\n"
      << "Tavolin.101 = \"An order of service is beyond the machines taking part\"\n"
      << "Tavolin.102 = \"Two machines have the same order of service\"\n";
    return s.str();
  }
};

class Installation : public xt_test::DemoCopy {
 public:
  // The demo with the runtime.ini of `linie`.
  explicit Installation(const Linie& linie = {}) { Write("runtime.ini", linie.RuntimeIni()); }
  // The demo as it is shipped, with its own runtime.ini.
  static Installation WieGeliefert() { return Installation(true); }

  // Pass of the limits row of machine type 0 for `variable`, or -1 when there is none.
  int Pass(const std::string& variable) const {
    sqlite3* db = nullptr;
    int pass = -1;
    if (sqlite3_open_v2((root() / "Tavolin/Tavolin.mdb").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db,
                             "SELECT Pass FROM PRESET_DEFS WHERE machine_type = 0 AND "
                             "var_name = ? AND offset_or_bitno = 0",
                             -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, variable.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) pass = sqlite3_column_int(st, 0);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return pass;
  }

 private:
  explicit Installation(bool) {}
};

}  // namespace operate_test

#pragma once
// The audit log of the presets screen, "Parameter\Program.log" in the installation: one JSON
// line per value a save changed and per limit entry, and the program file's checksum as each
// save left it, so that a program file changed outside the screen shows at the next show.
//
// Lines (one object each, in this key order):
//   {"time", "event": "value", "level", "machine", "variable", "old", "new", "checksum"}
//   {"time", "event": "limit", "level", "machine", "kind", "old", "new"}
//   {"time", "event": "program file", "level", "machine", "checksum"}      a save that changed
//       no value but left a program file other than the last one recorded
//   {"time", "event": "changed outside", "file", "expected", "checksum"}  noted at a show
// "time" is UTC ("2026-12-22T18:30:05.123Z"); "checksum" is "sha256:<hex>" of the file's bytes,
// or null when the file could not be read. A line that is not a whole JSON object (left by a
// power loss) is passed over.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vb/Variant.h"

namespace presets {

// The number of the report of a program file changed outside the screen (the first number
// left to applications above the system's own, vbObjectError + 513).
inline constexpr std::int32_t kProgrammdateiVeraendert = -2147220991;

inline constexpr const char* kProtokollDatei = "Parameter\\Program.log";
inline constexpr const char* kProgrammDatei = "Parameter\\Program.ini";

// A preset value as the screen reads and writes it: its host variable and its value.
struct ProtokollWert {
  std::string variable;
  vb::Variant wert;
};

// Who made a change: the operator's password level and the current machine.
struct Bedienung {
  vb::Integer passwort = 0;
  vb::Integer maschine = 0;
};

class AuditLog {
 public:
  // The values as WerteLesen read them: what the next save compares with.
  void ValuesRead(std::vector<ProtokollWert> werte);

  // After a save has written `werte`: one "value" line per value that differs from the one
  // read (every value, with "old" null, when none was read), each with the checksum of the
  // program file as written; the written values are what the next save compares with. The
  // lines are on the disk when this returns. Raises the file system's error when the log cannot
  // be written; the save stays as it is.
  void ValuesSaved(const std::vector<ProtokollWert>& werte, const Bedienung& wer);

  // After a limit entry of the value kind `art`: one "limit" line with the required password
  // level before and after. Raises like ValuesSaved.
  void LimitEntered(const Bedienung& wer, std::string_view art, vb::Integer alt, vb::Integer neu);

  // At a show: compares the program file with the checksum of the log's last line that has
  // one. When they differ, raises kProgrammdateiVeraendert naming both checksums and keeps the
  // finding for RecordOutsideChange; nothing happens without a log or a checksum in it.
  void CheckProgramFile();
  // Notes a finding of CheckProgramFile as a "changed outside" line, so that the next show
  // compares with the file as it is now. Raises like ValuesSaved; nothing without a finding.
  void RecordOutsideChange();

  // The log's time stamps; UTC from the system clock unless a test sets it.
  std::function<std::string()> TEST_Jetzt;

 private:
  std::string Jetzt() const;
  void Anhaengen(const std::string& zeilen);

  std::optional<std::vector<ProtokollWert>> gelesen_;
  struct Befund {
    std::string erwartet;
    std::optional<std::string> gefunden;
  };
  std::optional<Befund> befund_;
};

// "sha256:<64 hex digits>" of `bytes`.
std::string Pruefsumme(std::string_view bytes);

// The JSON text of a host value: a number, true/false, a string or null.
std::string JsonWert(const vb::Variant& v);
std::string JsonText(std::string_view text);

// The last "checksum" of the log text `log` (a string, or nullopt for null); nullopt with
// *gefunden false when no whole line has one.
std::optional<std::string> LetztePruefsumme(std::string_view log, bool* gefunden);

}  // namespace presets

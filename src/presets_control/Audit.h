#pragma once
// The audit log of the presets screen, "Parameter\Program.log" in the installation: JSON lines
// of every save (its intent, the values it changed, its end), of every limit entry and of the
// sign-ins and sign-outs at the panel, with the program file's checksum as each save left it,
// so that a program file changed outside the screen shows at the next show, and a save cut
// short (a kill, a power loss) does not look like one.
//
// Lines (one object each, in this key order; "user" is the signed-in user, null for nobody):
//   {"time", "event": "save begins", "user", "level", "machine", "file", "checksum", "next"}
//       on the disk before the program file is replaced: the file as found, and the checksum
//       of the bytes it is about to get
//   {"time", "event": "value", "user", "level", "machine", "variable", "old", "new", "checksum"}
//       a value that reached the machine and differs from the one it held
//   {"time", "event": "value failed", "user", "level", "machine", "variable", "old", "new",
//    "error", "checksum"}   a changed value that did not reach the machine; "error" says why
//   {"time", "event": "value unknown", ... as "value failed"}   sent, but its fate is unknown
//   {"time", "event": "save ended", "user", "level", "machine", "checksum"}   closes the intent
//   {"time", "event": "limit", "user", "level", "machine", "kind", "old", "new"}
//   {"time", "event": "changed outside", "user", "file", "expected", "checksum"}   at a show
//   {"time", "event": "save cut short", "user", "file", "expected", "next", "checksum"}   noted
//       at a show: an intent without its end, the file as the intent found it ("expected"), as
//       the save was to leave it ("next") and as found now
//   {"time", "event": "log continued", "user", "file", "checksum", "next"}   the first line
//       after a rotation: the log before it is "file"; "checksum" (and "next", while a save had
//       not ended) carry the last state of that log; neither when it had none
//   {"time", "event": "sign in", "user", "level"}   the user and the level it now works at
//   {"time", "event": "sign out", "user", "reason", "level"}   the user signed out; "reason" is
//       "operator", "timeout" or "panel" (a touch at the panel took control from a browser);
//       "level" the signed-out level
//   {"time", "event": "sign in failed", "user", "name"}   "name" is the user it was for, null
//       for a name that is no user (which is never written)
//   {"time", "event": "locked", "user", "name", "seconds"}   failures locked the user "name"
// Every line but "log continued" also carries "from" after "user": where the user works the
// screen from, "panel" or the address of the browser in control.
// "time" is UTC ("2026-12-22T18:30:05.123Z"); "checksum", "expected" and "next" are
// "sha256:<hex>" of the file's bytes, or null when the file could not be read. "old" is null
// for a value never read. Texts that are no valid UTF-8 have the bad bytes replaced by U+FFFD.
// A line that is not a whole JSON object (left by a power loss) is passed over.
//
// The state a show compares with is the last line of the log that has a "checksum": an intent
// ("save begins", or "log continued" with "next") leaves the save open, any other line closes
// it. A log without such a line falls back to the log before its rotation.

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
// The number of the report of a save whose end the log lacks (vbObjectError + 514).
inline constexpr std::int32_t kSpeichernAbgebrochen = -2147220990;

inline constexpr const char* kProtokollDatei = "Parameter\\Program.log";
inline constexpr const char* kProgrammDatei = "Parameter\\Program.ini";
// What the log becomes at a rotation, beside it: one generation is kept.
inline constexpr const char* kRotiertEndung = ".1";

// Who made a change: the operator's password level and the current machine.
struct Bedienung {
  vb::Integer passwort = 0;
  vb::Integer maschine = 0;
};

// What became of one value a save wrote.
enum class Ankunft { Erreicht, Fehlgeschlagen, Unbekannt };  // reached, failed, fate unknown
struct GespeicherterWert {
  std::string variable;
  vb::Variant alt;  // what the machine was known to hold before; Null when never read
  vb::Variant neu;  // what the save wrote
  Ankunft ankunft = Ankunft::Erreicht;
  std::string fehler;  // the error's description when not reached
};

// Every call that writes appends its lines in one piece, through TheServices().Files(), and they
// are on the disk when it returns. When an append would take the log past
// TheServices().auditLogMaxBytes, the log is renamed to "Program.log.1" first (replacing the
// one before) and the new log starts with a "log continued" line. A log that cannot be written
// raises the file system's error and nothing of the lines is kept; a log that cannot be rotated
// gets its lines all the same and then raises the rename's error.
class AuditLog {
 public:
  // The intent of a save, on the disk before the program file is replaced: the checksum the
  // file had and the one it is about to get (of `neueDatei`, the bytes the INI store will
  // write, MService::IniBytes()). Raises like every write; then the save goes on without it.
  void SaveBegins(const Bedienung& wer, std::string_view neueDatei);
  // After the save: one "value" line per value that reached the machine and differs from `alt`
  // (Null alt counts as different); one "value failed" line (with "error") per value that did
  // not reach it, and "value unknown" (with "error") per value whose fate is unknown, when it
  // differs from `alt`; the checksum of the program file as the save left it on each line;
  // then the completion of the save (a line that closes the intent, also when no value
  // changed). Raises like every write. With `dateiGeschrieben` the program file was just
  // replaced by the bytes SaveBegins was given: their checksum is taken without reading the
  // file again; otherwise the file is read.
  void SaveEnded(const std::vector<GespeicherterWert>& werte, const Bedienung& wer,
                 bool dateiGeschrieben = false);

  // After a limit entry of the value kind `art`: one "limit" line with the required password
  // level before and after. Raises like every write.
  void LimitEntered(const Bedienung& wer, std::string_view art, vb::Integer alt, vb::Integer neu);

  // The sign-in: of `benutzer` at `stufe`; the sign-out of `benutzer` for `grund` ("operator",
  // "timeout") to the signed-out level `stufe`; a failed attempt for the user `name` ("" for a
  // name that is no user), with a "locked" line when it locked the user for
  // `gesperrtSekunden` (> 0). Raise like every write.
  void SignedIn(const std::string& benutzer, vb::Integer stufe);
  void SignedOut(const std::string& benutzer, std::string_view grund, vb::Integer stufe);
  void SignInFailed(const std::string& name, int gesperrtSekunden);

  // At a show: compares the program file with the log's state, reading the log backwards from
  // its end only as far as the last line that decides. A closed save whose checksum the file
  // no longer has raises kProgrammdateiVeraendert naming both checksums. An open save (its end
  // is missing: it was cut short) raises kSpeichernAbgebrochen when the file is the one from
  // before it or the one it was to write, else kProgrammdateiVeraendert. Either finding is
  // kept for RecordOutsideChange; nothing happens without a log or a checksum in it.
  void CheckProgramFile();
  // Notes a finding of CheckProgramFile as a "changed outside" or "save cut short" line with the
  // file as found, so that it is reported once. Raises like every write; nothing without a
  // finding.
  void RecordOutsideChange();

  // The log's time stamps; UTC from the system clock unless a test sets it.
  std::function<std::string()> TEST_Jetzt;

 private:
  std::string Jetzt() const;
  void Anhaengen(const std::string& zeilen);

  struct Befund {
    bool abgebrochen = false;  // a save cut short; else a change made outside
    std::optional<std::string> erwartet, naechste, gefunden;
  };
  std::optional<Befund> befund_;
  std::optional<std::string> angekuendigt_;  // the checksum of the bytes of the last intent
};

// "sha256:<64 hex digits>" of `bytes`.
std::string Pruefsumme(std::string_view bytes);

// The JSON text of a host value: a number, true/false, a string (bad UTF-8 replaced) or null.
std::string JsonWert(const vb::Variant& v);

// The state of the program file as a log records it: the checksum of the last line that has
// one, and whether that line leaves a save open (then `naechste` is the checksum it was to
// write).
struct ProtokollStand {
  std::optional<std::string> pruefsumme;  // nullopt: the file could not be read then
  bool offen = false;
  std::optional<std::string> naechste;
  bool operator==(const ProtokollStand&) const = default;
};

// The state the line `zeile` of a log decides; nullopt for a line that decides nothing (no
// whole JSON object, or no "checksum" in it).
std::optional<ProtokollStand> StandDerZeile(std::string_view zeile);

// The state of the log text `log`: of its last line that decides; nullopt when none does.
std::optional<ProtokollStand> LetzterStand(std::string_view log);

}  // namespace presets

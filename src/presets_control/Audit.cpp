#include "presets_control/Audit.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/Files.h"
#include "base/Lines.h"
#include "base/VariantJson.h"
#include "interfaces/Services.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

namespace {

using outside::Json;

// ---- JSON values and lines ---------------------------------------------------------------------

Json Wert(const vb::Variant& v) {
  return outside::JsonValue(v);
}

Json Summe(const std::optional<std::string>& summe) {
  return summe ? Json(*summe) : Json(nullptr);
}

// One line of the log: compact, with bytes that are no UTF-8 replaced rather than refused.
std::string Zeile(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The signed-in user, or null.
Json Benutzer(const std::string& name) {
  return name.empty() ? Json(nullptr) : Json(name);
}

Json Kopf(const std::string& zeit, const char* ereignis, const std::string& benutzer) {
  return Json{{"time", zeit}, {"event", ereignis}, {"user", Benutzer(benutzer)}};
}

Json Kopf(const std::string& zeit, const char* ereignis) {
  outside::OperatorService& operators = outside::TheServices().Operators();
  Json j = Kopf(zeit, ereignis, operators.SignedIn());
  j["from"] = operators.From();
  return j;
}

Json Kopf(const std::string& zeit, const char* ereignis, const Bedienung& wer) {
  Json j = Kopf(zeit, ereignis);
  j["level"] = wer.passwort;
  j["machine"] = wer.maschine;
  return j;
}

// Whether a save changed a value: an old value never read counts as a change.
bool Verschieden(const vb::Variant& alt, const vb::Variant& neu) {
  return alt.IsNull() || alt.IsEmpty() || Wert(alt) != Wert(neu);
}

// ---- the files ---------------------------------------------------------------------------------

std::string Pfad(const char* name) {
  return outside::TheServices().FileNames().FullPath(name);
}

// The checksum of the program file as it is now; nullopt when it cannot be read.
std::optional<std::string> ProgrammdateiSumme() {
  outside::FileContent datei = outside::TheServices().Files().ReadAll(Pfad(kProgrammDatei));
  if (!datei.read) return std::nullopt;
  return Pruefsumme(datei.bytes);
}

// The state of the log at `pfad`, read backwards up to its last line that decides.
std::optional<ProtokollStand> StandDerDatei(const std::string& pfad) {
  std::optional<ProtokollStand> stand;
  outside::EachLineFromTheEnd(outside::TheServices().Files(), pfad, [&](std::string_view z) {
    stand = StandDerZeile(z);
    return stand ? outside::LineVerdict::Stop : outside::LineVerdict::Next;
  });
  return stand;
}

// The state a show compares with: of the log, or of the one before its rotation when the log
// has none (a rotation cut short between the rename and the new log's first line).
std::optional<ProtokollStand> StandDesProtokolls(const std::string& pfad) {
  if (auto stand = StandDerDatei(pfad)) return stand;
  return StandDerDatei(pfad + kRotiertEndung);
}

// The first line of a new log after a rotation: the state of the one before.
std::string Fortsetzung(const std::string& zeit, const std::optional<ProtokollStand>& stand) {
  Json j = Kopf(zeit, "log continued");
  j["file"] = std::string(kProtokollDatei) + kRotiertEndung;
  if (stand) {
    j["checksum"] = Summe(stand->pruefsumme);
    if (stand->offen) j["next"] = Summe(stand->naechste);
  }
  return Zeile(j);
}

// Whether appending `dazu` bytes takes the log at `pfad` past the rotation size.
bool RotationFaellig(const std::string& pfad, std::size_t dazu) {
  const std::uint64_t grenze = outside::TheServices().auditLogMaxBytes;
  if (grenze == 0) return false;
  const outside::FilePart kopf = outside::TheServices().Files().ReadPart(pfad, 0, 0);
  return kopf.read && kopf.size > 0 && kopf.size + dazu > grenze;
}

bool Vorhanden(const std::string& pfad) {
  return outside::TheServices().Files().ReadPart(pfad, 0, 0).read;
}

}  // namespace

namespace {

// "sha256:<64 hex digits>" of `bytes`, computed.
std::string NeuePruefsumme(std::string_view bytes) {
  static const bool bereit = sodium_init() >= 0;
  if (!bereit) vb::Raise(vb::kCantCreateObject, "The hash library libsodium cannot start");
  // OpenSSL's SHA-256 runs on the processor's SHA instructions where it has them: a long
  // program file is hashed at each save and show.
  unsigned char summe[crypto_hash_sha256_BYTES];
  unsigned int laenge = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), summe, &laenge, EVP_sha256(), nullptr) != 1 ||
      laenge != sizeof summe)
    vb::Raise(vb::kCantCreateObject, "The hash library OpenSSL cannot compute SHA-256");
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, summe, sizeof summe);
  return std::string("sha256:") + hex;
}

// The bytes last hashed and their checksum: a save hashes the program file as it finds it,
// which is mostly what the save before it wrote (or the show before it hashed), byte for byte.
struct ZuletztGehasht {
  std::mutex mu;
  std::string bytes;
  std::string summe;
};

ZuletztGehasht& Zuletzt() {
  static ZuletztGehasht zuletzt;
  return zuletzt;
}

// Files up to this size are remembered, so that the copy kept stays small.
constexpr std::size_t kGemerktBis = 64 * 1024 * 1024;

}  // namespace

std::string Pruefsumme(std::string_view bytes) {
  ZuletztGehasht& zuletzt = Zuletzt();
  {
    std::lock_guard lock(zuletzt.mu);
    if (!zuletzt.summe.empty() && bytes == zuletzt.bytes) return zuletzt.summe;
  }
  std::string summe = NeuePruefsumme(bytes);
  if (bytes.size() <= kGemerktBis) {
    std::lock_guard lock(zuletzt.mu);
    zuletzt.bytes.assign(bytes);
    zuletzt.summe = summe;
  }
  return summe;
}

std::string JsonWert(const vb::Variant& v) {
  return Wert(v).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<ProtokollStand> StandDerZeile(std::string_view zeile) {
  const Json j = Json::parse(zeile, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("checksum")) return std::nullopt;
  // A checksum is a text or null; anything else is no line of ours.
  auto summe = [](const Json& s) -> std::optional<std::optional<std::string>> {
    if (s.is_string()) return std::optional<std::string>(s.get<std::string>());
    if (s.is_null()) return std::optional<std::string>();
    return std::nullopt;
  };
  const auto pruefsumme = summe(j["checksum"]);
  if (!pruefsumme) return std::nullopt;
  ProtokollStand stand{*pruefsumme, false, std::nullopt};
  const auto ereignis = j.find("event");
  const bool absicht = ereignis != j.end() && ereignis->is_string() &&
                       (*ereignis == "save begins" || *ereignis == "log continued");
  if (absicht && j.contains("next")) {
    const auto naechste = summe(j["next"]);
    if (!naechste) return std::nullopt;
    stand.offen = true;
    stand.naechste = *naechste;
  }
  return stand;
}

std::optional<ProtokollStand> LetzterStand(std::string_view log) {
  std::optional<ProtokollStand> stand;
  outside::EachLineFromTheEnd(log, [&](std::string_view z) {
    stand = StandDerZeile(z);
    return stand ? outside::LineVerdict::Stop : outside::LineVerdict::Next;
  });
  return stand;
}

std::string AuditLog::Jetzt() const {
  if (TEST_Jetzt) return TEST_Jetzt();
  using namespace std::chrono;
  const auto jetzt = system_clock::now();
  const std::time_t sekunden = system_clock::to_time_t(jetzt);
  const auto ms = duration_cast<milliseconds>(jetzt.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&sekunden, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms));
  return text;
}

void AuditLog::Anhaengen(const std::string& zeilen) {
  if (zeilen.empty()) return;
  // Whatever of the lines was kept is told on, also when the rotation failed.
  struct Melden {
    ~Melden() {
      if (const auto& gemeldet = outside::TheServices().auditAppended) gemeldet();
    }
  } melden;
  outside::FileSystem& dateien = outside::TheServices().Files();
  const std::string pfad = Pfad(kProtokollDatei);
  if (!RotationFaellig(pfad, zeilen.size())) return dateien.Append(pfad, zeilen);
  // The state before the rename: afterwards the log before the rotated one is gone.
  const std::string anfang = Fortsetzung(Jetzt(), StandDesProtokolls(pfad));
  try {
    dateien.Rename(pfad, pfad + kRotiertEndung);
  } catch (const vb::Error&) {
    // The lines are kept all the same, in the log as it is (or a new one, should only the
    // folder flush have failed); then the rotation's failure is reported.
    dateien.Append(pfad, Vorhanden(pfad) ? zeilen : anfang + zeilen);
    throw;
  }
  dateien.Append(pfad, anfang + zeilen);
}

void AuditLog::SaveBegins(const Bedienung& wer, std::string_view neueDatei) {
  angekuendigt_.reset();  // only this save's announcement stands for its file
  Json j = Kopf(Jetzt(), "save begins", wer);
  j["file"] = kProgrammDatei;
  j["checksum"] = Summe(ProgrammdateiSumme());
  angekuendigt_ = Pruefsumme(neueDatei);
  j["next"] = *angekuendigt_;
  Anhaengen(Zeile(j));
}

void AuditLog::SaveEnded(const std::vector<GespeicherterWert>& werte, const Bedienung& wer,
                         bool dateiGeschrieben) {
  const std::string zeit = Jetzt();
  const Json summe =
      Summe(dateiGeschrieben && angekuendigt_ ? angekuendigt_ : ProgrammdateiSumme());
  angekuendigt_.reset();
  std::string zeilen;
  for (const GespeicherterWert& w : werte) {
    if (!Verschieden(w.alt, w.neu)) continue;
    const char* ereignis = w.ankunft == Ankunft::Erreicht         ? "value"
                           : w.ankunft == Ankunft::Fehlgeschlagen ? "value failed"
                                                                  : "value unknown";
    Json j = Kopf(zeit, ereignis, wer);
    j["variable"] = w.variable;
    j["old"] = Wert(w.alt);
    j["new"] = Wert(w.neu);
    if (w.ankunft != Ankunft::Erreicht) j["error"] = w.fehler;
    j["checksum"] = summe;
    zeilen += Zeile(j);
  }
  Json ende = Kopf(zeit, "save ended", wer);
  ende["checksum"] = summe;
  Anhaengen(zeilen + Zeile(ende));
}

void AuditLog::LimitEntered(const Bedienung& wer, std::string_view art, vb::Integer alt,
                            vb::Integer neu) {
  Json j = Kopf(Jetzt(), "limit", wer);
  j["kind"] = std::string(art);
  j["old"] = alt;
  j["new"] = neu;
  Anhaengen(Zeile(j));
}

void AuditLog::SignedIn(const std::string& benutzer, vb::Integer stufe) {
  Json j = Kopf(Jetzt(), "sign in", benutzer);
  j["from"] = outside::TheServices().Operators().From();
  j["level"] = stufe;
  Anhaengen(Zeile(j));
}

void AuditLog::SignedOut(const std::string& benutzer, std::string_view grund, vb::Integer stufe) {
  Json j = Kopf(Jetzt(), "sign out", benutzer);
  j["from"] = outside::TheServices().Operators().From();
  j["reason"] = std::string(grund);
  j["level"] = stufe;
  Anhaengen(Zeile(j));
}

void AuditLog::SignInFailed(const std::string& name, int gesperrtSekunden) {
  const std::string zeit = Jetzt();
  Json j = Kopf(zeit, "sign in failed");
  j["name"] = Benutzer(name);
  std::string zeilen = Zeile(j);
  if (gesperrtSekunden > 0) {
    Json sperre = Kopf(zeit, "locked");
    sperre["name"] = name;
    sperre["seconds"] = gesperrtSekunden;
    zeilen += Zeile(sperre);
  }
  Anhaengen(zeilen);
}

namespace {

std::string Genannt(const std::optional<std::string>& summe) {
  return summe ? *summe : std::string("missing or unreadable");
}

}  // namespace

void AuditLog::CheckProgramFile() {
  befund_.reset();
  const std::optional<ProtokollStand> stand = StandDesProtokolls(Pfad(kProtokollDatei));
  if (!stand) return;
  const std::optional<std::string> jetzt = ProgrammdateiSumme();
  const std::string datei = std::string("The program file '") + kProgrammDatei + "'";
  if (stand->offen && (jetzt == stand->pruefsumme || jetzt == stand->naechste)) {
    befund_ = Befund{true, stand->pruefsumme, stand->naechste, jetzt};
    vb::Raise(kSpeichernAbgebrochen,
              datei + " was being saved when the save was cut short; it is " +
                  (jetzt == stand->naechste ? "the one the save wrote" : "the one before it") +
                  " (now " + Genannt(jetzt) + ")");
  }
  // An open save expected the file it was to write.
  const std::optional<std::string> erwartet = stand->offen ? stand->naechste : stand->pruefsumme;
  if (jetzt == erwartet) return;
  // A file that could not be read at the last record has nothing to be compared with.
  if (!erwartet) return;
  befund_ = Befund{false, erwartet, std::nullopt, jetzt};
  vb::Raise(kProgrammdateiVeraendert,
            datei + " was changed outside the screen since the last save (now " + Genannt(jetzt) +
                ", saved " + *erwartet + ")");
}

void AuditLog::RecordOutsideChange() {
  if (!befund_) return;
  const Befund b = *befund_;
  befund_.reset();
  Json j = Kopf(Jetzt(), b.abgebrochen ? "save cut short" : "changed outside");
  j["file"] = kProgrammDatei;
  j["expected"] = Summe(b.erwartet);
  if (b.abgebrochen) j["next"] = Summe(b.naechste);
  j["checksum"] = Summe(b.gefunden);
  Anhaengen(Zeile(j));
}

// ---- what the screen gives its log ------------------------------------------------------------

std::string Tavolin::ProtokollArt(long slot) {
  for (const Wertzeile& a : kWertzeilen)
    if (slot >= a.ersterSlot && slot <= a.letzterSlot) return a.name;
  return "slot " + vb::Digits(slot);
}

}  // namespace presets

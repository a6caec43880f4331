#include "presets_control/Audit.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/Files.h"
#include "interfaces/Services.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Variablennamen.h"
#include "presets_control/WertArten.h"

namespace presets {

namespace {

// ---- SHA-256 (FIPS 180-4) ---------------------------------------------------------------------

constexpr std::array<std::uint32_t, 64> kK = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

std::uint32_t Rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void Block(std::array<std::uint32_t, 8>& h, const unsigned char* p) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 |
           std::uint32_t(p[4 * i + 2]) << 8 | std::uint32_t(p[4 * i + 3]);
  for (int i = 16; i < 64; ++i) {
    std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t t1 =
        k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// ---- the log's lines --------------------------------------------------------------------------

// The value of `key` in a line of the log as raw JSON text (a string with its quotes), or
// nullopt when the line is no whole object or lacks the key. The lines are our own, so a key
// stands as "key": at the top level and strings hold only the escapes JsonText writes.
std::optional<std::string> Feld(std::string_view zeile, std::string_view key) {
  if (zeile.size() < 2 || zeile.front() != '{' || zeile.back() != '}') return std::nullopt;
  const std::string muster = "\"" + std::string(key) + "\": ";
  bool inText = false;
  for (std::size_t i = 1; i < zeile.size(); ++i) {
    const char c = zeile[i];
    if (inText) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inText = false;
      continue;
    }
    if (c == '"') {
      if (zeile.substr(i, muster.size()) == muster) {
        std::size_t anfang = i + muster.size(), ende = anfang;
        if (ende < zeile.size() && zeile[ende] == '"') {
          for (++ende; ende < zeile.size() && zeile[ende] != '"'; ++ende)
            if (zeile[ende] == '\\') ++ende;
          ++ende;
        } else {
          while (ende < zeile.size() && zeile[ende] != ',' && zeile[ende] != '}') ++ende;
        }
        if (ende > zeile.size()) return std::nullopt;
        return std::string(zeile.substr(anfang, ende - anfang));
      }
      inText = true;
    }
  }
  return std::nullopt;
}

std::string Kopf(const std::string& zeit, const char* ereignis) {
  return "{\"time\": " + JsonText(zeit) + ", \"event\": " + JsonText(ereignis);
}

std::string Wer(const Bedienung& wer) {
  return ", \"level\": " + std::to_string(wer.passwort) +
         ", \"machine\": " + std::to_string(wer.maschine);
}

std::string PruefsummeJson(const std::optional<std::string>& summe) {
  return summe ? JsonText(*summe) : std::string("null");
}

outside::FileContent Lies(const char* name) {
  return outside::TheServices().Files().ReadAll(outside::TheServices().FileNames().FullPath(name));
}

// The checksum of the program file as it is now; nullopt when it cannot be read.
std::optional<std::string> ProgrammdateiSumme() {
  outside::FileContent datei = Lies(kProgrammDatei);
  if (!datei.read) return std::nullopt;
  return Pruefsumme(datei.bytes);
}

}  // namespace

std::string Pruefsumme(std::string_view bytes) {
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t rest = bytes.size();
  for (; rest >= 64; rest -= 64, p += 64) Block(h, p);
  // The last bytes, the bit 1, zeros and the length in bits, in one or two blocks.
  unsigned char ende[128] = {};
  std::copy(p, p + rest, ende);
  ende[rest] = 0x80;
  const std::size_t bloecke = rest + 9 > 64 ? 2 : 1;
  const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i)
    ende[bloecke * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t b = 0; b < bloecke; ++b) Block(h, ende + 64 * b);

  std::string text = "sha256:";
  char hex[9];
  for (std::uint32_t x : h) {
    std::snprintf(hex, sizeof hex, "%08x", x);
    text += hex;
  }
  return text;
}

std::string JsonText(std::string_view text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (c < 0x20) {
          char u[7];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          s += u;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

std::string JsonWert(const vb::Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return "null";
  if (const bool* b = v.Get<bool>()) return *b ? "true" : "false";
  if (v.IsString()) return JsonText(*v.Get<std::string>());
  if (v.IsNumeric()) return vb::Trim(vb::Str(v));
  return JsonText(vb::Describe(v));
}

std::optional<std::string> LetztePruefsumme(std::string_view log, bool* gefunden) {
  *gefunden = false;
  std::size_t ende = log.size();
  while (ende > 0) {
    std::size_t anfang = log.rfind('\n', ende - 1);
    anfang = anfang == std::string_view::npos ? 0 : anfang + 1;
    std::string_view zeile = log.substr(anfang, ende - anfang);
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    if (auto summe = Feld(zeile, "checksum")) {
      *gefunden = true;
      if (*summe == "null" || summe->size() < 2) return std::nullopt;
      return summe->substr(1, summe->size() - 2);
    }
    if (anfang == 0) break;
    ende = anfang - 1;
  }
  return std::nullopt;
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
  outside::TheServices().Files().Append(
      outside::TheServices().FileNames().FullPath(kProtokollDatei), zeilen);
}

void AuditLog::ValuesRead(std::vector<ProtokollWert> werte) {
  gelesen_ = std::move(werte);
}

void AuditLog::ValuesSaved(const std::vector<ProtokollWert>& werte, const Bedienung& wer) {
  const std::string zeit = Jetzt();
  const std::optional<std::string> summe = ProgrammdateiSumme();
  std::string zeilen;
  for (std::size_t i = 0; i < werte.size(); ++i) {
    const std::string neu = JsonWert(werte[i].wert);
    std::string alt = "null";
    if (gelesen_ && i < gelesen_->size() && (*gelesen_)[i].variable == werte[i].variable)
      alt = JsonWert((*gelesen_)[i].wert);
    if (gelesen_ && alt == neu) continue;
    zeilen += Kopf(zeit, "value") + Wer(wer) + ", \"variable\": " + JsonText(werte[i].variable) +
              ", \"old\": " + alt + ", \"new\": " + neu +
              ", \"checksum\": " + PruefsummeJson(summe) + "}\n";
  }
  // The values now on the machine are what the next save compares with.
  gelesen_ = werte;
  if (zeilen.empty()) {
    // No value changed, yet the file may differ from the one recorded last (it held other
    // values than the machine): the next show compares with the file as written now.
    outside::FileContent log = Lies(kProtokollDatei);
    bool gefunden = false;
    const std::optional<std::string> letzte =
        log.read ? LetztePruefsumme(log.bytes, &gefunden) : std::nullopt;
    if (!gefunden || letzte == summe) return;
    zeilen =
        Kopf(zeit, "program file") + Wer(wer) + ", \"checksum\": " + PruefsummeJson(summe) + "}\n";
  }
  Anhaengen(zeilen);
}

void AuditLog::LimitEntered(const Bedienung& wer, std::string_view art, vb::Integer alt,
                            vb::Integer neu) {
  Anhaengen(Kopf(Jetzt(), "limit") + Wer(wer) + ", \"kind\": " + JsonText(art) +
            ", \"old\": " + std::to_string(alt) + ", \"new\": " + std::to_string(neu) + "}\n");
}

void AuditLog::CheckProgramFile() {
  befund_.reset();
  outside::FileContent log = Lies(kProtokollDatei);
  if (!log.read) return;
  bool gefunden = false;
  const std::optional<std::string> erwartet = LetztePruefsumme(log.bytes, &gefunden);
  if (!gefunden || !erwartet) return;
  const std::optional<std::string> jetzt = ProgrammdateiSumme();
  if (jetzt == erwartet) return;
  befund_ = Befund{*erwartet, jetzt};
  vb::Raise(kProgrammdateiVeraendert,
            std::string("The program file '") + kProgrammDatei +
                "' was changed outside the screen since the last save (" +
                (jetzt ? "now " + *jetzt : std::string("now missing or unreadable")) + ", saved " +
                *erwartet + ")");
}

void AuditLog::RecordOutsideChange() {
  if (!befund_) return;
  const Befund b = *befund_;
  befund_.reset();
  Anhaengen(Kopf(Jetzt(), "changed outside") + ", \"file\": " + JsonText(kProgrammDatei) +
            ", \"expected\": " + JsonText(b.erwartet) +
            ", \"checksum\": " + PruefsummeJson(b.gefunden) + "}\n");
}

// ---- what the screen gives its log ------------------------------------------------------------

std::vector<ProtokollWert> Tavolin::ProtokollWerte() const {
  std::vector<ProtokollWert> werte;
  for (long s = 11; s <= 25; ++s) {
    const vb::Integer v = s <= 15   ? Auswurf(s - 10)
                          : s <= 20 ? Drehfaktor(s - 15)
                                    : Dreh2te(s - 20);
    werte.push_back({WertVariable(s), Variant(v)});
  }
  for (long s = 31; s <= 110; ++s) werte.push_back({ManoVariable(s), Variant(ManoVakuum(s - 30))});
  werte.push_back({"parameter<.uhrzeiteingabe>", Variant(Uhrzeiteingabe)});
  return werte;
}

std::string Tavolin::ProtokollArt(long slot) {
  for (const WertArt& a : kWertArten)
    if (slot >= a.ersterSlot && slot <= a.letzterSlot) return a.name;
  return "slot " + vb::Digits(slot);
}

}  // namespace presets

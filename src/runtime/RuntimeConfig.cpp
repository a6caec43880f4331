// runtime.ini, read once per installation into one RuntimeConfig (the library's stand-ins do
// it when a host sets the site; hosts take the result from there). The parts of this file:
//   1. Text helpers: blanks, UTF-8, names.
//   2. Parser: line by line; a header picks the section's row of the table (part 6), whose
//      reader takes each entry; Fail gives the one error form of every malformed line.
//   3. The section readers, one function per section: [runtime], [variables], [limits],
//      [audit], [log], [pictures], [signin], [panel], [web], [texts.LANGUAGE]; the Modbus
//      sections are handed to their reader in engines/modbus (ModbusSettings).
//   4. Checks of the whole file (Finish): the Modbus sections', conninfo, twips, language.
//   5. Value forms shared by the readers: Boolean, types, whole and decimal numbers, quoted text.
//   6. The table of sections and their readers, and the section header that looks it up.
//   7. RuntimeConfig::Parse, Load and Sections.
#include "runtime/RuntimeConfig.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include "base/Text.h"
#include "engines/modbus/ModbusSettings.h"
#include "runtime/LineSources.h"

namespace outside {

namespace {

using vb::VarType;

// The bounds of [audit] max_bytes: a log holds at least a few saves; 1 TiB is no limit at all.
constexpr long long kSmallestAuditLog = 4096;
// The LL matters: 1 << 40 on a 32-bit int would be undefined. The value is 1099511627776.
constexpr long long kLargestAuditLog = 1LL << 40;

// -- 1. Text helpers ---------------------------------------------------------------------------

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(std::string_view s) {
  // i advances only in the body, by the length of the whole sequence, so each round starts at a
  // lead byte.
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // n is the number of continuation bytes the lead byte asks for. Zero marks a byte that cannot
    // lead: a stray continuation byte (80 to BF), C0 and C1, which could only start overlong
    // forms, and F5 upwards, which lies beyond U+10FFFF.
    std::size_t n = c >= 0xC2 && c < 0xE0   ? 1
                    : c >= 0xE0 && c < 0xF0 ? 2
                    : c >= 0xF0 && c < 0xF5 ? 3
                                            : 0;
    // The last continuation byte sits at i + n, so that index must exist. For the two bytes C3 A9,
    // i + n is 1 and the size is 2, which passes; C3 alone gives 1 >= 1 and fails. The reads below
    // rely on this check.
    if (n == 0 || i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    // The second byte alone decides these cases. E0 9F BF would spell U+07FF, which fits in two
    // bytes, and ED A0 80 would spell the surrogate U+D800.
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return false;  // overlong, surrogate
    // F0 followed by less than 90 would spell a code point that fits in three bytes; F4 90 80 80
    // would be U+110000, one past the last.
    if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) return false;  // overlong, too big
    i += n + 1;
  }
  return true;
}

// A name (variable, text key, language): not empty, no blanks, no control characters.
bool ValidName(std::string_view s) {
  if (s.empty()) return false;
  // The cast keeps non-ASCII names possible: where char is signed, the bytes of a UTF-8 letter are
  // negative and would otherwise count as less than a blank.
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  return true;
}

// -- 2. Parser ---------------------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(std::string file) : file_(std::move(file)) {}

  RuntimeConfig Run(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // A newline at the very end leaves the text empty and so adds no further line: "a\nb\n" and
      // "a\nb" both count two lines.
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      ++line_;
      // Files with CR LF line ends are accepted by dropping this one CR; any other CR reaches Line
      // and is refused there as a control character.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      Line(line);
    }
    // Runs even for an empty text, so the checks across entries also cover a configuration made of
    // defaults alone.
    Finish();
    // The explicit move is needed because config_ is a member, which a plain return would copy.
    return std::move(config_);
  }

  // A section's entries go to its reader; `named`, for a family of sections ("texts." and a
  // language), takes the name after the dot when the header opens one.
  using Reader = void (Parser::*)(std::string_view key, std::string_view value);
  struct SectionRule {
    ConfigSection section;
    Reader entry;
    void (Parser::*named)(std::string_view name) = nullptr;
  };
  // The table of sections, in the order the documentation lists them.
  static std::span<const SectionRule> Rules();

 private:
  // Every malformed line raises this one form: "FILE, line N: WHAT", followed by
  // "; section [S], key K" for a line of a section (the key when the line has one). A check of
  // the whole file names the line it refers to, with that line's section and key.
  [[noreturn]] void Fail(const std::string& what) const {
    vb::Raise(vb::kInvalidCall, Located(line_, what));
  }

  // "FILE, line N: what; section [S], key K", as an error or a warning names its place.
  std::string Located(int line, const std::string& what) const {
    std::string text = file_ + ", line " + std::to_string(line) + ": " + what;
    if (line >= 1 && static_cast<std::size_t>(line) <= places_.size()) {
      const Place& at = places_[static_cast<std::size_t>(line) - 1];
      if (!at.section.empty()) text += "; section [" + at.section + "]";
      if (!at.section.empty() && !at.key.empty()) text += ", key " + at.key;
    }
    return text;
  }

  void Line(std::string_view raw) {
    places_.push_back({section_ ? sectionName_ : std::string(), {}});
    if (!ValidUtf8(raw)) Fail("the line is not valid UTF-8");
    for (char c : raw)
      if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7F)
        Fail("control character in the line");
    std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') {
      places_.back().section.clear();  // a header's error names the section itself
      return SectionHeader(line);
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) Fail("expected NAME = VALUE");
    std::string_view key = TrimBlanks(line.substr(0, eq));
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    if (!ValidName(key)) Fail("the name before '=' is empty or contains blanks");
    places_.back().key = std::string(key);
    if (!section_) Fail("entry before the first [section]");
    (this->*section_->entry)(key, value);
  }

  void SectionHeader(std::string_view line);

  // "[runtime], [variables], ... or [web]": the sections of the table.
  static std::string SectionList() {
    std::string list;
    const auto rules = Rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (i > 0) list += i + 1 == rules.size() ? " or " : ", ";
      list += "[" + std::string(rules[i].section.name) + "]";
    }
    return list;
  }

  void OpenLanguage(std::string_view language) {
    if (!ValidName(language)) Fail("the language name is empty or contains blanks");
    texts_ = FindLanguage(language);
    if (!texts_) {
      config_.languages.push_back({std::string(language), {}});
      texts_ = &config_.languages.back();
      textKeys_.emplace_back();
    }
  }

  // -- 3. Section readers ----------------------------------------------------------------------

  void RuntimeEntry(std::string_view key, std::string_view value) {
    if (!runtimeKeys_.insert(UpperCase(key)).second)
      Fail("'" + std::string(key) + "' is given twice");
    if (EqualsNoCase(key, "input_permitted")) {
      config_.inputPermitted = static_cast<vb::Integer>(WholeNumber(value, -32768, 32767));
    } else if (EqualsNoCase(key, "twips_per_pixel_x")) {
      config_.twipsPerPixelX = TwipsPerPixel(value);
      twipsLines_.push_back({line_, "twips_per_pixel_x", &RuntimeConfig::twipsPerPixelX});
    } else if (EqualsNoCase(key, "twips_per_pixel_y")) {
      config_.twipsPerPixelY = TwipsPerPixel(value);
      twipsLines_.push_back({line_, "twips_per_pixel_y", &RuntimeConfig::twipsPerPixelY});
    } else if (EqualsNoCase(key, "allow_other_twips_per_pixel")) {
      config_.otherTwipsPerPixel = Boolean(value, key);
    } else if (EqualsNoCase(key, "language")) {
      if (!ValidName(value)) Fail("the language name is empty or contains blanks");
      config_.language = std::string(value);
      languageLine_ = line_;
    } else if (EqualsNoCase(key, "variables")) {
      VariableSourceEntry(value);
    } else {
      Fail("unknown setting '" + std::string(key) +
           "' (expected input_permitted, twips_per_pixel_x, twips_per_pixel_y, "
           "allow_other_twips_per_pixel, language, variables)");
    }
  }

  void VariableSourceEntry(std::string_view value) {
    if (EqualsNoCase(value, kInMemory)) {
      config_.variableSource = kInMemory;
    } else if (const LineSource* source = FindLineSource(value)) {
      config_.variableSource = source->name;
    } else {
      std::string names = kInMemory;
      for (const LineSource& s : LineSources()) names += std::string(" or ") + s.name;
      Fail("variables is " + names + ", not '" + std::string(value) + "'");
    }
  }

  void VariableEntry(std::string_view name, std::string_view value) {
    if (!variableNames_.insert(UpperCase(name)).second)
      Fail("host variable '" + std::string(name) + "' is declared twice");
    // Only the first word is split off. The rest stays in one piece, so that a String value may
    // contain blanks: String "two words".
    std::size_t blank = value.find_first_of(" \t");
    std::string_view type = value.substr(0, blank);
    std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : TrimBlanks(value.substr(blank));
    // Null and Empty variables both keep the type Empty; they differ in the value alone.
    HostVariable v{std::string(name), VarType::Empty, {}};
    if (EqualsNoCase(type, "Null") || EqualsNoCase(type, "Empty")) {
      if (!rest.empty()) Fail("a " + std::string(type) + " variable takes no value");
      if (EqualsNoCase(type, "Null")) v.value = vb::Variant::Null();
    } else {
      if (rest.empty()) Fail("expected TYPE VALUE after '=', for example Integer 3");
      v.type = TypeNamed(type);
      v.value = ValueOf(v.type, rest);
    }
    config_.variables.push_back(std::move(v));
  }

  // The Modbus sections belong to engines/modbus: their entries go there as they come.
  void ModbusEntry(std::string_view key, std::string_view value) {
    Handed([&] { modbus_.Timing(key, value, line_); });
  }
  void ModbusServerEntry(std::string_view name, std::string_view value) {
    Handed([&] { modbus_.Server(name, value, line_); });
  }
  void ModbusVariableEntry(std::string_view name, std::string_view value) {
    Handed([&] { modbus_.Variable(name, value, line_); });
  }

  // Runs a reader of another subsystem; what it finds wrong takes the file's one error form,
  // at the line it names.
  template <class Read>
  void Handed(Read read) {
    try {
      read();
    } catch (const line::SettingError& e) {
      if (e.line > 0) line_ = e.line;
      Fail(e.what);
    }
  }

  // engine = sqlite | postgresql; conninfo = a libpq connection string without a password.
  void LimitsEntry(std::string_view key, std::string_view value) {
    if (!limitsKeys_.insert(UpperCase(key)).second)
      Fail("'" + std::string(key) + "' is given twice");
    if (EqualsNoCase(key, "engine")) {
      if (EqualsNoCase(value, "sqlite"))
        config_.limits.engine = LimitsEngine::Sqlite;
      else if (EqualsNoCase(value, "postgresql"))
        config_.limits.engine = LimitsEngine::Postgresql;
      else
        Fail("engine is sqlite or postgresql, not '" + std::string(value) + "'");
      limitsEngineLine_ = line_;
      return;
    }
    if (!EqualsNoCase(key, "conninfo"))
      Fail("unknown setting '" + std::string(key) + "' (expected engine, conninfo)");
    // The quotes are optional here and come off without the escapes that Quoted handles, so
    // backslashes reach libpq as written. The size check keeps a single quote character from
    // counting as both opening and closing.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Refused before it is stored, and the message leaves the value out, so the password is not
    // repeated in the error text.
    if (HoldsPassword(value))
      Fail(
          "the password does not belong in runtime.ini: keep it in libpq's password file "
          "(~/.pgpass, mode 0600) or a service file");
    config_.limits.conninfo = std::string(value);
  }

  // A password keyword, or a URI with user:password@.
  static bool HoldsPassword(std::string_view conninfo) {
    const std::string upper = UpperCase(conninfo);
    // Looks for the word anywhere, in any letter case, which also catches keywords such as
    // sslpassword.
    if (upper.find("PASSWORD") != std::string::npos) return true;
    const std::size_t scheme = conninfo.find("://");
    if (scheme == std::string_view::npos) return false;
    const std::string_view rest = conninfo.substr(scheme + 3);
    const std::size_t at = rest.find('@');
    return at != std::string_view::npos && rest.substr(0, at).find(':') != std::string_view::npos;
  }

  // max_bytes = 0 (never rotated) or a size of at least kSmallestAuditLog bytes.
  void AuditEntry(std::string_view key, std::string_view value) {
    if (!auditKeys_.insert(UpperCase(key)).second)
      Fail("'" + std::string(key) + "' is given twice");
    if (EqualsNoCase(key, "to")) {
      if (EqualsNoCase(value, "file"))
        config_.auditTo = AuditTarget::File;
      else if (EqualsNoCase(value, "postgresql"))
        config_.auditTo = AuditTarget::Postgresql;
      else
        Fail("to is file or postgresql, not '" + std::string(value) + "'");
      // Kept for Finish: the conninfo that this target needs may come later, or from [limits].
      auditToLine_ = line_;
      return;
    }
    if (EqualsNoCase(key, "conninfo")) {
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (HoldsPassword(value))
        Fail(
            "the password does not belong in runtime.ini: keep it in libpq's password file "
            "(~/.pgpass, mode 0600) or a service file");
      config_.auditConninfo = std::string(value);
      return;
    }
    if (!EqualsNoCase(key, "max_bytes"))
      Fail("unknown setting '" + std::string(key) + "' (expected max_bytes, to, conninfo)");
    const long long bytes = WholeNumber(value, 0, kLargestAuditLog);
    // The range check above admits 1 to 4095 as well, so that gap is closed here: 4095 is refused,
    // 0 and 4096 pass.
    if (bytes != 0 && bytes < kSmallestAuditLog)
      Fail("max_bytes is 0 (never rotated) or at least " + std::to_string(kSmallestAuditLog));
    config_.auditLogMaxBytes = static_cast<std::uint64_t>(bytes);
  }

  void LogEntry(std::string_view key, std::string_view value) {
    if (!logKeys_.insert(UpperCase(key)).second) Fail("'" + std::string(key) + "' is given twice");
    if (EqualsNoCase(key, "folder")) {
      // A log folder outside the installation is named here, never reached by a link.
      const std::filesystem::path folder(Quoted(value));
      if (!folder.is_absolute())
        Fail("folder must be an absolute path (a log folder inside the installation is Log)");
      // Resolves "." and ".." in the text of the path alone, without looking at the disk:
      // "/data/x/../log" becomes "/data/log".
      config_.logFolder = folder.lexically_normal();
      return;
    }
    if (!EqualsNoCase(key, "errors_max_bytes"))
      Fail("unknown setting '" + std::string(key) + "' (expected errors_max_bytes or folder)");
    config_.errorsMaxBytes =
        WholeNumber(value, RuntimeConfig::kErrorsMaxBytesMin, RuntimeConfig::kErrorsMaxBytesMax);
  }

  void PicturesEntry(std::string_view key, std::string_view value) {
    if (!pictureKeys_.insert(UpperCase(key)).second)
      Fail("'" + std::string(key) + "' is given twice");
    if (!EqualsNoCase(key, "cache_max_bytes"))
      Fail("unknown setting '" + std::string(key) + "' (expected cache_max_bytes)");
    config_.pictureCacheBytes = WholeNumber(value, RuntimeConfig::kPictureCacheBytesMin,
                                            RuntimeConfig::kPictureCacheBytesMax);
  }

  void SignInEntry(std::string_view key, std::string_view value) {
    static const struct {
      const char* key;
      int SignInConfig::*field;
      long long min, max;
    } kSettings[] = {
        {"key", &SignInConfig::key, 0, 11},
        {"signed_out_level", &SignInConfig::signedOutLevel, 0, 5},
        {"idle_seconds", &SignInConfig::idleSeconds, 0, 86400},
        {"lock_failures", &SignInConfig::lockFailures, 1, 100},
        {"lock_seconds", &SignInConfig::lockSeconds, 1, 86400},
    };
    if (!signInKeys_.insert(UpperCase(key)).second)
      Fail("'" + std::string(key) + "' is given twice");
    for (const auto& s : kSettings) {
      if (!EqualsNoCase(key, s.key)) continue;
      config_.signIn.*s.field = static_cast<int>(WholeNumber(value, s.min, s.max));
      return;
    }
    Fail("unknown setting '" + std::string(key) +
         "' (expected key, signed_out_level, idle_seconds, lock_failures, lock_seconds)");
  }

  void PanelEntry(std::string_view key, std::string_view value) {
    if (!panelKeys_.insert(UpperCase(key)).second)
      Fail("'" + std::string(key) + "' is given twice");
    PanelConfig& p = config_.panel;
    if (EqualsNoCase(key, "station"))
      p.station = Quoted(value);
    else if (EqualsNoCase(key, "confirm_save"))
      p.confirmSave = Boolean(value, key);
    else if (EqualsNoCase(key, "exit"))
      p.exitCloses = Boolean(value, key);
    else if (EqualsNoCase(key, "audit_key"))
      p.auditKey = static_cast<int>(WholeNumber(value, 0, 11));
    else
      Fail("unknown setting '" + std::string(key) +
           "' (expected station, confirm_save, exit, audit_key)");
  }

  void WebEntry(std::string_view key, std::string_view value) {
    if (!webKeys_.insert(UpperCase(key)).second) Fail("'" + std::string(key) + "' is given twice");
    WebConfig& w = config_.web;
    if (EqualsNoCase(key, "listen"))
      w.listen = Quoted(value);
    else if (EqualsNoCase(key, "view_level"))
      w.viewLevel = static_cast<int>(WholeNumber(value, 0, 5));
    else if (EqualsNoCase(key, "control_level"))
      w.controlLevel = static_cast<int>(WholeNumber(value, 0, 5));
    else if (EqualsNoCase(key, "max_sessions"))
      w.maxSessions = static_cast<int>(WholeNumber(value, 1, 256));
    else if (EqualsNoCase(key, "cert"))
      w.cert = Quoted(value);
    else if (EqualsNoCase(key, "key"))
      w.key = Quoted(value);
    else
      Fail("unknown setting '" + std::string(key) +
           "' (expected listen, view_level, control_level, max_sessions, cert, key)");
  }

  void TextEntry(std::string_view key, std::string_view value) {
    // texts_ points into languages, so its distance from the start is the language's index, which
    // is also the index of its key set. texts_ is set whenever the section is Texts, so it is not
    // null here.
    auto& keys = textKeys_[static_cast<std::size_t>(texts_ - config_.languages.data())];
    if (!keys.insert(UpperCase(key)).second)
      Fail("text '" + std::string(key) + "' is given twice for language " + texts_->language);
    texts_->texts.emplace_back(std::string(key), Quoted(value));
  }

  // -- 4. Checks of the whole file -------------------------------------------------------------

  void Finish() {
    Handed([&] { config_.modbus = modbus_.Finish(); });
    for (const auto& [what, line] : config_.modbus.warnings)
      config_.lineWarnings.push_back(line > 0 ? Located(line, what)
                                              : file_ + ", [modbus]: " + what);
    if (config_.auditTo == AuditTarget::Postgresql && config_.auditConninfo.empty())
      config_.auditConninfo = config_.limits.conninfo;
    if (config_.auditTo == AuditTarget::Postgresql && config_.auditConninfo.empty()) {
      line_ = auditToLine_;
      Fail("to = postgresql needs conninfo in [audit] or [limits]");
    }
    if (config_.limits.engine == LimitsEngine::Postgresql && config_.limits.conninfo.empty()) {
      line_ = limitsEngineLine_;
      Fail("engine = postgresql needs conninfo = a libpq connection string in [limits]");
    }
    FinishTwips();
    if (config_.language.empty()) {
      if (!config_.languages.empty()) config_.language = config_.languages.front().language;
      return;
    }
    const LanguageTexts* found = FindLanguage(config_.language);
    if (!found) {
      line_ = languageLine_;
      Fail("language '" + config_.language + "' has no [texts." + config_.language + "] section");
    }
    config_.language = found->language;
  }

  // The screens are laid out for 15 twips per pixel: at 800 and 1024 pixels another value
  // places elements beyond the control's own size. Only the documented setting takes one.
  void FinishTwips() {
    // Read only after the whole file, so the permission counts whether it stands above or below
    // the values.
    if (config_.otherTwipsPerPixel) return;
    for (const TwipsLine& t : twipsLines_) {
      const vb::Single v = config_.*t.field;
      // Only values written in the file are in this list, and one written as 15 or 15.0 needs no
      // permission.
      if (v == 15) continue;
      line_ = t.line;
      std::ostringstream value;
      value << v;
      Fail(std::string(t.key) + " = " + value.str() +
           ": the screens are laid out for 15 twips per pixel, and at 800 or 1024 pixels "
           "another value lays them out beyond their own size; set "
           "allow_other_twips_per_pixel = True in [runtime] to use it all the same");
    }
  }

  // -- 5. Value forms --------------------------------------------------------------------------

  bool Boolean(std::string_view text, std::string_view key) const {
    if (EqualsNoCase(text, "True")) return true;
    if (EqualsNoCase(text, "False")) return false;
    Fail(std::string(key) + " is True or False, not '" + std::string(text) + "'");
  }

  // The pointer is good only until the next push_back to languages.
  LanguageTexts* FindLanguage(std::string_view language) {
    for (LanguageTexts& l : config_.languages)
      if (EqualsNoCase(l.language, language)) return &l;
    return nullptr;
  }

  // Null and Empty are missing from the table because VariableEntry deals with them before it
  // calls this.
  VarType TypeNamed(std::string_view type) const {
    static const std::pair<const char*, VarType> kTypes[] = {
        {"Integer", VarType::Integer}, {"Long", VarType::Long},       {"Single", VarType::Single},
        {"Double", VarType::Double},   {"Boolean", VarType::Boolean}, {"String", VarType::String},
    };
    for (const auto& [name, t] : kTypes)
      if (EqualsNoCase(type, name)) return t;
    Fail("unknown type '" + std::string(type) +
         "' (expected Integer, Long, Single, Double, Boolean, String, Null or Empty)");
  }

  vb::Variant ValueOf(VarType type, std::string_view text) const {
    switch (type) {
      case VarType::Integer:
        return vb::Variant(static_cast<vb::Integer>(WholeNumber(text, -32768, 32767)));
      case VarType::Long:
        return vb::Variant(static_cast<vb::Long>(WholeNumber(
            text, std::numeric_limits<vb::Long>::min(), std::numeric_limits<vb::Long>::max())));
      case VarType::Single: {
        double d = Decimal(text);
        // Checked while still a double, because converting a value beyond the range of Single
        // would be undefined.
        if (std::fabs(d) > std::numeric_limits<vb::Single>::max()) Fail("out of range for Single");
        return vb::Variant(static_cast<vb::Single>(d));
      }
      case VarType::Double:
        return vb::Variant(Decimal(text));
      case VarType::Boolean:
        if (EqualsNoCase(text, "True")) return vb::Variant(true);
        if (EqualsNoCase(text, "False")) return vb::Variant(false);
        Fail("a Boolean is True or False, not '" + std::string(text) + "'");
      // Only String arrives here, since TypeNamed returns no type besides the ones above and
      // String.
      default:
        return vb::Variant(Quoted(text));
    }
  }

  long long WholeNumber(std::string_view text, long long min, long long max) const {
    long long v = 0;
    std::string why;
    if (!WholeNumberIn(text, min, max, &v, &why)) Fail(why);
    return v;
  }

  // A decimal number with a point, optionally with an exponent; no "inf" or "nan".
  double Decimal(std::string_view text) const {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v,
                                   std::chars_format::general);
    // from_chars ignores the locale, so "1,5" stops at the comma and is refused everywhere. It
    // does accept "inf" and "nan", hence the isfinite test. A number too large for a double, such
    // as 1e400, also ends here.
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() ||
        !std::isfinite(v))
      Fail("'" + std::string(text) + "' is not a number");
    return v;
  }

  vb::Single TwipsPerPixel(std::string_view text) const {
    double v = Decimal(text);
    if (!(v >= 1 && v <= 1440)) Fail("twips per pixel must lie between 1 and 1440");
    return static_cast<vb::Single>(v);
  }

  // A text in double quotes; inside, \" is a quote and \\ a backslash, any other backslash
  // stands for itself ("Standard\OK.wmf").
  std::string Quoted(std::string_view text) const {
    if (text.empty() || text.front() != '"') Fail("a text is written in double quotes");
    std::string out;
    std::size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
      // Skips the backslash so that the line below adds the character after it. A text ending in a
      // backslash must therefore double it: in "C:\" the last quote is taken as part of the text
      // and the closing one is missing, while "C:\\" gives C:\.
      if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
        ++i;
      out += text[i];
    }
    // The loop ends either at the closing quote or at the end of the text; only the first leaves i
    // inside it. The text "" stops at once with i = 1 and gives an empty string.
    if (i >= text.size()) Fail("the closing double quote is missing");
    if (i + 1 != text.size()) Fail("unexpected text after the closing double quote");
    return out;
  }

  std::string file_;
  int line_ = 0;
  int languageLine_ = 0;
  const SectionRule* section_ = nullptr;  // the section being read; none before the first
  std::string sectionName_;               // as its header spells it
  struct Place {
    std::string section, key;  // "" where the line has none
  };
  std::vector<Place> places_;  // per line read
  std::set<std::string> limitsKeys_;
  int limitsEngineLine_ = 0;
  int auditToLine_ = 0;
  LanguageTexts* texts_ = nullptr;
  std::vector<std::set<std::string>> textKeys_;  // per language, upper case
  std::set<std::string> runtimeKeys_, variableNames_, logKeys_, auditKeys_, pictureKeys_,
      signInKeys_, panelKeys_, webKeys_;
  struct TwipsLine {
    int line;
    const char* key;
    vb::Single RuntimeConfig::*field;
  };
  std::vector<TwipsLine> twipsLines_;
  ModbusSettings modbus_;
  RuntimeConfig config_;
};

// -- 6. The table of sections --------------------------------------------------------------------

// The table of sections: each belongs to the subsystem that uses its settings.
std::span<const Parser::SectionRule> Parser::Rules() {
  static const SectionRule kRules[] = {
      {{"runtime", "runtime/StandIns",
        "input permission (file-name service), twips per pixel, the current language, where the "
        "host variables live"},
       &Parser::RuntimeEntry},
      {{"variables", "runtime/StandInVariables",
        "the host variables in memory, their types and start values"},
       &Parser::VariableEntry},
      {{"texts.LANGUAGE", "runtime/StandInLanguage",
        "the language table (the panel paints its texts from it too)"},
       &Parser::TextEntry,
       &Parser::OpenLanguage},
      {{"modbus", "engines/modbus", "poll, answer and staleness timing of the line"},
       &Parser::ModbusEntry},
      {{"modbus.servers", "engines/modbus", "the line's servers"}, &Parser::ModbusServerEntry},
      {{"modbus.variables", "engines/modbus", "the host variables on the servers"},
       &Parser::ModbusVariableEntry},
      {{"log", "runtime/StandInErrorWindow", "the error log's size and folder"}, &Parser::LogEntry},
      {{"audit", "presets_control, engines/postgresql",
        "the audit log's rotation; the audit trail on a server"},
       &Parser::AuditEntry},
      {{"pictures", "engines/pictures, panel",
        "the budget of the library's and the panel's picture caches"},
       &Parser::PicturesEntry},
      {{"signin", "library/SignInDesk, panel",
        "the sign-in, its lockout, and the idle sign-out the panel times"},
       &Parser::SignInEntry},
      {{"panel", "panel", "what the operator panel adds around the screen"}, &Parser::PanelEntry},
      {{"limits", "runtime/StandIns, migrate", "the limits database's engine and server"},
       &Parser::LimitsEntry},
      {{"web", "panel, web", "the panel's web view"}, &Parser::WebEntry},
  };
  return kRules;
}

void Parser::SectionHeader(std::string_view line) {
  if (line.back() != ']') Fail("a section header ends with ']'");
  std::string_view name = TrimBlanks(line.substr(1, line.size() - 2));
  for (const SectionRule& r : Rules()) {
    const std::string_view own = r.section.name;
    if (!r.named) {
      if (!EqualsNoCase(name, own)) continue;
      section_ = &r;
      sectionName_ = std::string(name);
      return;
    }
    const std::string_view family = own.substr(0, own.find('.') + 1);  // "texts."
    if (name.size() <= family.size() || !EqualsNoCase(name.substr(0, family.size()), family))
      continue;
    (this->*r.named)(name.substr(family.size()));
    section_ = &r;
    sectionName_ = std::string(name);
    return;
  }
  Fail("unknown section [" + std::string(name) + "] (expected " + SectionList() + ")");
}

}  // namespace

// -- 7. Entry points ---------------------------------------------------------------------------

std::span<const ConfigSection> RuntimeConfig::Sections() {
  static const std::vector<ConfigSection> kSections = [] {
    std::vector<ConfigSection> sections;
    for (const auto& r : Parser::Rules()) sections.push_back(r.section);
    return sections;
  }();
  return kSections;
}

// Each call has a Parser of its own, so nothing carries over from one text to the next.
RuntimeConfig RuntimeConfig::Parse(std::string_view text, const std::string& file) {
  return Parser(file).Run(text);
}

RuntimeConfig RuntimeConfig::Load(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    vb::Raise(vb::kFileNotFound, "File not found: '" + file.string() + "'");
  std::ifstream in;
  // A folder or a device exists but is not opened, and so ends in the access error below. Binary
  // mode leaves the line ends as they are; the parser drops the CR itself.
  if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  std::ostringstream text;
  // For an empty file this sets the fail state of text, not of in, so the file still counts as
  // read and is parsed as an empty text.
  if (in.is_open()) text << in.rdbuf();
  if (!in.is_open() || in.bad())
    vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + file.string() + "'");
  return Parse(text.str(), file.string());
}

}  // namespace outside

/*
 * Turns the text of a settings file into a RuntimeConfig, or raises an error at the first thing it
 * can't accept. Load reads the bytes from disk and hands them to Parse, which runs a fresh Parser
 * over them. The parser goes line by line: a section header sets the state that decides which
 * entry handler receives the lines after it, and the handlers convert values and fill the
 * configuration. The choice of language is settled after the last line, because its section may
 * come later than the setting that names it. Parse errors carry the file name and line number.
 */
#include "outside/RuntimeConfig.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

#include "outside/Text.h"

namespace outside {

namespace {

using vb::VarType;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // n is the number of continuation bytes the lead byte calls for. C3 gives 1, E2 gives 2, F0
    // gives 3; a stray continuation byte, C0, C1 and everything from F5 up give 0 and are refused.
    std::size_t n = c >= 0xC2 && c < 0xE0   ? 1
                    : c >= 0xE0 && c < 0xF0 ? 2
                    : c >= 0xF0 && c < 0xF5 ? 3
                                            : 0;
    // i + n is the index of the last byte of the sequence and must lie inside the text. A lone C3
    // at the end of a one-byte text has i = 0 and n = 1, so 1 >= 1 refuses it before the loop
    // below reads past the end.
    if (n == 0 || i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return false;  // overlong, surrogate
    if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) return false;  // overlong, too big
    i += n + 1;
  }
  return true;
}

// A name (variable, text key, language): not empty, no blanks, no control characters.
bool ValidName(std::string_view s) {
  if (s.empty()) return false;
  // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
  // count as control characters, and a name with an umlaut would be refused.
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  return true;
}

// Good for one Run, which moves config_ out at the end. The string views passed between the
// methods point into the caller's text; whatever is kept is copied into a std::string.
class Parser {
 public:
  explicit Parser(std::string file) : file_(std::move(file)) {}

  RuntimeConfig Run(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // A newline at the very end leaves nothing behind it, so it doesn't produce an extra empty
      // line; a last line without a newline is still handled.
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      // Counted before the line is handled, so that Fail reports numbers starting at 1.
      ++line_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      Line(line);
    }
    Finish();
    return std::move(config_);
  }

 private:
  enum class Section { None, Runtime, Variables, Texts };

  // Being noreturn lets switch cases and functions with a result end in a call to it, without a
  // break or a dummy return value.
  [[noreturn]] void Fail(const std::string& what) const {
    vb::Raise(vb::kInvalidCall, file_ + ", line " + std::to_string(line_) + ": " + what);
  }

  void Line(std::string_view raw) {
    // Both checks come before comments are skipped, so a bad byte inside a comment is an error
    // too.
    if (!ValidUtf8(raw)) Fail("the line is not valid UTF-8");
    for (char c : raw)
      if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7F)
        Fail("control character in the line");
    std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') return SectionHeader(line);
    // Splits at the first '=', so a value may contain more of them: a = "x=y" gives the name a and
    // the value "x=y".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) Fail("expected NAME = VALUE");
    std::string_view key = TrimBlanks(line.substr(0, eq));
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    if (!ValidName(key)) Fail("the name before '=' is empty or contains blanks");
    switch (section_) {
      case Section::None:
        Fail("entry before the first [section]");
      case Section::Runtime:
        return RuntimeEntry(key, value);
      case Section::Variables:
        return VariableEntry(key, value);
      case Section::Texts:
        return TextEntry(key, value);
    }
  }

  void SectionHeader(std::string_view line) {
    // A lone "[" fails here as well, so the size is at least 2 below and size() - 2 can't wrap
    // around.
    if (line.back() != ']') Fail("a section header ends with ']'");
    std::string_view name = TrimBlanks(line.substr(1, line.size() - 2));
    if (EqualsNoCase(name, "runtime")) {
      section_ = Section::Runtime;
    } else if (EqualsNoCase(name, "variables")) {
      section_ = Section::Variables;
    } else if (name.size() > 6 && EqualsNoCase(name.substr(0, 6), "texts.")) {
      std::string_view language = name.substr(6);
      if (!ValidName(language)) Fail("the language name is empty or contains blanks");
      section_ = Section::Texts;
      // A language section may be opened again and then goes on filling the same entry. A new one
      // is added to languages and textKeys_ together, since TextEntry uses one index for both. The
      // pointer is taken after push_back, which may move the elements.
      texts_ = FindLanguage(language);
      if (!texts_) {
        config_.languages.push_back({std::string(language), {}});
        texts_ = &config_.languages.back();
        textKeys_.emplace_back();
      }
    } else {
      Fail("unknown section [" + std::string(name) +
           "] (expected [runtime], [variables] or "
           "[texts.LANGUAGE])");
    }
  }

  // Each setting may appear once, in whatever letter case. The language is only noted here with
  // its line; Finish checks it against the sections.
  void RuntimeEntry(std::string_view key, std::string_view value) {
    if (!runtimeKeys_.insert(UpperCase(key)).second)
      Fail("'" + std::string(key) + "' is given twice");
    if (EqualsNoCase(key, "input_permitted")) {
      config_.inputPermitted = static_cast<vb::Integer>(WholeNumber(value, -32768, 32767));
    } else if (EqualsNoCase(key, "twips_per_pixel_x")) {
      config_.twipsPerPixelX = TwipsPerPixel(value);
    } else if (EqualsNoCase(key, "twips_per_pixel_y")) {
      config_.twipsPerPixelY = TwipsPerPixel(value);
    } else if (EqualsNoCase(key, "language")) {
      if (!ValidName(value)) Fail("the language name is empty or contains blanks");
      config_.language = std::string(value);
      languageLine_ = line_;
    } else {
      Fail("unknown setting '" + std::string(key) +
           "' (expected input_permitted, twips_per_pixel_x, twips_per_pixel_y, language)");
    }
  }

  // The first blank or tab ends the type, and the rest stays in one piece: String "a b" gives the
  // type String and the text "a b" with its quotes, which ValueOf then reads.
  void VariableEntry(std::string_view name, std::string_view value) {
    if (!variableNames_.insert(UpperCase(name)).second)
      Fail("host variable '" + std::string(name) + "' is declared twice");
    std::size_t blank = value.find_first_of(" \t");
    std::string_view type = value.substr(0, blank);
    std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : TrimBlanks(value.substr(blank));
    // The type stays Empty for both Null and Empty, which marks the variable as untyped; the two
    // differ only in the start value.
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

  void TextEntry(std::string_view key, std::string_view value) {
    // The position of the open section in languages is also the position of its key set. Keys are
    // compared in upper case, so OK and ok count as the same text within one language, while
    // another language may use the key again.
    auto& keys = textKeys_[static_cast<std::size_t>(texts_ - config_.languages.data())];
    if (!keys.insert(UpperCase(key)).second)
      Fail("text '" + std::string(key) + "' is given twice for language " + texts_->language);
    texts_->texts.emplace_back(std::string(key), Quoted(value));
  }

  // Without a language setting the first language section in the file is taken, if there is one.
  // Otherwise the setting must match a section, and the spelling of the section header replaces
  // that of the setting.
  void Finish() {
    if (config_.language.empty()) {
      if (!config_.languages.empty()) config_.language = config_.languages.front().language;
      return;
    }
    const LanguageTexts* found = FindLanguage(config_.language);
    if (!found) {
      // Parsing has reached the last line by now; going back makes the message point at the
      // language setting.
      line_ = languageLine_;
      Fail("language '" + config_.language + "' has no [texts." + config_.language + "] section");
    }
    config_.language = found->language;
  }

  // The pointer holds only until the next language is added, as languages may then move its
  // elements.
  LanguageTexts* FindLanguage(std::string_view language) {
    for (LanguageTexts& l : config_.languages)
      if (EqualsNoCase(l.language, language)) return &l;
    return nullptr;
  }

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
        // Checked as a double before narrowing: 1e39 is a valid Double but lies beyond the largest
        // Single, about 3.4e38.
        double d = Decimal(text);
        if (std::fabs(d) > std::numeric_limits<vb::Single>::max()) Fail("out of range for Single");
        return vb::Variant(static_cast<vb::Single>(d));
      }
      case VarType::Double:
        return vb::Variant(Decimal(text));
      case VarType::Boolean:
        if (EqualsNoCase(text, "True")) return vb::Variant(true);
        if (EqualsNoCase(text, "False")) return vb::Variant(false);
        Fail("a Boolean is True or False, not '" + std::string(text) + "'");
      default:
        return vb::Variant(Quoted(text));
    }
  }

  // The whole text must be used up, so 12a and 3.5 are not whole numbers. On overflow from_chars
  // still moves past all the digits, so a number too long even for long long gets the range
  // message and not the other one.
  long long WholeNumber(std::string_view text, long long min, long long max) const {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || ec == std::errc::invalid_argument || p != digits.data() + digits.size())
      Fail("'" + std::string(text) + "' is not a whole number");
    if (ec == std::errc::result_out_of_range || v < min || v > max)
      Fail("'" + std::string(text) + "' is out of range (" + std::to_string(min) + " to " +
           std::to_string(max) + ")");
    return v;
  }

  // A decimal number with a point, optionally with an exponent; no "inf" or "nan".
  double Decimal(std::string_view text) const {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double v = 0;
    // from_chars ignores the locale, so the decimal separator is a point on every machine. It
    // takes no leading '+', hence the step above, but it does accept inf and nan, which the
    // isfinite test turns away.
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v,
                                   std::chars_format::general);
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
      // Skips the backslash so that the character after it is copied and can't end the text. A
      // text ending in a backslash therefore needs two: in "dir\" the pair \" is read as a quote
      // and the closing one is missing.
      if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
        ++i;
      out += text[i];
    }
    if (i >= text.size()) Fail("the closing double quote is missing");
    if (i + 1 != text.size()) Fail("unexpected text after the closing double quote");
    return out;
  }

  std::string file_;
  int line_ = 0;
  int languageLine_ = 0;
  Section section_ = Section::None;
  LanguageTexts* texts_ = nullptr;
  std::vector<std::set<std::string>> textKeys_;  // per language, upper case
  std::set<std::string> runtimeKeys_, variableNames_;
  RuntimeConfig config_;
};

}  // namespace

RuntimeConfig RuntimeConfig::Parse(std::string_view text, const std::string& file) {
  return Parser(file).Run(text);
}

RuntimeConfig RuntimeConfig::Load(const std::filesystem::path& file) {
  // The overloads with an error code don't throw; a path that can't be examined counts as not
  // existing.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    vb::Raise(vb::kFileNotFound, "File not found: '" + file.string() + "'");
  std::ifstream in;
  // A directory or other special file is not opened and ends in the access error below. Binary
  // mode passes line ends on unchanged, and Run strips the carriage return.
  if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  std::ostringstream text;
  // For an empty file this sets the fail bit of text, not of in, so the check below lets it
  // through and Parse gets an empty text.
  if (in.is_open()) text << in.rdbuf();
  if (!in.is_open() || in.bad())
    vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + file.string() + "'");
  return Parse(text.str(), file.string());
}

}  // namespace outside

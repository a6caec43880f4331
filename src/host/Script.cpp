/*
 * Turns script text into checked commands, and values back into script text. ParseScript takes one
 * line at a time: SplitWords cuts it into words, FindForm looks the first one up in kCommandForms,
 * the row's limits check the argument count, and CheckArgs then checks the arguments by verb and
 * fills in values through ParseLiteral. That order matters, since CheckArgs indexes required
 * arguments without testing that they are there. Errors travel up as message texts, and the first
 * one ends the parse with no commands left. FormatLiteral goes the other way, writing the escapes
 * that SplitWords undoes.
 */
#include "host/Script.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/Text.h"

namespace host {

namespace {

// The words of one line; a text keeps its content and is marked quoted. False with a message
// for a text that is not closed.
bool SplitWords(std::string_view line, std::vector<Arg>& words, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // A carriage return counts as a blank, so lines ending in CR LF parse like those ending in LF.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Tested only where a word starts: `a#b` stays one word, while `a #b` is the word a and a
    // comment.
    if (c == '#') break;
    Arg a;
    if (c == '"') {
      a.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i];
        if (d == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          a.text += line[i + 1];
          i += 2;
        } else if (d == '"') {
          ++i;
          closed = true;
          break;
        } else {
          a.text += d;
          ++i;
        }
      }
      if (!closed) {
        error = "a text is not closed by \"";
        return false;
      }
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        error = "a blank must follow the text \"" + a.text + "\"";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        if (line[i] == '"') {
          error = "a quote inside the word '" + a.text + "'";
          return false;
        }
        a.text += line[i++];
      }
    }
    words.push_back(std::move(a));
  }
  return true;
}

// Takes one sign at most and then digits alone. The range is left to ParseLiteral, so a number of
// forty digits passes here.
bool IsWholeNumber(std::string_view w) {
  if (!w.empty() && (w.front() == '-' || w.front() == '+')) w.remove_prefix(1);
  if (w.empty()) return false;
  for (char c : w)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal number with a point and/or an exponent.
bool IsDecimalNumber(std::string_view w) {
  // Digits may be missing before the point but not after it: `.5` and `1e3` are accepted, `5.` and
  // `e3` are not. `12` fails at the last test, having neither point nor exponent, so no word is
  // both whole and decimal.
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i, ++digits;
  bool point = false;
  if (i < w.size() && w[i] == '.') {
    point = true;
    ++i;
    std::size_t fraction = 0;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i, ++fraction;
    if (fraction == 0) return false;
    digits += fraction;
  }
  if (digits == 0) return false;
  bool exponent = false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    std::size_t e = 0;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i, ++e;
    if (e == 0) return false;
  }
  return i == w.size() && (point || exponent);
}

struct CommandForm {
  const char* name;
  Verb verb;
  int minArgs, maxArgs;  // maxArgs -1: any number
  const char* usage;
};

// A new verb needs a row here and a case in CheckArgs; without the case its arguments pass
// unchecked. minArgs must cover every argument that CheckArgs reads without looking at
// args.size().
constexpr CommandForm kCommandForms[] = {
    {"var", Verb::Var, 2, 2, "var NAME VALUE"},
    {"getvar", Verb::Getvar, 1, 1, "getvar NAME"},
    {"permit", Verb::Permit, 1, 1, "permit 0|1"},
    {"twips", Verb::Twips, 1, 1, "twips N"},
    {"create", Verb::Create, 1, 1, "create Tavolin|Tavolin_View"},
    {"show", Verb::Show, 0, 0, "show"},
    {"resize", Verb::Resize, 2, 2, "resize W H"},
    {"destroy", Verb::Destroy, 0, 0, "destroy"},
    {"touch", Verb::Touch, 1, 2, "touch NAME [INDEX]"},
    {"click", Verb::Click, 2, 2, "click X Y"},
    {"enter", Verb::Enter, 1, 1, "enter TEXT"},
    {"cancel", Verb::Cancel, 0, 0, "cancel"},
    {"level", Verb::Level, 1, 1, "level N"},
    {"footer", Verb::Footer, 1, 1, "footer K"},
    {"preview", Verb::Preview, 1, 1, "preview down|up"},
    {"wait", Verb::Wait, 1, 1, "wait MS"},
    {"msgbox-hold", Verb::MsgboxHold, 1, 1, "msgbox-hold MS"},
    {"call", Verb::Call, 1, -1, "call NAME [ARGS]"},
    {"get", Verb::Get, 2, -1, "get NAME [INDEX] PROP [ARGS]"},
    {"dump", Verb::Dump, 0, 1, "dump [FILE]"},
    {"focus", Verb::Focus, 0, 0, "focus"},
    {"signin", Verb::Signin, 2, 2, "signin NAME PASSWORD"},
    {"signout", Verb::Signout, 0, 0, "signout"},
};

// The match is exact, so `Touch` is not a verb, while ParseLiteral takes `TRUE` and `true` alike.
// The result points into the constant table and stays valid.
const CommandForm* FindForm(std::string_view verb) {
  for (const CommandForm& s : kCommandForms)
    if (verb == s.name) return &s;
  return nullptr;
}

// Checks the kinds of a command's arguments; "" when they fit.
std::string CheckArgs(const CommandForm& form, std::vector<Arg>& args) {
  // These helpers return a message, or "" when the argument fits. literal, number and whole also
  // store the parsed value in the argument; name and choice look at the text alone and leave the
  // value unset.
  auto literal = [&](std::size_t i) -> std::string {
    args[i].value = ParseLiteral(args[i].text, args[i].quoted);
    if (!args[i].value)
      return "'" + args[i].text + "' is no value (a number, true, false, null, empty or \"text\")";
    return {};
  };
  // The spelling is tested before parsing, so `true` or a quoted "12" is refused as no number, and
  // a failure of ParseLiteral after that can only mean the range.
  auto number = [&](std::size_t i) -> std::string {
    if (args[i].quoted || !(IsWholeNumber(args[i].text) || IsDecimalNumber(args[i].text)))
      return "'" + args[i].text + "' is no number";
    args[i].value = ParseLiteral(args[i].text, false);
    if (!args[i].value) return "'" + args[i].text + "' is out of range";
    return {};
  };
  // The spelling decides: `2.0` is refused although its value is whole. CLng is reached only once
  // the value is known to fit a Long, so the limits are compared on the exact number.
  auto whole = [&](std::size_t i, long long min, long long max) -> std::string {
    if (args[i].quoted || !IsWholeNumber(args[i].text))
      return "'" + args[i].text + "' is no whole number";
    args[i].value = ParseLiteral(args[i].text, false);
    if (!args[i].value) return "'" + args[i].text + "' is out of range";
    long long v = vb::CLng(*args[i].value);
    if (v < min || v > max)
      return "'" + args[i].text + "' is outside " + std::to_string(min) + ".." +
             std::to_string(max);
    return {};
  };
  auto name = [&](std::size_t i) -> std::string {
    if (args[i].text.empty()) return "an empty name";
    return {};
  };
  auto choice = [&](std::size_t i, std::initializer_list<const char*> options) -> std::string {
    for (const char* o : options)
      if (!args[i].quoted && args[i].text == o) return {};
    std::string list;
    for (const char* o : options) list += (list.empty() ? "" : " or ") + std::string(o);
    return "'" + args[i].text + "' is not " + list;
  };
  constexpr long long kLong = std::numeric_limits<vb::Long>::max();
  switch (form.verb) {
    case Verb::Var:
      if (auto e = name(0); !e.empty()) return e;
      return literal(1);
    case Verb::Getvar:
      return name(0);
    case Verb::Permit:
      return choice(0, {"0", "1"});
    case Verb::Twips: {
      if (auto e = number(0); !e.empty()) return e;
      double v = vb::CDbl(*args[0].value);
      if (!(v >= 1 && v <= 1440)) return "twips per pixel must lie in 1..1440, not " + args[0].text;
      return {};
    }
    case Verb::Create:
      return choice(0, {"Tavolin", "Tavolin_View"});
    case Verb::Resize:
    case Verb::Click:
      if (auto e = number(0); !e.empty()) return e;
      return number(1);
    case Verb::Touch:
      if (auto e = name(0); !e.empty()) return e;
      return args.size() > 1 ? whole(1, 0, 32767) : std::string();
    case Verb::Enter:
      return {};
    case Verb::Level:
      return whole(0, -32768, 32767);
    case Verb::Footer:
      return whole(0, -32768, 32767);
    case Verb::Preview:
      return choice(0, {"down", "up"});
    case Verb::Wait:
    case Verb::MsgboxHold:
      return whole(0, 0, kLong);
    case Verb::Call:
      if (auto e = name(0); !e.empty()) return e;
      for (std::size_t i = 1; i < args.size(); ++i)
        if (auto e = literal(i); !e.empty()) return e;
      return {};
    case Verb::Get: {
      if (auto e = name(0); !e.empty()) return e;
      // A bare whole number after the name is the index and moves the property one place on: in
      // `get Bild 2 Caption` prop is 2, in `get Bild Caption` it is 1.
      std::size_t prop = 1;
      if (!args[1].quoted && IsWholeNumber(args[1].text)) {
        if (auto e = whole(1, 0, 32767); !e.empty()) return e;
        // The table asks for two arguments, which `get Bild 2` has, so the third must be tested
        // before args[2] is read.
        if (args.size() < 3) return "the property is missing (get NAME [INDEX] PROP [ARGS])";
        prop = 2;
      }
      if (args[prop].quoted || ParseLiteral(args[prop].text, false))
        return "'" + args[prop].text + "' is no property name";
      for (std::size_t i = prop + 1; i < args.size(); ++i)
        if (auto e = literal(i); !e.empty()) return e;
      return {};
    }
    case Verb::Signin:
      return name(0);
    case Verb::Show:
    case Verb::Destroy:
    case Verb::Cancel:
    case Verb::Dump:
    case Verb::Focus:
    case Verb::Signout:
      return {};
  }
  return {};
}

}  // namespace

ParsedScript ParseScript(std::string_view text) {
  ParsedScript out;
  int lineNo = 0;
  // The first pass also runs for an empty script, which gives no commands and no error.
  while (!text.empty() || lineNo == 0) {
    ++lineNo;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The rest moves past this line before the line is examined, so text.empty() below means that
    // this was the last one; a final newline starts no further line.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    std::vector<Arg> words;
    std::string error;
    auto fail = [&](std::string message) {
      out.commands.clear();
      out.error = ScriptError{lineNo, std::move(message)};
      return out;
    };
    if (!SplitWords(line, words, error)) return fail(error);
    if (words.empty()) {
      if (text.empty()) break;
      continue;
    }
    const Arg verb = words.front();
    const CommandForm* form = verb.quoted ? nullptr : FindForm(verb.text);
    if (!form) return fail("'" + verb.text + "' is not a command");
    std::vector<Arg> args(words.begin() + 1, words.end());
    const int n = static_cast<int>(args.size());
    if (n < form->minArgs || (form->maxArgs >= 0 && n > form->maxArgs))
      return fail(std::string(form->name) + " takes " +
                  (form->minArgs == form->maxArgs ? std::to_string(form->minArgs)
                   : form->maxArgs < 0
                       ? "at least " + std::to_string(form->minArgs)
                       : std::to_string(form->minArgs) + " to " + std::to_string(form->maxArgs)) +
                  " argument(s), not " + std::to_string(n) + ": " + form->usage);
    if (std::string e = CheckArgs(*form, args); !e.empty())
      return fail(std::string(form->name) + ": " + e + " (" + form->usage + ")");
    out.commands.push_back({lineNo, form->verb, form->name, std::move(args)});
    if (text.empty()) break;
  }
  return out;
}

std::optional<vb::Variant> ParseLiteral(std::string_view word, bool quoted) {
  // Must come first: `"true"` and `"12"` in quotes are texts, not a Boolean and a number.
  if (quoted) return vb::Variant(std::string(word));
  const std::string upper = outside::UpperCase(word);
  if (upper == "TRUE") return vb::Variant(true);
  if (upper == "FALSE") return vb::Variant(false);
  if (upper == "NULL") return vb::Variant::Null();
  if (upper == "EMPTY") return vb::Variant();
  std::string_view digits = word;
  // std::from_chars reads a leading minus but not a plus, so only the plus is taken off.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (IsWholeNumber(word)) {
    long long v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
    // Two limits apply: from_chars fails beyond long long, and this test refuses what fits there
    // but not in a Long.
    if (v < std::numeric_limits<vb::Long>::min() || v > std::numeric_limits<vb::Long>::max())
      return std::nullopt;
    return vb::Variant::FromInt(v);
  }
  if (IsDecimalNumber(word)) {
    double v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size() || !std::isfinite(v))
      return std::nullopt;
    return vb::Variant(v);
  }
  return std::nullopt;
}

std::string FormatNumber(double value) {
  // to_chars picks the shorter of plain and exponent form, so 100000 becomes 1e+05, which
  // ParseLiteral reads as a decimal number.
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

std::string FormatNumber(float value) {
  // The float overload finds the shortest digits for a Single: 0.1 stays 0.1, where widening it to
  // double first would give 0.10000000149011612.
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

namespace {

// A whole number beyond the range of a Long would not read back as a literal: such a number is
// written with an exponent.
template <class T>
std::string NumberLiteral(T value) {
  std::string text = FormatNumber(value);
  // With a 32-bit Long, the Double 2147483648 comes out as plain digits one past the maximum,
  // which ParseLiteral would refuse as a whole number. Rewritten as 2.147483648e+09 it takes the
  // decimal branch there and reads back.
  if (IsWholeNumber(text) && (value < static_cast<T>(std::numeric_limits<vb::Long>::min()) ||
                              value > static_cast<T>(std::numeric_limits<vb::Long>::max()))) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec == std::errc()) text.assign(buf, p);
  }
  return text;
}

}  // namespace

std::string FormatLiteral(const vb::Variant& v) {
  using vb::VarType;
  switch (v.Type()) {
    case VarType::Empty:
      return "empty";
    case VarType::Null:
      return "null";
    case VarType::Boolean:
      return *v.Get<bool>() ? "true" : "false";
    case VarType::Integer:
      return std::to_string(*v.Get<vb::Integer>());
    case VarType::Long:
      return std::to_string(*v.Get<vb::Long>());
    case VarType::Byte:
      return std::to_string(*v.Get<vb::Byte>());
    case VarType::Single:
      return NumberLiteral(*v.Get<vb::Single>());
    case VarType::Double:
      return NumberLiteral(*v.Get<vb::Double>());
    case VarType::String: {
      std::string out = "\"";
      for (char c : *v.Get<std::string>()) {
        // Escapes just the two characters that SplitWords unescapes: the text a"b\c is written
        // "a\"b\\c".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case VarType::Object:
      return "object";
    default:
      return vb::Describe(v);
  }
}

}  // namespace host

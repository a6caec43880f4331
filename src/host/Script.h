#pragma once
// The headless host's script language, parsed from a string: one command a line, `#` starts a
// comment (outside a text), words are separated by blanks. A value is 123 (Integer when it
// fits, else Long), 2.5 (Double), true/false, null, empty, or "text" (inside it \" is a quote
// and \\ a backslash; any other backslash stands for itself).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vb/Variant.h"

namespace host {

enum class Verb {
  Var,
  Getvar,
  Permit,
  Twips,
  Create,
  Show,
  Resize,
  Destroy,
  Touch,
  Click,
  Enter,
  Cancel,
  Level,
  Footer,
  Preview,
  Wait,
  MsgboxHold,
  Call,
  Get,
  Dump,
  Focus,
  Signin,
  Signout,
};

// One argument as written: its text (a text's content without quotes) and, when it is a
// literal, its value.
struct Arg {
  std::string text;
  bool quoted = false;
  std::optional<vb::Variant> value;
};

struct Command {
  int line = 0;
  Verb verb{};
  std::string name;  // the verb as written
  std::vector<Arg> args;
};

struct ScriptError {
  int line = 0;
  std::string message;
};

struct ParsedScript {
  std::vector<Command> commands;
  std::optional<ScriptError> error;  // the first malformed line; no commands then
};

// Parses a whole script. Each command is checked for its verb, its number of arguments and
// the kind of each (a literal where a value is expected, a whole number for counts and
// indexes, a choice such as down|up); the first line that fails gives the error.
ParsedScript ParseScript(std::string_view text);

// The value of one literal word or text, as the language reads it; nullopt when the word is no
// literal (a bare name) or a number out of range.
std::optional<vb::Variant> ParseLiteral(std::string_view word, bool quoted);

// A value written back as a literal of the language ("text" with its escapes, 2.5, true,
// null); a number in its shortest form that reads back as the same value; an object as
// `object`.
std::string FormatLiteral(const vb::Variant& value);

// A number in its shortest form ("8850", "2.5", "-0.125").
std::string FormatNumber(double value);
std::string FormatNumber(float value);

}  // namespace host

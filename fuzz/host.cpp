// Arbitrary bytes as a script of the headless host: parsing never crashes; it gives either an
// error on a line of the text and no commands, or one command a line in order; every literal
// reads as its own text does, and written back as a literal it reads back as the same value
// (a number as an equal number, 2.0 as 2).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/Script.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The same value: a number may come back as a number of another type (2.0 as 2).
bool Same(const vb::Variant& a, const vb::Variant& b) {
  if (vb::IsNumber(a) && vb::IsNumber(b) && !a.Get<std::string>() && !b.Get<std::string>())
    return vb::CDbl(a) == vb::CDbl(b);
  if (a.Type() != b.Type()) return false;
  if (a.IsNull() || a.IsEmpty()) return true;
  return vb::VariantEquals(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';
  const host::ParsedScript script = host::ParseScript(text);
  if (script.error) {
    Check(script.commands.empty());
    Check(script.error->line >= 1 && script.error->line <= lines);
    Check(!script.error->message.empty());
    return 0;
  }
  int last = 0;
  for (const host::Command& c : script.commands) {
    Check(c.line > last && c.line <= lines);
    last = c.line;
    for (const host::Arg& a : c.args) {
      if (!a.value) continue;
      const auto again = host::ParseLiteral(a.text, a.quoted);
      Check(again && Same(*again, *a.value));
      const std::string literal = host::FormatLiteral(*a.value);
      const host::ParsedScript back = host::ParseScript("var x " + literal);
      Check(!back.error && back.commands.size() == 1 && back.commands[0].args.size() == 2);
      const auto& value = back.commands[0].args[1].value;
      Check(value && Same(*value, *a.value));
    }
  }
  return 0;
}

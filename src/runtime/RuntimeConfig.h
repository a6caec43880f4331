#pragma once
// Settings of our stand-in runtime, kept in runtime.ini in the installation root (UTF-8; the
// format is described in docs/runtime-ini.md): input permission, twips per pixel, the current
// language, the host variables with their types and start values, the language texts, and
// where the host variables live: in memory, or partly on the line's Modbus TCP servers.

#include "engines/Wiring.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/modbus/ModbusConfig.h"
#include "vb/Variant.h"

namespace outside {

// A host variable as the file declares it. `type` is Integer, Long, Single, Double, Boolean
// or String; Empty stands for an untyped variable (declared Null or Empty), which takes any
// value as it is.
struct HostVariable {
  std::string name;
  vb::VarType type = vb::VarType::Empty;
  vb::Variant value;
};

// The texts of one language, in file order.
struct LanguageTexts {
  std::string language;
  std::vector<std::pair<std::string, std::string>> texts;  // key, text
};

// Where the host variables live. Memory: all of them in [variables]. Modbus: those of
// [modbus.variables] on the servers, the others (the runtime's own) in [variables].
enum class VariableSource { Memory, Modbus };

struct RuntimeConfig {
  vb::Integer inputPermitted = 1;  // 0: value input is not permitted
  vb::Single twipsPerPixelX = 15, twipsPerPixelY = 15;
  // Twips per pixel other than 15 are refused unless this is set (docs/runtime-ini.md).
  bool otherTwipsPerPixel = false;
  std::string language;  // the current language, spelled as its [texts.NAME] section; or ""
  std::vector<HostVariable> variables;   // in file order
  std::vector<LanguageTexts> languages;  // in file order
  VariableSource variableSource = VariableSource::Memory;
  ModbusConfig modbus;  // read and checked whatever the source is

  // Parses the text of a runtime.ini; `file` names it in errors. A malformed line raises
  // vb::Error 5 whose description is "FILE, line N: what is wrong"; nothing is returned then.
  static RuntimeConfig Parse(std::string_view text, const std::string& file = "runtime.ini");
  // Reads and parses a file. Raises 53 naming the file when it is missing, 75 when it cannot
  // be read, and as Parse for a malformed line.
  static RuntimeConfig Load(const std::filesystem::path& file);
};

}  // namespace outside

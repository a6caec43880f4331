#pragma once
// Settings of our stand-in runtime, kept in runtime.ini in the installation root (UTF-8; the
// format is described in docs/runtime-ini.md): input permission, twips per pixel, the current
// language, the host variables with their types and start values, the language texts, where
// the host variables live (in memory, or partly on the line's Modbus servers), how large
// the error log may grow, the size at which the audit log is rotated, and the sign-in.

#include "engines/Wiring.h"

#include <cstdint>
#include <filesystem>
#include <span>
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

// Where the host variables live: kInMemory, all of them in [variables]; or the name of a line
// source (runtime/LineSources.h), e.g. "modbus": those of [modbus.variables] on the servers,
// the others (the runtime's own) in [variables].
inline constexpr const char* kInMemory = "memory";

// The audit log's size at which it is rotated when runtime.ini does not say.
inline constexpr std::uint64_t kAuditLogMaxBytes = 16 * 1024 * 1024;

// [signin]: who may work at which level. The level variable holds `signedOutLevel` while
// nobody is signed in.
struct SignInConfig {
  int key = 3;  // the footer key that opens the sign-in (0: none)
  int signedOutLevel = 0;
  int idleSeconds = 300;  // signed out after this long without input; 0 never
  int lockFailures = 5;   // failed sign-ins in a row that lock a user
  int lockSeconds = 60;   // for this long
};

// [panel]: what the operator panel adds around the screen.
struct PanelConfig {
  std::string station;       // the station's name in the header; "" none
  bool confirmSave = false;  // asks before the save key writes the changed values
  bool exitCloses = true;    // the exit key (11) closes the panel when nothing is pending
  int auditKey = 0;          // the footer key that opens the last changes; 0 none
};

// [limits]: where the limits database is kept. Sqlite: the installation's file; Postgresql: the
// server of `conninfo` (a libpq connection string; the password is never in it).
enum class LimitsEngine { Sqlite, Postgresql };
struct LimitsConfig {
  LimitsEngine engine = LimitsEngine::Sqlite;
  std::string conninfo;
};

// [audit] to: where the audit log's records go besides the installation's log.
enum class AuditTarget { File, Postgresql };

// [web]: the web view of the panel (off without `listen`). Paths relative to the installation.
struct WebConfig {
  std::string listen;     // "ADDRESS:PORT"; "" serves no browsers
  int viewLevel = 0;      // the level a user needs to see the screen in a browser
  int controlLevel = 1;   // and to take control there
  int maxSessions = 8;    // signed-in browser sessions at once (1..256)
  std::string cert, key;  // PEM files; "" Web/tls/cert.pem and Web/tls/key.pem
};

// A section of runtime.ini and the subsystem that reads it (docs/runtime-ini.md has the same
// table). `name` as it stands between the brackets; "texts.LANGUAGE" is one section per
// language.
struct ConfigSection {
  std::string_view name;    // "modbus.servers"
  std::string_view reader;  // the folder of the subsystem that uses its settings
  std::string_view holds;   // what they decide there
};

struct RuntimeConfig {
  vb::Integer inputPermitted = 1;  // 0: value input is not permitted
  vb::Single twipsPerPixelX = 15, twipsPerPixelY = 15;
  // Twips per pixel other than 15 are refused unless this is set (docs/runtime-ini.md).
  bool otherTwipsPerPixel = false;
  std::string language;  // the current language, spelled as its [texts.NAME] section; or ""
  std::vector<HostVariable> variables;     // in file order
  std::vector<LanguageTexts> languages;    // in file order
  std::string variableSource = kInMemory;  // as spelled in the table of sources
  ModbusConfig modbus;                     // read and checked whatever the source is
  // Log/errors.log is renamed to errors.log.1 before an append would make it longer.
  static constexpr long long kErrorsMaxBytesMin = 1024, kErrorsMaxBytesMax = 1LL << 40;
  long long errorsMaxBytes = 1LL << 20;
  // [pictures] cache_max_bytes: the decoded pixels each picture cache (the library's, the
  // panel's) keeps at most.
  static constexpr long long kPictureCacheBytesMin = 1LL << 20, kPictureCacheBytesMax = 1LL << 34;
  long long pictureCacheBytes = 256LL << 20;
  // [log] folder: where errors.log goes instead of the installation's Log folder (empty: there).
  std::filesystem::path logFolder;
  // [audit] max_bytes: the size at which the audit log is rotated; 0 never.
  std::uint64_t auditLogMaxBytes = kAuditLogMaxBytes;
  SignInConfig signIn;
  PanelConfig panel;
  LimitsConfig limits;
  // [audit] to = postgresql: the records also go to the server of `auditConninfo` ([audit]
  // conninfo, else the one of [limits]).
  AuditTarget auditTo = AuditTarget::File;
  std::string auditConninfo;
  WebConfig web;
  // What the line's sections hold that is allowed but doubtful, one text each ("FILE, line N:
  // ..."); told when the line is started.
  std::vector<std::string> lineWarnings;

  // Parses the text of a runtime.ini; `file` names it in errors. A malformed line raises
  // vb::Error 5 whose description is "FILE, line N: what is wrong; section [S], key K" (without
  // the section part for a line outside any section or a section header, without the key for a
  // line that has none); nothing is returned then.
  static RuntimeConfig Parse(std::string_view text, const std::string& file = "runtime.ini");
  // Reads and parses a file. Raises 53 naming the file when it is missing, 75 when it cannot
  // be read, and as Parse for a malformed line.
  static RuntimeConfig Load(const std::filesystem::path& file);
  // The sections the file may hold, each with its reader, in the order of the documentation;
  // any other section is refused.
  static std::span<const ConfigSection> Sections();
};

}  // namespace outside

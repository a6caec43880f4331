#pragma once
// Our stand-in runtime for one installation: reads its runtime.ini and installs the variable
// service, the file-name service, the language table and the error window into a registry.
// When runtime.ini names a line source (`variables = modbus`), the host variables it maps are
// on the line's servers and the rest in memory.

#include "engines/Wiring.h"

#include <filesystem>
#include <memory>

#include "engines/postgresql/PostgresAudit.h"
#include "interfaces/Services.h"
#include "runtime/InstallationFileNames.h"
#include "runtime/LineSources.h"
#include "runtime/RuntimeConfig.h"
#include "runtime/StandInErrorWindow.h"
#include "runtime/StandInLanguage.h"
#include "runtime/StandInVariables.h"

namespace outside {

// The stand-ins of one installation, for the host to reach (the `var`, `getvar` and `permit`
// commands, the error reports). They are shared with the factories installed in the registry
// and live as long as either.
struct StandIns {
  RuntimeConfig config;
  std::shared_ptr<StandInVariables> variables;  // reaches the line's variables too
  std::shared_ptr<VariableChannel> line;        // null while `variables = memory`
  std::shared_ptr<InstallationFileNames> fileNames;
  std::shared_ptr<StandInLanguage> language;
  std::shared_ptr<ErrorLog> errors;                // of every error window the factory creates
  std::shared_ptr<PostgresAuditTrail> auditTrail;  // null unless [audit] to = postgresql
};

// The engines our runtime puts where the registry has none: the database engine that opens
// SQLite files with engines/sqlite and Jet files with engines/jet (DatabaseByFormat.h), and the
// stb_image picture loader (engines/pictures). A factory or loader already installed stays.
void InstallEngineDefaults(Services& services);

// Reads root/runtime.ini, then drops the services `services` had created, installs the
// factories for variables, file names, language and error window (each window logs to
// root/Log/errors.log, rotated at runtime.ini's errors_max_bytes), the engine defaults above, and
// sets its twips per pixel and the size at which the audit log is rotated. With `variables =
// modbus` it starts polling the servers first and waits for their first answers, at most two
// response timeouts (a server that is down does not stop the start; its variables raise until
// it answers). Raises as RuntimeConfig::Load (5 with file and line for a malformed file, 53 when
// it is missing) or 76 for a root that is no folder; `services` is left untouched then.
// With [limits] engine = postgresql the database engine is the server's (PostgresEngine.h);
// with [audit] to = postgresql the audit trail's sending thread starts (PostgresAudit.h) and
// services.auditAppended wakes it.
StandIns InstallStandIns(Services& services, const std::filesystem::path& root);

}  // namespace outside

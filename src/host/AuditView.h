#pragma once
// The last changes of the audit log "Parameter/Program.log" as an operator reads them, for a
// host's view beside the screen (the panel's tooltip). The log's form is in
// presets_control/Audit.h; this side only reads it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/Files.h"

namespace host {

// One line of text per record, newest first, at most `count`; lines of the log that are no
// whole JSON object, and the log's own bookkeeping (the start and end of a save, the line that
// continues a rotated log), are passed over. For example
//   "2026-12-22 18:30:05  parameter<.drehfak_2>  100 -> 120  (level 5, machine 2)"
//   "2026-12-22 18:30:05  parameter<.drehfak_3>  95 -> 110 failed: no answer  (level 5, ...)"
//   "2026-12-22 18:31:10  limit auswurfma  level 3 -> 4  (level 5, machine 2)"
//   "2026-12-22 18:32:00  parameter<.drehfak_1>  90 -> 95  (anna, level 5, machine 2)"
// (the user where one was signed in).
std::vector<std::string> LastChanges(std::string_view log, std::size_t count);

// The same from the log of the installation `root`, read backwards from its end only as far as
// the records shown; empty when there is no log, one line saying why when its name cannot be
// resolved inside the root.
std::vector<std::string> LastChangesOf(const std::filesystem::path& root, std::size_t count,
                                       outside::FileSystem& files = outside::TheDiskFileSystem());

}  // namespace host

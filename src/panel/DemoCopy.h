#pragma once
// The panel's default installation: a writable copy of the demo installation in the user's
// data folder, made on the first run and reused afterwards.

#include <filesystem>
#include <string>

namespace panel {

// The folder of the copy: $XDG_DATA_HOME/xtavolin/demo, else ~/.local/share/xtavolin/demo.
// Empty when neither XDG_DATA_HOME nor HOME is set.
std::filesystem::path DemoCopyFolder();

// Returns `target` when it already holds an installation (a runtime.ini); otherwise copies
// the demo sources `source` and then the built files `built` (the limits database) into it
// and returns it. The copy sets no resolution (the demo's "parameter<.aufloesung>" line is
// commented out), so the panel lays it out for its screen. The copy is made in a temporary folder
// beside `target`, every file and folder of it on the disk, and renamed into place, so a failed
// run (or a power loss) leaves no half copy. False with the
// reason in *error when the copy cannot be made: no runtime.ini in the sources, `built` missing
// (the demo not built), a folder in the place of `target` that holds no runtime.ini (it is left
// alone), a file that cannot be copied.
bool EnsureDemoCopy(const std::filesystem::path& target, const std::filesystem::path& source,
                    const std::filesystem::path& built, std::string* error);

}  // namespace panel

#pragma once
// Where a host program finds the control library and the demo installation: beside itself in
// the build tree, or at their installed places relative to its own folder, so an installation
// moved to another prefix (or unpacked from the package into any root) still finds its own
// files and never the build tree's.

#include <filesystem>

namespace host {

// The folder of the running program (from /proc/self/exe); "." when it cannot be read.
std::filesystem::path ProgramFolder();

// Tavolin.so beside the program when it is there (the build tree), else the installed
// Tavolin.so relative to the program's folder when that is there; else the one beside the
// program, so a failed load names the usual place.
std::filesystem::path DefaultLibrary(const std::filesystem::path& programFolder);

// The installed demo installation relative to the program's folder; empty when the program
// does not run from an installation that holds one.
std::filesystem::path InstalledDemo(const std::filesystem::path& programFolder);

}  // namespace host

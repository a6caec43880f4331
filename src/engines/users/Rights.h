#pragma once
// Who may change the parts of an installation that decide who signs in at which level: the
// installation folder (which could move `Users/` aside), `Users/`, `Users/users.json` and
// `runtime.ini`. An account that could change one of them could give itself any level; so a
// panel run as another account than the owner of `Users/` (a kiosk) refuses such an
// installation, and root's tools refuse to write where another account could swap the file.

#include <sys/types.h>

#include <string>

namespace users {

// For a program run with the effective ids of this process: "" when that account cannot
// change any of those parts, or when it is root or the owner of `root`/Users (of `root` while
// there is no Users/: an installation of one's own, accepted as it is); else why not, naming the
// part. Missing parts are no problem here (the programs report them as they do).
std::string KioskRightsProblem(const std::string& root);

// For root's tools that write `Users/users.json`: "" when neither `Users/` nor the file is a
// symbolic link and the installation folder and `Users/` (where they exist) belong to root and
// are writable by no one else; else why not, naming the part and how to set it right.
std::string RootWriteProblem(const std::string& root);

}  // namespace users

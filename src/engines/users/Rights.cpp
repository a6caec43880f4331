#include "engines/users/Rights.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace users {

namespace {

// The parts that decide the sign-in, the folders first.
struct Part {
  const char* relative;  // below the installation; "" is the installation folder
  bool folder;
};
constexpr Part kParts[] = {
    {"", true}, {"/Users", true}, {"/Users/users.json", false}, {"/runtime.ini", false}};

std::string Named(const std::string& path, bool folder) {
  return std::string(folder ? "the folder '" : "the file '") + path + "'";
}

}  // namespace

std::string KioskRightsProblem(const std::string& root) {
  const uid_t self = geteuid();
  // The owner of Users/, or of the installation while it has none yet.
  struct stat owned {};
  const bool known =
      ::stat((root + "/Users").c_str(), &owned) == 0 || ::stat(root.c_str(), &owned) == 0;
  if (self == 0 || (known && owned.st_uid == self)) return {};
  for (const Part& part : kParts) {
    const std::string path = root + part.relative;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    // The owner may change its rights at any time; the others as the bits let them.
    const bool changeable =
        st.st_uid == self || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    if (changeable)
      return Named(path, part.folder) +
             " can be changed by this account, which could then give itself any level; "
             "the installation's sign-in parts must be root's and read-only to the panel's "
             "account (see kiosk.md)";
  }
  return {};
}

std::string RootWriteProblem(const std::string& root) {
  for (const char* linkable : {"/Users", "/Users/users.json"}) {
    const std::string path = root + linkable;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return "'" + path +
             "' is a symbolic link; the user file is written only in the "
             "installation's own Users folder";
  }
  for (const Part& part : kParts) {
    if (!part.folder) continue;
    const std::string path = root + part.relative;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return Named(path, true) +
             " can be changed by another account than root, which could swap the user file "
             "for a link while root writes it; make it root's and writable by root only "
             "(chown root " +
             path + " && chmod go-w " + path + ")";
  }
  return {};
}

}  // namespace users

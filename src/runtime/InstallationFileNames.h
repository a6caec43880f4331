#pragma once
// Our stand-in for the file-name service: resource names of the installation ("Standard\OK.wmf")
// to full paths below the installation root, and the input permission.

#include "engines/Wiring.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/FolderWatch.h"
#include "base/ThreadSafety.h"
#include "interfaces/Services.h"

namespace outside {

class InstallationFileNames : public FileNameService {
 public:
  // `root` is the installation folder. Raises 76 "Path not found" naming it when it is no
  // folder.
  explicit InstallationFileNames(const std::filesystem::path& root, vb::Integer inputPermitted = 1);

  // The full path of a relative resource name: `\` becomes `/`, each existing component is
  // matched without regard to letter case (the exact spelling wins when several match), a
  // component that does not exist is kept as given. A result is kept while the system tells
  // that none of the folders it came from has changed (entries added, removed, renamed, the
  // folders moved); without that notice, or through a symbolic link, the folders are read on
  // every call. Raises 52 "Bad file name or number" for a name that is absolute
  // ("/etc/passwd", "C:\x", "\x") or holds a NUL byte, and 75 "Path/File access error" for a
  // name whose `..` leaves the root or that reaches outside the root through a symbolic link;
  // the description names the resource. Opens no file, and lists no folder outside the root.
  std::string FullPath(std::string_view name) override;

  vb::Integer InputPermitted() override { return permitted_; }
  // The host's `permit` command.
  void SetInputPermitted(vb::Integer permitted) { permitted_ = permitted; }

  // The root with every symbolic link resolved.
  const std::filesystem::path& Root() const { return root_; }

 private:
  struct Known {
    std::string path;
    FolderStamps stamps;  // of the folders the path was found in
  };
  static constexpr std::size_t kMaxKnownNames = 4096;
  bool StampAncestors(FolderStamps& stamps) const;
  static bool StampFolder(const std::filesystem::path& folder, FolderStamps& stamps);
  void Remember(const std::string& slashed, std::string path, FolderStamps stamps)
      EXCLUDES(knownMu_);

  std::filesystem::path root_;
  vb::Integer permitted_;
  base::Mutex knownMu_;  // lookups may come from more than one thread
  std::unordered_map<std::string, Known> known_ GUARDED_BY(knownMu_);
};

}  // namespace outside

#pragma once
// Files for tests: the source and build folders of the tree under test, whole files read and
// written, and a fresh temporary folder removed with everything in it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace xt_test {

namespace fs = std::filesystem;

// The folders the tests run for: XT_SOURCE_DIR / XT_BUILD_DIR, else the ones built in.
inline fs::path EnvOr(const char* name, const char* builtIn) {
  const char* v = std::getenv(name);
  return v && *v ? v : builtIn;
}
inline fs::path SourceDir() {
  return EnvOr("XT_SOURCE_DIR", XT_SOURCE_DIR_BUILT_IN);
}
inline fs::path BuildDir() {
  return EnvOr("XT_BUILD_DIR", XT_BUILD_DIR_BUILT_IN);
}

// The whole file as bytes; "" when it cannot be read.
inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file with `content`, creating the folders on its way.
inline void WriteAll(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(content.data(), content.size());
}

// A fresh folder below the system's temporary folder (readable by others, as an installation
// is), removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "xt-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(TempDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  // The full path of `relative` as text.
  std::string File(const std::string& relative) const { return (path_ / relative).string(); }
  // Writes `content` to the file `relative` (folders created as needed) and returns its path.
  fs::path Write(const std::string& relative, std::string_view content) const {
    fs::path p = path_ / relative;
    WriteAll(p, content);
    return p;
  }
  std::string Read(const std::string& relative) const { return ReadAll(path_ / relative); }

 private:
  fs::path path_;
};

}  // namespace xt_test

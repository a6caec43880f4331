#pragma once
// Fakes and a fixture for the INI store tests: a message box that records its texts, a
// file-name service rooted in a temporary folder, files in memory, and a reporter that records
// (number, procedure) of every error report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MService/IniStore.h"
#include "base/Files.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"
#include "xt_test/Fakes.h"
#include "xt_test/Files.h"

namespace MService::testing {

struct Report {
  int number;
  std::string procedure;
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << r.number << ", " << r.procedure << "}";
}

using RecordingMessages = xt_test::RecordingMessageBox;

// FullPath = root + "/" + name with "\" as "/"; `fails` makes every lookup raise 76.
class RootedFileNames : public outside::FileNameService {
 public:
  RootedFileNames(std::string root, const bool& fails) : root_(std::move(root)), fails_(fails) {}
  std::string FullPath(std::string_view name) override {
    if (fails_) vb::Raise(vb::kPathNotFound);
    std::string path = root_ + "/" + std::string(name);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return path;
  }
  vb::Integer InputPermitted() override { return 1; }

 private:
  std::string root_;
  const bool& fails_;
};

// Files in memory; a path in `unreadable` reads as an access error (75).
class MemoryFiles : public outside::FileSystem {
 public:
  outside::FileContent ReadAll(const std::string& path) override {
    outside::FileContent c;
    if (unreadable.count(path)) {
      c.error = vb::Error{vb::kPathFileAccess, "Path/File access error", vb::kSource};
    } else if (auto f = files.find(path); f != files.end()) {
      c.read = true;
      c.bytes = f->second;
    } else {
      c.error = vb::Error{vb::kFileNotFound, "File not found", vb::kSource};
    }
    return c;
  }
  void WriteAtomically(const std::string& path, std::string_view bytes) override {
    ++writes;
    files[path] = std::string(bytes);
  }
  std::map<std::string, std::string> files;
  std::set<std::string> unreadable;
  int writes = 0;
};

// Every test starts with a closed, empty store, fresh fakes and an empty temporary folder.
class IniFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root = folder_.path();
    vb::SetReporter([this](double n, const std::string&, const std::string&, const std::string& p) {
      reports.push_back({static_cast<int>(n), p});
    });
    auto& services = outside::TheServices();
    services.Reset();
    services.messageBox = &messages;
    services.files = &memory;
    services.makeFileNames = [this] {
      return std::make_unique<RootedFileNames>(root.string(), fileNamesFail);
    };
    ResetStore();
  }

  void TearDown() override {
    xt_test::ClearServices();
    vb::SetReporter(nullptr);
    ResetStore();
  }

  static void ResetStore() {
    IniOffen = false;
    IniGeaendert = false;
    IniSektionAnzahl = 0;
    IniEintragAnzahl = 0;
    IniDatei.clear();
  }

  static vb::Variant Zahl(long long n) { return vb::Variant::FromInt(n); }

  // Runs `step` as one statement of the caller procedure `name`, as a control would.
  template <class F>
  static void InProcedure(const char* name, F&& step) {
    vb::Procedure on{name};
    on(std::forward<F>(step));
  }

  xt_test::TempDir folder_;
  std::filesystem::path root;  // the temporary folder
  bool fileNamesFail = false;
  RecordingMessages messages;
  MemoryFiles memory;
  std::vector<Report> reports;
};

}  // namespace MService::testing

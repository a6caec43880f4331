#pragma once
// What the audit log's tests share: the log's lines read as JSON, files in memory, a file system
// that counts the bytes it hands out, file names below a root, and one save as the presets
// screen makes it (intent, program file through the INI store, end) under its error scope.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MService/IniStore.h"
#include "base/Files.h"
#include "interfaces/Services.h"
#include "presets_control/Audit.h"
#include "vb/Procedure.h"
#include "xt_test/Json.h"

namespace presets::audit_test {

using xt_test::Json;

// The lines of a log, each read as JSON; a line that is none fails the test.
inline std::vector<Json> Zeilen(const std::string& log) {
  std::vector<Json> zeilen;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    try {
      zeilen.push_back(xt_test::JsonLeser(l).Alles());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a JSON line: " << l << " (" << e.what() << ")";
    }
  }
  return zeilen;
}

// The "event" of every line of a log, in order.
inline std::vector<std::string> Ereignisse(const std::string& log) {
  std::vector<std::string> e;
  for (const Json& z : Zeilen(log)) e.push_back(z["event"].text);
  return e;
}

// Files in memory. Writes and renames fail with `fehler` when it is set; `gelesen` counts the
// bytes every read handed out.
class MemoryFiles : public outside::FileSystem {
 public:
  std::map<std::string, std::string> dateien;
  std::int32_t fehler = 0;
  std::uint64_t gelesen = 0;

  outside::FileContent ReadAll(const std::string& path) override {
    outside::FileContent c;
    auto it = dateien.find(path);
    if (it == dateien.end()) {
      c.error = {vb::kFileNotFound, "File not found: '" + path + "'"};
      return c;
    }
    c.read = true;
    c.bytes = it->second;
    gelesen += c.bytes.size();
    return c;
  }
  outside::FilePart ReadPart(const std::string& path, std::uint64_t offset,
                             std::size_t length) override {
    outside::FilePart p;
    auto it = dateien.find(path);
    if (it == dateien.end()) {
      p.error = {vb::kFileNotFound, "File not found: '" + path + "'"};
      return p;
    }
    p.read = true;
    p.size = it->second.size();
    if (offset < p.size) p.bytes = it->second.substr(offset, length);
    gelesen += p.bytes.size();
    return p;
  }
  void WriteAtomically(const std::string& path, std::string_view bytes) override {
    Pruefen(path);
    dateien[path] = std::string(bytes);
  }
  void Rename(const std::string& from, const std::string& to) override {
    Pruefen(from);
    auto it = dateien.find(from);
    if (it == dateien.end()) vb::Raise(vb::kPathNotFound, "Path not found: '" + from + "'");
    dateien[to] = std::move(it->second);
    dateien.erase(from);
  }

 private:
  void Pruefen(const std::string& path) const {
    if (fehler) vb::Raise(fehler, vb::StandardDescription(fehler) + ": '" + path + "'");
  }
};

// Another file system with the bytes it hands out counted.
class CountingFiles : public outside::FileSystem {
 public:
  explicit CountingFiles(outside::FileSystem& files) : files_(files) {}
  std::uint64_t gelesen = 0;

  outside::FileContent ReadAll(const std::string& path) override {
    outside::FileContent c = files_.ReadAll(path);
    gelesen += c.bytes.size();
    return c;
  }
  outside::FilePart ReadPart(const std::string& path, std::uint64_t offset,
                             std::size_t length) override {
    outside::FilePart p = files_.ReadPart(path, offset, length);
    gelesen += p.bytes.size();
    return p;
  }
  void WriteAtomically(const std::string& path, std::string_view bytes) override {
    files_.WriteAtomically(path, bytes);
  }
  void Append(const std::string& path, std::string_view bytes) override {
    files_.Append(path, bytes);
  }
  void Rename(const std::string& from, const std::string& to) override { files_.Rename(from, to); }

 private:
  outside::FileSystem& files_;
};

// Resource names below `wurzel` ("Parameter\Program.log" as <wurzel>/Parameter/Program.log).
class RootNames : public outside::FileNameService {
 public:
  explicit RootNames(std::string wurzel) : wurzel_(std::move(wurzel)) {}
  std::string FullPath(std::string_view name) override {
    std::string n(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    return wurzel_ + "/" + n;
  }
  vb::Integer InputPermitted() override { return 1; }

 private:
  std::string wurzel_;
};

// Puts `files` (nullptr: the disk) and names below `wurzel` into the registry, and takes them
// out again, rotation size included.
class Registry {
 public:
  Registry(outside::FileSystem* files, const std::string& wurzel) {
    auto& s = outside::TheServices();
    s.Reset();
    s.files = files;
    s.makeFileNames = [wurzel] { return std::make_unique<RootNames>(wurzel); };
    s.auditLogMaxBytes = 0;
  }
  ~Registry() {
    auto& s = outside::TheServices();
    s.files = nullptr;
    s.makeFileNames = nullptr;
    s.auditLogMaxBytes = 0;
    s.Reset();
  }
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
};

// The error number and the text of every report while it lives (one at a time).
class Reports {
 public:
  Reports() {
    vb::SetReporter(
        [this](double n, const std::string& d, const std::string&, const std::string& p) {
          nummern.push_back(static_cast<std::int32_t>(n));
          texte.push_back(p + ": " + d);
        });
  }
  ~Reports() { vb::SetReporter(nullptr); }
  Reports(const Reports&) = delete;
  Reports& operator=(const Reports&) = delete;

  std::vector<std::int32_t> nummern;
  std::vector<std::string> texte;
};

inline const Bedienung kWer{5, 2};

// One save as the presets screen makes it, every step under the error scope of
// "WerteSchreiben": the program file opened through the INI store, the speed factor of
// machine 1 output as `drehfak`, the intent, the file written back, the end with `werte`.
inline void Speichern(AuditLog& log, long long drehfak,
                      const std::vector<GespeicherterWert>& werte = {}) {
  vb::Procedure on{"WerteSchreiben"};
  on([&] { MService::OpenIni(kProgrammDatei, true, false); });
  on([&] { MService::OutputIni(vb::Variant::FromInt(drehfak), "Machine1", "SpeedFactor"); });
  on([&] { log.SaveBegins(kWer, MService::IniBytes()); });
  on([&] { MService::CloseIni(); });
  on([&] { log.SaveEnded(werte, kWer); });
  MService::IniOffen = false;  // a killed or failed save leaves the store in any state
}

// What a show does with the log: the check, and the finding noted. The numbers it reported
// (it takes the reports itself: no Reports may live meanwhile).
inline std::vector<std::int32_t> Zeigen(AuditLog& log) {
  Reports r;
  vb::Procedure on{"UserControl_Show"};
  on([&] { log.CheckProgramFile(); });
  on([&] { log.RecordOutsideChange(); });
  return r.nummern;
}

}  // namespace presets::audit_test

// The soak: a long run of scripted operator actions on the presets screen of the demo line, in
// the headless host's container (the library loaded from Tavolin.so, the commands of the host
// script language): touches of every field, entries in and out of range, confirms, cancels,
// limit entries, the preview key, timers, and host variables changed behind the screen's back.
// After every save the program file and the host variables hold the same values; the process
// memory stays flat; under the sanitizers nothing leaks. XT_SOAK_ACTIONS sets the number of
// actions (100000 when not set; 20000 under AddressSanitizer, which makes each action some
// times slower), XT_SOAK_SEED the seed, XT_SOAK_TRACE prints every action and its output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/Script.h"

#if defined(__SANITIZE_ADDRESS__)
#define XT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XT_UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

fs::path Dir(const char* variable, const char* builtIn) {
  const char* v = std::getenv(variable);
  return v && *v ? v : builtIn;
}

long Setting(const char* variable, long fallback) {
  const char* v = std::getenv(variable);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Resident memory of this process in kilobytes.
long ResidentKb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "[Section]" and "key=value" lines, keys as "section.key" in lower case.
std::map<std::string, std::string> IniValues(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::map<std::string, std::string> values;
  std::string section, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      section = Lower(line.substr(1, line.size() - 2));
    } else if (auto eq = line.find('='); eq != std::string::npos) {
      values[section + "." + Lower(line.substr(0, eq))] = Lower(line.substr(eq + 1));
    }
  }
  return values;
}

// Each value the screen saves: its host variable and its place in the program file.
struct Saved {
  std::string variable, key;
  // A manometer of machine 4 or 5, which the demo's line (3 machines) does not have: never read,
  // so a save writes the screen's member to the program file but nothing to the line.
  bool neverRead = false;
};

std::vector<Saved> SavedValues() {
  std::vector<Saved> all;
  for (int m = 1; m <= 5; ++m) {
    const std::string n = std::to_string(m), machine = "machine" + n + ".";
    all.push_back({"parameter<.auswurfma_" + n + ">", "project.orderofservicecounter" + n});
    all.push_back({"parameter<.drehfak_" + n + ">", machine + "speedfactor"});
    all.push_back({"parameter<.dreh2te_" + n + ">", machine + "speed2ndmachinenr"});
    for (int k = 1; k <= 16; ++k)
      all.push_back({"parameter<.mano_" + n + "_" + std::to_string(k) + ">",
                     machine + "manometervakuum" + std::to_string(k), m > 3});
  }
  all.push_back({"parameter<.uhrzeiteingabe>", "project.timechanging"});
  return all;
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path build = Dir("XT_BUILD_DIR", XT_BUILD_DIR_BUILT_IN);
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "xt-soak-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::copy(build / "demo", root, fs::copy_options::recursive);
    program = root / "Parameter" / "Program.ini";
    options.installation = root;
    options.library = build / "bin" / "Tavolin.so";
    ASSERT_TRUE(fs::exists(options.library));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Runs one line of the script language; what it printed.
  std::string Run(host::Host& h, const std::string& line) {
    const host::ParsedScript s = host::ParseScript(line);
    EXPECT_FALSE(s.error) << line;
    out.str("");
    for (const auto& c : s.commands) h.Execute(c);
    return out.str();
  }

  fs::path root, program;
  host::HostOptions options;
  std::ostringstream out, diag;
};

TEST_F(Soak, OperatorActionsKeepProgramFileAndHostVariablesTheSameAndMemoryFlat) {
#ifdef XT_UNDER_ASAN
  const long actions = Setting("XT_SOAK_ACTIONS", 20000);
#else
  const long actions = Setting("XT_SOAK_ACTIONS", 100000);
#endif
  std::mt19937 random(static_cast<unsigned>(Setting("XT_SOAK_SEED", 20261222)));
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const std::vector<Saved> saved = SavedValues();

  long saves = 0, checkedValues = 0, messages = 0, ignored = 0, reports = 0;
  std::vector<long> memory;
  {
    host::Host h(options, out, diag);
    Run(h, "var Ch-1.intern<.passwort> 5");
    Run(h, "create Tavolin");
    Run(h, "show");
    const long startKb = ResidentKb();
    struct stat before {};
    // The next actions: mostly whole episodes as an operator makes them (touch and entry,
    // limit entry, preview), mixed with single actions that come at the wrong time.
    std::vector<std::string> pending;
    auto entry = [&] {
      const char* odd[] = {"abc", "2.5", "-1", "99999", "", "1e3", "0x10", "3,5"};
      return pick(0, 3) ? "enter " + std::to_string(pick(0, 5)) + (pick(0, 2) ? "" : "0")
                        : std::string("enter \"") + odd[pick(0, 7)] + "\"";
    };
    // A field of the three machines' columns, now and then one of the hidden columns.
    auto field = [&] {
      const int column = pick(0, 9) ? pick(1, 3) : pick(4, 5);
      return "touch Sollwert " + std::to_string(10 + 5 * pick(0, 2) + column);
    };
    auto target = [&] {
      const int t = pick(0, 9);
      if (t < 6) return field();
      if (t < 9) return "touch Mano " + std::to_string(pick(0, 9) ? pick(1, 48) : pick(49, 80));
      return std::string("touch Schalter");
    };
    auto plan = [&] {
      const int kind = pick(0, 99);
      if (kind < 35) {
        pending = {field(), pick(0, 5) ? entry() : "cancel"};
        if (pick(0, 1)) pending.push_back("footer 10");
      } else if (kind < 45) {
        pending = {target()};
      } else if (kind < 58) {
        pending = {"footer 10"};
      } else if (kind < 63) {
        pending = {"footer 11"};
      } else if (kind < 70) {
        pending = {"footer 4", target(),
                   pick(0, 4) ? "level " + std::to_string(pick(0, 6)) : "cancel", "footer 4"};
      } else if (kind < 75) {
        pending = {"preview down", "wait " + std::to_string(pick(0, 800)), "preview up"};
      } else if (kind < 80) {
        pending = {"wait " + std::to_string(pick(0, 1200))};
      } else if (kind < 88) {
        // A host variable changed behind the screen's back, read at the next show.
        const Saved& v = saved[pick(0, static_cast<int>(saved.size()) - 1)];
        const bool flag = v.variable.find("mano_") != std::string::npos ||
                          v.variable.find("uhrzeit") != std::string::npos;
        pending = {
            "var " + v.variable + " " +
            (flag ? std::string(pick(0, 1) ? "true" : "false") : std::to_string(pick(-2, 260)))};
      } else if (kind < 91) {
        pending = {"show"};
      } else {
        const std::string stray[] = {entry(), "cancel", "level 3", "preview up", target()};
        pending = {stray[pick(0, 4)]};
      }
      std::reverse(pending.begin(), pending.end());
    };
    for (long n = 1; n <= actions; ++n) {
      if (pending.empty()) plan();
      const std::string line = pending.back();
      pending.pop_back();

      // Key 10 saves when changes are pending (the screen's WerteGeaendert, in its dump).
      const bool confirm = line == "footer 10";
      bool changesPending = false;
      if (confirm) {
        stat(program.c_str(), &before);
        const nlohmann::json dump = nlohmann::json::parse(Run(h, "dump"));
        changesPending = dump.at("control").at("state").at("WerteGeaendert") == true;
      }
      const std::string printed = Run(h, line);
      if (std::getenv("XT_SOAK_TRACE")) std::cout << n << " " << line << "\n" << printed;
      for (std::size_t p = 0; (p = printed.find("msgbox: ", p)) != std::string::npos; ++p)
        ++messages;
      for (std::size_t p = 0; (p = printed.find("ignored: ", p)) != std::string::npos; ++p)
        ++ignored;
      // The one report the run may give: the preview of an order of service that names no
      // machine for a place (a pending entry such as 1, 1, 0) asks for designation 0.
      std::istringstream printedLines(printed);
      for (std::string l; std::getline(printedLines, l);) {
        if (l.rfind("error: ", 0) != 0) continue;
        ++reports;
        EXPECT_NE(l.find("Unknown host variable 'parameter<.maschinenbez_0>'"), std::string::npos)
            << "action " << n << " (" << line << "): " << l;
        EXPECT_NE(l.find("###Start"), std::string::npos) << l;
      }

      // A confirm that the screen took (changes pending, its key active, no message about the
      // values) saves;
      // the program file is then replaced whole, so its inode is a new one.
      struct stat after {};
      const bool replaced =
          confirm && stat(program.c_str(), &after) == 0 &&
          (after.st_ino != before.st_ino || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
           after.st_mtim.tv_sec != before.st_mtim.tv_sec);
      const bool taken = confirm && changesPending &&
                         printed.find("ignored: ") == std::string::npos &&
                         printed.find("msgbox: ") == std::string::npos;
      EXPECT_EQ(replaced, taken) << "action " << n << ": " << printed;
      if (replaced) {
        // A save: the program file (replaced whole) and every host variable agree.
        ++saves;
        const auto file = IniValues(program);
        std::string getvars;
        for (const Saved& s : saved) getvars += "getvar " + s.variable + "\n";
        const std::string values = Run(h, getvars);
        std::istringstream lines(values);
        std::map<std::string, std::string> variables;
        for (std::string l; std::getline(lines, l);)
          if (auto eq = l.find(" = "); eq != std::string::npos)
            variables[l.substr(0, eq)] = Lower(l.substr(eq + 3));
        for (const Saved& s : saved) {
          auto f = file.find(s.key);
          ASSERT_NE(f, file.end()) << "action " << n << ": " << s.key << " missing";
          if (s.neverRead) continue;
          ASSERT_EQ(variables[s.variable], f->second)
              << "action " << n << ": " << s.variable << " and " << s.key;
          ++checkedValues;
        }
      }
      if (n % 10000 == 0) memory.push_back(ResidentKb() - startKb);
      ASSERT_FALSE(HasFatalFailure());
    }
    Run(h, "destroy");
  }

  std::ostringstream figures;
  figures << "actions " << actions << ", saves " << saves << ", values compared " << checkedValues
          << ", message boxes " << messages << ", refused inputs " << ignored << ", error reports "
          << reports << ", resident memory growth per 10000 actions (kB):";
  for (long m : memory) figures << " " << m;
  std::cout << "soak: " << figures.str() << std::endl;
  RecordProperty("figures", figures.str());

  EXPECT_GT(saves, actions / 200) << "the script saves often";
#ifndef XT_UNDER_ASAN
  // Flat: after the first tenth, resident memory grows by less than 4 MB.
  if (memory.size() >= 3) {
    EXPECT_LT(memory.back() - memory.front(), 4096) << figures.str();
  }
#endif
}

}  // namespace

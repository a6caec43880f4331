// The limits database from outside. The first byte chooses what the rest is:
//  - even: the bytes are the database file itself (seeds: the demo database and damaged
//    copies). Reading it and writing a changed row back never crash; a read either fails and
//    leaves the limits table as it was (and says why), or gives at most 1000 rows; a read
//    changes no byte of the file but the header fields that put it into the WAL journal, and
//    leaves no other file beside it.
//  - odd: the bytes describe rows of a valid PRESET_DEFS, each column null, an integer, a real,
//    a text or a blob. Reading, giving every row another level, writing and reading again
//    gives the new levels and the same table otherwise; the write reports nothing, finds no
//    row changed elsewhere, and changes no cell but Pass.
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MService/Limits.h"
#include "engines/sqlite/SqliteEngine.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"

namespace {

namespace fs = std::filesystem;
using MService::INI_Anzahl;
using MService::INI_Daten;
using MService::INI_Datensatz;

constexpr const char* kName = "Tavolin.mdb";

// A folder of this process for the database, in memory where the system has one.
const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path f = base / ("xt-fuzz-limits-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

class Names : public outside::FileNameService {
 public:
  std::string FullPath(std::string_view name) override {
    return (Folder() / std::string(name)).string();
  }
  vb::Integer InputPermitted() override { return 1; }
};

int reports = 0;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& s = outside::TheServices();
  s.makeFileNames = [] { return std::make_unique<Names>(); };
  outside::InstallSqliteEngine(s);
  // XT_FUZZ_VERBOSE shows each report, for a look at a finding.
  static const bool verbose = std::getenv("XT_FUZZ_VERBOSE") != nullptr;
  vb::SetReporter([](double n, const std::string& d, const std::string&, const std::string& p) {
    ++reports;
    if (verbose) std::fprintf(stderr, "report %g %s: %s\n", n, p.c_str(), d.c_str());
  });
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(Folder(), ec);
  });
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder())) names.push_back(e.path().filename());
  return names;
}

// Reads the fuzz input front to back; past the end everything is zero.
struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::uint64_t Word() {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | Byte();
    return w;
  }
  std::string Text() {
    std::string t;
    for (std::size_t len = Byte() % 24; len > 0 && n > 0; --len) t += static_cast<char>(Byte());
    return t;
  }
};

// One fuzzed value bound to parameter i.
void BindValue(sqlite3_stmt* s, int i, Reader& r) {
  switch (r.Byte() % 7) {
    case 0:
      sqlite3_bind_null(s, i);
      break;
    case 1:
      sqlite3_bind_int64(s, i, static_cast<sqlite3_int64>(r.Word()));
      break;
    case 2: {
      const std::uint64_t w = r.Word();
      double d;
      std::memcpy(&d, &w, sizeof d);
      sqlite3_bind_double(s, i, d);
      break;
    }
    case 3: {
      const std::string t = r.Text();
      sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    case 4: {
      const std::string b = r.Text();
      sqlite3_bind_blob(s, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      break;
    }
    default:  // the values a real table holds
      sqlite3_bind_int64(s, i, static_cast<int>(r.Byte() % 16) - 3);
      break;
  }
}

// A failed check names its line, so that a finding says which property broke.
void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d of %s\n", line, __FILE__);
  std::abort();
}
#define Check(x) CheckAt((x), __LINE__)

// The whole table as the database holds it: every cell but Pass, by row.
std::vector<std::string> Untouched(const std::string& path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT quote(machine_type), quote(var_name), quote(offset_or_bitno), "
                           "quote(abs_min), quote(abs_max), quote(Min), quote(Max), "
                           "quote(description) FROM PRESET_DEFS ORDER BY rowid",
                           -1, &s, nullptr) == SQLITE_OK);
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < 8; ++i)
      row += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i))) + "|";
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

// The same file, but for the header fields a switch to the WAL journal writes: the read and
// write versions (bytes 18, 19), and what every change of page 1 writes, the change counter
// and the size in pages (24..31), the counter they are valid for and the SQLite version
// (92..99).
bool SameBesidesTheJournal(const std::string& now, const std::string& before) {
  if (now.size() != before.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool header = i == 18 || i == 19 || (i >= 24 && i < 32) || (i >= 92 && i < 100);
    if (!header && now[i] != before[i]) return false;
  }
  return true;
}

bool Same(const INI_Datensatz& a, const INI_Datensatz& b) {
  auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return a.var_name == b.var_name && a.offset_or_bitno == b.offset_or_bitno &&
         same(a.abs_min, b.abs_min) && same(a.abs_max, b.abs_max) && same(a.Min, b.Min) &&
         same(a.Max, b.Max) && a.Pass == b.Pass;
}

void ArbitraryFile(const std::uint8_t* data, std::size_t size, const std::string& path) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string before(reinterpret_cast<const char*>(data), size);
  INI_Anzahl = 0;
  reports = 0;
  const vb::Integer n = MService::INI_Datenbank_Einlesen(kName, "0", "alle");
  Check(n >= 0 && n <= MService::kINI_DatenGroesse && INI_Anzahl == n);
  // A read that failed as a whole said why, and reported it.
  Check(MService::INI_Lesefehler.empty() || (n == 0 && reports > 0));
  Check(SameBesidesTheJournal(Bytes(path), before));
  // The engine keeps a shown file open (with its WAL files beside it) until it goes, as at
  // the end of a process: then nothing but the file is left.
  outside::TheServices().Reset();
  Check(FolderNames() == std::vector<std::string>{kName});
  if (n > 0) INI_Daten[0].Pass = static_cast<vb::Integer>((INI_Daten[0].Gelesen.Pass + 1) % 6);
  MService::INI_Datenbank_Schreiben(kName, "alle");
}

void ValidDatabase(Reader& r, const std::string& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
        SQLITE_OK);
  Check(sqlite3_exec(db,
                     "CREATE TABLE PRESET_DEFS (machine_type INTEGER, var_name TEXT, "
                     "offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL, "
                     "Pass INTEGER, description TEXT); BEGIN",
                     nullptr, nullptr, nullptr) == SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO PRESET_DEFS VALUES (?,?,?,?,?,?,?,?,?)", -1, &insert,
                           nullptr) == SQLITE_OK);
  for (int rows = r.Byte() % 40; rows > 0; --rows) {
    for (int i = 1; i <= 9; ++i) BindValue(insert, i, r);
    Check(sqlite3_step(insert) == SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
  sqlite3_close(db);

  // What the table held before is what a field that can't be converted keeps.
  INI_Datensatz vorher;
  vorher.var_name = "vorher";
  vorher.offset_or_bitno = 1;
  vorher.abs_min = vorher.Min = -1;
  vorher.abs_max = vorher.Max = vorher.Pass = 1;
  for (auto& s : INI_Daten) s = vorher;
  INI_Anzahl = 0;
  const std::string typ = (r.Byte() & 1) ? "0" : "1";
  const vb::Integer n = MService::INI_Datenbank_Einlesen(kName, typ, "alle");
  Check(n == INI_Anzahl);
  // Every row gets another level, as limit entries give them.
  for (vb::Integer i = 0; i < n; ++i) INI_Daten[i].Pass = (INI_Daten[i].Pass + 1) % 6;
  std::vector<INI_Datensatz> erste(INI_Daten.begin(), INI_Daten.begin() + n);
  const std::vector<std::string> unberuehrt = Untouched(path);

  reports = 0;
  const MService::INI_Schreibergebnis e = MService::INI_Datenbank_Schreiben(kName, "alle");
  Check(reports == 0 && !e.gescheitert && e.anderswoGeaendert.empty());
  Check(Untouched(path) == unberuehrt);

  Check(MService::INI_Datenbank_Einlesen(kName, typ, "alle") == n);
  for (vb::Integer i = 0; i < n; ++i) {
    Check(INI_Daten[i].PassFehler.empty());
    Check(Same(erste[i], INI_Daten[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetUpOnce();
  const std::string path = (Folder() / kName).string();
  // Each input meets the engine as a new process would: no file kept open from the last one.
  outside::TheServices().Reset();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Folder(), ec)) fs::remove_all(e.path(), ec);
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    ArbitraryFile(data + 1, size - 1, path);
  } else {
    Reader r{data + 1, size - 1};
    ValidDatabase(r, path);
  }
  return 0;
}

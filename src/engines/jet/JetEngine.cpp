#include "engines/jet/JetEngine.h"

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "base/Text.h"
#include "engines/jet/JetFile.h"
#include "vb/Error.h"

namespace outside {

namespace {

using enum dao::Number;
constexpr const char* kDatabaseSource = "Database";
constexpr const char* kRecordsetSource = "Recordset";

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// Shared by the editing calls and BeginTrans; `source` makes the error name the object that was
// used.
[[noreturn]] void ReadOnly(const std::string& path, const char* source) {
  vb::Raise(kReadOnly,
            "Cannot update. Database or object is read-only. " + Quoted(path) +
                " is a Jet (Access) file, which this system reads only; convert the installation "
                "with xtavolin-migrate to change limits.",
            source);
}

// The table a query reads, or empty when it is no query of the forms this engine runs.
std::string TableOf(std::string_view query) {
  // A bare name holds letters, digits and underscores and does not start with a digit, so a table
  // name with a space must be in brackets. Both patterns are static because compiling a regex
  // costs far more than matching one.
  static const std::regex kName(R"(\s*(\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_]*)\s*)");
  static const std::regex kSelect(
      R"(\s*SELECT\s+(?:\*|(\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_]*)\.\*)\s+FROM\s+(\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_]*)\s*;?\s*)",
      std::regex::icase);
  const std::string text(query);
  std::smatch m;
  auto unbracket = [](std::string name) {
    return name.size() > 1 && name.front() == '[' ? name.substr(1, name.size() - 2) : name;
  };
  if (std::regex_match(text, m, kName)) return unbracket(m[1]);
  if (!std::regex_match(text, m, kSelect)) return {};
  // Case is ignored here: `SELECT a.* FROM A` passes, while `SELECT A.* FROM B` gives the empty
  // name that OpenRecordset turns into error 3131.
  if (m[1].matched && UpperCase(unbracket(m[1])) != UpperCase(unbracket(m[2]))) return {};
  return unbracket(m[2]);
}

class JetRecordset : public Recordset {
 public:
  JetRecordset(std::string path, JetTable table)
      : path_(std::move(path)), table_(std::move(table)) {}

  // Closing counts as being at the end, so Current refuses a closed recordset with the same check.
  bool Eof() const override { return closed_ || row_ >= table_.rows.size(); }
  void MoveNext() override {
    // Called for its error alone: stepping on from the end raises 3021, which keeps row_ from
    // passing the row count.
    Current();
    ++row_;
  }
  vb::Variant Field(std::string_view column) const override {
    const auto& row = Current();
    const std::string wanted = UpperCase(column);
    // Values lie in the order of the columns, so the index of the matching name is also the index
    // into the row.
    for (std::size_t i = 0; i < table_.columns.size(); ++i)
      if (UpperCase(table_.columns[i].name) == wanted) return row[i];
    vb::Raise(kItemNotFound,
              "Item not found in this collection: no column " + Quoted(std::string(column)) +
                  " in table " + Quoted(table_.name) + " of " + Quoted(path_) + ".",
              kRecordsetSource);
  }
  vb::Variant Bookmark() const override {
    Current();
    // A fixed 64-bit type keeps the bookmark at 8 bytes whatever the size of size_t; Move checks
    // for exactly that length.
    const std::uint64_t at = row_;
    vb::ByteArray bytes(sizeof at);
    std::memcpy(bytes.data(), &at, sizeof at);
    return vb::Variant(std::move(bytes));
  }
  void Move(long rows, const vb::Variant& startBookmark) override {
    const auto* bytes = startBookmark.Get<vb::ByteArray>();
    std::uint64_t at = 0;
    if (!bytes || bytes->size() != sizeof at)
      vb::Raise(kNotValidBookmark, "Not a valid bookmark for table " + Quoted(table_.name) + ".",
                kRecordsetSource);
    std::memcpy(&at, bytes->data(), sizeof at);
    const long long target = static_cast<long long>(at) + rows;
    // The bookmark must be on a row, but the target may be one past the last, which is Eof. With 3
    // rows and a bookmark at 2, a move by 1 gives 3 and is accepted; a move by 2 raises 3159.
    if (at >= table_.rows.size() || target < 0 ||
        target > static_cast<long long>(table_.rows.size()))
      vb::Raise(kNotValidBookmark, "Not a valid bookmark for table " + Quoted(table_.name) + ".",
                kRecordsetSource);
    row_ = static_cast<std::size_t>(target);
  }
  void Edit() override { ReadOnly(path_, kRecordsetSource); }
  void SetField(std::string_view, const vb::Variant&) override {
    ReadOnly(path_, kRecordsetSource);
  }
  void Update() override { ReadOnly(path_, kRecordsetSource); }
  void Close() override { closed_ = true; }

 private:
  const std::vector<vb::Variant>& Current() const {
    if (Eof())
      vb::Raise(kNoCurrentRecord, "No current record in table " + Quoted(table_.name) + ".",
                kRecordsetSource);
    return table_.rows[row_];
  }

  std::string path_;
  JetTable table_;
  std::size_t row_ = 0;
  bool closed_ = false;
};

class JetDatabase : public Database {
 public:
  // The names are thrown away; the call is made so that an unusable file fails on opening and not
  // at the first query.
  explicit JetDatabase(std::string path) : path_(std::move(path)) { JetTableNames(path_); }

  std::unique_ptr<Recordset> OpenRecordset(std::string_view query) override {
    const std::string table = TableOf(query);
    if (table.empty())
      vb::Raise(kSyntaxInFrom,
                "Syntax error in query " + Quoted(std::string(query)) + " for the Jet file " +
                    Quoted(path_) + ": only whole tables are read.",
                kDatabaseSource);
    // The file is opened, checked and read anew for each recordset, so the cost grows with the
    // size of the table.
    return std::make_unique<JetRecordset>(path_, ReadJetTable(path_, table));
  }
  void BeginTrans() override { ReadOnly(path_, kDatabaseSource); }
  void CommitTrans() override { NoTransaction(); }
  void Rollback() override { NoTransaction(); }
  void Close() override {}

 private:
  [[noreturn]] void NoTransaction() const {
    vb::Raise(kNoTransaction, "Commit or rollback without BeginTrans on " + Quoted(path_) + ".",
              kDatabaseSource);
  }
  std::string path_;
};

class JetWorkspace : public Workspace {
 public:
  std::unique_ptr<Database> OpenDatabase(const std::string& fullPath) override {
    return std::make_unique<JetDatabase>(fullPath);
  }
};

class JetEngine : public DatabaseEngine {
 public:
  // The reference points into this engine and is valid only as long as the engine lives.
  Workspace& Workspaces(int index) override {
    if (index != 0)
      vb::Raise(kItemNotFound,
                "Item not found in this collection: workspace " + std::to_string(index) + ".",
                "DBEngine");
    return workspace_;
  }

 private:
  JetWorkspace workspace_;
};

}  // namespace

std::unique_ptr<DatabaseEngine> MakeJetEngine() {
  return std::make_unique<JetEngine>();
}

}  // namespace outside

#include "engines/postgresql/PostgresAudit.h"

#include <libpq-fe.h>
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <ios>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/Files.h"
#include "engines/postgresql/PostgresLink.h"
#include "vb/Error.h"

namespace outside {

namespace {

// libsodium's SHA-256: it keeps no state that goes at the process's end, when the last send
// still runs.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : sum) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// How far the server has the log: the end of the last line sent and its hash.
struct Cursor {
  std::size_t offset = 0;
  std::string hash;  // "" at the start of a log
};

std::optional<Cursor> ReadCursor(const std::filesystem::path& file) {
  std::optional<std::string> text = ReadWhole(file);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  Cursor c;
  if (!(in >> c.offset)) return std::nullopt;
  in >> c.hash;
  return c;
}

// A generation of the log from a send position on: its bytes from `from` (where a line starts)
// to the end, and the line that ends at `from` ("" at the start), on which the first record's
// id depends.
struct Tail {
  std::size_t from = 0;
  std::string before;
  std::string text;
};

// One generation of the log, read only from a send position on, so that a send costs what was
// appended since, not the size of the log. A file that is not there reads as empty.
class LogFile {
 public:
  explicit LogFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {}

  bool Exists() const { return in_.is_open(); }

  // What follows `c`; nullopt when no line of this file ends at c.offset with the hash c.hash
  // (the log was rotated or replaced since).
  std::optional<Tail> After(const Cursor& c) {
    std::optional<std::string> before = LineEndingAt(c.offset);
    if (!before || (c.offset == 0 ? !c.hash.empty() : Sha256Hex(*before) != c.hash))
      return std::nullopt;
    return Tail{c.offset, std::move(*before), ToEnd(c.offset)};
  }

 private:
  static constexpr std::size_t kStep = 4096;  // how far a look back for a line's start reads

  std::size_t Size() {
    in_.clear();
    in_.seekg(0, std::ios::end);
    const std::streamoff size = in_.tellg();
    return size > 0 ? static_cast<std::size_t>(size) : 0;
  }

  // Up to `n` bytes from `at`; fewer at the end of the file.
  std::string Read(std::size_t at, std::size_t n) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    std::string bytes(n, '\0');
    in_.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
    return bytes;
  }

  std::string ToEnd(std::size_t at) {
    if (!Exists()) return {};
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    std::ostringstream bytes;
    bytes << in_.rdbuf();
    return bytes.str();
  }

  // Where the line that ends with the line break at `lineBreak` starts: back to the break
  // before it, step by step.
  std::size_t LineStart(std::size_t lineBreak) {
    for (std::size_t to = lineBreak; to > 0;) {
      const std::size_t n = std::min(kStep, to);
      const std::string piece = Read(to - n, n);
      if (const std::size_t found = piece.rfind('\n'); found != std::string::npos)
        return to - n + found + 1;
      to -= n;
    }
    return 0;
  }

  // The line that ends at `offset` (without its line break), nullopt when none does; "" for 0.
  std::optional<std::string> LineEndingAt(std::size_t offset) {
    if (offset == 0) return std::string();
    if (!Exists() || offset > Size() || Read(offset - 1, 1) != "\n") return std::nullopt;
    const std::size_t start = LineStart(offset - 1);
    std::string line = Read(start, offset - 1 - start);
    if (line.size() != offset - 1 - start) return std::nullopt;
    return line;
  }

  std::ifstream in_;
};

struct Record {
  std::string id, line;
};

// The whole lines of `tail` that are JSON objects, each with its id, appended to `out`; gives
// the position after the last whole line (the tail's own when it has none).
Cursor Records(const std::string& station, const Tail& tail, std::vector<Record>& out) {
  Cursor end{tail.from, tail.from == 0 ? std::string() : Sha256Hex(tail.before)};
  std::string before = tail.before;
  const std::string& text = tail.text;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos) break;  // a line still being written, or cut short
    std::string line = text.substr(at, lineEnd - at);
    at = lineEnd + 1;
    if (!line.empty() && line.front() == '{' && nlohmann::json::accept(line))
      out.push_back({Sha256Hex(station + "\n" + before + "\n" + line), line});
    end = {tail.from + at, Sha256Hex(line)};
    before = std::move(line);
  }
  return end;
}

std::filesystem::path CursorFile(const std::filesystem::path& log) {
  return log.string() + ".sent";
}

// Replaces the cursor file on the disk, or raises naming it; then the old cursor stays whole.
void WriteCursor(const std::filesystem::path& file, const Cursor& c) {
  TheDiskFileSystem().WriteAtomically(file.string(),
                                      std::to_string(c.offset) + ' ' + c.hash + '\n');
}

}  // namespace

struct PostgresAuditTrail::Connection {
  postgres::LinkRef link;
};

PostgresAuditTrail::PostgresAuditTrail(AuditTrailOptions options)
    : options_(std::move(options)), connection_(std::make_unique<Connection>()) {
  thread_ = std::thread([this] { Loop(); });
}

PostgresAuditTrail::~PostgresAuditTrail() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PostgresAuditTrail::Appended() {
  {
    std::lock_guard lock(mutex_);
    appended_ = true;
  }
  wake_.notify_all();
}

void PostgresAuditTrail::Loop() {
  for (bool waiting = false;;) {
    bool stopping = false;
    {
      // While records wait for the server, it is tried again every `retry`; else only an
      // append or the end wakes the thread.
      std::unique_lock lock(mutex_);
      const auto woken = [this] { return appended_ || stop_; };
      if (waiting)
        wake_.wait_for(lock, options_.retry, woken);
      else
        wake_.wait(lock, woken);
      appended_ = false;
      stopping = stop_;
    }
    waiting = !SendNow();
    if (stopping) return;
  }
}

bool PostgresAuditTrail::SendNow(std::string* why) {
  try {
    return Send(why);
  } catch (const std::exception& e) {  // the log can't be read: the records wait
    if (why) *why = e.what();
  } catch (const vb::Error& e) {
    if (why) *why = e.description;
  }
  return false;
}

bool PostgresAuditTrail::Send(std::string* why) {
  std::lock_guard send(sendMutex_);
  const std::optional<Cursor> cursor = ReadCursor(CursorFile(options_.log));
  LogFile current(options_.log);
  std::vector<Record> records;
  Cursor end;  // where the server has the log once the records are stored
  if (std::optional<Tail> tail = cursor ? current.After(*cursor) : std::nullopt) {
    end = Records(options_.station, *tail, records);
  } else {
    // Rotated since (the rest of the generation before first), or no cursor: the server
    // keeps every id once, so what it has already is not doubled.
    LogFile rotated(options_.log.string() + ".1");
    std::optional<Tail> rest = cursor ? rotated.After(*cursor) : std::nullopt;
    if (!rest && rotated.Exists()) rest = rotated.After({});
    if (rest) Records(options_.station, *rest, records);
    end = Records(options_.station, *current.After({}), records);
  }
  if (records.empty()) return true;
  static constexpr const char* kInsert =
      "INSERT INTO audit_trail (id, station, \"time\", event, \"user\", record) "
      "SELECT $1, $2, (r->>'time')::timestamptz, r->>'event', r->>'user', r "
      "FROM (SELECT $3::jsonb AS r) AS line ON CONFLICT (id) DO NOTHING";
  try {
    using postgres::Run, postgres::Step, postgres::kDatabaseSource;
    postgres::LinkRef& link = connection_->link;
    if (!link || !link->conn || PQstatus(link->conn) != CONNECTION_OK)
      link = postgres::Connect(options_.conninfo, options_.deadline);
    Run(*link, "BEGIN", {}, Step::Write, "audit_trail", kDatabaseSource);
    for (const Record& r : records)
      Run(*link, kInsert, {r.id, options_.station, r.line}, Step::Write, "audit_trail",
          kDatabaseSource);
    Run(*link, "COMMIT", {}, Step::Write, "audit_trail", kDatabaseSource);
  } catch (const vb::Error& e) {
    connection_->link.reset();  // a transaction left open ends with its connection
    if (why) *why = e.description;
    return false;
  }
  WriteCursor(CursorFile(options_.log), end);
  return true;
}

}  // namespace outside

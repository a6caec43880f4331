#include "engines/postgresql/PostgresAudit.h"

#include <libpq-fe.h>
#include <sodium.h>

#include <cstddef>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// The line of `log` that ends at `offset` (without its line break), or nullopt when no line
// ends there; "" for offset 0.
std::optional<std::string> LineEndingAt(const std::string& log, std::size_t offset) {
  if (offset == 0) return std::string();
  if (offset > log.size() || log[offset - 1] != '\n') return std::nullopt;
  const std::size_t begin = offset >= 2 ? log.rfind('\n', offset - 2) : std::string::npos;
  const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
  return log.substr(from, offset - 1 - from);
}

bool At(const std::string& log, const Cursor& c) {
  const std::optional<std::string> line = LineEndingAt(log, c.offset);
  return line && (c.offset == 0 ? c.hash.empty() : Sha256Hex(*line) == c.hash);
}

struct Record {
  std::string id, line;
};

// The whole lines of `log` after `offset` that are JSON objects, each with its id.
void Records(const std::string& station, const std::string& log, std::size_t offset,
             std::vector<Record>& out) {
  std::string before = LineEndingAt(log, offset).value_or("");
  for (std::size_t at = offset; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written, or cut short
    std::string line = log.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.front() == '{' && nlohmann::json::accept(line))
      out.push_back({Sha256Hex(station + "\n" + before + "\n" + line), line});
    before = std::move(line);
  }
}

// The end of the last whole line of `log`.
Cursor EndOf(const std::string& log) {
  const std::size_t end = log.rfind('\n');
  if (end == std::string::npos) return {};
  return {end + 1, Sha256Hex(*LineEndingAt(log, end + 1))};
}

std::filesystem::path CursorFile(const std::filesystem::path& log) {
  return log.string() + ".sent";
}

void WriteCursor(const std::filesystem::path& file, const Cursor& c) {
  const std::filesystem::path part = file.string() + ".new";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << c.offset << ' ' << c.hash << '\n';
  }
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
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
  const std::string current = ReadWhole(options_.log).value_or("");
  const std::optional<std::string> rotated = ReadWhole(options_.log.string() + ".1");
  const std::optional<Cursor> cursor = ReadCursor(CursorFile(options_.log));
  std::vector<Record> records;
  if (cursor && At(current, *cursor)) {
    Records(options_.station, current, cursor->offset, records);
  } else {
    // Rotated since (the rest of the generation before first), or no cursor: the server
    // keeps every id once, so what it has already is not doubled.
    if (rotated)
      Records(options_.station, *rotated, cursor && At(*rotated, *cursor) ? cursor->offset : 0,
              records);
    Records(options_.station, current, 0, records);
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
  WriteCursor(CursorFile(options_.log), EndOf(current));
  return true;
}

}  // namespace outside

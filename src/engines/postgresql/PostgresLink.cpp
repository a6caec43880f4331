/*
 * Builds, checks and drives a libpq connection so that neither connecting nor running a statement
 * blocks past a deadline. Connect first names the server for error texts and refuses an unsuitable
 * connection string, then polls the handshake and hands back a shared Link. Run sends one
 * statement over that Link, flushes, reads results until libpq has no more, and either returns the
 * last one or turns its SQLSTATE into a numbered error. Waits for the socket go through WaitSocket
 * against one fixed end time per call. When a statement times out or its connection fails, the
 * Link is dropped, so its other holders find a null connection on their next call.
 */
#include "engines/postgresql/PostgresLink.h"

#include <poll.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "engines/postgresql/PostgresEngine.h"
#include "interfaces/DatabaseEngine.h"
#include "vb/Error.h"

namespace outside {

// ---- the connection string ------------------------------------------------------------------

namespace {

// The value of `keyword` in a parsed connection string, "" when it is not set.
std::string Option(PQconninfoOption* options, const char* keyword) {
  // The option array ends with an entry whose keyword is null. An option that is known but not set
  // has a null value and gives the same "" as a missing one.
  for (PQconninfoOption* o = options; o && o->keyword; ++o)
    if (std::strcmp(o->keyword, keyword) == 0 && o->val) return o->val;
  return {};
}

std::string Environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The password file libpq reads for this connection string.
std::string PasswordFile(PQconninfoOption* options) {
  // The first source that is set wins: the connection string, then PGPASSFILE, then the file in
  // the home folder. With none of them the path is "", which ReadableByOthers takes as no file.
  if (std::string f = Option(options, "passfile"); !f.empty()) return f;
  if (std::string f = Environment("PGPASSFILE"); !f.empty()) return f;
  const std::string home = Environment("HOME");
  return home.empty() ? std::string() : home + "/.pgpass";
}

std::string ServiceFile() {
  if (std::string f = Environment("PGSERVICEFILE"); !f.empty()) return f;
  const std::string home = Environment("HOME");
  return home.empty() ? std::string() : home + "/.pg_service.conf";
}

// A file that exists and that the group or others may read.
bool ReadableByOthers(const std::string& path) {
  // Any permission bit of the group or others counts, not just reading: mode 0640 leaves 0040 and
  // is reported, 0600 leaves 0 and passes. A path that stat can't reach gives false, so a missing
  // file is no problem here.
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO));
}

}  // namespace

std::string PostgresServerName(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  // On a parse failure there are no options to free, but the message is libpq's allocation and has
  // to go back through PQfreemem.
  if (!options) {
    PQfreemem(error);
    return "(unreadable connection string)";
  }
  // Each part falls back step by step, the string before the environment. With no host, port or
  // environment set, "dbname=plant" gives "/run/postgresql:5432/plant".
  std::string host = Option(options, "host");
  if (host.empty()) host = Option(options, "hostaddr");
  if (host.empty()) host = Environment("PGHOST");
  if (host.empty()) host = "/run/postgresql";  // libpq's default on Debian
  std::string port = Option(options, "port");
  if (port.empty()) port = Environment("PGPORT");
  if (port.empty()) port = "5432";
  std::string db = Option(options, "dbname");
  // A service name stands in for a database that the string leaves out; with neither, the name
  // ends after the port.
  if (db.empty()) db = Option(options, "service");
  PQconninfoFree(options);
  return host + ":" + port + (db.empty() ? "" : "/" + db);
}

std::string PostgresConninfoProblem(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    std::string why = "the connection string can't be read: " + postgres::Trimmed(error);
    PQfreemem(error);
    return why;
  }
  std::string problem;
  const std::string passfile = PasswordFile(options);
  // Only the first problem found is reported. The service file matters only when the string names
  // a service, while the password file is checked even if the string doesn't mention one.
  if (!Option(options, "password").empty())
    problem = "the connection string holds a password; keep it in libpq's password file";
  else if (ReadableByOthers(passfile))
    problem = "the password file '" + passfile + "' may be read by others (chmod 0600 it)";
  else if (!Option(options, "service").empty() && ReadableByOthers(ServiceFile()))
    problem = "the service file '" + ServiceFile() + "' may be read by others (chmod 0600 it)";
  PQconninfoFree(options);
  return problem;
}

namespace postgres {

using enum dao::Number;

std::string Trimmed(const char* message) {
  std::string m;
  for (const char* c = message ? message : ""; *c; ++c) {
    if (*c == '\t') continue;
    m += *c == '\n' && c[1] ? ' ' : *c;
  }
  while (!m.empty() && std::isspace(static_cast<unsigned char>(m.back()))) m.pop_back();
  return m;
}

// ---- the connection and its deadline --------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

std::string DeadlineText(const Link& link) {
  return std::to_string(link.deadline.count()) + " ms";
}

// Asks the server to stop what `conn` runs, without waiting for its answer here: the request
// opens a connection of its own, which a server that is slow to answer would hold up.
void CancelInBackground(PGconn* conn) {
  // The cancel object holds what the request needs apart from the connection, so the caller may
  // finish `conn` right after this returns. The detached thread owns the object and frees it.
  PGcancel* cancel = PQgetCancel(conn);
  if (!cancel) return;
  std::thread([cancel] {
    char message[256];
    PQcancel(cancel, message, sizeof message);
    PQfreeCancel(cancel);
  }).detach();
}

// Waits for the socket of `conn` to be readable (or writable) until `until`; false when the
// time ran out.
bool WaitSocket(PGconn* conn, bool forWrite, Clock::time_point until) {
  pollfd p{PQsocket(conn), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  for (;;) {
    // The time left is worked out anew on each round, so a signal that interrupts poll doesn't
    // extend the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    // The cast above cuts off fractions, so one millisecond is added: with 12.7 ms left, poll gets
    // 13 rather than waking early at 12.
    const int n = poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (n > 0) return true;
    if (n == 0 && Clock::now() >= until) return false;
    if (n < 0 && errno != EINTR) return true;  // libpq then says what is wrong with the socket
  }
}

// A failed statement's error as the data access objects number it.
[[noreturn]] void RaiseResult(const Link& link, const PGresult* r, Step step,
                              const std::string& table, const char* source) {
  // Errors that libpq makes itself, such as a broken connection, carry no SQLSTATE. The empty
  // state is then handled like class 08, a connection failure.
  const char* code = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const std::string state = code ? code : "";
  const std::string message = Trimmed(r           ? PQresultErrorMessage(r)
                                      : link.conn ? PQerrorMessage(link.conn)
                                                  : "");
  const std::string on = " on the PostgreSQL server '" + link.server + "': " + message;
  const std::string tableText = table.empty() ? "the table" : "table " + Quoted(table);
  if (state.rfind("08", 0) == 0 || state.empty())
    RaiseConnection(link.server, message.empty() ? "the connection was lost" : message, source);
  // A serialization failure, a deadlock and a lock that was not available, in this order, all
  // count as locked.
  if (state == "40001" || state == "40P01" || state == "55P03")
    vb::Raise(kCurrentlyLocked,
              "Could not update; currently locked: " + tableText +
                  " is being written by another "
                  "program" +
                  on,
              source);
  if (state == "42501")
    vb::Raise(step == Step::Write ? kNoUpdatePermission : kNoReadPermission,
              (step == Step::Write ? "Record(s) cannot be edited; no update permission on "
                                   : "Records can't be read; no read permission on ") +
                  tableText + on,
              source);
  if (state == "42P01")
    vb::Raise(kNoInputTable,
              "Cannot find the input table or query " + Quoted(table) + on +
                  ". Make sure it exists and that its name is spelled correctly.",
              source);
  if (state == "42703")
    vb::Raise(kTooFewParameters, "Too few parameters. Expected 1: an unknown column" + on, source);
  if (state == "25006")  // a statement that writes, run as a query in a read-only transaction
    vb::Raise(kInvalidOperation,
              "Invalid operation: the statement is no query that returns rows" + on, source);
  // Class 22 covers data exceptions, for example 22P02 for text that is no valid number.
  if (state.rfind("22", 0) == 0)
    vb::Raise(kConversionError, "Data type conversion error in " + tableText + on, source);
  vb::Raise(kCallFailed, "The call failed" + on, source);
}

}  // namespace

[[noreturn]] void RaiseConnection(const std::string& server, const std::string& why,
                                  const char* source) {
  vb::Raise(kConnectionFailed,
            "Connection to the PostgreSQL server '" + server + "' failed: " + why +
                ". The limits are unavailable until it answers.",
            source);
}

LinkRef Connect(const std::string& conninfo, std::chrono::milliseconds deadline) {
  // The Link owns the connection from the start, so a raise anywhere below closes it as the last
  // reference goes.
  auto link = std::make_shared<Link>();
  link->server = PostgresServerName(conninfo);
  link->deadline = deadline;
  if (std::string problem = PostgresConninfoProblem(conninfo); !problem.empty())
    RaiseConnection(link->server, problem, kDatabaseSource);
  // One end time spans the whole handshake; the rounds of polling share it instead of getting a
  // full deadline each.
  const auto until = Clock::now() + deadline;
  link->conn = PQconnectStart(conninfo.c_str());
  if (!link->conn) vb::Raise(vb::kOutOfMemory);
  if (PQstatus(link->conn) == CONNECTION_BAD)
    RaiseConnection(link->server, Trimmed(PQerrorMessage(link->conn)), kDatabaseSource);
  // libpq asks that the first wait be for writing, as if PQconnectPoll had just said so, before
  // its first call.
  for (PostgresPollingStatusType s = PGRES_POLLING_WRITING;;) {
    if (s == PGRES_POLLING_OK) break;
    if (s == PGRES_POLLING_FAILED)
      RaiseConnection(link->server, Trimmed(PQerrorMessage(link->conn)), kDatabaseSource);
    if (!WaitSocket(link->conn, s == PGRES_POLLING_WRITING, until))
      RaiseConnection(link->server, "no answer within " + DeadlineText(*link), kDatabaseSource);
    s = PQconnectPoll(link->conn);
  }
  // Without this a large statement could block inside the send; with it, unsent data stays queued
  // for the PQflush loop in Run.
  PQsetnonblocking(link->conn, 1);
  // The server's notices (and its last word when it shuts down) are no output of ours.
  PQsetNoticeProcessor(
      link->conn, [](void*, const char*) {}, nullptr);
  return link;
}

Result Run(Link& link, const std::string& sql, const std::vector<Param>& params, Step step,
           const std::string& table, const char* source) {
  if (!link.conn) RaiseConnection(link.server, "the connection was lost", source);
  const auto until = Clock::now() + link.deadline;
  std::vector<const char*> values;
  // The pointers refer to the strings in `params`, which must stay unchanged until the send call
  // returns. A null pointer sends Null, whereas an empty string stays an empty string.
  for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
  // The null type array leaves the parameter types to the server, and the final 0 asks for results
  // as text.
  if (!PQsendQueryParams(link.conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0)) {
    // The message is copied before Drop, because PQfinish frees the buffer it lives in.
    const std::string why = Trimmed(PQerrorMessage(link.conn));
    link.Drop();
    RaiseConnection(link.server, why, source);
  }
  auto timedOut = [&] {
    // The cancel must come before Drop, since it is built from the live connection.
    CancelInBackground(link.conn);
    link.Drop();
    vb::Raise(kCallFailed,
              "The PostgreSQL server '" + link.server + "' did not answer within " +
                  DeadlineText(link) + "; the statement was cancelled and nothing of it stored.",
              source);
  };
  // PQflush gives 0 when all is sent, 1 when data is still queued and -1 on failure.
  for (int f; (f = PQflush(link.conn)) != 0;) {
    if (f < 0) break;  // the read below reports it
    if (!WaitSocket(link.conn, true, until)) timedOut();
  }
  Result last;
  for (;;) {
    // PQgetResult would block while the result is incomplete, so input is consumed under the
    // deadline until libpq is no longer busy.
    while (PQisBusy(link.conn)) {
      if (!WaitSocket(link.conn, false, until)) timedOut();
      if (!PQconsumeInput(link.conn)) {
        const std::string why = Trimmed(PQerrorMessage(link.conn));
        link.Drop();
        RaiseConnection(link.server, why, source);
      }
    }
    // Results are read until null, because libpq accepts no further statement on the connection
    // before that.
    Result r(PQgetResult(link.conn));
    if (!r) break;
    last = std::move(r);
  }
  // Checked before the result's status: a connection that broke may still have delivered an error
  // result, and the Link has to be dropped in that case too.
  if (PQstatus(link.conn) == CONNECTION_BAD) {
    const std::string why = Trimmed(PQerrorMessage(link.conn));
    link.Drop();
    RaiseConnection(link.server, why.empty() ? "the connection was lost" : why, source);
  }
  // With no result at all the status counts as fatal, and RaiseResult falls back to the
  // connection's own message.
  const ExecStatusType s = last ? PQresultStatus(last.get()) : PGRES_FATAL_ERROR;
  if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK)
    RaiseResult(link, last.get(), step, table, source);
  return last;
}

}  // namespace postgres
}  // namespace outside

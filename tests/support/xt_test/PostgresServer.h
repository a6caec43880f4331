#pragma once
// A PostgreSQL 15 server of the tests' own: initdb and pg_ctl in a temporary folder, reached
// only through a Unix socket in that folder (no network port). Both programs refuse to run as
// root, so as root (CI) they run as the `postgres` user through runuser. The server is stopped
// when the object goes, also after a failed test.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "xt_test/Files.h"

namespace xt_test {

inline const fs::path kPostgresBin = "/usr/lib/postgresql/15/bin";

// Why the server tests can't run here, or "" when they can.
inline std::string PostgresMissing() {
  for (const char* program : {"initdb", "pg_ctl", "postgres", "psql"})
    if (!fs::exists(kPostgresBin / program))
      return std::string("PostgreSQL 15 server programs not found in ") + kPostgresBin.string() +
             " (scripts/setup installs postgresql-15): " + program;
  if (geteuid() == 0 && std::system("id -u postgres > /dev/null 2>&1") != 0)
    return "running as root and there is no user 'postgres' to run the server as";
  return {};
}

class PostgresServer {
 public:
  // Makes and starts the server; throws std::runtime_error with the programs' output when it
  // can't.
  PostgresServer() {
    char name[] = "/tmp/xt-pg-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    dir_ = name;
    chmod(dir_.c_str(), 0755);
    if (geteuid() == 0) Shell("chown postgres: '" + dir_.string() + "'");
    AsServerUser("'" + (kPostgresBin / "initdb").string() + "' -D '" + Data() +
                 "' -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync > '" + Log("initdb") +
                 "' 2>&1");
    Start();
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  ~PostgresServer() {
    Continue();
    try {
      if (running_) AsServerUser(PgCtl("stop -m immediate") + " > /dev/null 2>&1");
    } catch (const std::runtime_error&) {
      // the folder goes all the same; a server left running has lost its files
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The folder of the socket (the `host` of a connection string).
  std::string SocketDir() const { return dir_.string(); }
  // A connection string for `database` as `user`.
  std::string Conninfo(const std::string& database = "postgres",
                       const std::string& user = "postgres") const {
    return "host=" + SocketDir() + " port=" + std::to_string(kPort) + " dbname=" + database +
           " user=" + user;
  }

  // Starts the server unless it runs.
  void Start() {
    if (running_) return;
    const std::string options = "-c listen_addresses='' -c unix_socket_directories='" +
                                SocketDir() + "' -c port=" + std::to_string(kPort) +
                                " -c fsync=off -c max_connections=100 -c shared_buffers=16MB";
    AsServerUser(PgCtl("start -w -t 60 -l '" + Log("server") + "' -o \"" + options + "\"") +
                 " > '" + Log("pg_ctl") + "' 2>&1");
    running_ = true;
  }
  // Stops the server at once: connections are cut, as at a crash or a stop by the plant's IT.
  void Stop() {
    Continue();
    AsServerUser(PgCtl("stop -m fast -w") + " > '" + Log("pg_ctl") + "' 2>&1");
    running_ = false;
  }
  // Holds the server's main process (SIGSTOP): it takes no new connection, as a server that
  // hangs, until Continue.
  void Pause() {
    kill(MainPid(), SIGSTOP);
    paused_ = true;
  }
  void Continue() {
    if (paused_) kill(MainPid(), SIGCONT);
    paused_ = false;
  }

  // Runs `sql` with psql in `database` (as the superuser); the rows of the last statement,
  // fields joined with '|'. Throws with psql's output when a statement fails.
  std::vector<std::string> Sql(const std::string& sql, const std::string& database = "postgres") {
    const std::string file = (dir_ / "statement.sql").string();
    {
      std::ofstream out(file);
      out << sql;
    }
    const std::string out = (dir_ / "psql.out").string();
    const int rc =
        std::system(("'" + (kPostgresBin / "psql").string() + "' -X -q -A -t -v " +
                     "ON_ERROR_STOP=1 -h '" + SocketDir() + "' -p " + std::to_string(kPort) +
                     " -U postgres -d '" + database + "' -f '" + file + "' > '" + out + "' 2>&1")
                        .c_str());
    std::vector<std::string> rows;
    std::istringstream in(ReadAll(out));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    if (rc != 0) {
      std::string all;
      for (const std::string& r : rows) all += r + "\n";
      throw std::runtime_error("psql failed on: " + sql + "\n" + all);
    }
    return rows;
  }

  // A fresh database `name` (dropped first when it exists).
  void NewDatabase(const std::string& name) {
    Sql("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE);");
    Sql("CREATE DATABASE \"" + name + "\";");
  }

 private:
  static constexpr int kPort = 5432;

  std::string Data() const { return (dir_ / "data").string(); }
  std::string Log(const char* what) const { return (dir_ / (std::string(what) + ".log")).string(); }
  std::string PgCtl(const std::string& args) const {
    return "'" + (kPostgresBin / "pg_ctl").string() + "' -D '" + Data() + "' " + args;
  }
  pid_t MainPid() const {
    std::ifstream in(Data() + "/postmaster.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }
  void AsServerUser(const std::string& command) const {
    std::string quoted;
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    Shell(geteuid() == 0 ? "runuser -u postgres -- sh -c '" + quoted + "'" : command);
  }
  void Shell(const std::string& command) const {
    if (std::system(command.c_str()) != 0) {
      std::string logs;
      for (const char* l : {"initdb", "pg_ctl", "server"})
        if (fs::exists(Log(l))) logs += ReadAll(Log(l));
      throw std::runtime_error("failed: " + command + "\n" + logs);
    }
  }

  fs::path dir_;
  bool running_ = false;
  bool paused_ = false;
};

}  // namespace xt_test

#pragma once
// The audit trail on a PostgreSQL server: the records of the installation's audit log
// (Parameter/Program.log, JSON lines) copied in their order into the server's table
// audit_trail, with the station's name. The local log is the queue: what the server did not
// take yet waits there, and a cursor file beside the log (Program.log.sent: offset and hash of
// the last line sent) says how far the server has it. A send reads the log from there on; only
// after a rotation (the rest of the generation before, then the new log) or with the cursor
// lost (both generations whole) does it read more. Every record has an id (the SHA-256 of the
// station, the line before it and the line), and the server keeps each id once, so a record
// sent again after a crash between the commit and the cursor's update is not doubled.
//
// Sending runs on a thread of its own: an append only wakes it, so a server that is down or
// slow never holds up the screen. It sends at its start, after every append, every `retry`
// while records wait, and once more when the object goes.

#include "engines/Wiring.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engines/postgresql/PostgresEngine.h"

namespace outside {

struct AuditTrailOptions {
  std::string conninfo;
  std::string station;
  std::filesystem::path log;  // the audit log; its rotated generation is log + ".1"
  std::chrono::milliseconds deadline = kPostgresDeadline;
  std::chrono::milliseconds retry{2000};
};

class PostgresAuditTrail {
 public:
  explicit PostgresAuditTrail(AuditTrailOptions options);
  ~PostgresAuditTrail();
  PostgresAuditTrail(const PostgresAuditTrail&) = delete;
  PostgresAuditTrail& operator=(const PostgresAuditTrail&) = delete;

  // Wakes the sending thread; never waits.
  void Appended();
  // Sends what waits on the calling thread, in one transaction; true when nothing waits any
  // more. A failure (server down, no permission) leaves the records waiting and gives false,
  // its description in `why`; so does a cursor file that can't be replaced (a full disk), whose
  // old position then stays whole: the records reached the server and go again (not doubled)
  // with the next send.
  bool SendNow(std::string* why = nullptr);

 private:
  void Loop();
  bool Send(std::string* why);

  AuditTrailOptions options_;
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::mutex sendMutex_;  // one send at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  bool appended_ = true, stop_ = false;
  std::thread thread_;
};

}  // namespace outside

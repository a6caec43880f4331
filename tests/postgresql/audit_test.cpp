// The audit trail on the server ([audit] to = postgresql): the records of every panel reach
// the server's table in the order each panel wrote them, with its station, also when the
// server stops and starts again in the middle; none is lost and none doubled, also when a
// panel sends them all again; records that wait when a panel ends go at its next start.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engines/postgresql/PostgresAudit.h"
#include "fixture.h"
#include "panel.h"
#include "xt_test/FileSizeLimit.h"
#include "xt_test/Installation.h"

namespace pg_test {
namespace {

using xt_test::ReadAll;
using xt_test::SourceDir;

class AuditTrail : public OnServer {
 public:
  void SetUp() override {
    OnServer::SetUp();
    if (IsSkipped()) return;
    Sql(ReadAll(SourceDir() / "demo" / "limits.postgresql.sql"));
  }

  // Sends what the trail has not sent yet; the events on the server, in the order stored.
  std::vector<std::string> SendAndList(outside::PostgresAuditTrail& trail) {
    std::string why;
    EXPECT_TRUE(trail.SendNow(&why)) << why;
    return Sql("SELECT event FROM audit_trail ORDER BY seq");
  }

  // A demo copy at level 5 whose records go to the server as station `station`.
  std::unique_ptr<xt_test::Installation> Line(const std::string& station) {
    std::string ini = ReadAll(SourceDir() / "demo" / "runtime.ini");
    auto put = [&ini](const std::string& from, const std::string& to) {
      ini.replace(ini.find(from), from.size(), to);
    };
    put("signed_out_level = 0", "signed_out_level = 5");
    put("station = \"Demo line\"", "station = \"" + station + "\"");
    ini += "\n[limits]\nengine = postgresql\nconninfo = " + Conninfo() +
           "\n[audit]\nto = postgresql\n";
    return std::make_unique<xt_test::Installation>(ini);
  }

  // The records of the local log as "time|event", in file order.
  static std::vector<std::string> Local(const xt_test::Installation& line) {
    std::vector<std::string> records;
    for (const std::string& l : xt_test::Lines(ReadAll(line.root() / "Parameter" / "Program.log")))
      if (nlohmann::json::accept(l)) {
        const auto j = nlohmann::json::parse(l);
        records.push_back(j["time"].get<std::string>() + "|" + j["event"].get<std::string>());
      }
    return records;
  }
  // The station's records on the server in the order they came.
  std::vector<std::string> OnServer(const std::string& station) {
    return Sql("SELECT record->>'time' || '|' || event FROM audit_trail WHERE station = '" +
               station + "' ORDER BY seq");
  }
};

// A limit entry on the first value of `kind` (0 order of service, 1 speed factor, 2 second
// machine), then the screen anew.
std::string Entry(int kind) {
  return "create Tavolin\nshow\nfooter 4\ntouch Sollwert " + std::to_string(11 + 5 * kind) +
         "\nlevel 4\ndestroy\ncreate Tavolin\nshow\n";
}
constexpr const char* kSave = "touch Sollwert 17\nenter 120\nfooter 10\n";
constexpr const char* kSaveAgain = "touch Sollwert 18\nenter 110\nfooter 10\n";

TEST_F(AuditTrail, EveryPanelsRecordsReachTheServerOnceInOrderAcrossAStopAndRestart) {
  constexpr int kPanels = 3;
  std::vector<std::unique_ptr<xt_test::Installation>> lines;
  std::vector<std::unique_ptr<Panel>> panels;
  for (int i = 0; i < kPanels; ++i) {
    lines.push_back(Line("Line " + std::to_string(i + 1)));
    panels.push_back(std::make_unique<Panel>(
        lines.back()->root(), std::vector<std::string>{Entry(i), kSave, kSaveAgain}));
  }
  for (auto& p : panels) ASSERT_TRUE(p->AwaitPart(1));
  server().Stop();
  for (auto& p : panels) p->Go(1);
  for (auto& p : panels) ASSERT_TRUE(p->AwaitPart(2));
  server().Start();
  for (auto& p : panels) p->Go(2);
  for (int i = 0; i < kPanels; ++i) {
    const PanelRun r = panels[static_cast<std::size_t>(i)]->Finish();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(xt_test::LinesStarting(r.out, "msgbox: "), std::vector<std::string>{}) << r.out;
  }

  for (int i = 0; i < kPanels; ++i) {
    const std::string station = "Line " + std::to_string(i + 1);
    SCOPED_TRACE(station);
    const std::vector<std::string> local = Local(*lines[static_cast<std::size_t>(i)]);
    ASSERT_GE(local.size(), 7u) << "a limit entry and two saves of one value each";
    EXPECT_EQ(OnServer(station), local);
  }

  // Sent again whole (the position of what was sent lost): nothing is doubled.
  fs::remove(lines[0]->root() / "Parameter" / "Program.log.sent");
  Panel again(lines[0]->root(), {"create Tavolin\n"});
  ASSERT_EQ(again.Finish().status, 0);
  EXPECT_EQ(OnServer("Line 1"), Local(*lines[0]));
}

TEST_F(AuditTrail, RecordsWaitingWhenAPanelEndsGoAtItsNextStart) {
  auto line = Line("Line 9");
  Panel first(line->root(), {"create Tavolin\nshow\n", kSave});
  ASSERT_TRUE(first.AwaitPart(1));
  server().Stop();
  first.Go(1);
  ASSERT_EQ(first.Finish().status, 0);
  server().Start();
  const std::vector<std::string> local = Local(*line);
  ASSERT_GE(local.size(), 3u);
  EXPECT_EQ(OnServer("Line 9"), std::vector<std::string>{}) << "nothing reached it yet";

  Panel next(line->root(), {"create Tavolin\n"});
  ASSERT_EQ(next.Finish().status, 0);
  EXPECT_EQ(OnServer("Line 9"), local);
}

std::string Record(const std::string& event) {
  return "{\"time\":\"2026-12-24T18:30:05.123Z\",\"event\":\"" + event + "\",\"user\":null}\n";
}

// The log's generations as the trail meets them: new lines after the last send, a line still
// being written, a line a power loss left, a rotation between two sends, the position of what
// was sent lost.
TEST_F(AuditTrail, TheTrailSendsEachWholeRecordOnceAcrossRotationsAndALostPosition) {
  const xt_test::TempDir dir;
  const fs::path log = dir.path() / "Program.log";
  outside::PostgresAuditTrail trail({Conninfo(), "S", log});
  auto sent = [&] { return SendAndList(trail); };
  using V = std::vector<std::string>;
  xt_test::WriteAll(log, Record("a") + Record("b") + "{\"time\":\"x\",\"ev");
  EXPECT_EQ(sent(), (V{"a", "b"})) << "the line being written waits";
  xt_test::WriteAll(log, Record("a") + Record("b") + "{\"cut short\n" + Record("c"));
  EXPECT_EQ(sent(), (V{"a", "b", "c"})) << "no JSON object: passed over";
  xt_test::WriteAll(log, ReadAll(log) + Record("d"));
  fs::rename(log, log.string() + ".1");
  xt_test::WriteAll(log, Record("log continued") + Record("e"));
  EXPECT_EQ(sent(), (V{"a", "b", "c", "d", "log continued", "e"}));
  fs::remove(log.string() + ".sent");
  EXPECT_EQ(sent(), (V{"a", "b", "c", "d", "log continued", "e"})) << "nothing doubled";
  xt_test::WriteAll(log, ReadAll(log) + Record("e"));
  EXPECT_EQ(sent(), (V{"a", "b", "c", "d", "log continued", "e", "e"}))
      << "the same record twice in a row is two records";
}

// A send reads the log from its position on: the position after a line longer than one look
// back, and a position that a rotation left behind although the new log, grown past it, has a
// line ending right there (the old log's records and the new one's lengths alike).
TEST_F(AuditTrail, TheSendPositionHoldsOnlyInTheGenerationItWasTakenIn) {
  const xt_test::TempDir dir;
  const fs::path log = dir.path() / "Program.log";
  outside::PostgresAuditTrail trail({Conninfo(), "S", log});
  auto sent = [&] { return SendAndList(trail); };
  auto longRecord = [](const std::string& event) {
    std::string r = Record(event);
    return r.replace(r.find("null"), 4, "\"" + std::string(10000, 'u') + "\"");
  };
  using V = std::vector<std::string>;
  xt_test::WriteAll(log, Record("a") + longRecord("b"));
  EXPECT_EQ(sent(), (V{"a", "b"}));
  xt_test::WriteAll(log, ReadAll(log) + Record("c"));
  EXPECT_EQ(sent(), (V{"a", "b", "c"})) << "after a long line";
  xt_test::WriteAll(log, ReadAll(log) + Record("d"));
  fs::rename(log, log.string() + ".1");
  xt_test::WriteAll(log, Record("w") + longRecord("x") + Record("y") + Record("z"));
  ASSERT_EQ(fs::file_size(log), fs::file_size(log.string() + ".1"));
  EXPECT_EQ(sent(), (V{"a", "b", "c", "d", "w", "x", "y", "z"}))
      << "the new log's line at the old position is not the one sent";
  fs::remove(log.string() + ".sent");
  EXPECT_EQ(sent(), (V{"a", "b", "c", "d", "w", "x", "y", "z"})) << "nothing doubled";
}

// The position of what was sent can't be written (the disk takes no more bytes): the send says
// so, the old position stays whole and no side file is left; once the disk takes it, the next
// send stores the position, and what went to the server in between is not doubled.
TEST_F(AuditTrail, APositionThatCannotBeWrittenFailsTheSendAndKeepsTheOldOne) {
  const xt_test::TempDir dir;
  const fs::path log = dir.path() / "Program.log";
  const fs::path position = log.string() + ".sent";
  outside::PostgresAuditTrail trail({Conninfo(), "S", log, outside::kPostgresDeadline,
                                     std::chrono::hours(1)});  // no retry of its own meanwhile
  using V = std::vector<std::string>;
  xt_test::WriteAll(log, Record("a"));
  EXPECT_EQ(SendAndList(trail), (V{"a"}));
  const std::string before = ReadAll(position);
  ASSERT_FALSE(before.empty());

  xt_test::WriteAll(log, ReadAll(log) + Record("b"));
  std::string why;
  bool sent = true;
  {
    const xt_test::FileSizeLimit full(before.size() / 2);
    sent = trail.SendNow(&why);
  }
  EXPECT_FALSE(sent) << "a position lost without a word";
  EXPECT_NE(why.find(position.string()), std::string::npos) << why;
  EXPECT_EQ(ReadAll(position), before);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (V{log.string(), position.string()}));

  EXPECT_EQ(SendAndList(trail), (V{"a", "b"})) << "sent again, not doubled";
  EXPECT_NE(ReadAll(position), before);
  EXPECT_EQ(SendAndList(trail), (V{"a", "b"}));
}

}  // namespace
}  // namespace pg_test

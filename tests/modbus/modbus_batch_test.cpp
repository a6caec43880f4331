// Batch writes to real Modbus TCP servers of the test process: what becomes of each value when
// the server takes them, answers late, refuses, stops or is down, what the server holds
// afterwards, and how many write requests it received. The bound of one response timeout per
// server is shown by counting requests: a write that waited its own timeout after an earlier
// one got no answer would be a request more.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ModbusTestServer.h"
#include "ModbusVariablesTesting.h"
#include "engines/modbus/ModbusVariables.h"
#include "xt_test/Raised.h"

namespace outside {
namespace {

using modbus_testing::Config;
using modbus_testing::kRarePolls;
using modbus_testing::kTimeoutMs;
using modbus_testing::WaitUntil;
using std::chrono::milliseconds;
using xt_test::ModbusTestServer;

// The letters are the ones FatesText prints, so a whole batch can be compared with a string such
// as "UNNN".
constexpr WriteFate W = WriteFate::Written, R = WriteFate::Refused, U = WriteFate::Unknown,
                    N = WriteFate::NotSent;

// Each on its own request, except r300..r302 and k20, k21 (consecutive addresses).
const std::string kVariables =
    "a = PLC1 holding 100 Integer\n"
    "b = PLC1 holding 110 Integer\n"
    "c = PLC1 holding 120 Integer\n"
    "t = PLC1 holding 200 String 2\n"
    "m = PLC1 coil 7 Boolean\n"
    "r300 = PLC1 holding 300 Integer\n"
    "r301 = PLC1 holding 301 Integer\n"
    "r302 = PLC1 holding 302 Integer\n"
    "k20 = PLC1 coil 20 Boolean\n"
    "k21 = PLC1 coil 21 Boolean\n";

using Writes = std::vector<VariableWrite>;

// These are looked for inside the error's description, so they hold only the fixed wording; the
// variable, the server and its port are checked apart from them.
const char* const kEarlier = "an earlier write of this batch to it failed; not sent";
const char* const kUnknownFate = "whether the value was taken is unknown";
const char* const kBlockRefused =
    "refused the write (Illegal data value) ('r300', 'r301', 'r302' in one request)";

// Function codes 5 and 6 write one coil or register, 15 and 16 write several. The server counts a
// request before it decides on the answer, so refused and unanswered writes are included.
int WriteRequests(ModbusTestServer& s) {
  return s.Requests(5) + s.Requests(6) + s.Requests(15) + s.Requests(16);
}

// One letter per result, in the order of the batch; a fate other than the first three shows as N.
std::string FatesText(const std::vector<WriteResult>& results) {
  std::string text;
  for (const WriteResult& r : results)
    text += r.fate == W ? "W" : r.fate == R ? "R" : r.fate == U ? "U" : "N";
  return text;
}

// `r` is what the batch gave for `w`: its fate, and unless written an error of `number` that
// names the variable (and the server, for a mapped name) and says `why`.
void ExpectResult(const WriteResult& r, const VariableWrite& w, WriteFate fate,
                  const std::string& why, vb::Long number, int server) {
  // A batch has many values, so the trace tells which one a failed check belongs to. `server` is
  // the index the result must carry, -1 for a name that is not mapped; such an error is not
  // expected to name a server. The server text is fixed to PLC1, so results of another server need
  // a different check.
  SCOPED_TRACE(w.name);
  EXPECT_EQ(r.fate, fate);
  EXPECT_EQ(r.server, server);
  if (fate == W) return;
  EXPECT_EQ(r.error.number, number);
  EXPECT_NE(r.error.description.find("'" + w.name + "'"), std::string::npos) << r.error.description;
  if (server >= 0) {
    EXPECT_NE(r.error.description.find("server PLC1 (127.0.0.1:"), std::string::npos)
        << r.error.description;
  }
  EXPECT_NE(r.error.description.find(why), std::string::npos) << r.error.description;
}

TEST(ModbusBatch, EachValueGetsItsFateAndAServerGetsNothingAfterItsFirstFailure) {
  struct Expected {
    // The defaults describe a communication failure on the first server, PLC1. Only the cases with
    // a bad value or an unmapped name override them.
    WriteFate fate;
    std::string why;  // in the error's description, unless written
    vb::Long number = ModbusVariables::kCommunication;
    int server = 0;
  };
  struct Case {
    const char* name;
    // Runs after the variables have found the server answering, so the batch is the first write to
    // meet the misbehaviour.
    std::function<void(ModbusTestServer&)> setUp;
    Writes writes;
    std::vector<Expected> expected;
    int writeRequests;  // the server received
    // Checked last, after the server has been put back to normal and, if it had stopped, started
    // again.
    std::function<bool(ModbusTestServer&)> holds;
    bool answeringAfter;
  };
  const Writes abc = {{"a", Variant(vb::Integer{1})},
                      {"b", Variant(vb::Integer{2})},
                      {"c", Variant(vb::Integer{3})}};
  // Returns a check that copies the three numbers, because it is called long after this call has
  // returned. A 0 stands for a register that was never written, as the table starts with zeros.
  auto holdsOnly = [](int a, int b, int c) {
    return [=](ModbusTestServer& s) {
      return s.Register(100) == a && s.Register(110) == b && s.Register(120) == c;
    };
  };
  // The delays are built from kTimeoutMs, 300 ms. Six times that is 1800 ms, past both the wait
  // for the answer and the read-back. Two thirds is 200 ms, so each write is in time although
  // three take 600 ms: the timeout bounds one request, not the batch.
  const Case cases[] = {
      {"the server takes every value",
       [](ModbusTestServer&) {},
       {{"a", Variant(vb::Integer{-5})}, {"t", Variant("AB")}, {"m", Variant(true)}},
       {{W, ""}, {W, ""}, {W, ""}},
       3,
       [](ModbusTestServer& s) {
         // -5 as a 16-bit two's complement number is 65536 - 5 = 0xFFFB. The text variable has two
         // registers: "AB" fills the first, high byte first, and the second must be padded with 0.
         return s.Register(100) == 0xFFFB && s.Register(200) == ('A' << 8 | 'B') &&
                s.Register(201) == 0 && s.Coil(7);
       },
       true},
      {"answers writes later than the response timeout and the read-back",
       [](ModbusTestServer& s) { s.SetWriteReplyDelay(milliseconds(6 * kTimeoutMs)); },
       abc,
       {{U, kUnknownFate}, {N, kEarlier}, {N, kEarlier}},
       1,
       holdsOnly(1, 0, 0),  // it takes the first value after its answer was given up on
       false},
      {"answers each write within the response timeout, the three together take longer",
       [](ModbusTestServer& s) { s.SetWriteReplyDelay(milliseconds(2 * kTimeoutMs / 3)); },
       abc,
       {{W, ""}, {W, ""}, {W, ""}},
       3,
       holdsOnly(1, 2, 3),
       true},
      {"falls silent after the first write",
       [](ModbusTestServer& s) { s.FallSilentAfterWrites(1); },
       abc,
       {{W, ""}, {U, "no answer within 300 ms; whether"}, {N, kEarlier}},
       2,
       holdsOnly(1, 0, 0),
       false},
      {"refuses every second write",
       [](ModbusTestServer& s) { s.RefuseEveryNthWrite(2); },
       abc,
       {{W, ""},
        {R,
         "answered the write with \"Slave device or server failure\"; not taken: the read-back "
         "shows 0"},
        {N, kEarlier}},
       2,
       holdsOnly(1, 0, 0),
       true},
      {"refuses the first write",
       [](ModbusTestServer& s) { s.RefuseEveryNthWrite(1, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS); },
       abc,
       {{R, "refused the write (Illegal data address)"}, {N, kEarlier}, {N, kEarlier}},
       1,
       holdsOnly(0, 0, 0),
       true},
      {"stops between the first and the second write",
       [](ModbusTestServer& s) { s.StopAfterWrites(1); },
       abc,
       {{W, ""}, {N, "not reachable ("}, {N, "not reachable ("}},
       1,
       holdsOnly(1, 0, 0),
       false},
      {"a value that does not fit its variable",
       [](ModbusTestServer&) {},
       {{"a", Variant(vb::Integer{1})}, {"t", Variant("ABCDE")}, {"b", Variant(vb::Integer{2})}},
       {{W, ""}, {R, "holds at most 4 bytes", vb::kInvalidCall}, {N, kEarlier}},
       1,
       holdsOnly(1, 0, 0),
       true},
      {"a name that is not mapped goes nowhere and stops nothing",
       [](ModbusTestServer&) {},
       {{"a", Variant(vb::Integer{1})},
        {"nope", Variant(vb::Integer{9})},
        {"b", Variant(vb::Integer{2})}},
       {{W, ""}, {R, "Unknown host variable", ModbusVariables::kUnknownVariable, -1}, {W, ""}},
       2,
       holdsOnly(1, 2, 0),
       true},
      {"consecutive registers and coils go in one request each",
       [](ModbusTestServer&) {},
       {{"r300", Variant(vb::Integer{1})},
        {"r301", Variant(vb::Integer{2})},
        {"r302", Variant(vb::Integer{3})},
        {"k20", Variant(true)},
        {"k21", Variant(true)}},
       {{W, ""}, {W, ""}, {W, ""}, {W, ""}, {W, ""}},
       2,
       [](ModbusTestServer& s) {
         // The counts per function show the grouping: three registers in one request 16, two coils
         // in one request 15. The values show that each landed at its own address.
         return s.Requests(16) == 1 && s.Requests(15) == 1 && s.Register(300) == 1 &&
                s.Register(301) == 2 && s.Register(302) == 3 && s.Coil(20) && s.Coil(21);
       },
       true},
      {"a refused request refuses each of its values and names them all",
       [](ModbusTestServer& s) { s.RefuseEveryNthWrite(1, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE); },
       {{"r300", Variant(vb::Integer{1})},
        {"r301", Variant(vb::Integer{2})},
        {"r302", Variant(vb::Integer{3})},
        {"a", Variant(vb::Integer{4})}},
       {{R, kBlockRefused}, {R, kBlockRefused}, {R, kBlockRefused}, {N, kEarlier}},
       1,
       [](ModbusTestServer& s) { return s.Register(301) == 0 && s.Register(100) == 0; },
       true},
      {"a server without the writes of several values gets one value a request",
       [](ModbusTestServer& s) {
         // Both kinds are refused, so registers and coils each have to fall back to single writes.
         s.RefuseFunction(15);
         s.RefuseFunction(16);
       },
       {{"r300", Variant(vb::Integer{1})},
        {"r301", Variant(vb::Integer{2})},
        {"k20", Variant(true)},
        {"k21", Variant(true)}},
       {{W, ""}, {W, ""}, {W, ""}, {W, ""}},
       6,  // one refused request of each kind, then one per value
       [](ModbusTestServer& s) {
         // Two requests 6 and two requests 5 carry the four values. With one refused 16 and one
         // refused 15 that makes the six expected above.
         return s.Requests(6) == 2 && s.Requests(5) == 2 && s.Register(301) == 2 && s.Coil(21);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server and variables, so counts, table and settings start from
    // nothing.
    ModbusTestServer plc1;
    ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
    // The first round must be over by now: kRarePolls puts the next regular one a minute away, and
    // a server that is not answering would get no writes at all.
    ASSERT_TRUE(vars.LineServers().at(0).answering);
    c.setUp(plc1);

    std::vector<WriteResult> results = vars.SetVariables(c.writes);

    // Fatal, because the loop below uses the index of a result for the expected values and the
    // writes too.
    ASSERT_EQ(results.size(), c.expected.size());
    for (std::size_t i = 0; i < results.size(); ++i)
      ExpectResult(results[i], c.writes[i], c.expected[i].fate, c.expected[i].why,
                   c.expected[i].number, c.expected[i].server);
    // Taken before the server is put back to normal below, so it shows the state the batch itself
    // left behind.
    EXPECT_EQ(vars.LineServers().at(0).answering, c.answeringAfter);
    EXPECT_EQ(WriteRequests(plc1), c.writeRequests) << FatesText(results);
    // A written value must be readable at once. With a server that stopped answering, nothing is
    // asserted about reading it.
    if (c.answeringAfter) {
      for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].fate == W) {
          EXPECT_EQ(vars.GetVariable(c.writes[i].name), c.writes[i].value) << c.writes[i].name;
        }
    }
    // Undoes what setUp may have done. Start leaves a running server alone and listens again after
    // StopAfterWrites; the table is kept, so the check sees what the batch left there.
    plc1.SetWriteReplyDelay(milliseconds(0));
    plc1.SetSilent(false);
    plc1.Start();
    // Waiting matters for the late case: the serving thread is still in its 1800 ms sleep when the
    // batch gives up, and setting the delay to 0 does not shorten a sleep already begun. The value
    // enters the table only afterwards.
    EXPECT_TRUE(WaitUntil([&] { return c.holds(plc1); })) << "what the server holds";
  }
}

TEST(ModbusBatch, AValueWhoseFateIsUnknownIsNotGivenOutUntilAPollHasReadIt) {
  ModbusTestServer plc1;
  ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
  plc1.SetWriteReplyDelay(milliseconds(6 * kTimeoutMs));  // past the read-back too
  std::vector<WriteResult> results = vars.SetVariables(Writes{{"a", Variant(vb::Integer{7})}});
  ASSERT_EQ(results.at(0).fate, U);
  // The server may hold the old value or the new one, so the read has to raise instead of giving
  // out either.
  modbus_testing::ExpectNames(xt_test::RaisedBy([&] { vars.GetVariable("a"); }), "a", "PLC1",
                              "the fate of the last write is unknown");
  plc1.SetWriteReplyDelay(milliseconds(0));
  // WaitUntil gives up after five seconds and regular polls are 60 seconds apart, so the value
  // must come from a round that the failed write asked for. The server has one thread: it answers
  // that poll only after finishing the late write, hence the 7 below.
  ASSERT_TRUE(WaitUntil([&] { return !modbus_testing::Raises(vars, "a"); }));
  EXPECT_EQ(vars.GetVariable("a"), Variant(vb::Integer{7})) << "the server took it late";
}

// A server that is slow to take values but answers every read: each save costs it one write
// request, and the next save tries again once a poll round has found it answering.
TEST(ModbusBatch, ASlowWriterCostsOneRequestPerSave) {
  ModbusTestServer plc1;
  // Default timing here, a poll every 20 ms, because the test needs rounds that find the server
  // answering again.
  ModbusVariables vars(Config(kVariables, plc1.port()));
  const Writes save = {{"a", Variant(vb::Integer{1})},
                       {"b", Variant(vb::Integer{2})},
                       {"c", Variant(vb::Integer{3})},
                       {"m", Variant(true)}};
  plc1.SetWriteReplyDelay(milliseconds(6 * kTimeoutMs));  // past the read-back too
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // After the first save the server is busy for 1800 ms with the delayed write and answers no
    // poll. Saving before it is back would give "NNNN" instead of "UNNN".
    ASSERT_TRUE(WaitUntil([&] { return vars.LineServers().at(0).answering; }));
    EXPECT_EQ(FatesText(vars.SetVariables(save)), "UNNN");
    LineServer after = vars.LineServers().at(0);
    EXPECT_FALSE(after.answering);
    EXPECT_NE(after.reason.find("no answer within 300 ms"), std::string::npos) << after.reason;
    // The count runs over both rounds: 1 after the first save, 2 after the second. A write sent in
    // spite of the first failure would show up here.
    EXPECT_EQ(WriteRequests(plc1), round);
  }
}

TEST(ModbusBatch, AServerThatIsNotAnsweringAtTheStartGetsNothing) {
  ModbusTestServer plc1;
  // Set before the variables exist, so even their first round gets no answer. Connecting still
  // works, which sets this apart from a server that is down.
  plc1.SetSilent(true);  // takes connections, answers nothing
  ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
  ASSERT_FALSE(vars.LineServers().at(0).answering);
  std::vector<WriteResult> results =
      vars.SetVariables(Writes{{"a", Variant(vb::Integer{1})}, {"m", Variant(true)}});
  EXPECT_EQ(FatesText(results), "NN");
  // Only the name of the write is looked at here, so its value can stay empty.
  ExpectResult(results[0], {"a", {}}, N, "not answering (", ModbusVariables::kCommunication, 0);
  // Requests are counted even while the server is silent, so 0 proves that nothing was sent.
  EXPECT_EQ(WriteRequests(plc1), 0);
}

TEST(ModbusBatch, OfTwoServersTheOneThatAnswersGetsAllItsValues) {
  // The server in the block below is destroyed at its end, which leaves the number of a port where
  // nobody listens any more.
  int gone = 0;
  {
    ModbusTestServer stopped;
    gone = stopped.port();
  }
  ModbusTestServer plc2;
  ModbusVariables vars(
      Config("a = PLC1 holding 100 Integer\n"
             "b = PLC1 holding 101 Integer\n"
             "x = PLC2 holding 5 Integer\n"
             "y = PLC2 coil 3 Boolean\n",
             gone, plc2.port(), kRarePolls));
  std::vector<WriteResult> results = vars.SetVariables(Writes{{"a", Variant(vb::Integer{1})},
                                                              {"x", Variant(vb::Integer{2})},
                                                              {"b", Variant(vb::Integer{3})},
                                                              {"y", Variant(true)}});
  // The values of the two servers alternate on purpose: the failure of PLC1 must hold back only
  // its own later values, and the results must keep the order of the batch instead of being
  // grouped by server.
  ASSERT_EQ(FatesText(results), "NWNW");
  const int servers[] = {0, 1, 0, 1};
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].server, servers[i]);
  // The first value tells why the server got nothing; the later one must at least say that it was
  // not sent.
  modbus_testing::ExpectNames(results[0].error, "a", "PLC1", "not answering (not reachable");
  modbus_testing::ExpectNames(results[2].error, "b", "PLC1", "; not sent");
  EXPECT_EQ(plc2.Register(5), 2);
  EXPECT_TRUE(plc2.Coil(3));
}

// An exception answer that leaves the fate open says that the read-back settled it; here the
// server changed nothing, so each is refused in the end.
TEST(ModbusBatch, AnExceptionThatLeavesTheFateOpenAsksForAReadBack) {
  struct Case {
    const char* name;
    int code;
    // Whether the code leaves the fate open. Codes 3, 6 and 10 say by themselves that nothing was
    // written; after 4, 5 and 11 the value may have been taken.
    bool readBack;
  } cases[] = {
      {"illegal data value", MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE, false},
      {"server busy", MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY, false},
      {"gateway path unavailable", MODBUS_EXCEPTION_GATEWAY_PATH, false},
      {"server failure", MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE, true},
      {"acknowledge: taken, still being carried out", MODBUS_EXCEPTION_ACKNOWLEDGE, true},
      {"no answer behind the gateway", MODBUS_EXCEPTION_GATEWAY_TARGET, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModbusTestServer plc1;
    ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
    // With 1 every write is refused and the table stays as it was, so a read-back finds the old 0.
    plc1.RefuseEveryNthWrite(1, c.code);
    std::vector<WriteResult> results = vars.SetVariables(Writes{{"a", Variant(vb::Integer{1})}});
    EXPECT_EQ(results.at(0).fate, R);
    // The fate is the same for all six codes; only this flag tells whether the answer or the
    // read-back decided it.
    EXPECT_EQ(results[0].settledByReadBack, c.readBack);
  }
}

// The poll thread keeps the channel busy (eight blocks, each answered late): a save waits at
// most for the one poll request under way, never for the rest of the round.
TEST(ModbusBatch, ASavesRequestsGoBeforeThePollsWaitingOnTheChannel) {
  ModbusTestServer plc1;
  std::string variables;
  // A Modbus request reads at most 125 registers, so addresses 130 apart cannot share one. The
  // last is 130 * 7 = 910, inside the server's 1000 registers.
  for (int i = 0; i < 8; ++i)  // 130 apart: a block each
    variables +=
        "v" + std::to_string(i) + " = PLC1 holding " + std::to_string(130 * i) + " Integer\n";
  ModbusVariables vars(Config(variables, plc1.port(), 0, "poll_interval_ms = 10\n"));
  // Eight blocks at 20 ms each make a round of about 160 ms, with 10 ms between rounds, so a save
  // nearly always meets a poll under way.
  plc1.SetReplyDelay(milliseconds(20));
  ASSERT_TRUE(WaitUntil([&] { return vars.LineServers().at(0).answering; }));
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    // No coils are mapped, so all reads are function 3 and this count can be compared with
    // ReadsBeforeLastWrite. If it is 40 here and the write arrives after read 41, the difference
    // is 1; waiting for the rest of a round could make it as much as 7 or 8.
    const int before = plc1.Requests(3);
    vars.SetVariable("v0", Variant(static_cast<vb::Integer>(round)));
    EXPECT_LE(plc1.ReadsBeforeLastWrite() - before, 1) << "polls went before the write";
    const Writes save = {{"v3", Variant(static_cast<vb::Integer>(round))},
                         {"v6", Variant(static_cast<vb::Integer>(round))}};
    // Counted afresh, since reads have gone on since the single write. The server notes its read
    // count at each write, so the check below covers the time up to the second write, including
    // the gap between the two; the read-back comes later and is not in it.
    const int beforeSave = plc1.Requests(3);
    EXPECT_EQ(FatesText(vars.SetVariables(save)), "WW");
    EXPECT_LE(plc1.ReadsBeforeLastWrite() - beforeSave, 1)
        << "polls went between the writes of one save";
  }
  // 780 is the address of v6, and 4 is the value of the last round.
  EXPECT_EQ(plc1.Register(130 * 6), 4);
}

// After the writes the batch reads back what it sent: the result says what the server holds,
// and an answer that left the fate open is settled by it.
TEST(ModbusBatch, TheReadBackTellsWhatTheServerHolds) {
  struct Case {
    const char* name;
    std::function<void(ModbusTestServer&)> setUp;
    // What the batch must report in the end, which may differ from the server's answer: a write
    // answered with an exception still counts as written when the read-back finds the value.
    WriteFate fate;
    bool readBack;
    vb::Integer held;  // when read back
    const char* why;   // in the error, unless written
  } cases[] = {
      {"taken as asked", [](ModbusTestServer&) {}, W, true, 180, ""},
      {"limited by the server", [](ModbusTestServer& s) { s.ClampRegister(100, 150); }, W, true,
       150, ""},
      {"taken, answered with a server failure (4)",
       [](ModbusTestServer& s) { s.TakeWritesAndAnswer(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE); },
       W, true, 180, ""},
      {"taken, still being carried out (5)",
       [](ModbusTestServer& s) { s.TakeWritesAndAnswer(MODBUS_EXCEPTION_ACKNOWLEDGE); }, W, true,
       180, ""},
      {"taken, answered with a code nobody knows",
       [](ModbusTestServer& s) { s.TakeWritesAndAnswer(0x20); }, W, true, 180, ""},
      {"not taken, answered with a server failure (4)",
       [](ModbusTestServer& s) { s.RefuseEveryNthWrite(1); }, R, true, 0,
       "answered the write with \"Slave device or server failure\"; not taken: the read-back "
       "shows 0"},
      {"not taken, no answer behind the gateway (11)",
       [](ModbusTestServer& s) { s.RefuseEveryNthWrite(1, MODBUS_EXCEPTION_GATEWAY_TARGET); }, R,
       true, 0, "not taken: the read-back shows 0"},
      {"not taken after acknowledge (5): read until one response timeout has passed",
       [](ModbusTestServer& s) { s.RefuseEveryNthWrite(1, MODBUS_EXCEPTION_ACKNOWLEDGE); }, R, true,
       0, "not taken: the read-back shows 0"},
      {"refused outright (3): not read back",
       [](ModbusTestServer& s) { s.RefuseEveryNthWrite(1, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE); },
       R, false, 0, "refused the write (Illegal data value)"},
      {"a single value refused as an unsupported function (1)",
       [](ModbusTestServer& s) { s.RefuseFunction(6); }, R, false, 0,
       "refused the write (Illegal function)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModbusTestServer plc1;
    ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
    c.setUp(plc1);
    // Regular polls are a minute apart, so a rise in this count after the batch comes from the
    // read-back.
    const int readsBefore = plc1.Requests(3);
    std::vector<WriteResult> results = vars.SetVariables(Writes{{"a", Variant(vb::Integer{180})}});
    ASSERT_EQ(results.size(), 1u);
    const WriteResult& r = results[0];
    EXPECT_EQ(r.fate, c.fate) << r.error.description;
    EXPECT_EQ(r.readBack, c.readBack);
    EXPECT_EQ(plc1.Requests(3) > readsBefore, c.readBack) << "read-back requests";
    if (c.readBack) {
      EXPECT_EQ(r.held, Variant(c.held));
      // Written and confirmed are separate: with the limit of 150 the server took the write but
      // holds 150 instead of 180, so the fate is W and confirmed is false.
      EXPECT_EQ(r.confirmed, c.held == 180);
    }
    if (c.fate != W) {
      EXPECT_NE(r.error.description.find(c.why), std::string::npos) << r.error.description;
    }
  }
}

// A pause of 0 before the read-back is allowed, and the image takes what was read back.
TEST(ModbusBatch, TheReadBackDelayIsTakenFromRuntimeIni) {
  ModbusTestServer plc1;
  // Config puts the timing text into the [modbus] section, ahead of the servers, so the extra line
  // lands where the other timing keys are.
  ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls + "readback_delay_ms = 0\n"));
  // Address 110 is b, so its 50 ends up as 20, while a at address 100 keeps its 5 and is
  // confirmed.
  plc1.ClampRegister(110, 20);
  std::vector<WriteResult> results =
      vars.SetVariables(Writes{{"a", Variant(vb::Integer{5})}, {"b", Variant(vb::Integer{50})}});
  EXPECT_EQ(FatesText(results), "WW");
  EXPECT_TRUE(results[0].confirmed);
  EXPECT_EQ(results[1].held, Variant(vb::Integer{20}));
  // The next regular poll is a minute away, so without taking over the read-back the variable
  // could still show 50.
  EXPECT_EQ(vars.GetVariable("b"), Variant(vb::Integer{20})) << "the image takes the read-back";
}

// An answer that carries another unit id than the request's is not taken for its answer:
// neither a fresh read, nor a write, nor its read-back counts it; the server is not answering.
TEST(ModbusBatch, AnAnswerFromAnotherUnitIsRefused) {
  ModbusTestServer plc1;
  ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
  ASSERT_TRUE(vars.LineServers().at(0).answering);
  plc1.AnswerAsUnit(9);
  const std::string a = "a";
  // A span only points at its elements, so the name needs a variable that outlives the call.
  std::vector<ReadResult> read = vars.ReadAfresh(std::span(&a, 1));
  EXPECT_FALSE(read.at(0).read);
  EXPECT_NE(read[0].error.description.find("answer from another unit"), std::string::npos)
      << read[0].error.description;
  // The server has to be seen as lost and then as answering again before the write is tried.
  // Otherwise the write would not be sent, and its fate would be N instead of U.
  ASSERT_TRUE(WaitUntil([&] { return !vars.LineServers().at(0).answering; }));
  plc1.AnswerAsUnit(-1);
  ASSERT_TRUE(WaitUntil([&] { return vars.LineServers().at(0).answering; }));
  plc1.AnswerAsUnit(9);
  std::vector<WriteResult> written = vars.SetVariables(Writes{{"a", Variant(vb::Integer{4})}});
  EXPECT_EQ(written.at(0).fate, U) << written[0].error.description;
  // The answer to the read-back carries unit 9 as well, so it cannot settle the fate either.
  EXPECT_FALSE(written[0].readBack);
  // AnswerAsUnit changes only the id in the answer; the request itself is carried out, which is
  // why the fate is unknown and not refused.
  EXPECT_EQ(plc1.Register(100), 4) << "the server did carry it out";
}

}  // namespace
}  // namespace outside

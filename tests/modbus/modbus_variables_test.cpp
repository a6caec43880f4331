// Host variables on real Modbus TCP servers (libmodbus, on loopback in this process): reads
// from the process image, writes at once, servers that stop, return, answer late or not at all.
//
// Some checks measure how long a call took. They do not test speed: each bound lies far from
// what a call that waited for the network would take, so they show that a read never waits
// and a write gives up after one response timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ModbusTestServer.h"
#include "ModbusVariablesTesting.h"
#include "engines/modbus/ModbusVariables.h"
#include "xt_test/Raised.h"

namespace outside {
namespace {

using std::chrono::milliseconds;
using xt_test::ModbusTestServer;
using SteadyClock = std::chrono::steady_clock;

using modbus_testing::Config;
using modbus_testing::ErrorOf;
using modbus_testing::ExpectNames;
using modbus_testing::kRarePolls;
using modbus_testing::kTimeoutMs;
using modbus_testing::Raises;
using modbus_testing::WaitUntil;
using xt_test::RaisedBy;

// Runs f once and measures it on the steady clock, which a change of the system time does not
// move. The cast cuts off fractions, so 1.9 ms counts as 1. An exception from f would pass through
// without giving a time, so callers that expect one catch it inside f with RaisedBy or Raises.
template <class F>
milliseconds TimeOf(F&& f) {
  auto start = SteadyClock::now();
  f();
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

// ---- reading -------------------------------------------------------------------------------

TEST(ModbusVariables, ReadsGiveTheServersValuesInTheMappedTypes) {
  // The servers are declared before vars because its configuration needs their ports. Locals are
  // destroyed in reverse order, so vars also ends before the servers it polls.
  ModbusTestServer plc1, plc2;
  // 0xFFFB is 65531; read as a signed 16-bit number it is 65531 - 65536 = -5.
  plc1.SetRegister(100, 0xFFFB);  // -5
  plc1.SetRegister(101, 32767);
  plc1.SetCoil(7, true);
  plc1.SetRegister(300, 2);  // a register that is not 0 is True
  // Six characters in four registers, which hold eight bytes: the read must end the text after
  // "PressA" and not give out the two unused bytes.
  plc1.SetText(200, 4, "PressA");
  plc1.SetText(210, 4, "Wrapper");
  plc1.SetText(220, 2, "ABCD");  // fills its registers: no 0 byte ends it
  plc2.SetRegister(5, 3);
  ModbusVariables vars(
      Config("parameter<.drehfak_1> = PLC1 holding 100 Integer\n"
             "parameter<.drehfak_2> = PLC1 holding 101 Integer\n"
             "parameter<.mano_1_1> = PLC1 coil 7 Boolean\n"
             "parameter<.mano_1_2> = PLC1 coil 8 Boolean\n"
             "parameter<.uhrzeiteingabe> = PLC1 holding 300 Boolean\n"
             "parameter<.maschinenbez_1> = PLC1 holding 200 String 4\n"
             "parameter<.maschinenbez_3> = PLC1 holding 210 String 4\n"
             "parameter<.maschinenbez_4> = PLC1 holding 220 String 2\n"
             "parameter<.maschinenanzahl> = PLC2 holding 5 Integer\n",
             plc1.port(), plc2.port()));

  // The second name is in capitals although the configuration has it in lower case, so the lookup
  // must ignore letter case. Coil 8 was never set on the server and must read as False.
  struct Case {
    const char* name;
    Variant value;
  } cases[] = {
      {"parameter<.drehfak_1>", Variant(vb::Integer{-5})},
      {"PARAMETER<.DREHFAK_2>", Variant(vb::Integer{32767})},
      {"parameter<.mano_1_1>", Variant(true)},
      {"parameter<.mano_1_2>", Variant(false)},
      {"parameter<.uhrzeiteingabe>", Variant(true)},
      {"parameter<.maschinenbez_1>", Variant("PressA")},
      {"parameter<.maschinenbez_3>", Variant("Wrapper")},
      {"parameter<.maschinenbez_4>", Variant("ABCD")},
      {"parameter<.maschinenanzahl>", Variant(vb::Integer{3})},
  };
  // There is no wait before this loop, so it passes only if the constructor returns after a
  // complete first round with both servers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vars.GetVariable(c.name), c.value) << "read by the first round, before the call";
  }
  // Requests to PLC2 must carry unit 17 and none may carry unit 1, while PLC1 must not see 17: the
  // unit goes with the server, not with the whole configuration.
  EXPECT_GT(plc2.RequestsWithUnit(17), 0);
  EXPECT_EQ(plc2.RequestsWithUnit(1), 0);
  EXPECT_EQ(plc1.RequestsWithUnit(17), 0);

  // The poll thread keeps the image current.
  plc1.SetRegister(100, 42);
  plc1.SetText(200, 4, "PressB");
  // New values arrive only with a later round, hence the wait. Both variables must show them in
  // the same attempt.
  EXPECT_TRUE(WaitUntil([&] {
    return vars.GetVariable("parameter<.drehfak_1>") == Variant(vb::Integer{42}) &&
           vars.GetVariable("parameter<.maschinenbez_1>") == Variant("PressB");
  }));

  // An unmapped name raises an error that quotes the name, while Maps answers the same question
  // without raising and also ignores letter case.
  vb::Error unknown = RaisedBy([&] { vars.GetVariable("parameter<.drehfak_9>"); });
  EXPECT_EQ(unknown.number, ModbusVariables::kUnknownVariable);
  EXPECT_NE(unknown.description.find("parameter<.drehfak_9>"), std::string::npos);
  EXPECT_TRUE(vars.Maps("Parameter<.Drehfak_1>"));
  EXPECT_FALSE(vars.Maps("parameter<.drehfak_9>"));
}

TEST(ModbusVariables, APollRoundSendsAsFewRequestsAsTheAddressesAllow) {
  // The first server has 3000 coils so that coil 2000 exists. The configuration lists 124 before
  // 120 and puts the text between numbers, so the grouping must follow the addresses and not the
  // order of the lines.
  ModbusTestServer plc1(1000, 3000), plc2;
  plc1.SetRegister(125, 9);
  plc1.SetCoil(2000, true);
  // Holding registers: 0..124 is one read of at most 125 registers (0, 1, 2, the text at
  // 10..13, 120 and 124); 125 starts the next read, which cannot reach 600; 600 is a third.
  // Coils: 0, 7 and 1999 fit one read of at most 2000 coils; 2000 is a second.
  ModbusVariables vars(
      Config("r0 = PLC1 holding 0 Integer\n"
             "r1 = PLC1 holding 1 Integer\n"
             "r2 = PLC1 holding 2 Integer\n"
             "t10 = PLC1 holding 10 String 4\n"
             "r124 = PLC1 holding 124 Integer\n"
             "r120 = PLC1 holding 120 Integer\n"
             "r125 = PLC1 holding 125 Integer\n"
             "r600 = PLC1 holding 600 Integer\n"
             "c0 = PLC1 coil 0 Boolean\n"
             "c7 = PLC1 coil 7 Boolean\n"
             "c1999 = PLC1 coil 1999 Boolean\n"
             "c2000 = PLC1 coil 2000 Boolean\n"
             "other = PLC2 holding 3 Integer\n",
             plc1.port(), plc2.port(), kRarePolls));
  // Function code 3 reads holding registers and code 1 reads coils. The counts are those of
  // exactly one round, which is why the polls are rare here: a second round would double them.
  EXPECT_EQ(plc1.Requests(3), 3);
  EXPECT_EQ(plc1.Requests(1), 2);
  EXPECT_EQ(plc2.Requests(3), 1);
  // These values lie on the borders of the reads. Register 125 and coil 2000 are the first items
  // of their reads and coil 1999 is the last of its own, so a position wrong by one would mix up
  // True and False.
  EXPECT_EQ(vars.GetVariable("r125"), Variant(vb::Integer{9}));
  EXPECT_EQ(vars.GetVariable("c2000"), Variant(true));
  EXPECT_EQ(vars.GetVariable("c1999"), Variant(false));
}

TEST(ModbusVariables, AnAddressTheServerDoesNotHaveIsReportedAtStartForThatVariableAlone) {
  ModbusTestServer plc1(1000);  // registers 0..999
  plc1.SetRegister(990, 4);
  plc1.SetRegister(995, 5);
  // One read would cover 990..1010; the server refuses it, so each is read alone.
  ModbusVariables vars(
      Config("parameter<.drehfak_1> = PLC1 holding 990 Integer\n"
             "parameter<.drehfak_2> = PLC1 holding 1010 Integer\n"
             "parameter<.drehfak_3> = PLC1 holding 995 Integer\n",
             plc1.port()));
  EXPECT_EQ(vars.GetVariable("parameter<.drehfak_1>"), Variant(vb::Integer{4}));
  EXPECT_EQ(vars.GetVariable("parameter<.drehfak_3>"), Variant(vb::Integer{5}));
  // The refusal is kept for the one variable that caused it, and a write to it fails with the same
  // reason as a read.
  ExpectNames(RaisedBy([&] { vars.GetVariable("parameter<.drehfak_2>"); }), "parameter<.drehfak_2>",
              "PLC1", "Illegal data address");
  ExpectNames(RaisedBy([&] { vars.SetVariable("parameter<.drehfak_2>", Variant(vb::Integer{1})); }),
              "parameter<.drehfak_2>", "PLC1", "Illegal data address");
  // The connection stays: the other variables are still read and written.
  vars.SetVariable("parameter<.drehfak_1>", Variant(vb::Integer{7}));
  // The register is looked up on the server without a wait, since SetVariable returns only after
  // the server has taken the value.
  EXPECT_EQ(plc1.Register(990), 7);
}

// ---- writing -------------------------------------------------------------------------------

TEST(ModbusVariables, WritesGoOutAtOnceAndTheImageTakesTheWrittenValue) {
  // Polls are rare in this test, so a value read back after a write can come only from the image
  // that the write itself updated.
  ModbusTestServer plc1;
  plc1.SetText(200, 4, "PressA");
  ModbusVariables vars(
      Config("parameter<.drehfak_1> = PLC1 holding 100 Integer\n"
             "parameter<.mano_1_1> = PLC1 coil 7 Boolean\n"
             "parameter<.uhrzeiteingabe> = PLC1 holding 300 Boolean\n"
             "parameter<.maschinenbez_1> = PLC1 holding 200 String 4\n",
             plc1.port(), 0, kRarePolls));
  // The rows run in order on the same object, so the second row overwrites the -5 of the first.
  // 2.5 lies midway between 2 and 3 and goes to the even 2. True given as -1 must reach the
  // register as 1, not as 0xFFFF.
  struct Case {
    const char* name;
    const char* variable;
    Variant given;
    Variant image;  // what a read gives afterwards
    // Looks at the server's own memory, so that a right image cannot hide a wrong write.
    std::function<bool()> onServer;
  } cases[] = {
      {"negative Integer", "parameter<.drehfak_1>", Variant(vb::Integer{-5}),
       Variant(vb::Integer{-5}), [&] { return plc1.Register(100) == 0xFFFB; }},
      {"Integer rounds half to even", "parameter<.drehfak_1>", Variant(2.5),
       Variant(vb::Integer{2}), [&] { return plc1.Register(100) == 2; }},
      {"coil on", "parameter<.mano_1_1>", Variant(true), Variant(true),
       [&] { return plc1.Coil(7); }},
      {"True as -1 into a register", "parameter<.uhrzeiteingabe>", Variant(vb::Integer{-1}),
       Variant(true), [&] { return plc1.Register(300) == 1; }},
      {"shorter text clears the rest", "parameter<.maschinenbez_1>", Variant("Wrap"),
       Variant("Wrap"),
       [&] {
         // Each register holds two characters, the first in the high byte: "Wrap" becomes 0x5772
         // and 0x6170. Register 202 still held the "sA" of "PressA"; if the write left it alone,
         // the text would read "WrapsA".
         return plc1.Register(200) == ('W' << 8 | 'r') && plc1.Register(201) == ('a' << 8 | 'p') &&
                plc1.Register(202) == 0 && plc1.Register(203) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vars.SetVariable(c.variable, c.given);
    EXPECT_TRUE(c.onServer());
    EXPECT_EQ(vars.GetVariable(c.variable), c.image) << "no poll ran since the first round";
  }
}

TEST(ModbusVariables, AValueThatDoesNotFitIsRefusedBeforeAnythingIsSent) {
  ModbusTestServer plc1;
  plc1.SetRegister(100, 3);
  ModbusVariables vars(
      Config("parameter<.drehfak_1> = PLC1 holding 100 Integer\n"
             "parameter<.maschinenbez_1> = PLC1 holding 200 String 2\n",
             plc1.port(), 0, kRarePolls));
  // 40000 is above 32767, the largest Integer, and "Labeler" has seven characters where two
  // registers hold four. Each kind of refusal has its own error number.
  struct Case {
    const char* name;
    const char* variable;
    Variant given;
    vb::Long raised;
  } cases[] = {
      {"Integer overflow", "parameter<.drehfak_1>", Variant(vb::Long{40000}), vb::kOverflow},
      {"Null", "parameter<.drehfak_1>", Variant::Null(), vb::kInvalidNull},
      {"not a number", "parameter<.drehfak_1>", Variant("abc"), vb::kTypeMismatch},
      {"text longer than its registers", "parameter<.maschinenbez_1>", Variant("Labeler"),
       vb::kInvalidCall},
  };
  // Counting starts anew here, so that only requests made during the refused writes are counted.
  plc1.ResetCounts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RaisedBy([&] { vars.SetVariable(c.variable, c.given); }).number, c.raised);
  }
  // Code 6 writes one register and code 16 writes several. Reads are left out of the sum, so a
  // poll could not disturb it.
  EXPECT_EQ(plc1.Requests(6) + plc1.Requests(16), 0);
  // The refused values must not reach the image either: it still holds the 3 of the first round.
  EXPECT_EQ(vars.GetVariable("parameter<.drehfak_1>"), Variant(vb::Integer{3}));
  EXPECT_EQ(RaisedBy([&] { vars.SetVariable("parameter<.drehfak_9>", Variant(1.0)); }).number,
            ModbusVariables::kUnknownVariable);
}

// ---- servers that fail ---------------------------------------------------------------------

TEST(ModbusVariables, AStoppedServerIsReportedAndTheVariablesRecoverWhenItReturns) {
  ModbusTestServer plc1, plc2;
  plc1.SetRegister(100, 100);
  plc2.SetRegister(5, 3);
  ModbusVariables vars(
      Config("parameter<.drehfak_1> = PLC1 holding 100 Integer\n"
             "parameter<.maschinenanzahl> = PLC2 holding 5 Integer\n",
             plc1.port(), plc2.port()));
  const std::string name = "parameter<.drehfak_1>";
  vars.SetVariable(name, Variant(vb::Integer{95}));  // opens the write connection

  plc1.Stop();
  // The read itself does not contact the server, so the failure shows only after the poll thread
  // has met it. ASSERT is used because the checks below mean nothing while the old value is still
  // given out.
  ASSERT_TRUE(
      WaitUntil([&] { return ErrorOf(vars, name).find("not reachable") != std::string::npos; }));
  ExpectNames(RaisedBy([&] { vars.GetVariable(name); }), name, "PLC1", "not reachable");
  milliseconds write = TimeOf([&] {
    ExpectNames(RaisedBy([&] { vars.SetVariable(name, Variant(vb::Integer{90})); }), name, "PLC1",
                "not written");
  });
  // One response timeout plus 200 ms of slack for a busy machine.
  EXPECT_LT(write.count(), kTimeoutMs + 200);
  EXPECT_EQ(vars.GetVariable("parameter<.maschinenanzahl>"), Variant(vb::Integer{3}))
      << "the other server is not affected";

  // 80 differs from the 95 written before and from the refused 90, so reading it later proves that
  // the value came from the returned server and not from an old image.
  plc1.SetRegister(100, 80);
  plc1.Start();
  ASSERT_TRUE(WaitUntil([&] { return !Raises(vars, name); }));
  EXPECT_EQ(vars.GetVariable(name), Variant(vb::Integer{80}));
  // The old write connection died with the server; the write still gets through.
  vars.SetVariable(name, Variant(vb::Integer{85}));
  EXPECT_EQ(plc1.Register(100), 85);
}

TEST(ModbusVariables, AServerThatDoesNotAnswerNeverHoldsUpARead) {
  ModbusTestServer plc1;
  plc1.SetRegister(100, 100);
  ModbusVariables vars(Config("parameter<.drehfak_1> = PLC1 holding 100 Integer\n", plc1.port()));
  const std::string name = "parameter<.drehfak_1>";
  plc1.SetSilent(true);
  // While the poll thread waits for its answer, reads come from the image at once.
  milliseconds longest{0};
  // The result of Raises is ignored, because a read may still give the old value or already fail;
  // only its duration counts. The longest of the 40 calls is kept, so a single read that waits
  // fails the test.
  for (int i = 0; i < 40; ++i) {
    longest = std::max(longest, TimeOf([&] { Raises(vars, name); }));
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_LT(longest.count(), kTimeoutMs / 3);
  // Once the poll thread's request has timed out, the old value is replaced by an error that
  // states the timeout.
  ASSERT_TRUE(WaitUntil([&] { return Raises(vars, name); }));
  ExpectNames(RaisedBy([&] { vars.GetVariable(name); }), name, "PLC1",
              "no answer within " + std::to_string(kTimeoutMs) + " ms");

  plc1.SetSilent(false);
  EXPECT_TRUE(WaitUntil([&] { return !Raises(vars, name); }));
}

TEST(ModbusVariables, AWriteWaitsAtMostOneResponseTimeout) {
  ModbusTestServer plc1;
  // With rare polls the poll thread stays out of the way, and the times below are those of the
  // writes alone.
  ModbusVariables vars(
      Config("parameter<.drehfak_1> = PLC1 holding 100 Integer\n", plc1.port(), 0, kRarePolls));
  const std::string name = "parameter<.drehfak_1>";
  plc1.SetReplyDelay(milliseconds(kTimeoutMs / 4));  // late, but in time
  vars.SetVariable(name, Variant(vb::Integer{1}));
  EXPECT_EQ(plc1.Register(100), 1);

  // The reply now comes long after the write has given up, so the client cannot tell whether the
  // value was taken.
  plc1.SetReplyDelay(milliseconds(kTimeoutMs * 3));
  milliseconds first = TimeOf([&] {
    vb::Error e = RaisedBy([&] { vars.SetVariable(name, Variant(vb::Integer{2})); });
    ExpectNames(e, name, "PLC1", "no answer within " + std::to_string(kTimeoutMs) + " ms");
    ExpectNames(e, name, "PLC1", "whether the value was taken is unknown");
  });
  // The lower bound shows that the write really waited for an answer, with 20 ms of tolerance. The
  // upper one rules out a second attempt, which would cost another timeout.
  EXPECT_GE(first.count(), kTimeoutMs - 20);
  EXPECT_LT(first.count(), kTimeoutMs + 200);
  // The server may yet take the value: the old one is no longer given out as known.
  ExpectNames(RaisedBy([&] { vars.GetVariable(name); }), name, "PLC1",
              "the fate of the last write is unknown");

  // Until the server answers the poll thread again, writes fail without waiting.
  milliseconds second = TimeOf([&] {
    ExpectNames(RaisedBy([&] { vars.SetVariable(name, Variant(vb::Integer{3})); }), name, "PLC1",
                "not written");
  });
  EXPECT_LT(second.count(), kTimeoutMs / 3);

  plc1.SetReplyDelay(milliseconds(0));
  // A write that fails is simply tried again. Only vb::Error counts as not yet; another exception
  // would end the test.
  EXPECT_TRUE(WaitUntil([&] {
    try {
      vars.SetVariable(name, Variant(vb::Integer{4}));
      return true;
    } catch (const vb::Error&) {
      return false;
    }
  })) << "the failed write made the poll thread look again without waiting a minute";
  EXPECT_EQ(plc1.Register(100), 4);
}

TEST(ModbusVariables, AValueOlderThanTheStalenessLimitIsNotGivenOut) {
  ModbusTestServer plc1;
  // Three reads per round, each answered after 250 ms: a value is renewed only every 750 ms
  // or so, and is older than 400 ms for part of each round.
  ModbusVariables vars(
      Config("parameter<.drehfak_1> = PLC1 holding 0 Integer\n"
             "parameter<.drehfak_2> = PLC1 holding 500 Integer\n"
             "parameter<.mano_1_1> = PLC1 coil 0 Boolean\n",
             plc1.port(), 0, "poll_interval_ms = 50\nstale_after_ms = 400\n"));
  // The delay is set after construction, so the first round is still answered quickly and the test
  // starts with fresh values.
  plc1.SetReplyDelay(milliseconds(250));
  const std::string name = "parameter<.drehfak_1>";
  ASSERT_TRUE(WaitUntil([&] { return Raises(vars, name); }));
  ExpectNames(RaisedBy([&] { vars.GetVariable(name); }), name, "PLC1", "ms old");
  EXPECT_TRUE(WaitUntil([&] { return !Raises(vars, name); })) << "fresh again after its read";
}

TEST(ModbusVariables, AServerThatIsDownAtStartDoesNotStopTheStart) {
  // The inner server gets a port and gives it up at the end of the block, which leaves a port
  // number where nothing listens.
  int port = 0;
  {
    ModbusTestServer gone;
    port = gone.port();
  }
  ModbusTestServer plc2;
  plc2.SetRegister(5, 3);
  milliseconds start{0};
  // The object is built inside the timed call but has to outlive it, hence the pointer.
  std::unique_ptr<ModbusVariables> vars;
  start = TimeOf([&] {
    vars = std::make_unique<ModbusVariables>(
        Config("parameter<.drehfak_1> = PLC1 holding 100 Integer\n"
               "parameter<.maschinenanzahl> = PLC2 holding 5 Integer\n",
               port, plc2.port()));
  });
  // The limit leaves room for two response timeouts, so a server that is down may delay the start
  // but not block it.
  EXPECT_LT(start.count(), 2 * kTimeoutMs + 200);
  ExpectNames(RaisedBy([&] { vars->GetVariable("parameter<.drehfak_1>"); }),
              "parameter<.drehfak_1>", "PLC1", "not reachable");
  EXPECT_EQ(vars->GetVariable("parameter<.maschinenanzahl>"), Variant(vb::Integer{3}));

  ModbusTestServer late(1000, 3000, port);  // the server comes up on its port
  late.SetRegister(100, 77);
  EXPECT_TRUE(WaitUntil([&] { return !Raises(*vars, "parameter<.drehfak_1>"); }));
  EXPECT_EQ(vars->GetVariable("parameter<.drehfak_1>"), Variant(vb::Integer{77}));
}

}  // namespace
}  // namespace outside

// An installation whose runtime.ini puts the host variables on Modbus servers: what the
// registry, the host's `var` and `getvar`, and a screen procedure's error handling see.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ModbusTestServer.h"
#include "engines/modbus/ModbusVariables.h"
#include "interfaces/DatabaseEngine.h"
#include "runtime/StandIns.h"
#include "vb/Procedure.h"
#include "xt_test/Files.h"

namespace outside {
namespace {

using xt_test::ModbusTestServer;

// Runs whole installations from a temporary directory: a test writes a runtime.ini, calls
// InstallStandIns, then works through services.Variables(). Names under [modbus.variables] go to a
// ModbusTestServer in the same process, and the others stay in memory. The server has to exist
// before the file is written, because its port goes into the text. parameter<.drehfak_2> stands in
// both sections, with 4 in memory, so a read that gives 4 shows that the mapping was passed over.
std::string RuntimeIni(int port) {
  return R"([runtime]
input_permitted = 1
variables = modbus

[variables]
Ch-1.intern<.aktuelle_maschine> = Integer 2
Ch-1.intern<.ocxname> = String ""
parameter<.drehfak_2> = Integer 4

[modbus]
response_timeout_ms = 300
poll_interval_ms = 20
reconnect_interval_ms = 50

[modbus.servers]
PLC1 = 127.0.0.1:)" +
         std::to_string(port) +
         R"(

[modbus.variables]
parameter<.drehfak_2> = PLC1 holding 101 Integer
parameter<.mano_2_1> = PLC1 coil 8 Boolean
parameter<.maschinenbez_2> = PLC1 holding 210 String 4
)";
}

// One report as the tests need it; the third argument of the reporter is left out.
struct Reported {
  double number;
  std::string description, procedure;
};

// Collects the reports of vb::Procedure while it lives.
class ReportCollector {
 public:
  // The reporter holds a pointer to this object, so the collector must not be copied or moved
  // while it is registered.
  ReportCollector() {
    vb::SetReporter(
        [this](double n, const std::string& d, const std::string&, const std::string& p) {
          reports.push_back({n, d, p});
        });
  }
  // Puts an empty function in place, so that a later report cannot call into the destroyed
  // collector.
  ~ReportCollector() { vb::SetReporter({}); }
  std::vector<Reported> reports;
};

// A fresh read through the installation's variable service: the line's values from the server,
// the runtime's own from memory, each in its place.
TEST(ModbusInstallation, AFreshReadTakesTheLinesValuesFromTheServerAndTheOthersFromMemory) {
  ModbusTestServer plc1;
  plc1.SetRegister(101, 95);
  xt_test::TempDir install;
  install.Write("runtime.ini", RuntimeIni(plc1.port()));
  Services services;
  StandIns s = InstallStandIns(services, install.path());
  // Changed after the start, when the process image may still hold 95. The fresh read has to give
  // 96 whether or not a poll has run in between.
  plc1.SetRegister(101, 96);
  // One name for each way a read can go: in memory, on the line, and known to neither.
  const std::vector<std::string> names = {"Ch-1.intern<.aktuelle_maschine>",
                                          "parameter<.drehfak_2>", "nowhere"};
  std::vector<ReadResult> got = services.Variables().ReadAfresh(names);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0].read);
  EXPECT_EQ(got[0].value, Variant(vb::Integer{2}));
  // -1 marks a name that is on no server; 0 and up is an index into LineServers().
  EXPECT_EQ(got[0].server, -1);
  EXPECT_TRUE(got[1].read) << got[1].error.description;
  EXPECT_EQ(got[1].value, Variant(vb::Integer{96})) << "what the server holds now";
  EXPECT_EQ(got[1].server, 0);
  // An unknown name fails in its own result and does not throw, so the other two are still
  // delivered.
  EXPECT_FALSE(got[2].read);
  EXPECT_NE(got[2].error.description.find("'nowhere'"), std::string::npos);
}

TEST(ModbusInstallation, MappedVariablesAreOnTheServerAndTheOthersInMemory) {
  ModbusTestServer plc1;
  // Set before the installation starts, because the reads below follow at once, without waiting
  // for another poll.
  plc1.SetRegister(101, 95);
  plc1.SetText(210, 4, "PressB");
  xt_test::TempDir install;
  install.Write("runtime.ini", RuntimeIni(plc1.port()));
  Services services;
  StandIns s = InstallStandIns(services, install.path());
  ASSERT_NE(s.line, nullptr);

  VariableService& vars = services.Variables();
  EXPECT_EQ(vars.GetVariable("parameter<.drehfak_2>"), Variant(vb::Integer{95}))
      << "a mapped name is the server's, whatever [variables] says";
  EXPECT_EQ(vars.GetVariable("parameter<.maschinenbez_2>"), Variant("PressB"));
  EXPECT_EQ(vars.GetVariable("Ch-1.intern<.aktuelle_maschine>"), Variant(vb::Integer{2}));
  vars.SetVariable("Ch-1.intern<.ocxname>", Variant("Tavolin"));
  EXPECT_EQ(s.variables->GetVariable("Ch-1.intern<.ocxname>"), Variant("Tavolin"));
  // Function 6 writes a single register. This must be checked before Define below, which writes
  // register 101 itself.
  EXPECT_EQ(plc1.Requests(6), 0) << "the runtime's own variables never reach the line";

  vars.SetVariable("parameter<.mano_2_1>", Variant(true));
  EXPECT_TRUE(plc1.Coil(8));
  // The host's `var` and `getvar` reach the same variables.
  s.variables->Define("parameter<.drehfak_2>", Variant(vb::Integer{90}));
  // Checked without waiting: the write has reached the server by the time the call returns. The
  // two reads that follow must also give 90 at once, not the 95 of an earlier poll.
  EXPECT_EQ(plc1.Register(101), 90);
  EXPECT_EQ(s.variables->GetVariable("parameter<.drehfak_2>"), Variant(vb::Integer{90}));
  EXPECT_EQ(vars.GetVariable("parameter<.drehfak_2>"), Variant(vb::Integer{90}));
}

TEST(ModbusInstallation, ABatchWritesMemoryAndLineInTheOrderGivenAndTheLineAsOneBatch) {
  ModbusTestServer plc1;
  xt_test::TempDir install;
  install.Write("runtime.ini", RuntimeIni(plc1.port()));
  Services services;
  StandIns s = InstallStandIns(services, install.path());
  VariableService& vars = services.Variables();

  std::vector<LineServer> line = vars.LineServers();
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].name, "PLC1");
  EXPECT_TRUE(line[0].answering);
  // The spelling differs in case from the one in runtime.ini, so the lookup must ignore case.
  EXPECT_EQ(vars.ServerOf("Parameter<.Drehfak_2>"), 0) << "the server's, not the memory's";
  EXPECT_EQ(vars.ServerOf("Ch-1.intern<.ocxname>"), -1);

  // writes, fates, numbers and servers run in parallel, one entry for each write of the batch.
  struct Case {
    const char* name;
    // Runs just before the batch. The server and the memory carry over from case to case, so the
    // order of the cases matters to the checks after the loop.
    std::function<void()> setUp;
    std::vector<VariableWrite> writes;
    std::vector<WriteFate> fates;
    std::vector<vb::Long> numbers;  // of the errors; 0 for a value written
    std::vector<int> servers;
  };
  using F = WriteFate;
  // In the first batch "drei" cannot become an Integer and parameter<.unbekannt> does not exist.
  // Both are refused in memory, and the line's writes behind them still go out.
  const Case cases[] = {
      {"the server takes its values",
       [] {},
       {{"Ch-1.intern<.aktuelle_maschine>", Variant(vb::Integer{3})},
        {"parameter<.drehfak_2>", Variant(vb::Integer{80})},
        {"Ch-1.intern<.aktuelle_maschine>", Variant("drei")},
        {"parameter<.unbekannt>", Variant(vb::Integer{1})},
        {"parameter<.mano_2_1>", Variant(true)},
        {"parameter<.maschinenbez_2>", Variant("Wrap")}},
       {F::Written, F::Written, F::Refused, F::Refused, F::Written, F::Written},
       {0, 0, vb::kTypeMismatch, StandInVariables::kUnknownVariable, 0, 0},
       {-1, 0, -1, -1, 0, 0}},
      // After its first refusal the server gets nothing more of the batch; memory does.
      {"the server refuses every write",
       [&] { plc1.RefuseEveryNthWrite(1); },
       {{"parameter<.drehfak_2>", Variant(vb::Integer{70})},
        {"Ch-1.intern<.ocxname>", Variant("Tavolin")},
        {"parameter<.mano_2_1>", Variant(false)}},
       {F::Refused, F::Written, F::NotSent},
       {ModbusVariables::kCommunication, 0, ModbusVariables::kCommunication},
       {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    std::vector<WriteResult> results = vars.SetVariables(c.writes);
    ASSERT_EQ(results.size(), c.writes.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE(c.writes[i].name);
      EXPECT_EQ(results[i].fate, c.fates[i]);
      EXPECT_EQ(results[i].server, c.servers[i]);
      // Number and description are checked only where there is an error; the 0 entries are just
      // placeholders.
      if (c.fates[i] == F::Written) continue;
      EXPECT_EQ(results[i].error.number, c.numbers[i]);
      EXPECT_NE(results[i].error.description.find(c.writes[i].name), std::string::npos)
          << results[i].error.description;
    }
  }
  // Still the 3 written first, as the refused "drei" left it alone.
  EXPECT_EQ(s.variables->GetVariable("Ch-1.intern<.aktuelle_maschine>"), Variant(vb::Integer{3}));
  EXPECT_EQ(s.variables->GetVariable("Ch-1.intern<.ocxname>"), Variant("Tavolin"));
  // 80 comes from the first batch; the 70 of the second was refused.
  EXPECT_EQ(plc1.Register(101), 80);
  EXPECT_TRUE(plc1.Coil(8)) << "never sent after the refusal";
  // Text is packed two characters to a register, the first in the high byte: "Wr" is 0x57 and
  // 0x72, so 0x5772.
  EXPECT_EQ(plc1.Register(210), 'W' << 8 | 'r');
  // Three writes from the first batch (number, coil, text) and the refused one from the second.
  // The coil write marked NotSent would make it five.
  EXPECT_EQ(plc1.Requests(6) + plc1.Requests(5) + plc1.Requests(16), 4);
}

TEST(ModbusInstallation, AFailedReadIsReportedByTheProcedureAndTheTargetKeepsItsValue) {
  ModbusTestServer plc1;
  plc1.SetRegister(101, 95);
  xt_test::TempDir install;
  install.Write("runtime.ini", RuntimeIni(plc1.port()));
  Services services;
  StandIns s = InstallStandIns(services, install.path());
  const std::string name = "parameter<.drehfak_2>";

  plc1.Stop();
  // True once a read fails. Right after Stop a read may still succeed with the last polled value,
  // so the test has to wait for the change.
  auto down = [&] {
    try {
      services.Variables().GetVariable(name);
      return false;
    } catch (const vb::Error&) {
      return true;
    }
  };
  // Gives up after 500 x 10 ms, about five seconds.
  for (int i = 0; i < 500 && !down(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(down());

  ReportCollector collector;
  // 100 differs from the server's 95, so a read that succeeded after all would show in member.
  vb::Integer member = 100, after = 0;
  vb::Procedure on{"WerteLesen"};
  // The read throws before the assignment takes place, so member is not touched. The Procedure
  // catches the error and passes it to the reporter.
  on([&] { member = vb::CInt(services.Variables().GetVariable(name)); });
  on([&] { after = 1; });  // the next statement runs
  EXPECT_EQ(member, 100);
  EXPECT_EQ(after, 1);
  // Exactly one report, as the second statement succeeds; this also guards the indexing below.
  ASSERT_EQ(collector.reports.size(), 1u);
  EXPECT_EQ(collector.reports[0].number, ModbusVariables::kCommunication);
  EXPECT_EQ(collector.reports[0].procedure, "WerteLesen");
  EXPECT_NE(collector.reports[0].description.find(name), std::string::npos);
  EXPECT_NE(collector.reports[0].description.find("PLC1"), std::string::npos);
}

TEST(ModbusInstallation, AWrongMappingStopsTheStartAndInstallsNothing) {
  xt_test::TempDir good, bad;
  good.Write("runtime.ini", "[variables]\nparameter<.drehfak_2> = Integer 4\n");
  bad.Write("runtime.ini",
            "[runtime]\nvariables = modbus\n[modbus.servers]\nPLC1 = 127.0.0.1:1502\n"
            "[modbus.variables]\nparameter<.drehfak_2> = PLC2 holding 101 Integer\n");
  Services services;
  // The first installation works from memory alone. Its returned StandIns is dropped, and the
  // variable service must go on working without it for the read at the end.
  InstallStandIns(services, good.path());
  try {
    InstallStandIns(services, bad.path());
    ADD_FAILURE() << "accepted";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, vb::kInvalidCall);
    // Searched for anywhere in the text, as the path of the temporary directory may come first.
    // The mapping is the sixth line of the bad file.
    EXPECT_NE(e.description.find("runtime.ini, line 6: unknown server 'PLC2'"), std::string::npos)
        << e.description;
  }
  // The 4 of the first installation is still there, so the failed start did not replace the
  // variable service.
  EXPECT_EQ(services.Variables().GetVariable("parameter<.drehfak_2>"), Variant(vb::Integer{4}));
}

}  // namespace
}  // namespace outside

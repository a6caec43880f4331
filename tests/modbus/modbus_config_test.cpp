// The Modbus sections of runtime.ini: what they give and how a wrong mapping is reported.

#include <gtest/gtest.h>

#include <string>

#include "runtime/RuntimeConfig.h"

namespace outside {
namespace {

using vb::VarType;

// Feeds ini text straight to RuntimeConfig::Parse and checks what comes back, with no server and
// no file involved. A good text gives servers, variables and timing. A wrong one throws a
// vb::Error that starts with file and line, and a slow but usable one leaves texts in
// lineWarnings. The text below mixes letter case ("Modbus", "plc1", "Holding", "boolean"), so the
// first test passes only if sources, servers, tables and types are matched without regard to case.
const char* const kLine = R"([runtime]
variables = Modbus

[modbus]
poll_interval_ms = 100
response_timeout_ms = 300
stale_after_ms = 1500
reconnect_interval_ms = 250

[modbus.variables]
parameter<.drehfak_1>      = PLC1 holding 100 Integer
parameter<.mano_1_1>       = plc1 coil 7 Boolean
parameter<.uhrzeiteingabe> = PLC2 Holding 65535 boolean
parameter<.maschinenbez_1> = PLC2 holding 200 String 8

[modbus.servers]
PLC1 = 127.0.0.1:1502
PLC2 = [::1]:502 unit 17

[variables]
Ch-1.intern<.passwort> = Integer 3
parameter<.drehfak_1> = Integer 100
)";

TEST(ModbusConfig, TheSectionsGiveServersMappingAndTiming) {
  RuntimeConfig c = RuntimeConfig::Parse(kLine);
  EXPECT_EQ(c.variableSource, "modbus");
  const ModbusConfig& m = c.modbus;
  EXPECT_EQ(m.timing.pollIntervalMs, 100);
  EXPECT_EQ(m.timing.responseTimeoutMs, 300);
  EXPECT_EQ(m.timing.staleAfterMs, 1500);
  EXPECT_EQ(m.timing.reconnectIntervalMs, 250);

  // Stops the test here if the count is wrong, because the lines below index into the vector.
  ASSERT_EQ(m.servers.size(), 2u);
  EXPECT_EQ(m.servers[0].name, "PLC1");
  EXPECT_EQ(m.servers[0].host, "127.0.0.1");
  EXPECT_EQ(m.servers[0].port, 1502);
  EXPECT_EQ(m.servers[0].unit, 1) << "unit 1 unless given";
  // The brackets only keep the colons of the IPv6 address apart from the port, so they are not
  // part of the host.
  EXPECT_EQ(m.servers[1].host, "::1");
  EXPECT_EQ(m.servers[1].port, 502);
  EXPECT_EQ(m.servers[1].unit, 17);

  struct Expected {
    const char* name;
    // Index into m.servers, in the order of the [modbus.servers] lines: PLC1 is 0, PLC2 is 1. That
    // section follows the mapping in the text, so names must be resolved whatever the order of the
    // sections.
    std::size_t server;
    ModbusTable table;
    // The number as written, with no offset added or taken off: 100 stays 100, and 65535 is still
    // a valid address.
    int address;
    VarType type;
    // Registers taken by a String, here 8 for "String 8"; the other types, which give no length,
    // have 1.
    int count;
  } vars[] = {
      {"parameter<.drehfak_1>", 0, ModbusTable::HoldingRegister, 100, VarType::Integer, 1},
      {"parameter<.mano_1_1>", 0, ModbusTable::Coil, 7, VarType::Boolean, 1},
      {"parameter<.uhrzeiteingabe>", 1, ModbusTable::HoldingRegister, 65535, VarType::Boolean, 1},
      {"parameter<.maschinenbez_1>", 1, ModbusTable::HoldingRegister, 200, VarType::String, 8},
  };
  // Variables keep the order of their lines, so the loop can compare by index.
  ASSERT_EQ(m.variables.size(), std::size(vars));
  for (std::size_t i = 0; i < std::size(vars); ++i) {
    SCOPED_TRACE(vars[i].name);
    const ModbusVariable& v = m.variables[i];
    EXPECT_EQ(v.name, vars[i].name);
    EXPECT_EQ(v.server, vars[i].server);
    EXPECT_EQ(v.table, vars[i].table);
    EXPECT_EQ(v.address, vars[i].address);
    EXPECT_EQ(v.type, vars[i].type);
    EXPECT_EQ(v.count, vars[i].count);
  }
  // [variables] stays as it is: with variables = memory it is used, mapped names included.
  EXPECT_EQ(c.variables.size(), 2u);
}

TEST(ModbusConfig, DefaultsAreMemoryAndTheDocumentedTiming) {
  RuntimeConfig c = RuntimeConfig::Parse("[runtime]\ninput_permitted = 1\n");
  EXPECT_EQ(c.variableSource, kInMemory);
  EXPECT_EQ(c.modbus.timing.pollIntervalMs, 200);
  EXPECT_EQ(c.modbus.timing.responseTimeoutMs, 500);
  EXPECT_EQ(c.modbus.timing.staleAfterMs, 2000);
  EXPECT_EQ(c.modbus.timing.reconnectIntervalMs, 1000);
  // The mapping is checked even while the variables are in memory, so switching is safe.
  EXPECT_THROW(RuntimeConfig::Parse("[modbus.variables]\np<.x> = PLC9 holding 1 Integer\n"),
               vb::Error);
}

TEST(ModbusConfig, AWrongMappingIsReportedWithFileAndLine) {
  const std::string servers = "[modbus.servers]\nPLC1 = 127.0.0.1:1502\n";  // lines 1, 2
  // Each text has one mistake. The limits count whole ranges: String 8 at 65530 would end at
  // 65537, past 65535, and 124 registers are one more than the 123 that a Modbus write request can
  // carry.
  struct Case {
    const char* name;
    std::string text;
    // Counted from 1, blank lines included: the stale_after_ms case has an empty third line and is
    // reported at 4. For a duplicate it is the second entry's line.
    int line;
  } cases[] = {
      {"unknown source", "[runtime]\nvariables = opc\n", 2},
      {"unknown server", servers + "[modbus.variables]\np<.x> = PLC3 holding 1 Integer\n", 4},
      {"address out of range", servers + "[modbus.variables]\np<.x> = PLC1 holding 65536 Integer\n",
       4},
      {"negative address", servers + "[modbus.variables]\np<.x> = PLC1 coil -1 Boolean\n", 4},
      {"text beyond the last address",
       servers + "[modbus.variables]\np<.x> = PLC1 holding 65530 String 8\n", 4},
      {"text longer than one write request",
       servers + "[modbus.variables]\np<.x> = PLC1 holding 0 String 124\n", 4},
      {"text without its length", servers + "[modbus.variables]\np<.x> = PLC1 holding 0 String\n",
       4},
      {"length for an Integer", servers + "[modbus.variables]\np<.x> = PLC1 holding 0 Integer 2\n",
       4},
      {"Integer on a coil", servers + "[modbus.variables]\np<.x> = PLC1 coil 0 Integer\n", 4},
      {"unknown table", servers + "[modbus.variables]\np<.x> = PLC1 input 0 Integer\n", 4},
      {"unknown type", servers + "[modbus.variables]\np<.x> = PLC1 holding 0 Long\n", 4},
      {"missing words", servers + "[modbus.variables]\np<.x> = PLC1 holding 0\n", 4},
      {"mapped twice",
       servers + "[modbus.variables]\np<.x> = PLC1 holding 0 Integer\n"
                 "P<.X> = PLC1 holding 1 Integer\n",
       5},
      {"server twice", servers + "plc1 = 127.0.0.1:1503\n", 3},
      {"server without port", "[modbus.servers]\nPLC1 = 127.0.0.1\n", 2},
      {"port out of range", "[modbus.servers]\nPLC1 = 127.0.0.1:70000\n", 2},
      {"unit out of range", "[modbus.servers]\nPLC1 = 127.0.0.1:502 unit 256\n", 2},
      {"unit without keyword", "[modbus.servers]\nPLC1 = 127.0.0.1:502 3\n", 2},
      {"unknown timing", "[modbus]\npoll_ms = 100\n", 2},
      {"timeout no number", "[modbus]\nresponse_timeout_ms = fast\n", 2},
      {"timeout of zero", "[modbus]\nresponse_timeout_ms = 0\n", 2},
      {"stale before the next poll", "[modbus]\npoll_interval_ms = 1000\n\nstale_after_ms = 1200\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The second argument is the name that the message has to begin with; the settings
      // themselves come from the text.
      RuntimeConfig::Parse(c.text, "/inst/runtime.ini");
      ADD_FAILURE() << "accepted";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, vb::kInvalidCall);
      std::string where = "/inst/runtime.ini, line " + std::to_string(c.line) + ":";
      EXPECT_EQ(e.description.rfind(where, 0), 0u) << e.description;
    }
  }
}

// A poll round that may outlast stale_after_ms when each answer comes just within the response
// timeout is told (once per channel, the servers behind one endpoint together), not refused.
TEST(ModbusConfig, APollRoundThatCannotFitTheStalenessLimitIsWarnedOf) {
  auto ini = [](const std::string& servers, const std::vector<std::string>& onServer) {
    std::string text =
        "[runtime]\nvariables = modbus\n\n[modbus]\npoll_interval_ms = 100\n"
        "response_timeout_ms = 300\nreadback_delay_ms = 0\nstale_after_ms = 1500\n\n"
        "[modbus.servers]\n" +
        servers + "\n[modbus.variables]\n";
    // A Modbus read carries at most 125 registers, so addresses 0, 200, 400 and so on cannot share
    // a request. The length of onServer is therefore the number of requests in a round.
    for (std::size_t k = 0; k < onServer.size(); ++k)  // 200 registers apart: a request each
      text += "v" + std::to_string(k) + " = " + onServer[k] + " holding " +
              std::to_string(200 * k) + " Integer\n";
    return text;
  };
  // B differs from A by its unit alone in sameEndpoint, and by its port in apart; only the latter
  // gives it a channel of its own.
  const std::string one = "A = 127.0.0.1:1502\n",
                    sameEndpoint = one + "B = 127.0.0.1:1502 unit 2\n",
                    apart = one + "B = 127.0.0.1:1503\n";
  struct Case {
    const char* name;
    std::string text;
    // Endpoints in the order of their warnings; an empty list means that the text must give no
    // line warning of any kind.
    std::vector<std::string> channels;  // warned of
  } cases[] = {
      {"four requests fit: 100 + 4 x 300 < 1500", ini(one, {"A", "A", "A", "A"}), {}},
      {"five requests do not", ini(one, {"A", "A", "A", "A", "A"}), {"127.0.0.1:1502"}},
      {"two units behind one endpoint share its round",
       ini(sameEndpoint, {"A", "A", "A", "B", "B"}),
       {"127.0.0.1:1502"}},
      {"two endpoints poll apart", ini(apart, {"A", "A", "A", "B", "B"}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No file name is passed, yet the warnings are expected to say "runtime.ini", so that is the
    // name used by default.
    RuntimeConfig config = RuntimeConfig::Parse(c.text);
    EXPECT_EQ(config.modbus.timing.readbackDelayMs, 0);
    ASSERT_EQ(config.lineWarnings.size(), c.channels.size());
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
      const std::string& w = config.lineWarnings[i];
      // Both warned cases come to five requests, one as 5 and one as 3 + 2. A case with another
      // number of requests would need its own figures here and in the next check.
      EXPECT_NE(w.find("runtime.ini, line 8: a poll round of " + c.channels[i] + " sends 5 read"),
                std::string::npos)
          << w;
      // 100 + 5 x 300 = 1600, over the limit of 1500. Four requests give 1300, and the separate
      // endpoints 1000 and 700, so those stay silent.
      EXPECT_NE(w.find("a value is read again only after 1600 ms"), std::string::npos) << w;
      EXPECT_NE(w.find("longer than stale_after_ms (1500)"), std::string::npos) << w;
      EXPECT_NE(w.find("section [modbus], key stale_after_ms"), std::string::npos) << w;
    }
  }
}

}  // namespace
}  // namespace outside

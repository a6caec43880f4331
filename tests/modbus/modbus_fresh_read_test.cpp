// Fresh reads (ReadAfresh): past the process image, straight from the servers, as a save reads
// what the machines hold now and reads back what it wrote. Against real servers of the test
// process that rarely poll, so that the image is behind what the server holds.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ModbusRtuTestServer.h"
#include "ModbusTestServer.h"
#include "ModbusVariablesTesting.h"
#include "engines/modbus/ModbusVariables.h"

namespace outside {
namespace {

using modbus_testing::Config;
using modbus_testing::kRarePolls;
using xt_test::ModbusTestServer;

const std::string kVariables =
    "speed = PLC1 holding 10 Integer\n"
    "name = PLC1 holding 20 String 2\n"
    "pump = PLC1 coil 5 Boolean\n"
    "far = PLC1 holding 900 Integer\n";

// What one name of a fresh read gives: its value as text, or a part of the error's description.
struct Want {
  bool read;
  std::string text;
};

TEST(ModbusFreshRead, TheServersValuesNowNotThoseOfTheLastPoll) {
  struct Case {
    const char* name;
    std::function<void(ModbusTestServer&)> after;  // what changes after the first poll
    std::vector<std::string> names;
    std::vector<Want> wanted;
    int readRequests;  // the fresh read sent
  };
  const std::string silent = "server PLC1 (127.0.0.1:";
  const Case cases[] = {
      {"the machine changed values since the poll",
       [](ModbusTestServer& s) {
         s.SetRegister(10, 80);
         s.SetText(20, 2, "On");
         s.SetCoil(5, true);
       },
       {"speed", "name", "pump"},
       {{true, "80"}, {true, "On"}, {true, "True"}},
       2},  // registers 10..21 in one request, the coil in another
      {"the server fell silent",
       [](ModbusTestServer& s) { s.SetSilent(true); },
       {"speed", "pump", "far"},
       {{false, "'speed', " + silent}, {false, "'pump', " + silent}, {false, "'far', " + silent}},
       1},  // nothing after the request that got no answer
      {"a name that is not mapped",
       [](ModbusTestServer&) {},
       {"speed", "nothing"},
       {{true, "0"}, {false, "Unknown host variable 'nothing'"}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModbusTestServer plc1;
    ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
    c.after(plc1);
    const int before = plc1.Requests(1) + plc1.Requests(3);
    std::vector<ReadResult> got = vars.ReadAfresh(c.names);
    ASSERT_EQ(got.size(), c.names.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(c.names[i]);
      ASSERT_EQ(got[i].read, c.wanted[i].read) << got[i].error.description;
      if (got[i].read) {
        EXPECT_EQ(vb::CStr(got[i].value), c.wanted[i].text);
      } else {
        EXPECT_NE(got[i].error.description.find(c.wanted[i].text), std::string::npos)
            << got[i].error.description;
      }
      EXPECT_EQ(got[i].server, c.names[i] == "nothing" ? -1 : 0);
    }
    EXPECT_EQ(plc1.Requests(1) + plc1.Requests(3) - before, c.readRequests);
  }
  // Why a silent server's values were not read.
  ModbusTestServer plc1;
  ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
  plc1.SetSilent(true);
  std::vector<std::string> two = {"speed", "pump"};
  std::vector<ReadResult> got = vars.ReadAfresh(two);
  modbus_testing::ExpectNames(got[0].error, "speed", "PLC1", "no answer within 300 ms; not read");
  modbus_testing::ExpectNames(got[1].error, "pump", "PLC1", "no answer within 300 ms; not read");
}

TEST(ModbusFreshRead, TheImageTakesWhatWasReadAndASilentServerIsNotAnswering) {
  ModbusTestServer plc1;
  ModbusVariables vars(Config(kVariables, plc1.port(), 0, kRarePolls));
  plc1.SetRegister(10, 80);
  EXPECT_EQ(vars.GetVariable("speed"), Variant(vb::Integer{0})) << "the poll's value";
  std::vector<std::string> speed = {"speed"};
  ASSERT_TRUE(vars.ReadAfresh(speed).at(0).read);
  EXPECT_EQ(vars.GetVariable("speed"), Variant(vb::Integer{80}));

  plc1.SetSilent(true);
  EXPECT_FALSE(vars.ReadAfresh(speed).at(0).read);
  LineServer after = vars.LineServers().at(0);
  EXPECT_FALSE(after.answering);
  EXPECT_NE(after.reason.find("no answer within"), std::string::npos) << after.reason;
}

TEST(ModbusFreshRead, AnAddressTheServerLacksFailsAloneAndTheOthersAreRead) {
  ModbusTestServer plc1(100);  // registers 0..99: "far" (900) is not there
  plc1.SetRegister(10, 7);
  ModbusVariables vars(
      Config("speed = PLC1 holding 10 Integer\nfar = PLC1 holding 90 Integer\n"
             "farther = PLC1 holding 120 Integer\n",
             plc1.port(), 0, kRarePolls));
  std::vector<std::string> names = {"speed", "farther"};
  std::vector<ReadResult> got = vars.ReadAfresh(names);
  ASSERT_TRUE(got[0].read) << got[0].error.description;
  EXPECT_EQ(got[0].value, Variant(vb::Integer{7}));
  EXPECT_FALSE(got[1].read);
  modbus_testing::ExpectNames(got[1].error, "farther", "PLC1", "refused the read (");
}

TEST(ModbusFreshRead, AUnitOnASerialLineIsReadAfreshToo) {
  xt_test::SerialPair pair;
  xt_test::ModbusRtuTestServer units(pair.units(), {2});
  ModbusConfig config = RuntimeConfig::Parse("[modbus]\nresponse_timeout_ms = 300\n" + kRarePolls +
                                             "[modbus.servers]\nDRIVE = serial " + pair.master() +
                                             " 19200 8N1 unit 2\n[modbus.variables]\n"
                                             "speed = DRIVE holding 10 Integer\n")
                            .modbus;
  ModbusVariables vars(config);
  units.SetRegister(2, 10, 1234);
  std::vector<std::string> speed = {"speed"};
  std::vector<ReadResult> got = vars.ReadAfresh(speed);
  ASSERT_TRUE(got.at(0).read) << got[0].error.description;
  EXPECT_EQ(got[0].value, Variant(vb::Integer{1234}));
}

}  // namespace
}  // namespace outside

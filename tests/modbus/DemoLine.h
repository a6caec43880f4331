#pragma once
// The demo line of three machines as a Modbus server holds it: where each host variable of
// the presets screen lies, and the values of demo/Parameter/Program.ini.
//
//   holding 100             parameter<.maschinenanzahl>          Integer
//   holding 100 + m         parameter<.auswurfma_m>              Integer    (m = 1..5)
//   holding 110 + m         parameter<.drehfak_m>                Integer
//   holding 120 + m         parameter<.dreh2te_m>                Integer
//   holding 200 + 10(m-1)   parameter<.maschinenbez_m>           String over 8 registers
//   coil 16(m-1) + k-1      parameter<.mano_m_k>                 Boolean    (k = 1..16)
//   coil 100                parameter<.uhrzeiteingabe>           Boolean

#include <cstdint>
#include <string>
#include <vector>

#include "ModbusTestServer.h"

namespace xt_test {

// runtime.ini sections that put those variables on a server at 127.0.0.1:`port`, with
// `variables = modbus`; appended to an installation's runtime.ini they switch it over.
std::string DemoLineIni(int port);
// The same on the server that `server` gives in [modbus.servers]: "serial /dev/... 19200 8N1".
std::string DemoLineIni(const std::string& server);

// Fills a server's registers and coils with the demo line (ModbusTestServer, or one unit of an
// RTU server: anything with SetRegister, SetText and SetCoil).
template <class Tables>
void LoadDemoLine(Tables& server) {
  constexpr const char* kDesignations[5] = {"PressA", "PressB", "Wrapper", "Labeler", "Stacker"};
  constexpr int kOrderOfService[5] = {1, 2, 3, 0, 0};
  constexpr int kSpeedFactor[5] = {100, 100, 95, 100, 100};
  constexpr int kSecondMachine[5] = {0, 1, 2, 0, 0};
  // Manometer keys set to vacuum, per machine.
  const std::vector<int> kVacuum[5] = {
      {1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 9, 10}, {1, 2, 3, 4}, {1, 2, 3, 4}};
  server.SetRegister(100, 3);
  for (int m = 1; m <= 5; ++m) {
    server.SetRegister(100 + m, static_cast<std::uint16_t>(kOrderOfService[m - 1]));
    server.SetRegister(110 + m, static_cast<std::uint16_t>(kSpeedFactor[m - 1]));
    server.SetRegister(120 + m, static_cast<std::uint16_t>(kSecondMachine[m - 1]));
    server.SetText(200 + 10 * (m - 1), 8, kDesignations[m - 1]);
    for (int k : kVacuum[m - 1]) server.SetCoil(16 * (m - 1) + k - 1, true);
  }
  server.SetCoil(100, false);
}

}  // namespace xt_test

/*
 * Describes one demo line twice: as runtime.ini text that maps host variables to Modbus addresses,
 * and as values written to a test server at those addresses. Both functions work out the addresses
 * with the same formulas, so a change to one needs the same change in the other. The tables hold
 * one entry per machine, at index m - 1.
 */
#include "DemoLine.h"

#include <cstdint>
#include <vector>

namespace xt_test {

namespace {

constexpr const char* kDesignations[5] = {"PressA", "PressB", "Wrapper", "Labeler", "Stacker"};
constexpr int kOrderOfService[5] = {1, 2, 3, 0, 0};
constexpr int kSpeedFactor[5] = {100, 100, 95, 100, 100};
constexpr int kSecondMachine[5] = {0, 1, 2, 0, 0};
// Manometer keys set to vacuum, per machine.
const std::vector<int> kVacuum[5] = {
    {1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 9, 10}, {1, 2, 3, 4}, {1, 2, 3, 4}};

}  // namespace

std::string DemoLineIni(int port) {
  std::string ini = "[runtime]\nvariables = modbus\n\n[modbus.servers]\nLINE = 127.0.0.1:" +
                    std::to_string(port) + "\n\n[modbus.variables]\n";
  auto line = [&](const std::string& name, const std::string& place) {
    ini += "parameter<." + name + "> = LINE " + place + "\n";
  };
  line("maschinenanzahl", "holding 100 Integer");
  for (int m = 1; m <= 5; ++m) {
    std::string n = std::to_string(m);
    line("auswurfma_" + n, "holding " + std::to_string(100 + m) + " Integer");
    line("drehfak_" + n, "holding " + std::to_string(110 + m) + " Integer");
    line("dreh2te_" + n, "holding " + std::to_string(120 + m) + " Integer");
    line("maschinenbez_" + n, "holding " + std::to_string(200 + 10 * (m - 1)) + " String 8");
    // Each machine has a block of 16 coils: key 3 of machine 2 is coil 16 + 3 - 1 = 18.
    for (int k = 1; k <= 16; ++k)
      line("mano_" + n + "_" + std::to_string(k),
           "coil " + std::to_string(16 * (m - 1) + k - 1) + " Boolean");
  }
  line("uhrzeiteingabe", "coil 100 Boolean");
  return ini;
}

void LoadDemoLine(ModbusTestServer& server) {
  // The line counts three machines, yet all five places are mapped and filled.
  server.SetRegister(100, 3);
  for (int m = 1; m <= 5; ++m) {
    server.SetRegister(100 + m, static_cast<std::uint16_t>(kOrderOfService[m - 1]));
    server.SetRegister(110 + m, static_cast<std::uint16_t>(kSpeedFactor[m - 1]));
    server.SetRegister(120 + m, static_cast<std::uint16_t>(kSecondMachine[m - 1]));
    server.SetText(200 + 10 * (m - 1), 8, kDesignations[m - 1]);
    // Only sets coils and clears none, so a key switched on earlier stays on.
    for (int k : kVacuum[m - 1]) server.SetCoil(16 * (m - 1) + k - 1, true);
  }
  server.SetCoil(100, false);
}

}  // namespace xt_test

/*
 * Builds the runtime.ini text that maps the demo line's host variables to Modbus places; the port
 * overload makes a loopback address and hands it to the string overload, which writes everything.
 */
#include "DemoLine.h"

namespace xt_test {

std::string DemoLineIni(int port) {
  return DemoLineIni("127.0.0.1:" + std::to_string(port));
}

std::string DemoLineIni(const std::string& server) {
  std::string ini = "[runtime]\nvariables = modbus\n\n[modbus.servers]\nLINE = " + server +
                    "\n\n[modbus.variables]\n";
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
    // Sixteen coils for each machine, counted from 0: m = 2, k = 3 gives coil 18. The places must
    // agree with LoadDemoLine, which fills them.
    for (int k = 1; k <= 16; ++k)
      line("mano_" + n + "_" + std::to_string(k),
           "coil " + std::to_string(16 * (m - 1) + k - 1) + " Boolean");
  }
  line("uhrzeiteingabe", "coil 100 Boolean");
  return ini;
}

}  // namespace xt_test

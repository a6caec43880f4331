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

#include <string>

#include "ModbusTestServer.h"

namespace xt_test {

// runtime.ini sections that put those variables on a server at 127.0.0.1:`port`, with
// `variables = modbus`; appended to an installation's runtime.ini they switch it over.
std::string DemoLineIni(int port);

// Fills the server's registers and coils with the demo line.
void LoadDemoLine(ModbusTestServer& server);

}  // namespace xt_test

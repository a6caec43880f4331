#pragma once
// How host variables map to the line's controllers over Modbus TCP: the servers, the place of
// each variable in a server's tables, and the timing of polls and writes. Read from the
// [modbus], [modbus.servers] and [modbus.variables] sections of runtime.ini.

#include "engines/Wiring.h"

#include <string>
#include <vector>

#include "vb/Variant.h"

namespace outside {

// A Modbus TCP server (a controller, or a gateway with one unit id per name).
struct ModbusServer {
  std::string name;  // as runtime.ini names it, for the variables and the error reports
  std::string host;  // address or host name
  int port = 502;
  int unit = 1;  // unit id sent with every request, 0..255
};

enum class ModbusTable { HoldingRegister, Coil };

// The place of one host variable. `type` is Integer (one register, signed 16 bit), Boolean
// (a coil, or a register that is not 0) or String (`count` registers, two bytes each, the
// high byte first, ended by the first 0 byte).
struct ModbusVariable {
  std::string name;
  std::size_t server = 0;  // index into ModbusConfig::servers
  ModbusTable table = ModbusTable::HoldingRegister;
  int address = 0;  // protocol address, 0-based
  vb::VarType type = vb::VarType::Integer;
  int count = 1;  // registers or coils it occupies
};

struct ModbusConfig {
  int pollIntervalMs = 200;        // pause between two poll rounds of a server
  int responseTimeoutMs = 500;     // longest wait for a connection or an answer
  int staleAfterMs = 2000;         // a value older than this is no longer given out
  int reconnectIntervalMs = 1000;  // pause before a server that is down is tried again
  std::vector<ModbusServer> servers;
  std::vector<ModbusVariable> variables;  // in file order
};

}  // namespace outside

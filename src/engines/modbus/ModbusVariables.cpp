/*
 * Translates a ModbusConfig into the transport-neutral LineConfig that the polling core runs on.
 * ModbusLine finds each server's transport entry, lets servers with equal device text share one
 * driver, and copies the variables with their tables mapped to bits or words. ModbusVariables
 * hands the result to its base class.
 */
#include "engines/modbus/ModbusVariables.h"

#include <map>

#include "engines/modbus/ModbusDrivers.h"

namespace outside {

namespace {

// The transports, one entry each; a new one is a driver file and a line here.
const ModbusTransportEntry& TransportOf(const ModbusServer& s) {
  static const ModbusTransportEntry* const kTransports[] = {&kModbusTcp, &kModbusRtu};
  for (const ModbusTransportEntry* t : kTransports)
    if (t->transport == s.transport) return *t;
  vb::Raise(vb::kInvalidCall, "Server '" + s.name + "' has no transport");
}

line::Table TableOf(ModbusTable t) {
  return t == ModbusTable::Coil ? line::Table::Bits : line::Table::Words;
}

}  // namespace

line::LineConfig ModbusLine(const ModbusConfig& config) {
  line::LineConfig line;
  line.timing = config.timing;
  std::map<std::string, std::size_t> channelOf;  // device -> channel
  for (const ModbusServer& s : config.servers) {
    const ModbusTransportEntry& t = TransportOf(s);
    // The next free channel number is used only if the device is new: servers on devices A, A, B
    // get channels 0, 0, 1.
    auto [it, added] = channelOf.try_emplace(t.device(s), line.channels.size());
    if (added) line.channels.push_back(t.driver(s));
    // Servers keep their order, so the index in v.server stays valid below.
    line.servers.push_back({s.name, it->second, s.unit});
  }
  for (const ModbusVariable& v : config.variables)
    line.variables.push_back({v.name, v.server, TableOf(v.table), v.address, v.type, v.count});
  return line;
}

ModbusVariables::ModbusVariables(const ModbusConfig& config)
    : line::LineVariables(ModbusLine(config)) {}

}  // namespace outside

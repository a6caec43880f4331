/*
 * Ties source names to their start functions; the parser of runtime.ini only looks names up here
 * and calls no start function.
 */
#include "runtime/LineSources.h"

#include "base/Text.h"
#include "engines/modbus/ModbusVariables.h"
#include "runtime/RuntimeConfig.h"

namespace outside {

namespace {

const LineSource kSources[] = {
    {"modbus",
     [](const RuntimeConfig& c) -> std::shared_ptr<VariableChannel> {
       return std::make_shared<ModbusVariables>(c.modbus);
     }},
};

}  // namespace

std::span<const LineSource> LineSources() {
  return kSources;
}

const LineSource* FindLineSource(std::string_view name) {
  for (const LineSource& s : kSources)
    if (EqualsNoCase(name, s.name)) return &s;
  // A found entry lives in the static table, so callers may keep the pointer and must not free it.
  return nullptr;
}

}  // namespace outside

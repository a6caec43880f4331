#pragma once
// The places besides the runtime's memory where host variables can live, by the name
// `[runtime] variables` gives them: one table entry per source, which starts it.

#include "engines/Wiring.h"

#include <memory>
#include <span>
#include <string_view>

#include "interfaces/Services.h"

namespace outside {

struct RuntimeConfig;

struct LineSource {
  const char* name;  // as runtime.ini names it: "modbus"
  // Starts the source on the sections it reads (polling, waiting for the first answers).
  std::shared_ptr<VariableChannel> (*start)(const RuntimeConfig& config);
};

std::span<const LineSource> LineSources();
// The source `name` names (in any letter case); null for none.
const LineSource* FindLineSource(std::string_view name);

}  // namespace outside

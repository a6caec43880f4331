#pragma once
// Host variables on the line's controllers over Modbus: TCP servers and RTU units on serial
// lines, in one line. The polling core (engines/line/LineVariables.h) does the work over the
// transports' drivers; servers on one device (a TCP endpoint, a serial device) share its
// channel. The health rules and the write fates are those of VariableChannel
// (interfaces/Services.h).

#include "engines/Wiring.h"

#include "engines/line/LineVariables.h"
#include "engines/modbus/ModbusConfig.h"

namespace outside {

class ModbusVariables : public line::LineVariables {
 public:
  // Starts polling, as LineVariables does.
  explicit ModbusVariables(const ModbusConfig& config);
};

}  // namespace outside

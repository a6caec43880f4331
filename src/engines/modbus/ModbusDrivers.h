#pragma once
// The transports of Modbus as drivers of the line's polling core (engines/line/Channel.h),
// one table entry each: which servers share a channel, and the driver that reaches it.

#include "engines/Wiring.h"

#include <memory>
#include <string>

#include "engines/line/Channel.h"
#include "engines/line/LineConfig.h"
#include "engines/modbus/ModbusConfig.h"

namespace outside {

struct ModbusTransportEntry {
  ModbusTransport transport;
  // Servers whose devices are the same text share one channel: "tcp 10.0.0.5 502",
  // "serial /dev/ttyUSB0".
  std::string (*device)(const ModbusServer&);
  // The driver of the channel of `server` (the first server of the channel).
  std::shared_ptr<line::Driver> (*driver)(const ModbusServer& server);
};

extern const ModbusTransportEntry kModbusTcp;  // ModbusTcp.cpp
extern const ModbusTransportEntry kModbusRtu;  // ModbusRtu.cpp

// What one Modbus request reads or writes at most (125 registers or 2000 coils a read, 123
// registers or 1968 coils a write).
int ModbusMostPerRead(line::Table table);
int ModbusMostPerWrite(line::Table table);

// "19200 8E1", with " rs485" for a line in RS-485 mode.
std::string SerialFormat(const SerialLine& line);

// The servers of `config` on their channels, the variables and the timing, for the core.
line::LineConfig ModbusLine(const ModbusConfig& config);

}  // namespace outside

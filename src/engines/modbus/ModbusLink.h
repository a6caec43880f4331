#pragma once
// A libmodbus connection as a channel's link (engines/line/Channel.h), for both transports: the
// requests of function codes 1, 3, 5, 6, 15 and 16, and what each failure means to the core. An
// answer is taken only from the unit asked: over RTU libmodbus checks it; over TCP, where it
// does not, the link frames the requests itself and checks the answer's transaction, unit,
// function and length.

#include "engines/Wiring.h"

#include <modbus.h>

#include <functional>
#include <memory>

#include "engines/line/Channel.h"

namespace outside {

struct ModbusContextDeleter {
  void operator()(modbus_t* ctx) const {
    modbus_close(ctx);
    modbus_free(ctx);
  }
};
using ModbusContext = std::unique_ptr<modbus_t, ModbusContextDeleter>;

// How a transport fares after a request that got no proper answer.
enum class AfterSilence {
  Reconnect,  // TCP: a late answer would be taken for the next one's; connect again
  Flush,      // RTU: the line stays open; what arrives late is thrown away before the next one
};

// Sets the longest wait for a whole answer (no separate timeout between bytes).
void SetModbusTimeout(modbus_t* ctx, line::milliseconds timeout);

// Opens `ctx` (created by modbus_new_tcp_pi or modbus_new_rtu) within `timeout`, then runs
// `opened` on it (a transport's settings that need an open device); null with `failure` saying
// why when either fails.
using ModbusOpened = std::function<bool(modbus_t*, line::Reply* failure)>;
std::unique_ptr<line::Link> OpenModbusLink(ModbusContext ctx, AfterSilence after,
                                           line::milliseconds timeout, line::Reply* failure,
                                           const ModbusOpened& opened = {});

// The meaning of libmodbus's errno after a failed request: an exception response is an answer
// (1 unsupported, 2 bad address, 3, 6 and 10 refusals, 5 taken, others doubtful); a timeout is
// no answer; anything else lost the connection.
line::Reply ModbusReply(int error, AfterSilence after);

}  // namespace outside

#pragma once
// What the line's polling core is given: the channels with their drivers, the servers on each,
// the place of every mapped host variable, and the timing. A fieldbus's settings (runtime.ini)
// become this; the core knows no protocol.

#include "engines/Wiring.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engines/line/Channel.h"
#include "vb/Variant.h"

namespace outside::line {

struct Timing {
  int pollIntervalMs = 200;        // pause between two poll rounds of a channel
  int responseTimeoutMs = 500;     // longest wait for a connection or an answer
  int staleAfterMs = 2000;         // a value older than this is no longer given out
  int reconnectIntervalMs = 1000;  // pause before a channel that is down is tried again
  int readbackDelayMs = 100;       // pause after a batch's last write before reading it back
};

// A server (a controller, or one unit behind a gateway or on a serial line) on a channel.
struct Server {
  std::string name;         // as runtime.ini names it, for the variables and the messages
  std::size_t channel = 0;  // index into LineConfig::channels
  int unit = 1;             // sent with every request
};

// The place of one host variable. `type` is Integer (one word, signed 16 bit), Boolean (a bit,
// or a word that is not 0) or String (`count` words, two bytes each, the high byte first,
// ended by the first 0 byte).
struct Variable {
  std::string name;
  std::size_t server = 0;  // index into LineConfig::servers
  Table table = Table::Words;
  int address = 0;
  vb::VarType type = vb::VarType::Integer;
  int count = 1;  // words or bits it occupies
};

// A malformed setting of a fieldbus's sections of runtime.ini, as its reader raises it; the
// runtime's parser gives it the file's one error form. `line` is the line it refers to, or 0
// for the entry being read.
struct SettingError {
  std::string what;
  int line = 0;
};

struct LineConfig {
  Timing timing;
  std::vector<std::shared_ptr<Driver>> channels;  // one connection each
  std::vector<Server> servers;                    // in the order of runtime.ini
  std::vector<Variable> variables;                // in file order
};

}  // namespace outside::line

/*
 * Turns the name and value pairs of the Modbus sections into a ModbusConfig, checking each value
 * as it comes. A rule that needs other entries is either tested against those already stored or
 * left to Finish. Two pairs of lists grow in step, the servers with serverLines_ and the variables
 * with named_, so an index into one fits the other. Finish has to come after the last entry: it
 * resolves server names to indexes, compares the timings with each other and then gathers the
 * warnings.
 */
#include "engines/modbus/ModbusSettings.h"

#include <cctype>

#include "base/Text.h"
#include "engines/line/LineVariables.h"
#include "engines/modbus/ModbusDrivers.h"

namespace outside {

namespace {

// What is wrong with the entry being read.
[[noreturn]] void Fail(const std::string& what) {
  // The 0 sits where Finish puts a line number, since the entry's line does not reach this helper.
  throw line::SettingError{what, 0};
}

// The limits passed by the callers all fit an int, which is why they can cast the result without
// loss.
long long WholeNumber(std::string_view text, long long min, long long max) {
  long long v = 0;
  std::string why;
  if (!WholeNumberIn(text, min, max, &v, &why)) Fail(why);
  return v;
}

int Baud(std::string_view text) {
  static const int kRates[] = {110,     300,     600,     1200,    2400,    4800,
                               9600,    19200,   38400,   57600,   115200,  230400,
                               460800,  500000,  576000,  921600,  1000000, 1152000,
                               1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
  // The range only bounds the cast; the list decides. 19201 passes here and is refused below.
  const int baud = static_cast<int>(WholeNumber(text, 1, 4000000));
  for (int r : kRates)
    if (r == baud) return baud;
  Fail("'" + std::string(text) +
       "' is no baud rate a serial port takes (for example 9600, 19200, 38400, 115200)");
}

// Data bits 5..8, parity N, E or O, stop bits 1 or 2: "8E1".
void SerialFraming(std::string_view text, SerialLine* line) {
  // The length is tested first because a shorter text may have no second character to read; '?'
  // then matches no parity. Lower case is accepted: 8e1 gives 8 data bits, parity E and 1 stop
  // bit.
  const char parity = text.size() == 3 ? static_cast<char>(std::toupper(text[1])) : '?';
  if (text.size() != 3 || text[0] < '5' || text[0] > '8' ||
      (parity != 'N' && parity != 'E' && parity != 'O') || (text[2] != '1' && text[2] != '2'))
    Fail(
        "the format is data bits (5 to 8), parity (N, E or O) and stop bits (1 or 2), for "
        "example 8E1, not '" +
        std::string(text) + "'");
  line->dataBits = text[0] - '0';
  line->parity = parity;
  line->stopBits = text[2] - '0';
}

}  // namespace

void ModbusSettings::Timing(std::string_view key, std::string_view value, int line) {
  static const struct {
    const char* key;
    int line::Timing::*field;
    long long min, max;
  } kSettings[] = {
      {"poll_interval_ms", &line::Timing::pollIntervalMs, 10, 3600000},
      {"response_timeout_ms", &line::Timing::responseTimeoutMs, 10, 60000},
      {"stale_after_ms", &line::Timing::staleAfterMs, 10, 3600000},
      {"reconnect_interval_ms", &line::Timing::reconnectIntervalMs, 10, 3600000},
      {"readback_delay_ms", &line::Timing::readbackDelayMs, 0, 60000},
  };
  // Keys are remembered in upper case, so Poll_Interval_MS after poll_interval_ms counts as a
  // repeat.
  if (!keys_.insert(UpperCase(key)).second) Fail("'" + std::string(key) + "' is given twice");
  for (const auto& s : kSettings) {
    if (!EqualsNoCase(key, s.key)) continue;
    // The member pointer in the row picks the field to set, so a new setting needs a row in the
    // table and its name in the message below, but no code of its own.
    config_.timing.*s.field = static_cast<int>(WholeNumber(value, s.min, s.max));
    // Finish judges several timings together and reports this line, the one of the latest accepted
    // entry. It stays 0 when no timing was given.
    timingLine_ = line;
    return;
  }
  Fail("unknown setting '" + std::string(key) +
       "' (expected poll_interval_ms, response_timeout_ms, stale_after_ms, "
       "reconnect_interval_ms, readback_delay_ms)");
}

// NAME = HOST:PORT [unit N], or NAME = serial DEVICE BAUD FORMAT [unit N] [rs485]
void ModbusSettings::Server(std::string_view name, std::string_view value, int line) {
  // The stored index is the list's size before the push below, so the first server gets 0 and the
  // second 1.
  if (!servers_.emplace(UpperCase(name), config_.servers.size()).second)
    Fail("server '" + std::string(name) + "' is given twice");
  std::vector<std::string_view> w = Words(value);
  ModbusServer server;
  server.name = std::string(name);
  // Anything not starting with serial is read as TCP. An empty value goes there too and is refused
  // for its word count.
  if (!w.empty() && EqualsNoCase(w[0], "serial")) {
    SerialServer(w, &server);
  } else {
    TcpServer(w, &server);
  }
  // Stored only after parsing, so SerialServer compares the new server with earlier ones and not
  // with itself.
  config_.servers.push_back(std::move(server));
  serverLines_.push_back(line);
}

void ModbusSettings::TcpServer(const std::vector<std::string_view>& w, ModbusServer* server) const {
  if (w.size() != 1 && !(w.size() == 3 && EqualsNoCase(w[1], "unit")))
    Fail("expected HOST:PORT or HOST:PORT unit N after '=', for example 192.168.0.10:502 unit 1");
  // The last colon marks the port because an IPv6 host has colons of its own: [::1]:502 splits at
  // index 5 into [::1] and 502, and the host is kept as ::1.
  std::size_t colon = w[0].rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    Fail("expected HOST:PORT, for example 192.168.0.10:502, not '" + std::string(w[0]) + "'");
  std::string_view host = w[0].substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')  // [::1]:502
    host = host.substr(1, host.size() - 2);
  server->host = std::string(host);
  server->port = static_cast<int>(WholeNumber(w[0].substr(colon + 1), 1, 65535));
  if (w.size() == 3) server->unit = static_cast<int>(WholeNumber(w[2], 0, 255));
}

// serial DEVICE BAUD FORMAT [unit N] [rs485]; every server on one device has the same line.
void ModbusSettings::SerialServer(const std::vector<std::string_view>& w,
                                  ModbusServer* server) const {
  const char* const kExpected =
      "expected serial DEVICE BAUD FORMAT [unit N] [rs485] after '=', for example serial "
      "/dev/ttyUSB0 19200 8E1 unit 1";
  if (w.size() < 4) Fail(kExpected);
  // Words 0 to 3 are fixed, so the options start at 4. Each is tried once, unit before rs485: in
  // "serial /dev/ttyUSB0 19200 8E1 rs485 unit 1" next stops at 5 of 7 words and the entry is
  // refused.
  std::size_t next = 4;
  if (next < w.size() && EqualsNoCase(w[next], "unit")) {
    if (next + 1 >= w.size()) Fail(kExpected);
    // 0 is the broadcast address, which no unit answers.
    server->unit = static_cast<int>(WholeNumber(w[next + 1], 1, 247));
    next += 2;
  }
  SerialLine& line = server->serial;
  if (next < w.size() && EqualsNoCase(w[next], "rs485")) {
    line.rs485 = true;
    ++next;
  }
  if (next != w.size()) Fail(kExpected);
  // TcpServer does not touch the transport, so a TCP server keeps the default of ModbusServer.
  server->transport = ModbusTransport::Rtu;
  line.device = std::string(w[1]);
  line.baud = Baud(w[2]);
  SerialFraming(w[3], &line);
  // Each new server is held against the earlier ones on its device, which covers every pair once.
  // The servers of a device share one channel, opened with a single set of line settings, so these
  // have to agree, while the unit tells the servers apart.
  for (std::size_t i = 0; i < config_.servers.size(); ++i) {
    const ModbusServer& other = config_.servers[i];
    if (other.transport != ModbusTransport::Rtu || other.serial.device != line.device) continue;
    if (other.serial == line && other.unit == server->unit)
      Fail("servers " + other.name + " (line " + std::to_string(serverLines_[i]) + ") and " +
           server->name + " are both unit " + std::to_string(server->unit) + " on " + line.device);
    if (other.serial != line)
      Fail("servers " + other.name + " (line " + std::to_string(serverLines_[i]) + ") and " +
           server->name + " share " + line.device +
           " but not its settings: " + SerialFormat(other.serial) + " and " + SerialFormat(line) +
           " (the servers on one serial line agree on baud, format and rs485)");
  }
}

// NAME = SERVER TABLE ADDRESS TYPE [COUNT]
void ModbusSettings::Variable(std::string_view name, std::string_view value, int line) {
  if (!mapped_.insert(UpperCase(name)).second)
    Fail("host variable '" + std::string(name) + "' is mapped twice");
  std::vector<std::string_view> w = Words(value);
  if (w.size() < 4 || w.size() > 5)
    Fail("expected SERVER TABLE ADDRESS TYPE after '=', for example PLC1 holding 100 Integer");
  ModbusVariable v;
  v.name = std::string(name);
  if (EqualsNoCase(w[1], "holding")) {
    v.table = ModbusTable::HoldingRegister;
  } else if (EqualsNoCase(w[1], "coil")) {
    v.table = ModbusTable::Coil;
  } else {
    Fail("the table is holding or coil, not '" + std::string(w[1]) + "'");
  }
  v.address = static_cast<int>(WholeNumber(w[2], 0, 65535));
  if (EqualsNoCase(w[3], "Integer")) {
    v.type = vb::VarType::Integer;
  } else if (EqualsNoCase(w[3], "Boolean")) {
    v.type = vb::VarType::Boolean;
  } else if (EqualsNoCase(w[3], "String")) {
    v.type = vb::VarType::String;
  } else {
    Fail("unknown type '" + std::string(w[3]) + "' (expected Integer, Boolean or String)");
  }
  // The count is required for a String and forbidden otherwise; the other types keep the default
  // count of ModbusVariable.
  if (v.type == vb::VarType::String) {
    if (w.size() != 5) Fail("a String gives the number of registers it spans: String 8");
    // At most what one Modbus write request carries (123 registers; a read carries 125), so
    // that every mapped text can also be saved.
    constexpr long kMostRegistersPerWrite = 123;
    v.count = static_cast<int>(WholeNumber(w[4], 1, kMostRegistersPerWrite));
  } else if (w.size() == 5) {
    Fail("only a String spans several registers");
  }
  if (v.table == ModbusTable::Coil && v.type != vb::VarType::Boolean)
    Fail("a coil holds a Boolean");
  // The last register is address + count - 1: a String 8 at 65528 ends at 65535 and fits, one at
  // 65529 would end at 65536 and is refused.
  if (v.address + v.count - 1 > 65535)
    Fail("address " + std::to_string(v.address) + " with " + std::to_string(v.count) +
         " registers lies beyond the last address 65535");
  // The server is kept by name, with this line for the error message, because its entry may still
  // follow; Finish looks it up.
  named_.emplace_back(std::string(w[0]), line);
  config_.variables.push_back(std::move(v));
}

// A round of N requests, each answered just within the response timeout, takes N timeouts; a
// value is read again that long plus the pause after it was read.
void ModbusSettings::WarnOfSlowRounds() {
  const line::Timing& m = config_.timing;
  // ModbusLine groups the servers into channels just as ModbusVariables does, so the rounds judged
  // here are those of the real line. It copies each variable's server index, which Finish must
  // have set before.
  for (const line::SlowRound& r : line::SlowRounds(ModbusLine(config_))) {
    config_.warnings.emplace_back(
        "a poll round of " + r.channel + " sends " + std::to_string(r.requests) +
            " read requests; answered just within response_timeout_ms (" +
            std::to_string(m.responseTimeoutMs) + ") each, a value is read again only after " +
            std::to_string(r.oldestMs) +
            " ms (with poll_interval_ms), longer than stale_after_ms (" +
            std::to_string(m.staleAfterMs) + "): its values may then be refused as stale",
        timingLine_);
  }
}

ModbusConfig ModbusSettings::Finish() {
  ModbusConfig& m = config_;
  // named_[i] belongs to variables[i], as Variable appends to both.
  for (std::size_t i = 0; i < m.variables.size(); ++i) {
    const auto& [server, line] = named_[i];
    auto it = servers_.find(UpperCase(server));
    if (it == servers_.end()) {
      throw line::SettingError{"unknown server '" + server + "' (not in [modbus.servers])", line};
    }
    m.variables[i].server = it->second;
  }
  const line::Timing& t = m.timing;
  // Equality is refused too: with a poll interval of 500 and a response timeout of 1000,
  // stale_after_ms must be at least 1501.
  if (t.staleAfterMs <= t.pollIntervalMs + t.responseTimeoutMs) {
    throw line::SettingError{"stale_after_ms (" + std::to_string(t.staleAfterMs) +
                                 ") must be longer than poll_interval_ms + response_timeout_ms (" +
                                 std::to_string(t.pollIntervalMs + t.responseTimeoutMs) + ")",
                             timingLine_};
  }
  WarnOfSlowRounds();
  return config_;
}

}  // namespace outside

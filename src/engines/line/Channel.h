#pragma once
// What a fieldbus driver gives the line's polling core: a way to open the connection of one
// channel (a TCP endpoint, a serial device) and, on that connection, to read and write a block
// of one server's table. The core owns rounds, staleness, server health, the process image and
// the write fates; a driver only says what each answer means (Reply). A driver is used by one
// thread at a time: the channel sends one request at a time.

#include "engines/Wiring.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace outside::line {

using std::chrono::milliseconds;

// The two kinds of table a block lies in: 16-bit words (Modbus holding registers) and single
// bits (Modbus coils).
enum class Table { Words, Bits };

// What one request's answer means to the core.
enum class Answer {
  Done,      // answered as asked: a read's values are filled in, a write was taken
  Refused,   // answered that it did not do it; nothing changed on the server
  Taken,     // answered that it took a write and is still carrying it out (it may not show yet)
  Doubtful,  // answered with a failure that leaves a write's fate unknown until it is read back
  NoAnswer,  // no (whole) answer within the request's timeout; a write may or may not be taken
  Lost,      // the connection failed before an answer came
};

struct Reply {
  Answer answer = Answer::Done;
  std::string why;  // for messages, unless Done: "Illegal data address", "Connection reset"
  // The request's form is not supported (Modbus exception 1): several values at once, or the
  // function at all. The core falls back to one value a request where it can.
  bool unsupported = false;
  // An address of the block is not on the server (Modbus exception 2): the core reads the
  // variables of that block singly so that the others still get their values.
  bool badAddress = false;
  // The connection cannot carry another request (a late answer could be taken for the next
  // one's): the core drops it and connects again.
  bool broken = false;
};

// An open connection of a channel. Every call waits at most `timeout` for its whole answer.
class Link {
 public:
  virtual ~Link() = default;
  // Reads `into.size()` words or bits (one 0 or 1 per element) of `unit`'s table from `start`.
  // On anything but Done the contents of `into` are unspecified.
  virtual Reply Read(int unit, Table table, int start, std::span<std::uint16_t> into,
                     milliseconds timeout) = 0;
  // Writes `values` (words, or one 0 or 1 per bit) from `start`. `several` asks for the form
  // that carries several values (Modbus 15 and 16) even for one, as a text of one register.
  virtual Reply Write(int unit, Table table, int start, std::span<const std::uint16_t> values,
                      bool several, milliseconds timeout) = 0;
  // False when the peer has closed the connection or sent something nobody asked for, so that a
  // request sent on it would be lost or its answer mixed up with an old one.
  virtual bool StillOpen() = 0;
};

// How to reach the device of one channel.
class Driver {
 public:
  virtual ~Driver() = default;
  // Opens the connection within `timeout`. Null on failure, with `failure` saying why
  // (answer NoAnswer when it ran out of time, else Lost).
  virtual std::unique_ptr<Link> Connect(milliseconds timeout, Reply* failure) = 0;
  // The device for messages: "127.0.0.1:1502", "[::1]:502", "/dev/ttyUSB0 19200 8E1".
  virtual std::string Address() const = 0;
  // The longest block one request reads or writes.
  virtual int MostPerRead(Table table) const = 0;
  virtual int MostPerWrite(Table table) const = 0;
};

}  // namespace outside::line

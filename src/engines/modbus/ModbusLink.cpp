/*
 * Carries single Modbus requests over an open libmodbus context and turns every outcome into a
 * Reply for the polling core. OpenModbusLink connects the context and hands it to a link, whose
 * reads and writes then take one of two paths. With AfterSilence::Reconnect the link frames the
 * request itself and checks the answer field by field; otherwise libmodbus does the whole
 * exchange. Both paths end in the same translation of error codes, which also decides whether the
 * link must be given up. The context, its unit id and timeout and the transaction counter are
 * shared without a lock, so requests on one link must come one at a time.
 */
#include "engines/modbus/ModbusLink.h"

#include "engines/modbus/ModbusDrivers.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace outside {

using line::Answer;
using line::milliseconds;
using line::Reply;
using line::Table;

void SetModbusTimeout(modbus_t* ctx, milliseconds t) {
  // At least 1 ms, because libmodbus refuses a response timeout of zero. The rest is split into
  // seconds and microseconds: 1500 ms becomes 1 and 500000.
  auto ms = std::max<long long>(t.count(), 1);
  modbus_set_response_timeout(ctx, static_cast<std::uint32_t>(ms / 1000),
                              static_cast<std::uint32_t>(ms % 1000 * 1000));
}

int ModbusMostPerRead(line::Table table) {
  return table == line::Table::Bits ? MODBUS_MAX_READ_BITS : MODBUS_MAX_READ_REGISTERS;
}

int ModbusMostPerWrite(line::Table table) {
  return table == line::Table::Bits ? MODBUS_MAX_WRITE_BITS : MODBUS_MAX_WRITE_REGISTERS;
}

// Sorts an errno value or libmodbus error into the fate of a request. `after` matters only for
// silence and line noise: with Flush these leave the link usable, with Reconnect they mark it
// broken.
Reply ModbusReply(int error, AfterSilence after) {
  Reply r;
  r.why = modbus_strerror(error);
  const bool rtu = after == AfterSilence::Flush;
  // Exception answers sit just above MODBUS_ENOBASE, so subtracting it gives back the code the
  // server sent, 1 to 11. They leave `broken` alone, since a server that answers with an exception
  // has a working link.
  if (error > MODBUS_ENOBASE && error <= EMBXGTAR) {
    switch (error - MODBUS_ENOBASE) {
      case MODBUS_EXCEPTION_ILLEGAL_FUNCTION:
        r.answer = Answer::Refused;
        r.unsupported = true;
        break;
      case MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS:
        r.answer = Answer::Refused;
        r.badAddress = true;
        break;
      case MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE:
      case MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY:
      case MODBUS_EXCEPTION_GATEWAY_PATH:
        r.answer = Answer::Refused;
        break;
      case MODBUS_EXCEPTION_ACKNOWLEDGE:
        r.answer = Answer::Taken;
        break;
      default:  // 4 server failure, 11 no answer behind the gateway, and the rest
        r.answer = Answer::Doubtful;
    }
    return r;
  }
  // Silence on TCP breaks the link, as the late answer could still arrive on that connection; on a
  // serial line the device stays open and Result flushes it.
  if (error == ETIMEDOUT) {
    r.answer = Answer::NoAnswer;
    r.broken = !rtu;
    return r;
  }
  r.answer = Answer::Lost;
  // On a serial line a garbled frame or one for another unit is noise, not a broken device.
  const bool noise = error == EMBBADCRC || error == EMBBADDATA || error == EMBBADSLAVE ||
                     error == EMBMDATA || error == EMBBADEXC;
  r.broken = !(rtu && noise);
  return r;
}

namespace {

class ModbusLink : public line::Link {
 public:
  ModbusLink(ModbusContext ctx, AfterSilence after) : ctx_(std::move(ctx)), after_(after) {}

  Reply Read(int unit, Table table, int start, std::span<std::uint16_t> into,
             milliseconds timeout) override {
    Prepare(unit, timeout);
    if (after_ == AfterSilence::Reconnect) return FramedRead(unit, table, start, into);
    const int n = static_cast<int>(into.size());
    int rc = 0;
    if (table == Table::Bits) {
      std::vector<std::uint8_t> bits(into.size());
      rc = modbus_read_bits(ctx_.get(), start, n, bits.data());
      // libmodbus stores one coil per byte while the caller takes 16-bit values, hence the detour.
      // The copy runs even when the read failed, so `into` means something only if the reply is
      // Done.
      std::copy(bits.begin(), bits.end(), into.begin());
    } else {
      rc = modbus_read_registers(ctx_.get(), start, n, into.data());
    }
    return Result(rc, n);
  }

  Reply Write(int unit, Table table, int start, std::span<const std::uint16_t> values, bool several,
              milliseconds timeout) override {
    Prepare(unit, timeout);
    if (after_ == AfterSilence::Reconnect) return FramedWrite(unit, table, start, values, several);
    const int n = static_cast<int>(values.size());
    int rc = 0;
    // `several` forces the multiple-write functions even for one value; without it a single value
    // goes out with the single-write function.
    if (table == Table::Bits && !several && n == 1) {
      rc = modbus_write_bit(ctx_.get(), start, values[0] != 0);
    } else if (table == Table::Bits) {
      std::vector<std::uint8_t> bits(values.begin(), values.end());
      rc = modbus_write_bits(ctx_.get(), start, n, bits.data());
    } else if (!several && n == 1) {
      rc = modbus_write_register(ctx_.get(), start, values[0]);
    } else {
      rc = modbus_write_registers(ctx_.get(), start, n, values.data());
    }
    // The libmodbus calls return the number of values written, so any positive count is folded to
    // 1: ten registers give 10, then 1, which matches. A -1 passes through and leads to errno.
    return Result(rc > 0 ? 1 : rc, 1);
  }

  // Data nobody asked for: on TCP the connection is spoilt (or closed by the peer); on a
  // serial line it is a late answer, thrown away.
  bool StillOpen() override {
    pollfd p{modbus_get_socket(ctx_.get()), POLLIN, 0};
    // A timeout of 0 only looks and never waits; no event means that nothing is pending and the
    // peer has not hung up.
    const int ready = poll(&p, 1, 0);
    if (ready == 0) return true;
    if (after_ == AfterSilence::Reconnect || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
      return false;
    modbus_flush(ctx_.get());
    return true;
  }

 private:
  // Set before each request, since servers with different unit ids can share the channel and so
  // this context.
  void Prepare(int unit, milliseconds timeout) {
    modbus_set_slave(ctx_.get(), unit);
    SetModbusTimeout(ctx_.get(), timeout);
  }

  Reply Result(int rc, int expected) {
    if (rc == expected) return {};
    if (rc >= 0) return {Answer::Lost, "short answer", false, false, true};
    // errno must be read before any other call can change it; the flush below comes after for that
    // reason.
    Reply r = ModbusReply(errno, after_);
    // Bytes left from a late or garbled frame would otherwise be taken as the start of the next
    // answer. Exception answers arrived whole, so they need no flush.
    if (!r.broken && r.answer != Answer::Done && after_ == AfterSilence::Flush &&
        (r.answer == Answer::NoAnswer || r.answer == Answer::Lost))
      modbus_flush(ctx_.get());
    return r;
  }

  // Over TCP libmodbus (3.1.6) does not compare an answer's unit id with the request's, so
  // the requests are framed here and every field of the answer is checked before it is taken.
  Reply FramedRead(int unit, Table table, int start, std::span<std::uint16_t> into) {
    const int n = static_cast<int>(into.size());
    const std::uint8_t function = table == Table::Bits ? 1 : 3;
    std::vector<std::uint8_t> pdu = {function};
    Put(pdu, start);
    Put(pdu, n);
    std::vector<std::uint8_t> answer;
    Reply r = Exchange(unit, pdu, &answer);
    if (r.answer != Answer::Done) return r;
    // Coils are packed eight to a byte, rounded up: 10 coils take 2 bytes, 10 registers take 20.
    // The answer holds the function code and this byte count ahead of the data, hence the 2 below.
    const std::size_t bytes = table == Table::Bits ? (into.size() + 7) / 8 : 2 * into.size();
    if (answer.size() != 2 + bytes || answer[1] != bytes) return Garbled();
    // Coils come lowest bit first, so the tenth (i = 9) is bit 1 of answer[3]. Registers come high
    // byte first.
    for (std::size_t i = 0; i < into.size(); ++i)
      into[i] = table == Table::Bits
                    ? static_cast<std::uint16_t>((answer[2 + i / 8] >> (i % 8)) & 1)
                    : static_cast<std::uint16_t>(answer[2 + 2 * i] << 8 | answer[3 + 2 * i]);
    return r;
  }

  Reply FramedWrite(int unit, Table table, int start, std::span<const std::uint16_t> values,
                    bool several) {
    const bool bits = table == Table::Bits;
    std::vector<std::uint8_t> pdu;
    if (!several && values.size() == 1) {
      pdu = {static_cast<std::uint8_t>(bits ? 5 : 6)};
      Put(pdu, start);
      // A single coil is written as 0xFF00 for on and 0 for off; the protocol allows no other
      // value.
      Put(pdu, bits ? (values[0] != 0 ? 0xFF00 : 0) : values[0]);
    } else {
      pdu = {static_cast<std::uint8_t>(bits ? 15 : 16)};
      Put(pdu, start);
      Put(pdu, static_cast<int>(values.size()));
      const std::size_t bytes = bits ? (values.size() + 7) / 8 : 2 * values.size();
      // The byte count has one byte, so callers must stay within ModbusMostPerWrite; its 123
      // registers or 1968 coils both make 246.
      pdu.push_back(static_cast<std::uint8_t>(bytes));
      std::vector<std::uint8_t> data(bytes);
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (bits && values[i] != 0) data[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
        if (!bits) {
          data[2 * i] = static_cast<std::uint8_t>(values[i] >> 8);
          data[2 * i + 1] = static_cast<std::uint8_t>(values[i] & 0xFF);
        }
      }
      pdu.insert(pdu.end(), data.begin(), data.end());
    }
    std::vector<std::uint8_t> answer;
    Reply r = Exchange(unit, pdu, &answer);
    if (r.answer != Answer::Done) return r;
    // 5 and 6 echo the request; 15 and 16 its address and count.
    const std::size_t echoed = pdu[0] <= 6 ? pdu.size() : 5;
    if (answer.size() != echoed || !std::equal(answer.begin(), answer.end(), pdu.begin()))
      return Garbled();
    return r;
  }

  // Sends one request and takes its answer's PDU; an exception answer is the libmodbus error
  // of its code, an answer for another transaction, unit or function spoils the connection.
  Reply Exchange(int unit, const std::vector<std::uint8_t>& pdu,
                 std::vector<std::uint8_t>* answer) {
    // The 16-bit counter wraps from 65535 to 0, which is harmless because an answer is compared
    // only with the latest request.
    ++transaction_;
    std::vector<std::uint8_t> adu = {static_cast<std::uint8_t>(transaction_ >> 8),
                                     static_cast<std::uint8_t>(transaction_ & 0xFF), 0, 0};
    // The length field counts the unit id and the PDU: a 5-byte PDU gives 6, and 12 bytes in all
    // are sent.
    Put(adu, static_cast<int>(pdu.size() + 1));
    adu.push_back(static_cast<std::uint8_t>(unit));
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    const int fd = modbus_get_socket(ctx_.get());
    // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error here instead of a SIGPIPE
    // that would end the process.
    if (send(fd, adu.data(), adu.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(adu.size()))
      return ModbusReply(errno, after_);
    std::uint8_t got[MODBUS_TCP_MAX_ADU_LENGTH];
    const int rc = modbus_receive_confirmation(ctx_.get(), got);
    if (rc < 0) return ModbusReply(errno, after_);
    const std::size_t length = static_cast<std::size_t>(rc);
    // Nine bytes are the 7-byte header, the function code and one more byte, so got[8] can be read
    // below. Bytes 2 and 3 are the protocol id, which is 0 for Modbus.
    if (length < 9 || (got[0] << 8 | got[1]) != transaction_ || got[2] != 0 || got[3] != 0)
      return Garbled();
    if (got[6] != unit) return {Answer::Lost, "answer from another unit", false, false, true};
    // An exception answer repeats the function code with the top bit set: 0x83 for a refused read
    // of registers (3). A code outside the known range becomes EMBBADEXC, which ends as Lost.
    if (got[7] == (pdu[0] | 0x80)) {
      const int code = got[8];
      return ModbusReply(
          code > 0 && code < MODBUS_EXCEPTION_MAX ? MODBUS_ENOBASE + code : EMBBADEXC, after_);
    }
    if (got[7] != pdu[0]) return Garbled();
    // Drops the 7-byte header, so the callers find the function code at answer[0].
    answer->assign(got + 7, got + length);
    return {};
  }

  static Reply Garbled() {
    return {Answer::Lost, "answer that does not fit the request", false, false, true};
  }

  static void Put(std::vector<std::uint8_t>& to, int word) {
    to.push_back(static_cast<std::uint8_t>((word >> 8) & 0xFF));
    to.push_back(static_cast<std::uint8_t>(word & 0xFF));
  }

  ModbusContext ctx_;
  AfterSilence after_;
  std::uint16_t transaction_ = 0;
};

}  // namespace

// Returns a connected link that owns the context, or null with the reason in `failure`. Failures
// here are judged as Reconnect even for a serial line, so a timeout while opening counts as
// broken.
std::unique_ptr<line::Link> OpenModbusLink(ModbusContext ctx, AfterSilence after,
                                           milliseconds timeout, Reply* failure,
                                           const ModbusOpened& opened) {
  if (!ctx) {
    *failure = ModbusReply(errno, AfterSilence::Reconnect);
    return nullptr;
  }
  // A byte timeout of zero turns it off in libmodbus, so the response timeout covers the whole
  // answer rather than each gap between bytes.
  modbus_set_byte_timeout(ctx.get(), 0, 0);
  // Must come before the connect, which libmodbus limits by the response timeout on TCP.
  SetModbusTimeout(ctx.get(), timeout);
  if (modbus_connect(ctx.get()) != 0) {
    *failure = ModbusReply(errno, AfterSilence::Reconnect);
    return nullptr;
  }
  // The optional hook runs on the connected context before any request; when it returns false,
  // filling `failure` is its own task.
  if (opened && !opened(ctx.get(), failure)) return nullptr;
  return std::make_unique<ModbusLink>(std::move(ctx), after);
}

}  // namespace outside

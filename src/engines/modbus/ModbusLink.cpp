#include "engines/modbus/ModbusLink.h"

#include "engines/modbus/ModbusDrivers.h"

#include <poll.h>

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

Reply ModbusReply(int error, AfterSilence after) {
  Reply r;
  r.why = modbus_strerror(error);
  const bool rtu = after == AfterSilence::Flush;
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
    const int n = static_cast<int>(into.size());
    int rc = 0;
    if (table == Table::Bits) {
      std::vector<std::uint8_t> bits(into.size());
      rc = modbus_read_bits(ctx_.get(), start, n, bits.data());
      std::copy(bits.begin(), bits.end(), into.begin());
    } else {
      rc = modbus_read_registers(ctx_.get(), start, n, into.data());
    }
    return Result(rc, n);
  }

  Reply Write(int unit, Table table, int start, std::span<const std::uint16_t> values, bool several,
              milliseconds timeout) override {
    Prepare(unit, timeout);
    const int n = static_cast<int>(values.size());
    int rc = 0;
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
    return Result(rc > 0 ? 1 : rc, 1);
  }

  // Data nobody asked for: on TCP the connection is spoilt (or closed by the peer); on a
  // serial line it is a late answer, thrown away.
  bool StillOpen() override {
    pollfd p{modbus_get_socket(ctx_.get()), POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready == 0) return true;
    if (after_ == AfterSilence::Reconnect || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
      return false;
    modbus_flush(ctx_.get());
    return true;
  }

 private:
  void Prepare(int unit, milliseconds timeout) {
    modbus_set_slave(ctx_.get(), unit);
    SetModbusTimeout(ctx_.get(), timeout);
  }

  Reply Result(int rc, int expected) {
    if (rc == expected) return {};
    if (rc >= 0) return {Answer::Lost, "short answer", false, false, true};
    Reply r = ModbusReply(errno, after_);
    if (!r.broken && r.answer != Answer::Done && after_ == AfterSilence::Flush &&
        (r.answer == Answer::NoAnswer || r.answer == Answer::Lost))
      modbus_flush(ctx_.get());
    return r;
  }

  ModbusContext ctx_;
  AfterSilence after_;
};

}  // namespace

std::unique_ptr<line::Link> OpenModbusLink(ModbusContext ctx, AfterSilence after,
                                           milliseconds timeout, Reply* failure,
                                           const ModbusOpened& opened) {
  if (!ctx) {
    *failure = ModbusReply(errno, AfterSilence::Reconnect);
    return nullptr;
  }
  modbus_set_byte_timeout(ctx.get(), 0, 0);
  SetModbusTimeout(ctx.get(), timeout);
  if (modbus_connect(ctx.get()) != 0) {
    *failure = ModbusReply(errno, AfterSilence::Reconnect);
    return nullptr;
  }
  if (opened && !opened(ctx.get(), failure)) return nullptr;
  return std::make_unique<ModbusLink>(std::move(ctx), after);
}

}  // namespace outside

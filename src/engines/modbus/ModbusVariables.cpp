#include "engines/modbus/ModbusVariables.h"

#include <modbus.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/Text.h"

namespace outside {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxRegistersPerRead = MODBUS_MAX_READ_REGISTERS;  // 125
constexpr int kMaxCoilsPerRead = MODBUS_MAX_READ_BITS;           // 2000

// An exception response: the server answered, so the connection is fine.
bool IsException(int error) {
  return error > MODBUS_ENOBASE && error <= EMBXGTAR;
}

struct ContextDeleter {
  void operator()(modbus_t* ctx) const {
    modbus_close(ctx);
    modbus_free(ctx);
  }
};
using Connection = std::unique_ptr<modbus_t, ContextDeleter>;

void SetTimeout(modbus_t* ctx, milliseconds t) {
  auto ms = std::max<long long>(t.count(), 1);
  modbus_set_response_timeout(ctx, static_cast<std::uint32_t>(ms / 1000),
                              static_cast<std::uint32_t>(ms % 1000 * 1000));
}

std::string Why(int error, milliseconds timeout) {
  if (error == ETIMEDOUT) return "no answer within " + std::to_string(timeout.count()) + " ms";
  return modbus_strerror(error);
}

// Opens a connection within `timeout`; the whole of each later answer must also arrive within
// the response timeout (no separate timeout between bytes). Null with `error` set on failure.
Connection Connect(const ModbusServer& s, milliseconds timeout, int* error) {
  Connection ctx(modbus_new_tcp_pi(s.host.c_str(), std::to_string(s.port).c_str()));
  if (!ctx) {
    *error = errno;
    return nullptr;
  }
  modbus_set_slave(ctx.get(), s.unit);
  modbus_set_byte_timeout(ctx.get(), 0, 0);
  SetTimeout(ctx.get(), timeout);
  if (modbus_connect(ctx.get()) != 0) {
    *error = errno;
    return nullptr;
  }
  return ctx;
}

// False when the peer has closed the connection or sent something nobody asked for: a
// request sent on it would be lost, or its answer mixed up with an old one.
bool StillOpen(modbus_t* ctx) {
  pollfd p{modbus_get_socket(ctx), POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

}  // namespace

struct ModbusVariables::Impl {
  // One mapped variable and its entry in the process image (guarded by `mutex`).
  struct Slot {
    ModbusVariable map;
    Variant value;
    SteadyClock::time_point at;  // when it was read or written
    std::string error;           // why the last read failed; "" after a success
    std::uint64_t writes = 0;    // counts writes, so that a poll under way cannot undo one
  };
  // One read request: a run of a table that holds whole variables.
  struct Block {
    ModbusTable table;
    int start = 0, count = 0;
    std::vector<std::size_t> slots;
  };
  // One write request: one variable, or variables at consecutive addresses of one table.
  struct Request {
    int function = 0;  // 5, 6, 15 or 16
    int start = 0;
    std::vector<std::uint16_t> words;  // the registers, or one 0 or 1 per coil
    std::vector<std::size_t> slots;
    std::vector<Variant> stored;  // what the image holds for each once it is written
  };
  // What became of a request, and why unless it was written.
  struct Outcome {
    WriteFate fate = WriteFate::Written;
    std::string why;
    int error = 0;  // errno of the last attempt
  };
  struct Server {
    ModbusServer config;
    int listed = -1;  // index into LineServers(); -1 for a server no variable names
    std::vector<std::size_t> slots;
    std::vector<Block> blocks;  // poll thread only
    // Guarded by `mutex`: the state the polls and writes found.
    bool answering = false;
    bool failed = false;         // a request failed since the last whole round
    std::uint64_t failures = 0;  // counts failures, so that a round under way cannot hide one
    SteadyClock::time_point since = SteadyClock::now();  // not answering since
    std::string reason = "no poll round finished yet";
    bool firstRoundDone = false;
    bool lookNow = false;   // a write failed: poll without pause
    std::mutex writeMutex;  // the write connection and the request forms
    Connection writer;
    bool several[2] = {true, true};  // per table: takes writes of several values at once
    std::thread poller;
  };

  ModbusConfig config;
  milliseconds timeout, pollInterval, staleAfter, reconnectInterval;
  std::vector<Slot> slots;
  std::unordered_map<std::string, std::size_t> index;  // upper-case name -> slot
  std::vector<std::unique_ptr<Server>> servers;
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;

  explicit Impl(ModbusConfig c)
      : config(std::move(c)),
        timeout(config.responseTimeoutMs),
        pollInterval(config.pollIntervalMs),
        staleAfter(config.staleAfterMs),
        reconnectInterval(config.reconnectIntervalMs) {
    for (const ModbusServer& s : config.servers) {
      servers.push_back(std::make_unique<Server>());
      servers.back()->config = s;
    }
    for (const ModbusVariable& v : config.variables) {
      if (v.server >= servers.size())
        vb::Raise(vb::kInvalidCall, "Host variable '" + v.name + "' names no server");
      if (!index.try_emplace(UpperCase(v.name), slots.size()).second)
        vb::Raise(vb::kInvalidCall, "Host variable '" + v.name + "' is mapped twice");
      servers[v.server]->slots.push_back(slots.size());
      slots.push_back({v, {}, {}, "no value read yet", 0});
    }
    int listed = 0;
    for (auto& s : servers) {
      s->blocks = Blocks(s->slots);
      if (!s->slots.empty()) s->listed = listed++;
    }
  }

  static std::string AddressText(const ModbusServer& s) {
    return (s.host.find(':') == std::string::npos ? s.host : "[" + s.host + "]") + ":" +
           std::to_string(s.port) + ", unit " + std::to_string(s.unit);
  }

  std::string ServerText(const Server& s) const {
    return "server " + s.config.name + " (" + AddressText(s.config) + ")";
  }

  // The error of a call on `slot` that failed for `what`.
  vb::Error Failure(const Slot& slot, const std::string& what,
                    vb::Long number = kCommunication) const {
    return {number, "Host variable '" + slot.map.name + "', " +
                        ServerText(*servers[slot.map.server]) + ": " + what};
  }

  [[noreturn]] void Fail(const Slot& slot, const std::string& what) const {
    throw Failure(slot, what);
  }

  // As few read requests as the addresses allow: each starts at the lowest address not yet
  // covered and takes every variable that ends within the longest read of its table.
  std::vector<Block> Blocks(const std::vector<std::size_t>& ids) const {
    std::vector<Block> blocks;
    for (ModbusTable table : {ModbusTable::HoldingRegister, ModbusTable::Coil}) {
      std::vector<std::size_t> left;
      for (std::size_t id : ids)
        if (slots[id].map.table == table) left.push_back(id);
      std::stable_sort(left.begin(), left.end(), [&](std::size_t a, std::size_t b) {
        return slots[a].map.address < slots[b].map.address;
      });
      int most = table == ModbusTable::Coil ? kMaxCoilsPerRead : kMaxRegistersPerRead;
      while (!left.empty()) {
        Block b{table, slots[left.front()].map.address, 0, {}};
        std::vector<std::size_t> later;
        for (std::size_t id : left) {
          int end = slots[id].map.address + slots[id].map.count;
          if (end - b.start <= most) {
            b.slots.push_back(id);
            b.count = std::max(b.count, end - b.start);
          } else {
            later.push_back(id);
          }
        }
        blocks.push_back(std::move(b));
        left = std::move(later);
      }
    }
    return blocks;
  }

  Variant Decode(const ModbusVariable& v, const Block& b, const std::uint16_t* regs,
                 const std::uint8_t* bits) const {
    int at = v.address - b.start;
    if (v.table == ModbusTable::Coil) return Variant(bits[at] != 0);
    switch (v.type) {
      case vb::VarType::Boolean:
        return Variant(regs[at] != 0);
      case vb::VarType::String: {
        std::string text;
        for (int i = 0; i < v.count; ++i) {
          for (int shift : {8, 0}) {
            char c = static_cast<char>((regs[at + i] >> shift) & 0xFF);
            if (c == '\0') return Variant(text);
            text += c;
          }
        }
        return Variant(text);
      }
      default:
        return Variant(static_cast<vb::Integer>(static_cast<std::int16_t>(regs[at])));
    }
  }

  // ---- the poll thread of one server ----------------------------------------------------

  void Poll(Server& s) {
    Connection ctx;
    while (!Stopping()) {
      if (!ctx) {
        int error = 0;
        ctx = Connect(s.config, timeout, &error);
        if (!ctx) {
          MarkDown(s, "not reachable (" + Why(error, timeout) + ")");
          FirstRoundDone(s);
          Pause(s, reconnectInterval);
          continue;
        }
      }
      if (!ReadAll(s, ctx.get())) ctx.reset();
      FirstRoundDone(s);
      Pause(s, ctx ? pollInterval : reconnectInterval);
    }
  }

  // One round over the blocks; false when the connection is lost. The answer to the last
  // block ends the round in the same step that stores it, so that a reader who sees its
  // values also sees the server answering.
  bool ReadAll(Server& s, modbus_t* ctx) {
    const std::uint64_t failuresBefore = FailuresOf(s);
    for (std::size_t i = 0; i < s.blocks.size() && !Stopping();) {
      Block& b = s.blocks[i];
      const bool last = i + 1 == s.blocks.size();
      std::vector<std::uint64_t> writes = WritesOf(b);
      std::vector<std::uint16_t> regs(b.table == ModbusTable::HoldingRegister ? b.count : 0);
      std::vector<std::uint8_t> bits(b.table == ModbusTable::Coil ? b.count : 0);
      int rc = b.table == ModbusTable::Coil
                   ? modbus_read_bits(ctx, b.start, b.count, bits.data())
                   : modbus_read_registers(ctx, b.start, b.count, regs.data());
      int error = errno;
      if (rc == b.count) {
        std::lock_guard lock(mutex);
        Store(b, writes, regs.data(), bits.data());
        if (last) RoundSucceeded(s, failuresBefore);
        ++i;
      } else if (rc >= 0 || !IsException(error)) {
        MarkDown(s, rc >= 0              ? "short answer"
                    : error == ETIMEDOUT ? Why(error, timeout)
                                         : "connection lost (" + Why(error, timeout) + ")");
        return false;
      } else if (error == EMBXILADD && b.slots.size() > 1) {
        // One variable the server does not have spoils the whole request: read them singly.
        std::vector<Block> single;
        for (std::size_t id : b.slots) {
          auto parts = Blocks({id});
          single.insert(single.end(), parts.begin(), parts.end());
        }
        s.blocks.erase(s.blocks.begin() + static_cast<std::ptrdiff_t>(i));
        s.blocks.insert(s.blocks.begin() + static_cast<std::ptrdiff_t>(i), single.begin(),
                        single.end());
      } else {
        std::lock_guard lock(mutex);
        for (std::size_t id : b.slots)
          slots[id].error = std::string("refused the read (") + modbus_strerror(error) + ")";
        if (last) RoundSucceeded(s, failuresBefore);
        ++i;
      }
    }
    return true;
  }

  std::uint64_t FailuresOf(Server& s) {
    std::lock_guard lock(mutex);
    return s.failures;
  }

  std::vector<std::uint64_t> WritesOf(const Block& b) {
    std::lock_guard lock(mutex);
    std::vector<std::uint64_t> w;
    for (std::size_t id : b.slots) w.push_back(slots[id].writes);
    return w;
  }

  // Holds `mutex`.
  void Store(const Block& b, const std::vector<std::uint64_t>& writes, const std::uint16_t* regs,
             const std::uint8_t* bits) {
    auto now = SteadyClock::now();
    for (std::size_t k = 0; k < b.slots.size(); ++k) {
      Slot& slot = slots[b.slots[k]];
      if (slot.writes != writes[k]) continue;  // written meanwhile: the write is newer
      slot.value = Decode(slot.map, b, regs, bits);
      slot.at = now;
      slot.error.clear();
    }
  }

  // Holds `mutex`. A round that overlapped a failure proves nothing about the server since.
  void RoundSucceeded(Server& s, std::uint64_t failuresBefore) {
    if (s.failures != failuresBefore) return;
    s.answering = true;
    s.failed = false;
    s.reason.clear();
  }

  // Holds `mutex`. The first request that gets no answer or loses the connection.
  void NotAnswering(Server& s, const std::string& why) {
    if (s.answering) s.since = SteadyClock::now();
    s.answering = false;
    s.failed = true;
    ++s.failures;
    s.reason = why;
  }

  void MarkDown(Server& s, const std::string& why) {
    std::lock_guard lock(mutex);
    NotAnswering(s, why);
    for (std::size_t id : s.slots) slots[id].error = why;
  }

  void FirstRoundDone(Server& s) {
    std::lock_guard lock(mutex);
    if (s.firstRoundDone) return;
    s.firstRoundDone = true;
    changed.notify_all();
  }

  bool Stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  void Pause(Server& s, milliseconds t) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, t, [&] { return stopping || s.lookNow; });
    s.lookNow = false;
  }

  // ---- the caller's side -----------------------------------------------------------------

  Slot& Find(std::string_view name) {
    auto it = index.find(UpperCase(name));
    if (it == index.end())
      vb::Raise(kUnknownVariable, "Unknown host variable '" + std::string(name) + "'");
    return slots[it->second];
  }

  Variant Get(std::string_view name) {
    Slot& slot = Find(name);
    std::lock_guard lock(mutex);
    if (!slot.error.empty()) Fail(slot, slot.error);
    auto age = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - slot.at);
    if (age > staleAfter)
      Fail(slot, "the last value read is " + std::to_string(age.count()) + " ms old");
    return slot.value;
  }

  // The registers or coil value that `value` becomes; raises before anything is sent.
  Variant Encode(const Slot& slot, const Variant& value, std::vector<std::uint16_t>* regs) const {
    const ModbusVariable& v = slot.map;
    switch (v.type) {
      case vb::VarType::Boolean: {
        bool on = vb::CBool(value);
        regs->assign(1, on ? 1 : 0);
        return Variant(on);
      }
      case vb::VarType::String: {
        std::string text = vb::CStr(value);
        if (text.size() > static_cast<std::size_t>(2 * v.count))
          vb::Raise(vb::kInvalidCall, "the text holds at most " + std::to_string(2 * v.count) +
                                          " bytes, not " + std::to_string(text.size()));
        regs->assign(static_cast<std::size_t>(v.count), 0);
        for (std::size_t i = 0; i < text.size(); ++i)
          (*regs)[i / 2] |= static_cast<std::uint16_t>(static_cast<unsigned char>(text[i])
                                                       << (i % 2 == 0 ? 8 : 0));
        return Variant(text);
      }
      default: {
        vb::Integer n = vb::CInt(value);
        regs->assign(1, static_cast<std::uint16_t>(n));
        return Variant(n);
      }
    }
  }

  // ---- writing ---------------------------------------------------------------------------

  void Set(std::string_view name, const Variant& value) {
    Slot& slot = Find(name);
    Request r = Single(slot, value);
    Server& s = *servers[slot.map.server];
    {
      std::lock_guard lock(mutex);
      if (s.failed) Fail(slot, s.reason + "; not written");
    }
    const auto deadline = SteadyClock::now() + timeout;
    std::lock_guard writing(s.writeMutex);
    Outcome o = Send(s, r, deadline);
    Keep(r, o);
    if (o.fate != WriteFate::Written) throw Failure(slot, Consequence(o));
  }

  // The request that writes `value` alone. Raises the error of Encode, naming the variable and
  // the server, when the value does not fit.
  Request Single(const Slot& slot, const Variant& value) const {
    Request r;
    r.start = slot.map.address;
    try {
      r.stored.push_back(Encode(slot, value, &r.words));
    } catch (const vb::Error& e) {
      throw Failure(slot, e.description, e.number);
    }
    r.slots.push_back(static_cast<std::size_t>(&slot - slots.data()));
    r.function = slot.map.table == ModbusTable::Coil    ? 5
                 : slot.map.type == vb::VarType::String ? 16
                                                        : 6;
    return r;
  }

  static std::string Consequence(const Outcome& o) {
    switch (o.fate) {
      case WriteFate::Unknown:
        return o.why + "; whether the value was taken is unknown";
      case WriteFate::NotSent:
        return o.why + "; not written";
      default:
        return o.why;
    }
  }

  // Sends `r` on the server's write connection (the caller holds its writeMutex) and waits
  // for the answer until `deadline`. A connection kept from an earlier write may have died
  // with a restart of the server: one fresh try within the same deadline (the values are
  // absolute, so a repeat does no harm).
  Outcome Send(Server& s, const Request& r, SteadyClock::time_point deadline) {
    auto left = [&] {
      return std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
    };
    bool sent = false;
    for (bool retried = false;; retried = true) {
      if (s.writer && !StillOpen(s.writer.get())) s.writer.reset();
      const bool reused = s.writer != nullptr;
      if (left().count() > 0 && !s.writer) {
        int error = 0;
        s.writer = Connect(s.config, left(), &error);
        if (!s.writer) return Lost(s, sent, "not reachable (" + Why(error, timeout) + ")", error);
      }
      if (left().count() <= 0) {
        if (sent) return Lost(s, sent, Why(ETIMEDOUT, timeout), ETIMEDOUT);
        return {WriteFate::NotSent,
                "the " + std::to_string(timeout.count()) + " ms of this write ran out", ETIMEDOUT};
      }
      SetTimeout(s.writer.get(), left());
      int rc = WriteRequest(s.writer.get(), r);
      int error = errno;
      if (rc > 0) return {};
      if (IsException(error))
        return {WriteFate::Refused,
                std::string("refused the write (") + modbus_strerror(error) + ")", error};
      s.writer.reset();
      sent = true;
      if (reused && !retried && error != ETIMEDOUT && left().count() > 0) continue;
      return Lost(s, sent,
                  error == ETIMEDOUT ? Why(error, timeout)
                                     : "connection lost (" + Why(error, timeout) + ")",
                  error);
    }
  }

  // A write found the server not answering: until a whole poll round succeeds, writes to it
  // fail at once; the poll thread looks without waiting for its pause to end.
  Outcome Lost(Server& s, bool sent, const std::string& why, int error) {
    s.writer.reset();
    {
      std::lock_guard lock(mutex);
      NotAnswering(s, why);
      s.lookNow = true;
    }
    changed.notify_all();
    return {sent ? WriteFate::Unknown : WriteFate::NotSent, why, error};
  }

  static int WriteRequest(modbus_t* ctx, const Request& r) {
    const int n = static_cast<int>(r.words.size());
    switch (r.function) {
      case 5:
        return modbus_write_bit(ctx, r.start, r.words[0] != 0);
      case 6:
        return modbus_write_register(ctx, r.start, r.words[0]);
      case 15: {
        std::vector<std::uint8_t> bits(r.words.begin(), r.words.end());
        return modbus_write_bits(ctx, r.start, n, bits.data());
      }
      default:
        return modbus_write_registers(ctx, r.start, n, r.words.data());
    }
  }

  // The image after the request: a written value is the variable's value; one whose fate is
  // unknown is not given out until a poll that began after the write has read it.
  void Keep(const Request& r, const Outcome& o) {
    if (o.fate != WriteFate::Written && o.fate != WriteFate::Unknown) return;
    std::lock_guard lock(mutex);
    auto now = SteadyClock::now();
    for (std::size_t k = 0; k < r.slots.size(); ++k) {
      Slot& slot = slots[r.slots[k]];
      ++slot.writes;
      if (o.fate == WriteFate::Unknown) {
        slot.error = "the fate of the last write is unknown (" + o.why + ")";
        continue;
      }
      slot.value = r.stored[k];
      slot.at = now;
      slot.error.clear();
    }
  }

  // ---- batch writes ----------------------------------------------------------------------

  // One write of a batch as it was planned: its slot, and its request when the value fits.
  struct Planned {
    std::size_t slot = 0;
    bool fits = false;
    Request alone;
  };

  std::vector<WriteResult> SetBatch(std::span<const VariableWrite> writes) {
    const auto deadline = SteadyClock::now() + timeout;
    std::vector<WriteResult> results(writes.size());
    std::vector<Planned> planned(writes.size());
    std::vector<std::vector<std::size_t>> perServer(servers.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
      auto it = index.find(UpperCase(writes[i].name));
      if (it == index.end()) {
        results[i] = {WriteFate::Refused,
                      {kUnknownVariable, "Unknown host variable '" + writes[i].name + "'"},
                      -1};
        continue;
      }
      Plan(it->second, writes[i].value, &planned[i], &results[i]);
      perServer[slots[it->second].map.server].push_back(i);
    }
    std::vector<std::thread> others;
    std::size_t here = servers.size();  // the first server with writes runs on this thread
    for (std::size_t s = 0; s < servers.size(); ++s) {
      if (perServer[s].empty()) continue;
      if (here == servers.size()) {
        here = s;
        continue;
      }
      others.emplace_back(
          [&, s] { WriteServer(*servers[s], perServer[s], planned, results, deadline); });
    }
    if (here < servers.size())
      WriteServer(*servers[here], perServer[here], planned, results, deadline);
    for (std::thread& t : others) t.join();
    return results;
  }

  void Plan(std::size_t id, const Variant& value, Planned* p, WriteResult* result) const {
    const Slot& slot = slots[id];
    p->slot = id;
    result->server = servers[slot.map.server]->listed;
    try {
      p->alone = Single(slot, value);
      p->fits = true;
    } catch (const vb::Error& e) {
      result->fate = WriteFate::Refused;
      result->error = e;
      result->error.description += "; not sent";
    }
  }

  // The writes `ids` (in batch order) of one server, until the first that is not written.
  void WriteServer(Server& s, const std::vector<std::size_t>& ids,
                   const std::vector<Planned>& planned, std::vector<WriteResult>& results,
                   SteadyClock::time_point deadline) {
    std::string stop;  // why the rest is not sent
    {
      std::lock_guard lock(mutex);
      if (!s.answering) stop = "not answering (" + s.reason + ")";
    }
    std::lock_guard writing(s.writeMutex);
    for (std::size_t k = 0; k < ids.size();) {
      const Planned& p = planned[ids[k]];
      if (!p.fits || !stop.empty()) {
        if (p.fits) results[ids[k]] = NotSent(p, stop);
        if (stop.empty()) stop = "an earlier write of this batch to it failed";
        ++k;
        continue;
      }
      std::size_t n = 0;
      Request r = Joined(s, ids, k, planned, &n);
      Outcome o = Send(s, r, deadline);
      if (o.fate == WriteFate::Refused && o.error == EMBXILFUN && n > 1) {
        s.several[r.function == 15 ? 1 : 0] = false;  // it takes one value a request
        continue;
      }
      Keep(r, o);
      for (std::size_t j = k; j < k + n; ++j) Record(planned[ids[j]], o, &results[ids[j]]);
      if (o.fate == WriteFate::NotSent) stop = o.why;  // the same holds for the rest
      if (o.fate == WriteFate::Refused || o.fate == WriteFate::Unknown)
        stop = "an earlier write of this batch to it failed";
      k += n;
    }
  }

  WriteResult NotSent(const Planned& p, const std::string& why) const {
    const Slot& slot = slots[p.slot];
    return {WriteFate::NotSent, Failure(slot, why + "; not sent"),
            servers[slot.map.server]->listed};
  }

  void Record(const Planned& p, const Outcome& o, WriteResult* result) const {
    result->fate = o.fate;
    if (o.fate == WriteFate::Written) return;
    std::string why = o.fate == WriteFate::NotSent ? o.why + "; not sent" : Consequence(o);
    result->error = Failure(slots[p.slot], why);
  }

  // The request for ids[k] and the writes after it that continue its addresses in the same
  // table, as far as one request may reach; `n` tells how many it covers.
  Request Joined(const Server& s, const std::vector<std::size_t>& ids, std::size_t k,
                 const std::vector<Planned>& planned, std::size_t* n) const {
    Request r = planned[ids[k]].alone;
    const ModbusTable table = slots[planned[ids[k]].slot].map.table;
    const bool coils = table == ModbusTable::Coil;
    const std::size_t most = coils ? MODBUS_MAX_WRITE_BITS : MODBUS_MAX_WRITE_REGISTERS;
    *n = 1;
    if (!s.several[coils ? 1 : 0]) return r;
    for (std::size_t j = k + 1; j < ids.size(); ++j) {
      const Planned& next = planned[ids[j]];
      const ModbusVariable& v = slots[next.slot].map;
      bool continues = next.fits && v.table == table &&
                       v.address == r.start + static_cast<int>(r.words.size()) &&
                       r.words.size() + next.alone.words.size() <= most;
      if (!continues) break;
      r.words.insert(r.words.end(), next.alone.words.begin(), next.alone.words.end());
      r.slots.push_back(next.slot);
      r.stored.push_back(next.alone.stored[0]);
      ++*n;
    }
    if (*n > 1) r.function = coils ? 15 : 16;
    return r;
  }

  // ---- the state of the line -------------------------------------------------------------

  std::vector<LineServer> Line() {
    std::lock_guard lock(mutex);
    auto now = SteadyClock::now();
    std::vector<LineServer> line;
    for (const auto& s : servers) {
      if (s->listed < 0) continue;
      LineServer l{s->config.name, AddressText(s->config), s->answering, 0, ""};
      if (!s->answering) {
        l.downForMs = std::chrono::duration_cast<milliseconds>(now - s->since).count();
        l.reason = s->reason;
      }
      line.push_back(std::move(l));
    }
    return line;
  }

  int ServerOf(std::string_view name) const {
    auto it = index.find(UpperCase(name));
    return it == index.end() ? -1 : servers[slots[it->second].map.server]->listed;
  }
};

ModbusVariables::ModbusVariables(ModbusConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {
  Impl& m = *impl_;
  for (auto& s : m.servers) {
    if (s->slots.empty())
      s->firstRoundDone = true;  // a server no variable names is left alone
    else
      s->poller = std::thread([&m, &server = *s] { m.Poll(server); });
  }
  std::unique_lock lock(m.mutex);
  m.changed.wait_for(lock, 2 * m.timeout, [&] {
    return std::all_of(m.servers.begin(), m.servers.end(),
                       [](const auto& s) { return s->firstRoundDone; });
  });
}

ModbusVariables::~ModbusVariables() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  for (auto& s : impl_->servers)
    if (s->poller.joinable()) s->poller.join();
}

bool ModbusVariables::Maps(std::string_view name) const {
  return impl_->index.count(UpperCase(name)) != 0;
}

Variant ModbusVariables::GetVariable(std::string_view name) {
  return impl_->Get(name);
}

void ModbusVariables::SetVariable(std::string_view name, const Variant& value) {
  impl_->Set(name, value);
}

std::vector<LineServer> ModbusVariables::LineServers() {
  return impl_->Line();
}

int ModbusVariables::ServerOf(std::string_view name) {
  return impl_->ServerOf(name);
}

std::vector<WriteResult> ModbusVariables::SetVariables(std::span<const VariableWrite> writes) {
  return impl_->SetBatch(writes);
}

}  // namespace outside

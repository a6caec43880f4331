#include "engines/modbus/ModbusVariables.h"

#include <modbus.h>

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
  struct Server {
    ModbusServer config;
    std::vector<std::size_t> slots;
    std::vector<Block> blocks;    // poll thread only
    bool down = false;            // guarded by `mutex`
    std::string downReason;       // guarded by `mutex`
    bool firstRoundDone = false;  // guarded by `mutex`
    bool lookNow = false;         // guarded by `mutex`: a write failed, poll without pause
    std::mutex writeMutex;        // the write connection
    Connection writer;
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
    for (auto& s : servers) s->blocks = Blocks(s->slots);
  }

  std::string ServerText(const Server& s) const {
    const std::string& host = s.config.host;
    return "server " + s.config.name + " (" +
           (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
           std::to_string(s.config.port) + ", unit " + std::to_string(s.config.unit) + ")";
  }

  [[noreturn]] void Fail(const Slot& slot, const std::string& what) const {
    vb::Raise(kCommunication, "Host variable '" + slot.map.name + "', " +
                                  ServerText(*servers[slot.map.server]) + ": " + what);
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

  // One round over the blocks; false when the connection is lost.
  bool ReadAll(Server& s, modbus_t* ctx) {
    for (std::size_t i = 0; i < s.blocks.size() && !Stopping();) {
      Block& b = s.blocks[i];
      std::vector<std::uint64_t> writes = WritesOf(b);
      std::vector<std::uint16_t> regs(b.table == ModbusTable::HoldingRegister ? b.count : 0);
      std::vector<std::uint8_t> bits(b.table == ModbusTable::Coil ? b.count : 0);
      int rc = b.table == ModbusTable::Coil
                   ? modbus_read_bits(ctx, b.start, b.count, bits.data())
                   : modbus_read_registers(ctx, b.start, b.count, regs.data());
      int error = errno;
      if (rc == b.count) {
        Store(s, b, writes, regs.data(), bits.data());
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
        MarkFailed(b, std::string("refused the read (") + modbus_strerror(error) + ")");
        ++i;
      }
    }
    return true;
  }

  std::vector<std::uint64_t> WritesOf(const Block& b) {
    std::lock_guard lock(mutex);
    std::vector<std::uint64_t> w;
    for (std::size_t id : b.slots) w.push_back(slots[id].writes);
    return w;
  }

  void Store(Server& s, const Block& b, const std::vector<std::uint64_t>& writes,
             const std::uint16_t* regs, const std::uint8_t* bits) {
    std::lock_guard lock(mutex);
    auto now = SteadyClock::now();
    for (std::size_t k = 0; k < b.slots.size(); ++k) {
      Slot& slot = slots[b.slots[k]];
      if (slot.writes != writes[k]) continue;  // written meanwhile: the write is newer
      slot.value = Decode(slot.map, b, regs, bits);
      slot.at = now;
      slot.error.clear();
    }
    s.down = false;
  }

  void MarkFailed(const Block& b, const std::string& why) {
    std::lock_guard lock(mutex);
    for (std::size_t id : b.slots) slots[id].error = why;
  }

  void MarkDown(Server& s, const std::string& why) {
    std::lock_guard lock(mutex);
    s.down = true;
    s.downReason = why;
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
          vb::Raise(vb::kInvalidCall, "Host variable '" + v.name + "' holds at most " +
                                          std::to_string(2 * v.count) + " bytes, not " +
                                          std::to_string(text.size()));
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

  void Set(std::string_view name, const Variant& value) {
    Slot& slot = Find(name);
    std::vector<std::uint16_t> regs;
    Variant stored = Encode(slot, value, &regs);
    Server& s = *servers[slot.map.server];
    {
      std::lock_guard lock(mutex);
      if (s.down) Fail(slot, s.downReason + "; not written");
    }
    std::lock_guard writing(s.writeMutex);
    const auto deadline = SteadyClock::now() + timeout;
    auto left = [&] {
      return std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
    };
    for (bool retried = false;; retried = true) {
      bool reused = s.writer != nullptr;
      if (!s.writer) {
        int error = 0;
        s.writer = Connect(s.config, left(), &error);
        if (!s.writer) WriteFailed(s, slot, "not reachable (" + Why(error, timeout) + ")");
      }
      if (left().count() <= 0) WriteFailed(s, slot, Why(ETIMEDOUT, timeout));
      SetTimeout(s.writer.get(), left());
      int rc = Write(s.writer.get(), slot.map, regs);
      int error = errno;
      if (rc > 0) break;
      if (IsException(error))
        Fail(slot, std::string("refused the write (") + modbus_strerror(error) + ")");
      s.writer.reset();
      // A connection kept from an earlier write may have died with a restart of the server;
      // one fresh try within the same deadline. Writes of absolute values may be repeated.
      if (reused && !retried && error != ETIMEDOUT && left().count() > 0) continue;
      WriteFailed(s, slot, Why(error, timeout));
    }
    std::lock_guard lock(mutex);
    slot.value = stored;
    slot.at = SteadyClock::now();
    slot.error.clear();
    ++slot.writes;
  }

  // Until the poll thread reaches the server again, further writes fail at once.
  [[noreturn]] void WriteFailed(Server& s, const Slot& slot, const std::string& why) {
    s.writer.reset();
    {
      std::lock_guard lock(mutex);
      s.down = true;
      s.downReason = why;
      s.lookNow = true;  // the poll thread finds out when the server answers again
    }
    changed.notify_all();
    Fail(slot, why + "; not written");
  }

  static int Write(modbus_t* ctx, const ModbusVariable& v, const std::vector<std::uint16_t>& regs) {
    if (v.table == ModbusTable::Coil) return modbus_write_bit(ctx, v.address, regs[0] != 0);
    if (v.type == vb::VarType::String)
      return modbus_write_registers(ctx, v.address, static_cast<int>(regs.size()), regs.data());
    return modbus_write_register(ctx, v.address, regs[0]);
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

}  // namespace outside

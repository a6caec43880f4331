// The line's polling core (the turn on a channel's link is in Turn.h). The code is in parts,
// in this order; keep the order:
//   1. Answers: what a driver's reply means here.
//   2. The model: the mapped variables, the process image, the health of each server, the
//      channels, and the texts of failures.
//   3. Values: decoding a block into the image, encoding a value into a request.
//   4. Polling: the thread of one channel, its rounds over its servers' blocks.
//   5. Reading: what a caller gets from the image.
//   6. Writing: single writes and batches, request forms, fates.
//   7. Fresh reads: past the image, ahead of the polls (a save's reads and read-backs).
//   8. The state of the line, and the public face.

#include "engines/line/LineVariables.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <unordered_map>

#include "base/Text.h"
#include "base/ThreadSafety.h"
#include "engines/line/Turn.h"

namespace outside::line {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kFateUnknown = "the fate of the last write is unknown";

// ---- 1. Answers ----------------------------------------------------------------------------

// One read request: a run of a table that holds whole variables.
struct Block {
  Table table = Table::Words;
  int start = 0, count = 0;
  std::vector<std::size_t> vars;
};

// As few read requests as the addresses allow: each starts at the lowest address not yet
// covered and takes every variable that ends within the longest read of its table.
std::vector<Block> ReadBlocks(const std::vector<Variable>& vars, const Driver& driver,
                              const std::vector<std::size_t>& ids) {
  std::vector<Block> blocks;
  for (Table table : {Table::Words, Table::Bits}) {
    std::vector<std::size_t> left;
    for (std::size_t id : ids)
      if (vars[id].table == table) left.push_back(id);
    std::stable_sort(left.begin(), left.end(), [&](std::size_t a, std::size_t b) {
      return vars[a].address < vars[b].address;
    });
    const int most = driver.MostPerRead(table);
    while (!left.empty()) {
      Block b{table, vars[left.front()].address, 0, {}};
      std::vector<std::size_t> later;
      for (std::size_t id : left) {
        int end = vars[id].address + vars[id].count;
        if (end - b.start <= most) {
          b.vars.push_back(id);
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

// An answer that did not do what was asked, but an answer: the server is there.
bool Answered(const Reply& r) {
  return r.answer == Answer::Refused || r.answer == Answer::Taken || r.answer == Answer::Doubtful;
}

}  // namespace

// ---- 2. The model --------------------------------------------------------------------------

struct LineVariables::Impl {
  // One variable's entry in the process image.
  struct Entry {
    Variant value;
    SteadyClock::time_point at;               // when it was read or written
    std::string error = "no value read yet";  // why the last read failed; "" after a success
    std::uint64_t writes = 0;  // counts writes, so that a poll under way cannot undo one
  };
  // What the polls and writes found of one server.
  struct Health {
    bool answering = false;
    bool failed = false;         // a request failed since the last whole round
    std::uint64_t failures = 0;  // counts failures, so that a round under way cannot hide one
    SteadyClock::time_point since = SteadyClock::now();  // not answering since
    std::string reason = "no poll round finished yet";
    bool firstRoundDone = false;
  };
  struct Place {
    Server config;
    std::string address;  // "127.0.0.1:1502, unit 1"
    int listed = -1;      // index into LineServers(); -1 for a server no variable names
    std::vector<std::size_t> vars;
  };
  struct Channel {
    std::size_t at = 0;  // its index
    std::shared_ptr<Driver> driver;
    std::vector<std::size_t> servers;        // those on it that hold variables
    std::vector<std::vector<Block>> blocks;  // per entry of `servers`; poll thread only
    Turn turn;
    std::unique_ptr<Link> link GUARDED_BY(turn);
    // Per server and table: takes writes of several values in one request.
    std::map<std::size_t, std::array<bool, 2>> several GUARDED_BY(turn);
    std::thread poller;
  };
  // One write request: one variable, or variables at consecutive addresses of one table.
  struct Request {
    Table table = Table::Words;
    int start = 0;
    bool several = false;              // the form for several values
    std::vector<std::uint16_t> words;  // the words, or one 0 or 1 per bit
    std::vector<std::size_t> vars;
    std::vector<Variant> stored;  // what the image holds for each once it is written
  };
  // What became of a request, and why unless it was written.
  struct Outcome {
    WriteFate fate = WriteFate::Written;
    std::string why;
    Reply reply;
    std::string together = {};  // the variables of a request of several, for its messages
  };

  Timing timing;
  milliseconds timeout, pollInterval, staleAfter, reconnectInterval, readbackDelay;
  std::vector<Variable> vars;
  std::unordered_map<std::string, std::size_t> index;  // upper-case name -> variable
  std::vector<Place> servers;
  std::vector<std::unique_ptr<Channel>> channels;

  base::Mutex mutex;
  std::condition_variable changed;
  std::vector<Entry> image GUARDED_BY(mutex);
  std::vector<Health> health GUARDED_BY(mutex);
  std::vector<char> lookNow GUARDED_BY(mutex);  // per channel: a write failed, poll at once
  bool stopping GUARDED_BY(mutex) = false;

  explicit Impl(LineConfig c)
      : timing(c.timing),
        timeout(timing.responseTimeoutMs),
        pollInterval(timing.pollIntervalMs),
        staleAfter(timing.staleAfterMs),
        reconnectInterval(timing.reconnectIntervalMs),
        readbackDelay(timing.readbackDelayMs),
        vars(std::move(c.variables)) {
    for (auto& driver : c.channels) {
      channels.push_back(std::make_unique<Channel>());
      channels.back()->at = channels.size() - 1;
      channels.back()->driver = std::move(driver);
    }
    for (const Server& s : c.servers) {
      if (s.channel >= channels.size())
        vb::Raise(vb::kInvalidCall, "Server '" + s.name + "' names no channel");
      servers.push_back(
          {s, channels[s.channel]->driver->Address() + ", unit " + std::to_string(s.unit), -1, {}});
    }
    for (std::size_t id = 0; id < vars.size(); ++id) {
      const Variable& v = vars[id];
      if (v.server >= servers.size())
        vb::Raise(vb::kInvalidCall, "Host variable '" + v.name + "' names no server");
      if (!index.try_emplace(UpperCase(v.name), id).second)
        vb::Raise(vb::kInvalidCall, "Host variable '" + v.name + "' is mapped twice");
      servers[v.server].vars.push_back(id);
    }
    base::MutexLock lock(mutex);
    image.resize(vars.size());
    health.resize(servers.size());
    lookNow.assign(channels.size(), 0);
    int listed = 0;
    for (std::size_t id = 0; id < servers.size(); ++id) {
      Place& s = servers[id];
      if (s.vars.empty()) {
        health[id].firstRoundDone = true;  // a server no variable names is left alone
        continue;
      }
      s.listed = listed++;
      Channel& ch = *channels[s.config.channel];
      ch.servers.push_back(id);
      ch.blocks.push_back(Blocks(ch, s.vars));
    }
  }

  std::string ServerText(std::size_t server) const {
    return "server " + servers[server].config.name + " (" + servers[server].address + ")";
  }

  Channel& ChannelOf(std::size_t server) { return *channels[servers[server].config.channel]; }

  // The error of a call on variable `id` that failed for `what`.
  vb::Error Failure(std::size_t id, const std::string& what,
                    vb::Long number = kCommunication) const {
    return {number,
            "Host variable '" + vars[id].name + "', " + ServerText(vars[id].server) + ": " + what};
  }

  std::string NoAnswerText() const {
    return "no answer within " + std::to_string(timeout.count()) + " ms";
  }

  // Why a server that gave `r` is not answering.
  std::string DownText(const Reply& r) const {
    return r.answer == Answer::NoAnswer ? NoAnswerText() : "connection lost (" + r.why + ")";
  }

  std::string UnreachableText(const Reply& r) const {
    return "not reachable (" + (r.answer == Answer::NoAnswer ? NoAnswerText() : r.why) + ")";
  }

  // ---- 3. Values ---------------------------------------------------------------------------

  std::vector<Block> Blocks(const Channel& ch, const std::vector<std::size_t>& ids) const {
    return ReadBlocks(vars, *ch.driver, ids);
  }

  static Variant Decode(const Variable& v, const Block& b, const std::uint16_t* words) {
    const std::uint16_t* at = words + (v.address - b.start);
    if (v.table == Table::Bits || v.type == vb::VarType::Boolean) return Variant(*at != 0);
    if (v.type != vb::VarType::String)
      return Variant(static_cast<vb::Integer>(static_cast<std::int16_t>(*at)));
    std::string text;
    for (int i = 0; i < v.count; ++i) {
      for (int shift : {8, 0}) {
        char c = static_cast<char>((at[i] >> shift) & 0xFF);
        if (c == '\0') return Variant(text);
        text += c;
      }
    }
    return Variant(text);
  }

  // The words or bit that `value` becomes, and the value the image then holds; raises before
  // anything is sent.
  static Variant Encode(const Variable& v, const Variant& value,
                        std::vector<std::uint16_t>* words) {
    switch (v.type) {
      case vb::VarType::Boolean: {
        bool on = vb::CBool(value);
        words->assign(1, on ? 1 : 0);
        return Variant(on);
      }
      case vb::VarType::String: {
        std::string text = vb::CStr(value);
        if (text.size() > static_cast<std::size_t>(2 * v.count))
          vb::Raise(vb::kInvalidCall, "the text holds at most " + std::to_string(2 * v.count) +
                                          " bytes, not " + std::to_string(text.size()));
        words->assign(static_cast<std::size_t>(v.count), 0);
        for (std::size_t i = 0; i < text.size(); ++i)
          (*words)[i / 2] |= static_cast<std::uint16_t>(static_cast<unsigned char>(text[i])
                                                        << (i % 2 == 0 ? 8 : 0));
        return Variant(text);
      }
      default: {
        vb::Integer n = vb::CInt(value);
        words->assign(1, static_cast<std::uint16_t>(n));
        return Variant(n);
      }
    }
  }

  // ---- 4. Polling --------------------------------------------------------------------------

  void Poll(Channel& ch) {
    while (!Stopping()) {
      Reply failure;
      if (!Connected(ch, &failure)) {
        for (std::size_t s : ch.servers) MarkDown(s, UnreachableText(failure));
        FirstRoundDone(ch);
        Pause(ch, reconnectInterval);
        continue;
      }
      bool open = true;
      for (std::size_t k = 0; k < ch.servers.size() && open && !Stopping(); ++k)
        open = ReadAll(ch, k);
      FirstRoundDone(ch);
      Pause(ch, open ? pollInterval : reconnectInterval);
    }
  }

  // Opens the channel's link unless it is open; false with `failure` when it cannot.
  bool Connected(Channel& ch, Reply* failure) {
    TurnHeld turn(ch.turn, For::Poll);
    return OpenLink(ch, timeout, failure);
  }

  bool OpenLink(Channel& ch, milliseconds within, Reply* failure) REQUIRES(ch.turn) {
    if (ch.link && !ch.link->StillOpen()) ch.link.reset();
    if (!ch.link) ch.link = ch.driver->Connect(within, failure);
    return ch.link != nullptr;
  }

  // One round over the blocks of the k-th server of `ch`; false when the link is lost. The
  // answer to the last block ends the round in the same step that stores it, so that a reader
  // who sees its values also sees the server answering.
  bool ReadAll(Channel& ch, std::size_t k) {
    const std::size_t server = ch.servers[k];
    std::vector<Block>& blocks = ch.blocks[k];
    const std::uint64_t failuresBefore = FailuresOf(server);
    for (std::size_t i = 0; i < blocks.size() && !Stopping();) {
      const Block& b = blocks[i];
      const bool last = i + 1 == blocks.size();
      std::vector<std::uint64_t> writes = WritesOf(b);
      std::vector<std::uint16_t> words(static_cast<std::size_t>(b.count));
      std::string down;
      Reply r = ReadBlock(ch, server, b, words, &down);
      if (r.answer == Answer::Done) {
        base::MutexLock lock(mutex);
        Store(b, writes, words.data());
        if (last) RoundSucceeded(server, failuresBefore);
        ++i;
      } else if (!down.empty()) {
        MarkDown(server, down);
        return !r.broken;
      } else if (r.badAddress && b.vars.size() > 1) {
        ReadSingly(ch, blocks, i);  // one variable the server does not have spoils the request
      } else {
        base::MutexLock lock(mutex);
        for (std::size_t id : b.vars) image[id].error = "refused the read (" + r.why + ")";
        if (last) RoundSucceeded(server, failuresBefore);
        ++i;
      }
    }
    return true;
  }

  // Reads one block on the channel for a poll.
  Reply ReadBlock(Channel& ch, std::size_t server, const Block& b,
                  std::vector<std::uint16_t>& words, std::string* down) {
    TurnHeld turn(ch.turn, For::Poll);
    return ReadOn(ch, server, b, words, down);
  }

  // Reads one block on the channel (connecting again if a write dropped the link). `down`
  // says why the server is not answering when it gave no answer.
  Reply ReadOn(Channel& ch, std::size_t server, const Block& b, std::vector<std::uint16_t>& words,
               std::string* down) REQUIRES(ch.turn) {
    Reply r;
    if (!OpenLink(ch, timeout, &r)) {
      *down = UnreachableText(r);
      r.broken = true;
      return r;
    }
    r = ch.link->Read(servers[server].config.unit, b.table, b.start, words, timeout);
    if (r.broken) ch.link.reset();
    if (r.answer == Answer::NoAnswer || r.answer == Answer::Lost) *down = DownText(r);
    return r;
  }

  // Splits the block at `i` into one block per variable (a server refused an address of it).
  void ReadSingly(const Channel& ch, std::vector<Block>& blocks, std::size_t i) const {
    std::vector<Block> single;
    for (std::size_t id : blocks[i].vars) {
      auto parts = Blocks(ch, {id});
      single.insert(single.end(), parts.begin(), parts.end());
    }
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i), single.begin(), single.end());
  }

  std::uint64_t FailuresOf(std::size_t server) {
    base::MutexLock lock(mutex);
    return health[server].failures;
  }

  std::vector<std::uint64_t> WritesOf(const Block& b) {
    base::MutexLock lock(mutex);
    std::vector<std::uint64_t> w;
    for (std::size_t id : b.vars) w.push_back(image[id].writes);
    return w;
  }

  void Store(const Block& b, const std::vector<std::uint64_t>& writes, const std::uint16_t* words)
      REQUIRES(mutex) {
    auto now = SteadyClock::now();
    for (std::size_t k = 0; k < b.vars.size(); ++k) {
      Entry& e = image[b.vars[k]];
      if (e.writes != writes[k]) continue;  // written meanwhile: the write is newer
      e.value = Decode(vars[b.vars[k]], b, words);
      e.at = now;
      e.error.clear();
    }
  }

  // A round that overlapped a failure proves nothing about the server since.
  void RoundSucceeded(std::size_t server, std::uint64_t failuresBefore) REQUIRES(mutex) {
    Health& h = health[server];
    if (h.failures != failuresBefore) return;
    h.answering = true;
    h.failed = false;
    h.reason.clear();
  }

  // The first request that gets no answer or loses the connection.
  void NotAnswering(std::size_t server, const std::string& why) REQUIRES(mutex) {
    Health& h = health[server];
    if (h.answering) h.since = SteadyClock::now();
    h.answering = false;
    h.failed = true;
    ++h.failures;
    h.reason = why;
  }

  void MarkDown(std::size_t server, const std::string& why) {
    base::MutexLock lock(mutex);
    NotAnswering(server, why);
    for (std::size_t id : servers[server].vars)  // an open write fate stays the reason
      if (image[id].error.rfind(kFateUnknown, 0) != 0) image[id].error = why;
  }

  void FirstRoundDone(const Channel& ch) {
    {
      base::MutexLock lock(mutex);
      for (std::size_t s : ch.servers) health[s].firstRoundDone = true;
    }
    changed.notify_all();
  }

  bool AllFirstRoundsDone() REQUIRES(mutex) {
    return std::all_of(health.begin(), health.end(),
                       [](const Health& h) { return h.firstRoundDone; });
  }

  void WaitForFirstRounds(milliseconds most) {
    const auto until = SteadyClock::now() + most;
    base::MutexLock lock(mutex);
    while (!AllFirstRoundsDone() && SteadyClock::now() < until)
      lock.WaitFor(changed, until - SteadyClock::now());
  }

  bool Stopping() {
    base::MutexLock lock(mutex);
    return stopping;
  }

  void Pause(const Channel& ch, milliseconds t) {
    const auto until = SteadyClock::now() + t;
    base::MutexLock lock(mutex);
    while (!stopping && !lookNow[ch.at] && SteadyClock::now() < until)
      lock.WaitFor(changed, until - SteadyClock::now());
    lookNow[ch.at] = 0;
  }

  // ---- 5. Reading --------------------------------------------------------------------------

  std::size_t Find(std::string_view name) const {
    auto it = index.find(UpperCase(name));
    if (it == index.end())
      vb::Raise(kUnknownVariable, "Unknown host variable '" + std::string(name) + "'");
    return it->second;
  }

  Variant Get(std::string_view name) {
    const std::size_t id = Find(name);
    base::MutexLock lock(mutex);
    const Entry& e = image[id];
    if (!e.error.empty()) throw Failure(id, e.error);
    auto age = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - e.at);
    if (age > staleAfter)
      throw Failure(id, "the last value read is " + std::to_string(age.count()) + " ms old");
    return e.value;
  }

  // ---- 6. Writing --------------------------------------------------------------------------

  void Set(std::string_view name, const Variant& value) {
    const std::size_t id = Find(name);
    const std::size_t server = vars[id].server;
    Request r = Single(id, value);
    {
      base::MutexLock lock(mutex);
      if (health[server].failed) throw Failure(id, health[server].reason + "; not written");
    }
    Channel& ch = ChannelOf(server);
    Outcome o;
    {
      TurnHeld turn(ch.turn, For::Save);
      o = Send(ch, server, r);
    }
    Keep(r, o);
    if (o.fate != WriteFate::Written) throw Failure(id, Consequence(o));
  }

  // The request that writes `value` alone. Raises the error of Encode, naming the variable and
  // the server, when the value does not fit.
  Request Single(std::size_t id, const Variant& value) const {
    const Variable& v = vars[id];
    Request r;
    r.table = v.table;
    r.start = v.address;
    try {
      r.stored.push_back(Encode(v, value, &r.words));
    } catch (const vb::Error& e) {
      throw Failure(id, e.description, e.number);
    }
    r.vars.push_back(id);
    r.several = v.table == Table::Words && v.type == vb::VarType::String;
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

  // Sends `r` to `server` on its channel and waits at most one response timeout for the
  // answer. A link kept from earlier may have died with a restart of the server: one fresh try
  // within the same timeout (the values are absolute, so a repeat does no harm).
  Outcome Send(Channel& ch, std::size_t server, const Request& r) REQUIRES(ch.turn) {
    const auto deadline = SteadyClock::now() + timeout;
    auto left = [&] {
      return std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
    };
    bool sent = false;
    for (bool retried = false;; retried = true) {
      if (ch.link && !ch.link->StillOpen()) ch.link.reset();
      const bool reused = ch.link != nullptr;
      Reply failure;
      if (left().count() > 0 && !OpenLink(ch, left(), &failure))
        return Lost(ch, server, sent, UnreachableText(failure), failure);
      if (left().count() <= 0) {
        Reply ranOut;
        ranOut.answer = Answer::NoAnswer;
        if (sent) return Lost(ch, server, sent, NoAnswerText(), ranOut);
        return {WriteFate::NotSent,
                "the " + std::to_string(timeout.count()) + " ms of this write ran out", ranOut};
      }
      Reply reply =
          ch.link->Write(servers[server].config.unit, r.table, r.start, r.words, r.several, left());
      if (reply.answer == Answer::Done) return {};
      if (reply.answer == Answer::Refused)
        return {WriteFate::Refused, "refused the write (" + reply.why + ")", reply};
      if (Answered(reply))  // taken, or a failure: the read-back tells
        return {WriteFate::Unknown, "answered the write with \"" + reply.why + "\"", reply};
      if (reply.broken) ch.link.reset();
      sent = true;
      if (reused && !retried && reply.broken && reply.answer != Answer::NoAnswer &&
          left().count() > 0)
        continue;
      return Lost(ch, server, sent, DownText(reply), reply);
    }
  }

  // A write found the server not answering: until a whole poll round succeeds, writes to it
  // fail at once; the channel's poll thread looks without waiting for its pause to end.
  Outcome Lost(const Channel& ch, std::size_t server, bool sent, const std::string& why,
               const Reply& reply) {
    {
      base::MutexLock lock(mutex);
      NotAnswering(server, why);
      lookNow[ch.at] = 1;
    }
    changed.notify_all();
    return {sent ? WriteFate::Unknown : WriteFate::NotSent, why, reply};
  }

  // The image after the request: a written value is the variable's value; one whose fate is
  // unknown is not given out until a poll that began after the write has read it.
  void Keep(const Request& r, const Outcome& o) {
    if (o.fate != WriteFate::Written && o.fate != WriteFate::Unknown) return;
    base::MutexLock lock(mutex);
    auto now = SteadyClock::now();
    for (std::size_t k = 0; k < r.vars.size(); ++k) {
      Entry& e = image[r.vars[k]];
      ++e.writes;
      if (o.fate == WriteFate::Unknown) {
        e.error = std::string(kFateUnknown) + " (" + o.why + ")";
        continue;
      }
      e.value = r.stored[k];
      e.at = now;
      e.error.clear();
    }
  }

  // One write of a batch as it was planned: its variable, and its request when the value fits.
  struct Planned {
    std::size_t var = 0;
    bool fits = false;
    Request alone;
  };

  // The servers of one channel are written one after the other on its link; the channels at
  // the same time, each on its own thread (the first on the caller's).
  std::vector<WriteResult> SetBatch(std::span<const VariableWrite> writes) {
    std::vector<WriteResult> results(writes.size());
    std::vector<Planned> planned(writes.size());
    std::vector<char> taken(writes.size());  // answered "taken, still being carried out"
    std::vector<std::vector<std::size_t>> perServer(servers.size());
    std::vector<std::vector<std::size_t>> serversOf(channels.size());  // in batch order
    for (std::size_t i = 0; i < writes.size(); ++i) {
      auto it = index.find(UpperCase(writes[i].name));
      if (it == index.end()) {
        results[i] = {WriteFate::Refused,
                      {kUnknownVariable, "Unknown host variable '" + writes[i].name + "'"},
                      -1};
        continue;
      }
      Plan(it->second, writes[i].value, &planned[i], &results[i]);
      const std::size_t server = vars[it->second].server;
      if (perServer[server].empty()) serversOf[servers[server].config.channel].push_back(server);
      perServer[server].push_back(i);
    }
    RunPerChannel(serversOf, [&](std::size_t c) {
      Channel& ch = *channels[c];
      std::vector<std::string> stops;
      for (std::size_t server : serversOf[c]) stops.push_back(StopBefore(server));
      {
        TurnHeld turn(ch.turn, For::Save);
        for (std::size_t k = 0; k < serversOf[c].size(); ++k)
          WriteServer(ch, serversOf[c][k], stops[k], perServer[serversOf[c][k]], planned, results,
                      taken);
      }
      ReadBack(ch, serversOf[c], perServer, planned, taken, results);
    });
    return results;
  }

  // Runs `run` for every channel that `serversOf` gives servers, each on a thread of its own
  // (the first on the caller's), and returns when all have ended.
  void RunPerChannel(const std::vector<std::vector<std::size_t>>& serversOf,
                     const std::function<void(std::size_t)>& run) {
    std::vector<std::thread> others;
    std::size_t here = channels.size();
    for (std::size_t c = 0; c < channels.size(); ++c) {
      if (serversOf[c].empty()) continue;
      if (here == channels.size())
        here = c;
      else
        others.emplace_back(run, c);
    }
    if (here < channels.size()) run(here);
    for (std::thread& t : others) t.join();
  }

  void Plan(std::size_t id, const Variant& value, Planned* p, WriteResult* result) const {
    p->var = id;
    result->server = servers[vars[id].server].listed;
    try {
      p->alone = Single(id, value);
      p->fits = true;
    } catch (const vb::Error& e) {
      result->fate = WriteFate::Refused;
      result->error = e;
      result->error.description += "; not sent";
    }
  }

  // Why a batch sends nothing to `server`: it is not answering at the start. "" otherwise.
  std::string StopBefore(std::size_t server) {
    base::MutexLock lock(mutex);
    return health[server].answering ? "" : "not answering (" + health[server].reason + ")";
  }

  // The writes `ids` (in batch order) of one server, until the first that is not written.
  void WriteServer(Channel& ch, std::size_t server, std::string stop,
                   const std::vector<std::size_t>& ids, const std::vector<Planned>& planned,
                   std::vector<WriteResult>& results, std::vector<char>& taken) REQUIRES(ch.turn) {
    auto& several = ch.several.try_emplace(server, std::array<bool, 2>{true, true}).first->second;
    for (std::size_t k = 0; k < ids.size();) {
      const Planned& p = planned[ids[k]];
      if (!p.fits || !stop.empty()) {
        if (p.fits) results[ids[k]] = NotSent(p, stop);
        if (stop.empty()) stop = "an earlier write of this batch to it failed";
        ++k;
        continue;
      }
      std::size_t n = 0;
      Request r = Joined(several, ids, k, planned, &n);
      Outcome o = Send(ch, server, r);
      if (o.fate == WriteFate::Refused && o.reply.unsupported && n > 1) {
        several[r.table == Table::Bits ? 1 : 0] = false;  // it takes one value a request
        continue;
      }
      if (n > 1) o.together = " (" + NamesOf(r) + " in one request)";
      Keep(r, o);
      for (std::size_t j = k; j < k + n; ++j) {
        Record(planned[ids[j]], o, &results[ids[j]]);
        taken[ids[j]] = o.reply.answer == Answer::Taken;
      }
      if (o.fate == WriteFate::NotSent) stop = o.why;  // the same holds for the rest
      if (o.fate == WriteFate::Refused || o.fate == WriteFate::Unknown)
        stop = "an earlier write of this batch to it failed";
      k += n;
    }
  }

  WriteResult NotSent(const Planned& p, const std::string& why) const {
    return {WriteFate::NotSent, Failure(p.var, why + "; not sent"),
            servers[vars[p.var].server].listed};
  }

  // An exception answer names no address: a refused block is the block's variables'.
  std::string NamesOf(const Request& r) const {
    std::string names;
    for (std::size_t id : r.vars) names += (names.empty() ? "'" : ", '") + vars[id].name + "'";
    return names;
  }

  void Record(const Planned& p, const Outcome& o, WriteResult* result) const {
    result->fate = o.fate;
    result->settledByReadBack = o.fate == WriteFate::Unknown;
    if (o.fate == WriteFate::Written) return;
    std::string why =
        (o.fate == WriteFate::NotSent ? o.why + "; not sent" : Consequence(o)) + o.together;
    result->error = Failure(p.var, why);
  }

  // The request for ids[k] and the writes after it that continue its addresses in the same
  // table, as far as one request may reach; `n` tells how many it covers.
  Request Joined(const std::array<bool, 2>& several, const std::vector<std::size_t>& ids,
                 std::size_t k, const std::vector<Planned>& planned, std::size_t* n) const {
    Request r = planned[ids[k]].alone;
    const bool bits = r.table == Table::Bits;
    const std::size_t most =
        static_cast<std::size_t>(ChannelOf(vars[r.vars[0]].server).driver->MostPerWrite(r.table));
    *n = 1;
    if (!several[bits ? 1 : 0]) return r;
    for (std::size_t j = k + 1; j < ids.size(); ++j) {
      const Planned& next = planned[ids[j]];
      const Variable& v = vars[next.var];
      bool continues = next.fits && v.table == r.table &&
                       v.address == r.start + static_cast<int>(r.words.size()) &&
                       r.words.size() + next.alone.words.size() <= most;
      if (!continues) break;
      r.words.insert(r.words.end(), next.alone.words.begin(), next.alone.words.end());
      r.vars.push_back(next.var);
      r.stored.push_back(next.alone.stored[0]);
      ++*n;
    }
    if (*n > 1) r.several = true;
    return r;
  }

  const Channel& ChannelOf(std::size_t server) const {
    return *channels[servers[server].config.channel];
  }

  // ---- 7. Fresh reads -------------------------------------------------------------------------

  // The read-back delay after the last write on `ch`, reads again every value of the batch
  // that was sent to its servers and settles each by what the server holds. A value the server
  // took but is still carrying out (`taken`) is read again until it shows or one response
  // timeout has passed.
  void ReadBack(Channel& ch, const std::vector<std::size_t>& serversOnIt,
                const std::vector<std::vector<std::size_t>>& perServer,
                const std::vector<Planned>& planned, const std::vector<char>& taken,
                std::vector<WriteResult>& results) {
    std::vector<std::size_t> sent;  // positions in the batch, by server
    for (std::size_t server : serversOnIt)
      for (std::size_t i : perServer[server])
        if (results[i].fate == WriteFate::Written || results[i].fate == WriteFate::Unknown)
          sent.push_back(i);
    if (sent.empty()) return;
    std::vector<WriteResult> asSent;
    for (std::size_t i : sent) asSent.push_back(results[i]);
    std::this_thread::sleep_for(readbackDelay);
    const auto until = SteadyClock::now() + timeout;
    const auto pause = std::clamp(readbackDelay, milliseconds(10), milliseconds(100));
    std::vector<std::size_t> left = sent;
    for (;;) {
      std::vector<ReadResult> got = ReadOnce(ch, left, planned);
      for (std::size_t i : left) {
        const std::size_t k =
            static_cast<std::size_t>(std::find(sent.begin(), sent.end(), i) - sent.begin());
        Settle(planned[i], asSent[k], got[i], &results[i]);
      }
      std::erase_if(left, [&](std::size_t i) {
        return !taken[i] || results[i].confirmed || !results[i].readBack;
      });
      if (left.empty() || SteadyClock::now() + pause >= until) return;
      std::this_thread::sleep_for(pause);
    }
  }

  // One fresh read of the values at positions `at` of the batch, server by server.
  std::vector<ReadResult> ReadOnce(Channel& ch, const std::vector<std::size_t>& at,
                                   const std::vector<Planned>& planned) {
    std::vector<std::size_t> varOf(planned.size());
    std::map<std::size_t, std::vector<std::size_t>> perServer;
    for (std::size_t i : at) {
      varOf[i] = planned[i].var;
      perServer[vars[planned[i].var].server].push_back(i);
    }
    std::vector<ReadResult> got(planned.size());
    TurnHeld turn(ch.turn, For::Save);
    for (const auto& [server, positions] : perServer)
      ReadServerNow(ch, server, positions, varOf, got);
    return got;
  }

  // What a value's read-back makes of its result: an open fate becomes Written when the server
  // holds the value written, Refused when it holds another; a read that failed settles nothing.
  void Settle(const Planned& p, const WriteResult& asSent, const ReadResult& got,
              WriteResult* result) const {
    *result = asSent;
    if (!got.read) return;
    result->readBack = true;
    result->held = got.value;
    result->confirmed = got.value == p.alone.stored[0];
    if (asSent.fate != WriteFate::Unknown) return;
    if (result->confirmed) {
      result->fate = WriteFate::Written;
      result->error = {};
      return;
    }
    result->fate = WriteFate::Refused;
    std::string why = asSent.error.description;
    const std::string unknown = "; whether the value was taken is unknown";
    if (auto at = why.find(unknown); at != std::string::npos) why.erase(at, unknown.size());
    result->error.description = why + "; not taken: the read-back shows " + vb::CStr(got.value);
  }

  std::vector<ReadResult> ReadNow(std::span<const std::string> names) {
    std::vector<ReadResult> results(names.size());
    std::vector<std::size_t> varOf(names.size());
    std::vector<std::vector<std::size_t>> perServer(servers.size());   // positions in `names`
    std::vector<std::vector<std::size_t>> serversOf(channels.size());  // in order of names
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto it = index.find(UpperCase(names[i]));
      if (it == index.end()) {
        results[i].error = {kUnknownVariable, "Unknown host variable '" + names[i] + "'"};
        continue;
      }
      varOf[i] = it->second;
      const std::size_t server = vars[it->second].server;
      if (perServer[server].empty()) serversOf[servers[server].config.channel].push_back(server);
      perServer[server].push_back(i);
    }
    RunPerChannel(serversOf, [&](std::size_t c) {
      Channel& ch = *channels[c];
      TurnHeld turn(ch.turn, For::Save);
      for (std::size_t server : serversOf[c])
        ReadServerNow(ch, server, perServer[server], varOf, results);
    });
    return results;
  }

  // The variables at positions `at` of one server, in blocks; after a request without an
  // answer the rest of them are not read.
  void ReadServerNow(Channel& ch, std::size_t server, const std::vector<std::size_t>& at,
                     const std::vector<std::size_t>& varOf, std::vector<ReadResult>& results)
      REQUIRES(ch.turn) {
    std::vector<std::size_t> ids;
    for (std::size_t i : at)
      if (std::find(ids.begin(), ids.end(), varOf[i]) == ids.end()) ids.push_back(varOf[i]);
    std::vector<Block> blocks = Blocks(ch, ids);
    std::map<std::size_t, ReadResult> got;  // per variable
    std::string down;
    for (std::size_t i = 0; i < blocks.size();) {
      const Block& b = blocks[i];
      std::vector<std::uint16_t> words(static_cast<std::size_t>(b.count));
      std::vector<std::uint64_t> writes = WritesOf(b);
      Reply r;
      if (down.empty()) r = ReadOn(ch, server, b, words, &down);
      if (!down.empty()) {
        for (std::size_t id : b.vars) got[id].error = Failure(id, down + "; not read");
        if (r.answer == Answer::NoAnswer || r.answer == Answer::Lost)
          Lost(ch, server, false, down, r);
        ++i;
      } else if (r.answer == Answer::Done) {
        base::MutexLock lock(mutex);
        Store(b, writes, words.data());
        for (std::size_t id : b.vars) {
          got[id].read = true;
          got[id].value = Decode(vars[id], b, words.data());
        }
        ++i;
      } else if (r.badAddress && b.vars.size() > 1) {
        ReadSingly(ch, blocks, i);
      } else {
        for (std::size_t id : b.vars)
          got[id].error = Failure(id, "refused the read (" + r.why + ")");
        ++i;
      }
    }
    for (std::size_t i : at) {
      results[i] = got[varOf[i]];
      results[i].server = servers[server].listed;
    }
  }

  // ---- 8. The state of the line --------------------------------------------------------------

  std::vector<LineServer> Line() {
    base::MutexLock lock(mutex);
    auto now = SteadyClock::now();
    std::vector<LineServer> line;
    for (std::size_t id = 0; id < servers.size(); ++id) {
      const Place& s = servers[id];
      if (s.listed < 0) continue;
      const Health& h = health[id];
      LineServer l{s.config.name, s.address, h.answering, 0, ""};
      if (!h.answering) {
        l.downForMs = std::chrono::duration_cast<milliseconds>(now - h.since).count();
        l.reason = h.reason;
      }
      line.push_back(std::move(l));
    }
    return line;
  }

  int ServerOf(std::string_view name) const {
    auto it = index.find(UpperCase(name));
    return it == index.end() ? -1 : servers[vars[it->second].server].listed;
  }
};

std::vector<SlowRound> SlowRounds(const LineConfig& config) {
  const Timing& t = config.timing;
  std::vector<std::vector<std::size_t>> perServer(config.servers.size());
  for (std::size_t id = 0; id < config.variables.size(); ++id)
    if (config.variables[id].server < perServer.size())
      perServer[config.variables[id].server].push_back(id);
  std::vector<int> requests(config.channels.size());
  for (std::size_t s = 0; s < config.servers.size(); ++s) {
    const std::size_t c = config.servers[s].channel;
    if (c < config.channels.size() && !perServer[s].empty())
      requests[c] +=
          static_cast<int>(ReadBlocks(config.variables, *config.channels[c], perServer[s]).size());
  }
  std::vector<SlowRound> slow;
  for (std::size_t c = 0; c < config.channels.size(); ++c) {
    const long long age =
        t.pollIntervalMs + static_cast<long long>(requests[c]) * t.responseTimeoutMs;
    if (requests[c] > 0 && age > t.staleAfterMs)
      slow.push_back({config.channels[c]->Address(), requests[c], age});
  }
  return slow;
}

LineVariables::LineVariables(LineConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  Impl& m = *impl_;
  for (auto& ch : m.channels)
    if (!ch->servers.empty()) ch->poller = std::thread([&m, &c = *ch] { m.Poll(c); });
  m.WaitForFirstRounds(2 * m.timeout);
}

LineVariables::~LineVariables() {
  {
    base::MutexLock lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  for (auto& ch : impl_->channels)
    if (ch->poller.joinable()) ch->poller.join();
}

bool LineVariables::Maps(std::string_view name) const {
  return impl_->index.count(UpperCase(name)) != 0;
}

Variant LineVariables::GetVariable(std::string_view name) {
  return impl_->Get(name);
}

void LineVariables::SetVariable(std::string_view name, const Variant& value) {
  impl_->Set(name, value);
}

std::vector<LineServer> LineVariables::LineServers() {
  return impl_->Line();
}

int LineVariables::ServerOf(std::string_view name) {
  return impl_->ServerOf(name);
}

std::vector<WriteResult> LineVariables::SetVariables(std::span<const VariableWrite> writes) {
  return impl_->SetBatch(writes);
}

std::vector<ReadResult> LineVariables::ReadAfresh(std::span<const std::string> names) {
  return impl_->ReadNow(names);
}

}  // namespace outside::line

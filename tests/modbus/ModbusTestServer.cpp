/*
 * Runs a libmodbus TCP server on loopback whose misbehaviour a test can switch on and off while it
 * serves. One thread runs Serve: it waits in select for connections and requests, and hands each
 * request to Answer, which counts it, applies the settings in force and replies from the table
 * map_. Tests steer that thread through atomics, and reach the table and the counts under mutex_.
 * Start and Stop own the thread and ctx_, while the serving thread closes the sockets; map_ lives
 * as long as the object, so values survive a restart.
 */
#include "ModbusTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace xt_test {

namespace {

// The range test comes first: shifting a 32-bit value by 32 or more is undefined. Codes above 31
// thus belong to no set.
bool Has(std::uint32_t functions, int function) {
  return function < 32 && (functions >> function & 1u) != 0;
}

}  // namespace

ModbusTestServer::ModbusTestServer(int registers, int coils, int port) : port_(port) {
  map_ = modbus_mapping_new(coils, 0, registers, 0);
  if (!map_) throw std::runtime_error("modbus_mapping_new failed");
  Start();
}

ModbusTestServer::~ModbusTestServer() {
  Stop();
  modbus_mapping_free(map_);
}

void ModbusTestServer::Start() {
  // Starting a running server does nothing. A thread that ended by itself is still joinable, so
  // Stop has to join it and free its context before a new one is made.
  if (thread_.joinable() && !ended_) return;
  Stop();  // a thread that stopped by itself
  ended_ = false;
  ctx_ = modbus_new_tcp("127.0.0.1", port_);
  int listener = ctx_ ? modbus_tcp_listen(ctx_, 16) : -1;
  if (listener < 0)
    throw std::runtime_error("cannot listen on port " + std::to_string(port_) + ": " +
                             modbus_strerror(errno));
  // With port 0 the system picks a free port. Keeping the number here is what lets a later Start
  // listen on the same one.
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  stop_ = false;
  thread_ = std::thread([this, listener] { Serve(listener); });
}

void ModbusTestServer::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  // The join comes before modbus_free because Serve uses ctx_ until it returns; it takes up to one
  // tick, or longer while an answer is being delayed.
  thread_.join();
  modbus_free(ctx_);
  ctx_ = nullptr;
}

void ModbusTestServer::SetSilentTo(int function, bool silent) {
  if (silent)
    silentTo_ |= 1u << function;
  else
    silentTo_ &= ~(1u << function);
}

void ModbusTestServer::RefuseEveryNthWrite(int n, int code) {
  // The interval is stored last, so when refusing is switched on from 0 the serving thread meets
  // it with the new code and a fresh count.
  refuseCode_ = code;
  writesSinceRefuse_ = 0;
  refuseEvery_ = n;
}

void ModbusTestServer::RefuseFunction(int function, bool refuse) {
  if (refuse)
    refusedFunctions_ |= 1u << function;
  else
    refusedFunctions_ &= ~(1u << function);
}

void ModbusTestServer::Serve(int listener) {
  std::vector<int> clients;
  std::vector<std::uint8_t> query(MODBUS_TCP_MAX_ADU_LENGTH);
  while (!stop_) {
    // select overwrites both the set and, on Linux, the timeout, so each round builds them anew.
    fd_set read;
    FD_ZERO(&read);
    FD_SET(listener, &read);
    int top = listener;
    for (int c : clients) {
      FD_SET(c, &read);
      top = std::max(top, c);
    }
    timeval tick{0, 20000};  // look at stop_ every 20 ms
    if (select(top + 1, &read, nullptr, nullptr, &tick) <= 0) continue;
    if (FD_ISSET(listener, &read)) {
      // The new client has no bit in `read`, so its first request waits for the next round.
      int c = accept(listener, nullptr, nullptr);
      if (c >= 0) clients.push_back(c);
    }
    for (auto it = clients.begin(); it != clients.end();) {
      if (!FD_ISSET(*it, &read)) {
        ++it;
        continue;
      }
      // All connections share one context; this points the receive, and the reply in Answer, at
      // this client.
      modbus_set_socket(ctx_, *it);
      int rc = modbus_receive(ctx_, query.data());
      if (rc < 0) {  // closed by the client, or garbage
        close(*it);
        it = clients.erase(it);
        continue;
      }
      if (rc > 0 && !Answer(*it, listener, query.data(), rc)) break;
      ++it;
    }
    if (listener < 0) break;
  }
  for (int c : clients) close(c);
  if (listener >= 0) close(listener);
  // A negative listener means that Answer closed it, not Stop. It is reported only once every
  // socket is closed, so Start cannot go ahead too early.
  ended_ = listener < 0;
}

bool ModbusTestServer::Answer(int client, int& listener, const std::uint8_t* query, int length) {
  const int header = modbus_get_header_length(ctx_);
  const int f = query[header];
  const bool write = f == 5 || f == 6 || f == 15 || f == 16;
  {
    // The lock ends before the delays below, so tests can read counts and registers while an
    // answer is held back.
    std::lock_guard lock(mutex_);
    ++functions_[f];
    ++units_[query[header - 1]];
    if (write) readsBeforeLastWrite_ = functions_[1] + functions_[3];
  }
  // The counter moves only on writes while positive: 1 makes this write the last, and the 0 left
  // behind does not stop a restarted server again.
  const bool stopping = write && stopAfterWrites_ > 0 && --stopAfterWrites_ == 0;
  if (stopping) {
    close(listener);  // nobody connects any more, not even during the last answer
    listener = -1;
    int on = 1;  // the answer waits for the close, and both leave as one segment
    setsockopt(client, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  }
  if (!silent_ && !Has(silentTo_, f)) {
    if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    if (write && writeDelayMs_ > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(writeDelayMs_));
    // The reply takes its unit id from the request, so the id is changed in a copy.
    std::vector<std::uint8_t> asked(query, query + length);
    if (answerUnit_ >= 0) asked[header - 1] = static_cast<std::uint8_t>(answerUnit_.load());
    std::lock_guard lock(mutex_);
    const bool registers = f == 6 || f == 16;
    if (Has(refusedFunctions_, f)) {
      modbus_reply_exception(ctx_, asked.data(), MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    } else if (write && refuseEvery_ > 0 && ++writesSinceRefuse_ % refuseEvery_ == 0) {
      modbus_reply_exception(ctx_, asked.data(), static_cast<unsigned>(refuseCode_.load()));
    } else if (registers && takeAndAnswer_ > 0) {
      TakeRegisters(query + header);
      modbus_reply_exception(ctx_, asked.data(), static_cast<unsigned>(takeAndAnswer_.load()));
    } else {
      modbus_reply(ctx_, asked.data(), length, map_);
      // Still under the lock taken before the reply, so no test sees the value above its limit.
      if (registers) Clamp();
    }
  }
  // Counted after the reply: with 1 this write is still answered and the next is not.
  if (write && writesLeft_ > 0 && --writesLeft_ == 0) silent_ = true;
  return !stopping;
}

// The registers of a write request (function code at `pdu`) into the table, without an answer.
void ModbusTestServer::TakeRegisters(const std::uint8_t* pdu) {
  const int start = pdu[1] << 8 | pdu[2];
  if (pdu[0] == 6) {
    map_->tab_registers[start] = static_cast<std::uint16_t>(pdu[3] << 8 | pdu[4]);
  } else {
    // Byte 5 is the byte count and is skipped; with n = 2 the values are in bytes 6-7 and 8-9.
    const int n = pdu[3] << 8 | pdu[4];
    for (int i = 0; i < n; ++i)
      map_->tab_registers[start + i] =
          static_cast<std::uint16_t>(pdu[6 + 2 * i] << 8 | pdu[7 + 2 * i]);
  }
  Clamp();
}

void ModbusTestServer::Clamp() {
  for (auto [address, most] : clamps_)
    map_->tab_registers[address] = std::min(map_->tab_registers[address], most);
}

void ModbusTestServer::ClampRegister(int address, std::uint16_t most) {
  std::lock_guard lock(mutex_);
  clamps_[address] = most;
}

std::uint16_t ModbusTestServer::Register(int address) {
  std::lock_guard lock(mutex_);
  return map_->tab_registers[address];
}

void ModbusTestServer::SetRegister(int address, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  map_->tab_registers[address] = value;
}

void ModbusTestServer::SetText(int address, int registers, const std::string& text) {
  for (int i = 0; i < registers; ++i) {
    // Missing bytes give 0 and surplus text is dropped: "ABC" in two registers becomes 0x4142,
    // 0x4300. The unsigned cast keeps bytes above 0x7F from being sign-extended.
    auto byte = [&](std::size_t k) {
      return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    SetRegister(address + i, static_cast<std::uint16_t>(byte(2 * i) << 8 | byte(2 * i + 1)));
  }
}

bool ModbusTestServer::Coil(int address) {
  std::lock_guard lock(mutex_);
  return map_->tab_bits[address] != 0;
}

void ModbusTestServer::SetCoil(int address, bool on) {
  std::lock_guard lock(mutex_);
  map_->tab_bits[address] = on ? 1 : 0;
}

int ModbusTestServer::Requests(int function) {
  std::lock_guard lock(mutex_);
  return functions_[function];
}

int ModbusTestServer::RequestsWithUnit(int unit) {
  std::lock_guard lock(mutex_);
  return units_[unit];
}

int ModbusTestServer::ReadsBeforeLastWrite() {
  std::lock_guard lock(mutex_);
  return readsBeforeLastWrite_;
}

void ModbusTestServer::ResetCounts() {
  std::lock_guard lock(mutex_);
  functions_.clear();
  units_.clear();
}

}  // namespace xt_test

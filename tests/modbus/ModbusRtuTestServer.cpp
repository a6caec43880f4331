/*
 * Runs a Modbus RTU server inside the test process, over two linked pseudo-terminals that socat
 * provides. SerialPair starts socat and waits for both device links; the server opens a device and
 * answers for several units, each with its own tables, on a thread of its own. That thread gathers
 * bytes into a frame, counts it and lets libmodbus write the reply. Test calls and the thread
 * share the tables, counters and settings under one mutex. A SerialPair must outlive the servers
 * that use its devices.
 */
#include "ModbusRtuTestServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace xt_test {

namespace fs = std::filesystem;

SerialPair::SerialPair() {
  char tmpl[] = "/tmp/xt-serial-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  folder_ = tmpl;
  master_ = (folder_ / "master").string();
  units_ = (folder_ / "units").string();
  const std::string a = "pty,raw,echo=0,link=" + master_;
  const std::string b = "pty,raw,echo=0,link=" + units_;
  char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(a.c_str()),
                  const_cast<char*>(b.c_str()), nullptr};
  if (posix_spawnp(&pid_, "socat", nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start socat (scripts/setup installs it)");
  for (int i = 0; i < 500; ++i) {  // five seconds at most
    // socat creates the links itself, so their presence shows that the devices can be opened.
    if (fs::exists(master_) && fs::exists(units_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("socat made no pty pair");
}

SerialPair::~SerialPair() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the child, so that no zombie stays and socat has ended before its folder is removed.
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

ModbusRtuTestServer::ModbusRtuTestServer(const std::string& device, const std::vector<int>& units,
                                         int baud) {
  // Coils 0 to 2999 and holding registers 0 to 999 for each unit, with no input tables. The map
  // doesn't change once the thread runs.
  for (int u : units) tables_[u] = modbus_mapping_new(3000, 0, 1000, 0);
  ctx_ = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
  if (!ctx_ || modbus_connect(ctx_) != 0)
    throw std::runtime_error("cannot open " + device + ": " + modbus_strerror(errno));
  fd_ = modbus_get_socket(ctx_);
  // Started last, because Serve uses the descriptor, the context and the tables.
  thread_ = std::thread([this] { Serve(); });
}

ModbusRtuTestServer::~ModbusRtuTestServer() {
  stop_ = true;
  // Joined before anything is freed, since the thread may still be replying; an idle one sees
  // stop_ within about 20 ms.
  thread_.join();
  modbus_close(ctx_);
  modbus_free(ctx_);
  for (auto& [unit, map] : tables_) modbus_mapping_free(map);
}

void ModbusRtuTestServer::SetSilent(int unit, bool silent) {
  std::lock_guard lock(mutex_);
  if (silent)
    silent_.insert(unit);
  else
    silent_.erase(unit);
}

void ModbusRtuTestServer::AnswerAs(int unit, int as) {
  std::lock_guard lock(mutex_);
  if (as < 0)
    answerAs_.erase(unit);
  else
    answerAs_[unit] = as;
}

// Takes no lock itself: the callers hold the mutex, which a second lock here would deadlock.
modbus_mapping_t* ModbusRtuTestServer::Tables(int unit) {
  auto it = tables_.find(unit);
  if (it == tables_.end()) throw std::out_of_range("no unit " + std::to_string(unit));
  return it->second;
}

std::uint16_t ModbusRtuTestServer::Register(int unit, int address) {
  std::lock_guard lock(mutex_);
  return Tables(unit)->tab_registers[address];
}

void ModbusRtuTestServer::SetRegister(int unit, int address, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  Tables(unit)->tab_registers[address] = value;
}

bool ModbusRtuTestServer::Coil(int unit, int address) {
  std::lock_guard lock(mutex_);
  return Tables(unit)->tab_bits[address] != 0;
}

void ModbusRtuTestServer::SetCoil(int unit, int address, bool on) {
  std::lock_guard lock(mutex_);
  Tables(unit)->tab_bits[address] = on ? 1 : 0;
}

int ModbusRtuTestServer::Requests(int unit, int function) {
  std::lock_guard lock(mutex_);
  // Inserts a zero for a pair not seen yet, so even this query needs the lock.
  return requests_[unit][function];
}

// Packs two characters into each register, high byte first, and pads with zeros: "PressA" becomes
// 0x5072, 0x6573, 0x7341 and then zeros. Text beyond the registers is cut.
void ModbusRtuTestServer::Unit::SetText(int address, int registers, const std::string& text) {
  for (int i = 0; i < registers; ++i) {
    auto byte = [&](std::size_t k) {
      return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    SetRegister(address + i, static_cast<std::uint16_t>(byte(2 * i) << 8 | byte(2 * i + 1)));
  }
}

std::vector<std::uint8_t> ModbusRtuTestServer::NextFrame() {
  std::vector<std::uint8_t> frame;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 20) <= 0) return frame;  // look at stop_ every 20 ms
  // A frame ends with a pause on the line; a few milliseconds is one at any test's baud rate.
  while (poll(&p, 1, frame.empty() ? 20 : 5) > 0) {
    std::uint8_t buffer[MODBUS_RTU_MAX_ADU_LENGTH];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    frame.insert(frame.end(), buffer, buffer + n);
  }
  return frame;
}

void ModbusRtuTestServer::Serve() {
  while (!stop_) {
    std::vector<std::uint8_t> frame = NextFrame();
    if (frame.size() < 4) continue;  // unit, function, CRC at least
    const int unit = frame[0];
    std::lock_guard lock(mutex_);
    // Counted before the checks below, so requests to silent or unknown units count too, under the
    // unit asked.
    ++requests_[unit][frame[1]];
    auto it = tables_.find(unit);
    if (it == tables_.end() || silent_.count(unit)) continue;  // not this line's, or silent
    if (auto as = answerAs_.find(unit); as != answerAs_.end())
      frame[0] = static_cast<std::uint8_t>(as->second);  // the answer takes the request's unit
    modbus_set_slave(ctx_, frame[0]);
    // After AnswerAs(1, 2) a request to unit 1 is answered from unit 1's tables, but the reply
    // carries unit 2.
    modbus_reply(ctx_, frame.data(), static_cast<int>(frame.size()), it->second);
  }
}

}  // namespace xt_test

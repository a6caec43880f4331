#pragma once
// A real Modbus TCP server on loopback (libmodbus), run by a thread of the test process. It
// can be stopped and started again on the same port, answer late, not answer at all, refuse
// writes with an exception response, stop by itself between two writes, and it counts the
// requests it receives.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include <modbus.h>

namespace xt_test {

class ModbusTestServer {
 public:
  // Holding registers and coils 0 .. size-1, all 0; listens on a free loopback port.
  explicit ModbusTestServer(int registers = 1000, int coils = 3000, int port = 0);
  ~ModbusTestServer();
  ModbusTestServer(const ModbusTestServer&) = delete;
  ModbusTestServer& operator=(const ModbusTestServer&) = delete;

  int port() const { return port_; }

  // Closes the listening socket and every connection; Start listens again on the same port.
  void Stop();
  void Start();

  // Every answer is sent only after `delay` (the server does nothing else meanwhile).
  void SetReplyDelay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }
  // Requests are read and counted but never answered.
  void SetSilent(bool silent) { silent_ = silent; }
  // After answering `writes` more write requests the server falls silent, as a controller
  // that hangs in the middle of a session.
  void FallSilentAfterWrites(int writes) { writesLeft_ = writes; }
  // Answers to write requests (5, 6, 15, 16) are sent only after `delay`; reads are answered
  // at once, as by a controller that is slow to take values.
  void SetWriteReplyDelay(std::chrono::milliseconds delay) { writeDelayMs_ = delay.count(); }
  // Requests of one function code are read and counted but never answered.
  void SetSilentTo(int function, bool silent);
  // From now on every `n`-th write request is answered with the exception `code` and changes
  // nothing; 0 ends it.
  void RefuseEveryNthWrite(int n, int code = MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
  // From now on register writes (6, 16) are carried out and then answered with the exception
  // `code`, as by a controller that took the values but reports a failure or a delay; 0 ends it.
  void TakeWritesAndAnswer(int code) { takeAndAnswer_ = code; }
  // A register write leaves at most `most` at `address`, as a controller that limits a value.
  void ClampRegister(int address, std::uint16_t most);
  // Answers carry the unit id `unit` whatever the request's was; -1 ends it.
  void AnswerAsUnit(int unit) { answerUnit_ = unit; }
  // Requests of `function` are answered "illegal function", as by a controller without it
  // (until it is called again with `refuse` false).
  void RefuseFunction(int function, bool refuse = true);
  // After answering `writes` more write requests the server stops as Stop() does; the last
  // answer and the end of its connections arrive together. Start() listens again.
  void StopAfterWrites(int writes) { stopAfterWrites_ = writes; }

  std::uint16_t Register(int address);
  void SetRegister(int address, std::uint16_t value);
  // Writes `text` two bytes a register, high byte first, padded with 0 to `registers`.
  void SetText(int address, int registers, const std::string& text);
  bool Coil(int address);
  void SetCoil(int address, bool on);

  // Requests received per function code (1 read coils, 3 read holding registers, 5, 6, 16
  // writes), and the unit ids they carried.
  int Requests(int function);
  int RequestsWithUnit(int unit);
  // The read requests (1 and 3) the server had received when the last write request came.
  int ReadsBeforeLastWrite();
  void ResetCounts();

 private:
  void Serve(int listener);
  // Answers one request of `client`; false when the server is to stop right after.
  bool Answer(int client, int& listener, const std::uint8_t* query, int length);
  void TakeRegisters(const std::uint8_t* pdu);  // under mutex_
  void Clamp();                                 // under mutex_

  int port_;
  modbus_t* ctx_ = nullptr;  // used by the serving thread only, for receive and reply
  modbus_mapping_t* map_ = nullptr;
  std::mutex mutex_;  // map_ and the counts
  std::map<int, int> functions_, units_;
  int readsBeforeLastWrite_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long long> delayMs_{0};
  std::atomic<bool> silent_{false};
  std::atomic<int> writesLeft_{-1};  // -1: never falls silent
  std::atomic<long long> writeDelayMs_{0};
  std::atomic<std::uint32_t> silentTo_{0}, refusedFunctions_{0};  // bit per function code
  std::atomic<int> refuseEvery_{0}, refuseCode_{0}, writesSinceRefuse_{0};
  std::atomic<int> stopAfterWrites_{-1};  // -1: never stops by itself
  std::atomic<int> takeAndAnswer_{0}, answerUnit_{-1};
  std::map<int, std::uint16_t> clamps_;  // under mutex_
  std::atomic<bool> ended_{false};       // the serving thread stopped by itself
  std::thread thread_;
};

}  // namespace xt_test

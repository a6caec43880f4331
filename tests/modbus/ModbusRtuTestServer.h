#pragma once
// A real Modbus RTU line for tests: a pty pair made by socat (a null-modem cable with one end
// for the line's master, one for its units), and a libmodbus RTU server on the units' end that
// answers for several unit ids, each with tables of its own, run by a thread of the test
// process. A pty takes no parity: the line runs at 8N1.

#include <modbus.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace xt_test {

// Two ptys joined by socat; gone with the object. Throws when socat cannot make them.
class SerialPair {
 public:
  SerialPair();
  ~SerialPair();
  SerialPair(const SerialPair&) = delete;
  SerialPair& operator=(const SerialPair&) = delete;

  const std::string& master() const { return master_; }  // the end for the runtime
  const std::string& units() const { return units_; }    // the end for the server

 private:
  std::filesystem::path folder_;
  std::string master_, units_;
  int pid_ = -1;
};

class ModbusRtuTestServer {
 public:
  // Serves `units` (holding registers 0..999 and coils 0..2999 each, all 0) on `device`.
  ModbusRtuTestServer(const std::string& device, const std::vector<int>& units, int baud = 19200);
  ~ModbusRtuTestServer();
  ModbusRtuTestServer(const ModbusRtuTestServer&) = delete;
  ModbusRtuTestServer& operator=(const ModbusRtuTestServer&) = delete;

  // Requests for `unit` are read but never answered, as by a unit that is switched off.
  void SetSilent(int unit, bool silent);
  // Requests for `unit` are carried out and answered as if by unit `as` (-1: by itself).
  void AnswerAs(int unit, int as);

  std::uint16_t Register(int unit, int address);
  void SetRegister(int unit, int address, std::uint16_t value);
  bool Coil(int unit, int address);
  void SetCoil(int unit, int address, bool on);
  // Requests `unit` received per function code (answered or not).
  int Requests(int unit, int function);

  // One unit's tables, shaped as the demo line's loader wants them.
  struct Unit {
    ModbusRtuTestServer& server;
    int unit;
    void SetRegister(int address, std::uint16_t value) { server.SetRegister(unit, address, value); }
    void SetCoil(int address, bool on) { server.SetCoil(unit, address, on); }
    void SetText(int address, int registers, const std::string& text);
  };
  Unit Of(int unit) { return {*this, unit}; }

 private:
  void Serve();
  // The next request on the line: the bytes up to a pause; empty when none came.
  std::vector<std::uint8_t> NextFrame();
  modbus_mapping_t* Tables(int unit);

  modbus_t* ctx_ = nullptr;
  int fd_ = -1;
  std::mutex mutex_;  // the tables, the counts, the silent units
  std::map<int, modbus_mapping_t*> tables_;
  std::map<int, std::map<int, int>> requests_;
  std::set<int> silent_;
  std::map<int, int> answerAs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace xt_test

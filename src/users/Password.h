#pragma once
// A password as the program reads it: in a fixed buffer that is wiped when it goes, from the
// terminal without echo or from one line of standard input.

#include <cstddef>
#include <string>
#include <string_view>

#include "engines/users/UserFile.h"

namespace users_cli {

// Room for the longest password allowed and one byte more, to notice a longer one. Wiped with
// sodium_memzero when cleared or destroyed; never copied.
class Secret {
 public:
  Secret() = default;
  ~Secret() { Clear(); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::string_view View() const { return {bytes_, size_}; }
  bool TooLong() const { return tooLong_; }
  bool Same(const Secret& other) const;
  void Clear();
  // Adds a byte; beyond the room it only marks the secret too long.
  void Push(char c);
  void DropLast();  // wipes the last byte

 private:
  char bytes_[users::kMaxPasswordBytes + 1] = {};
  std::size_t size_ = 0;
  bool tooLong_ = false;
};

// What reading gave; on anything but kRead the secret is cleared.
enum class ReadResult { kRead, kEmpty, kTooLong, kMismatch, kNoTerminal, kFailed };

// One line of the file descriptor `fd` (without its line break; a '\r' before it goes too).
ReadResult ReadLine(int fd, Secret& secret);
// Asks on the terminal `fd` without echo, with the prompt on standard error; `twice` asks
// again and wants the same password.
ReadResult AskTerminal(int fd, bool twice, Secret& secret);

// The message for a result other than kRead.
std::string Describe(ReadResult r);

}  // namespace users_cli

/*
 * Reads a password into a wiped buffer, either as one line of a descriptor or by asking on a
 * terminal with the echo off. AskTerminal calls AskOnce once or twice, AskOnce silences the
 * terminal and hands over to ReadLine, and ReadLine passes each of its results through Checked.
 * Checked decides between a usable, an empty and an overlong password and clears the buffer for
 * the unusable ones.
 */
#include "users/Password.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace users_cli {

bool Secret::Same(const Secret& other) const {
  // The lengths are compared first, so sodium_memcmp runs over two ranges of equal size; its time
  // does not depend on where the bytes differ.
  return size_ == other.size_ && tooLong_ == other.tooLong_ &&
         sodium_memcmp(bytes_, other.bytes_, size_) == 0;
}

void Secret::Clear() {
  // Wipes the whole buffer, not just size_ bytes, with a call the compiler may not drop as a dead
  // store.
  sodium_memzero(bytes_, sizeof bytes_);
  size_ = 0;
  tooLong_ = false;
}

void Secret::DropLast() {
  if (size_ > 0) bytes_[--size_] = 0;
}

void Secret::Push(char c) {
  if (size_ < users::kMaxPasswordBytes)
    bytes_[size_++] = c;
  else
    tooLong_ = true;
}

namespace {

ReadResult Checked(ReadResult r, Secret& secret) {
  // Length is tested before emptiness, and each test needs kRead, so an earlier failure keeps its
  // own result.
  if (r == ReadResult::kRead && secret.TooLong()) r = ReadResult::kTooLong;
  if (r == ReadResult::kRead && secret.View().empty()) r = ReadResult::kEmpty;
  if (r != ReadResult::kRead) secret.Clear();
  return r;
}

// Turns the terminal's echo off for its lifetime.
class NoEcho {
 public:
  explicit NoEcho(int fd) : fd_(fd) {
    ok_ = tcgetattr(fd_, &old_) == 0;
    if (!ok_) return;
    termios quiet = old_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the line break, so the next output starts on a new line although the
    // typed characters stay hidden.
    quiet.c_lflag |= ECHONL;
    ok_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    // Restores only what was really changed; after a failed constructor old_ may hold nothing
    // useful.
    if (ok_) tcsetattr(fd_, TCSAFLUSH, &old_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
  bool Ok() const { return ok_; }

 private:
  int fd_;
  termios old_{};
  bool ok_ = false;
};

// The prompt comes once the echo is off, so that nothing typed after it is echoed or lost.
ReadResult AskOnce(int fd, const char* prompt, Secret& secret) {
  // Lives until the return, so the echo comes back only after the whole line is read, whatever the
  // result.
  NoEcho quiet(fd);
  if (!quiet.Ok()) return ReadResult::kNoTerminal;
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  return ReadLine(fd, secret);
}

}  // namespace

ReadResult ReadLine(int fd, Secret& secret) {
  secret.Clear();
  bool any = false;
  for (;;) {
    char c = 0;
    // One byte at a time, so nothing after the line break is taken from the descriptor. An
    // overlong line is still read to its end.
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Checked(ReadResult::kFailed, secret);
    // The end of input closes a last line without a line break; with no byte read at all the
    // result is kEmpty.
    if (n == 0) return Checked(any ? ReadResult::kRead : ReadResult::kEmpty, secret);
    any = true;
    if (c == '\n') break;
    secret.Push(c);
    c = 0;
  }
  // A line ended by "\r\n" loses the '\r' as well.
  if (!secret.TooLong() && !secret.View().empty() && secret.View().back() == '\r')
    secret.DropLast();
  return Checked(ReadResult::kRead, secret);
}

ReadResult AskTerminal(int fd, bool twice, Secret& secret) {
  if (!::isatty(fd)) return ReadResult::kNoTerminal;
  ReadResult r = AskOnce(fd, "Password: ", secret);
  if (r != ReadResult::kRead || !twice) return r;
  Secret again;
  r = AskOnce(fd, "Password again: ", again);
  if (r != ReadResult::kRead) {
    // The first password was read well and is still in the buffer, so it has to be wiped here.
    secret.Clear();
    return r;
  }
  if (!secret.Same(again)) {
    secret.Clear();
    return ReadResult::kMismatch;
  }
  return ReadResult::kRead;
}

std::string Describe(ReadResult r) {
  switch (r) {
    case ReadResult::kRead:
      return "password read";
    case ReadResult::kEmpty:
      return "the password is empty";
    case ReadResult::kTooLong:
      return "the password is longer than 1024 bytes";
    case ReadResult::kMismatch:
      return "the two passwords differ";
    case ReadResult::kNoTerminal:
      return "no terminal to ask for the password (give it with --password-stdin)";
    case ReadResult::kFailed:
      // Shares the text after the switch, which also serves a value outside the enumeration.
      break;
  }
  return "the password could not be read";
}

}  // namespace users_cli

#pragma once
// Standard error under systemd: when a program's standard error is the journal stream that
// systemd names in $JOURNAL_STREAM ("DEVICE:INODE"), each line written to std::cerr or
// std::clog starts with its syslog priority ("<3>" error, "<4>" warning, "<6>" the usage text),
// which the journal takes off and sorts the line by. Anywhere else the lines stay as they are.

#include <streambuf>
#include <string>
#include <string_view>

#include "base/ThreadSafety.h"

namespace journal {

constexpr int kCritical = 2, kError = 3, kWarning = 4, kInfo = 6, kDebug = 7;

// Whether `fd` is the stream that `journalStream` ("DEVICE:INODE", both decimal) names. False
// for a null, empty or malformed value and for a descriptor that is not open.
bool IsJournalStream(const char* journalStream, int fd);

// The priority of one line our programs write to standard error: kWarning for a line that
// says "warning..." (also after "NAME: "), kError for one that begins with "error" or with the
// name of what complains ("xtavolin-host: ..."), kInfo for the rest (the usage text).
int PriorityOf(std::string_view line);

// Passes whole lines to `target` with "<N>" before each. A line is held until its end comes,
// so a line written in pieces gets one prefix; Flush() passes on an unfinished one. Safe for
// writes from several threads (std::cerr is written from more than one).
class PriorityPrefixBuffer : public std::streambuf {
 public:
  explicit PriorityPrefixBuffer(std::streambuf* target) : target_(target) {}
  // Passes on an unfinished line as a line of its own.
  void Flush();
  // Passes `line` (without its end) with "<priority>", after an unfinished line.
  void WriteLine(int priority, std::string_view line);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // The steps of the calls above.
  void Put(char c) REQUIRES(mutex_);
  void PassLine() REQUIRES(mutex_);
  void Pass(int priority, std::string_view line) REQUIRES(mutex_);

  base::Mutex mutex_;  // lines come from several threads
  std::streambuf* target_ PT_GUARDED_BY(mutex_);
  std::string line_ GUARDED_BY(mutex_);
};

// At program start: when standard error is the journal stream of $JOURNAL_STREAM, std::cerr
// and std::clog get the priority prefixes from here on (an unfinished last line is passed on
// at exit). Does nothing otherwise, and nothing when called a second time.
void PrefixStandardErrorForTheJournal();

// Whether standard error carries the priority prefixes (PrefixStandardErrorForTheJournal found
// the journal stream).
bool Prefixing();

// Writes `line` (one line, without its end) to standard error: with "<priority>" before it
// when standard error carries priorities, as it is otherwise. For lines whose priority their
// writer knows better than their text says (Qt's own messages).
void WriteLine(int priority, std::string_view line);

}  // namespace journal

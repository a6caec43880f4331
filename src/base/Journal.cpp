/*
 * Marks each line on standard error with its priority as "<n>" when that stream is the systemd
 * journal. PrefixStandardErrorForTheJournal puts one buffer behind std::cerr and std::clog, which
 * collects characters into whole lines and judges each by its text. WriteLine takes a line whose
 * priority is known past that judgement, or writes it plainly when no prefixing is on.
 */
#include "base/Journal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace journal {

bool IsJournalStream(const char* journalStream, int fd) {
  if (!journalStream || !*journalStream) return false;
  unsigned long long device = 0, inode = 0;
  char rest = 0;
  // The trailing %c catches leftovers: "8:1234" converts two values and passes, "8:1234x" converts
  // three and is refused.
  if (std::sscanf(journalStream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat st {};
  // The variable is inherited by child processes, whose descriptor may since have been redirected,
  // so its numbers must match the open file.
  if (fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// "xtavolin-host: warning: ..." -> "warning: ...": the text after a leading name (a word
// without blanks before ": "); the whole line when it has none.
std::string_view AfterProgramName(std::string_view line) {
  const auto colon = line.find(": ");
  if (colon == std::string_view::npos || line.substr(0, colon).find(' ') != std::string_view::npos)
    return line;
  return line.substr(colon + 2);
}

}  // namespace

// Usage text is tested first, because "usage: tool" would otherwise count as a name with a
// message, thus an error. "tool: warning: x" gives a warning, "tool: no such file" an error,
// "ready" plain information.
int PriorityOf(std::string_view line) {
  if (StartsWith(line, "usage:")) return kInfo;
  const std::string_view said = AfterProgramName(line);
  if (StartsWith(line, "warning") || StartsWith(said, "warning")) return kWarning;
  if (said.size() < line.size() || StartsWith(line, "error")) return kError;
  return kInfo;
}

// Callers hold mutex_, so that prefix, text and line break stay together when several threads
// write.
void PriorityPrefixBuffer::Pass(int priority, std::string_view line) {
  const std::string prefix = "<" + std::to_string(priority) + ">";
  target_->sputn(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  target_->sputn(line.data(), static_cast<std::streamsize>(line.size()));
  target_->sputc('\n');
  target_->pubsync();
}

void PriorityPrefixBuffer::PassLine() {
  Pass(PriorityOf(line_), line_);
  line_.clear();
}

void PriorityPrefixBuffer::Put(char ch) {
  if (ch == '\n')
    PassLine();
  else
    line_ += ch;
}

void PriorityPrefixBuffer::Flush() {
  base::MutexLock lock(mutex_);
  if (!line_.empty()) PassLine();
}

void PriorityPrefixBuffer::WriteLine(int priority, std::string_view line) {
  base::MutexLock lock(mutex_);
  // An unfinished line goes out first as a line of its own, with the priority of its text, so that
  // the new line does not run into it.
  if (!line_.empty()) PassLine();
  Pass(priority, line);
}

PriorityPrefixBuffer::int_type PriorityPrefixBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  base::MutexLock lock(mutex_);
  Put(traits_type::to_char_type(c));
  return c;
}

std::streamsize PriorityPrefixBuffer::xsputn(const char* s, std::streamsize n) {
  base::MutexLock lock(mutex_);
  for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
  return n;
}

// A flush in the middle of a line keeps it: the journal would otherwise cut it in two.
int PriorityPrefixBuffer::sync() {
  return 0;
}

namespace {

// Never destroyed: std::cerr may be written to by other objects' destructors.
PriorityPrefixBuffer* prefixed = nullptr;

void FlushAtExit() {
  // Passes on a last line without a line break, which would otherwise stay in the buffer.
  if (prefixed) prefixed->Flush();
}

}  // namespace

void PrefixStandardErrorForTheJournal() {
  // A second call must not wrap the buffer in another one, or each line would get two prefixes.
  if (prefixed || !IsJournalStream(std::getenv("JOURNAL_STREAM"), 2)) return;
  prefixed = new PriorityPrefixBuffer(std::cerr.rdbuf());
  std::cerr.rdbuf(prefixed);
  std::clog.rdbuf(prefixed);
  std::atexit(FlushAtExit);
}

bool Prefixing() {
  return prefixed != nullptr;
}

void WriteLine(int priority, std::string_view line) {
  if (!prefixed) {
    std::cerr << line << '\n' << std::flush;
    return;
  }
  // Not by its text: the writer knows the priority.
  prefixed->WriteLine(priority, line);
}

}  // namespace journal

#pragma once
// Whole-file reads and atomic write-backs: the one seam between the system and its files, so
// that tests can read from memory and fail a write at any step.

#include <string>
#include <string_view>

#include "vb/Error.h"

namespace outside {

// What reading a whole file gave: its bytes, or the reason it could not be read.
struct FileContent {
  bool read = false;  // true: `bytes` holds the whole file
  std::string bytes;
  vb::Error error;  // when not read: 53 the file is missing, 75 a folder or unreadable
};

// The files the system reads and writes, always as whole files.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The whole content of an ordinary file. A file that cannot be read is a result, not an
  // error: it never raises (short of running out of memory).
  virtual FileContent ReadAll(const std::string& path) = 0;
  // Creates or replaces the file with `bytes`; afterwards it holds the old or the new bytes,
  // never a mix, also across a power loss. Raises a vb::Error naming the path (52 no name,
  // 57 I/O error, 61 disk full, 70 permission denied, 75 a folder or other access error,
  // 76 the folder is missing); then the old file is byte-identical (or still absent) and no
  // temporary file is left.
  virtual void WriteAtomically(const std::string& path, std::string_view bytes) = 0;
  // Adds `lines` (text ending with a line break) at the end of a line log, creating it when it
  // is missing, on a line of its own when the file's last line was left unfinished; the file
  // (and the folder of a new one) is on the disk when this returns. Raises a vb::Error naming
  // the path, with the numbers of WriteAtomically. A power loss or a failure in the middle may
  // leave an unfinished last line, never a change to the lines before it. This default reads
  // the file and replaces it whole; the disk appends in place.
  virtual void AppendLines(const std::string& path, std::string_view lines);
};

// The single steps of writing a file on disk, one system call each. Every step returns 0 or
// the errno of its failure and never raises, so that a test can fail any one of them.
class FileSteps {
 public:
  virtual ~FileSteps() = default;
  // 0 when the existing file at `path` may be written by this process (a write-protected file
  // is never replaced).
  virtual int Writable(const std::string& path) = 0;
  // A new file for writing only, never an existing one (EEXIST when the name is taken), with
  // the permission bits `mode`: exactly so with `exact`, else less the process's umask.
  virtual int Create(const std::string& path, unsigned mode, bool exact, int& fd) = 0;
  virtual int Write(int fd, std::string_view bytes) = 0;  // all of `bytes`
  virtual int Flush(int fd) = 0;                          // the file's data to the disk
  virtual int Close(int fd) = 0;
  virtual int Link(const std::string& existing, const std::string& newName) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int FlushFolder(const std::string& folder) = 0;  // the folder's names to the disk
  virtual int Remove(const std::string& path) = 0;
};

// The POSIX system calls behind the steps.
FileSteps& PosixFileSteps();

// Files on the disk. The write-back goes through a temporary file in the same folder, flushed
// to disk and renamed over the file, then the folder is flushed; a second name of the old file
// lets a failed folder flush put the old file back. The new file keeps the old one's permission
// bits; a symbolic link stays and its target is replaced; a write-protected file is refused
// (70).
class DiskFileSystem : public FileSystem {
 public:
  explicit DiskFileSystem(FileSteps& steps = PosixFileSteps()) : steps_(steps) {}
  FileContent ReadAll(const std::string& path) override;
  void WriteAtomically(const std::string& path, std::string_view bytes) override;
  void AppendLines(const std::string& path, std::string_view lines) override;

 private:
  FileSteps& steps_;
};

// The disk with the POSIX steps: the default of TheServices().Files().
FileSystem& TheDiskFileSystem();

}  // namespace outside

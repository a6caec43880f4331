#pragma once
// Whole-file reads and atomic write-backs: the one seam between the system and its files, so
// that tests can read from memory and fail a write at any step.

#include <cstdint>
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

// What reading a piece of a file gave: its bytes and the whole file's size, or the reason.
struct FilePart {
  bool read = false;  // true: `bytes` holds the piece asked for (fewer bytes at the file's end)
  std::string bytes;
  std::uint64_t size = 0;  // when read: the whole file's size in bytes
  vb::Error error;         // when not read: as FileContent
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
  // As WriteAtomically, but a file that is new is readable and writable by its owner only from
  // its first byte on, whatever its folder's permissions (a private key). This default writes
  // through WriteAtomically: a file system that keeps its files elsewhere has no permissions.
  virtual void WritePrivately(const std::string& path, std::string_view bytes) {
    WriteAtomically(path, bytes);
  }
  // Adds `bytes` at the end of the file, creating it (not its folder) when missing; they reach
  // the disk before it returns. A file that does not end in a line break (its last line cut
  // short by a power loss) gets one first, so that new lines never continue a broken one.
  // Raises as WriteAtomically does; then the file holds its old bytes again (or is still
  // absent). This default reads the whole file and writes it back atomically.
  virtual void Append(const std::string& path, std::string_view bytes);
  // Whether WriteAtomically could give the new file the group of the one it replaces. Raises
  // what WriteAtomically would then (70 naming the path and the group); nothing for a file
  // that does not exist yet. For a caller that must not change anything else without it.
  virtual void CheckKeepsGroup(const std::string&) {}
  // The length in bytes of the ordinary file, or -1 when it is missing or cannot be read. It
  // never raises. This default reads the whole file.
  virtual long long SizeOf(const std::string& path);
  // Up to `length` bytes of the ordinary file from `offset` on (fewer at its end, none beyond
  // it) and the file's size, so that a reader can walk back from the end of a large file.
  // Never raises, like ReadAll. This default reads the whole file and cuts the piece out.
  virtual FilePart ReadPart(const std::string& path, std::uint64_t offset, std::size_t length);
  // The last `length` bytes of the ordinary file (all of a shorter one) and its size: the piece
  // starts at `size - bytes.size()`. Never raises, like ReadAll. This default asks ReadPart for
  // the size, then for the piece.
  virtual FilePart ReadEnd(const std::string& path, std::size_t length);
  // Gives the file `from` the name `to`, replacing a file of that name; the change reaches the
  // disk before it returns. Raises a vb::Error naming `from` (52 no name, 70 permission denied,
  // 75 a folder or other access error, 76 `from` or the folder is missing): when the rename
  // itself fails both names are as they were; when only flushing the folder fails, the rename
  // stands but a power loss may undo it. This default raises 75: a file system that keeps its
  // files elsewhere has no names to change.
  virtual void Rename(const std::string& from, const std::string& to);
  // Makes the folder `path` and every missing folder above it (permission bits 0777 less the
  // umask); the name of each one made reaches the disk before it returns, so that files
  // written into it later survive a power loss with their folders. Nothing for a folder that
  // is there. Raises a vb::Error naming `path` as WriteAtomically does (75 where a file holds
  // one of the names); the folders made before the failure stay. This default raises 75, as
  // Rename's does.
  virtual void MakeFolders(const std::string& path);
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
  virtual int MakeFolder(const std::string& path) = 0;  // EEXIST when the name is taken
  // Opens the ordinary file for appending (and for reading its last bytes), creating it with
  // exactly the permission bits `mode` when missing; `size` is its length, `created` whether it
  // was made.
  virtual int OpenAppend(const std::string& path, unsigned mode, int& fd, long long& size,
                         bool& created) = 0;
  virtual int Truncate(int fd, long long size) = 0;  // cuts the file back to `size` bytes
  // Gives the open file the owner `uid` and the group `gid` (-1: unchanged), then the
  // permission bits `mode` again (a change of owner clears some).
  virtual int Own(int fd, long uid, long gid, unsigned mode) = 0;
};

// The POSIX system calls behind the steps.
FileSteps& PosixFileSteps();

// Files on the disk. The write-back goes through a temporary file in the same folder, flushed
// to disk and renamed over the file, then the folder is flushed; a second name of the old file
// (a hard link, or a copy where the file system refuses links) lets a failed folder flush put
// the old file back. The new file keeps the old one's permission bits and group, and for root
// its owner too; a file whose group this process cannot give is refused (70) before anything
// is written. A file that is new takes its folder's group and the read and write bits of its
// folder's permissions (so a second account of the folder's group can write it as well; with
// WritePrivately the mode 0600). A
// symbolic link stays and its target is replaced; a write-protected file is refused (70). Side
// files that an earlier write of the same file left behind (a crash or a power loss between its
// steps) are removed by the next one. Append writes at the end of the file itself and cuts a
// failed write off again. ReadPart reads only the piece, ReadEnd with one open of the file;
// ReadAll of a file that holds what its size says takes four system calls (open, fstat, read,
// close). Rename takes the steps' rename and folder flush; MakeFolders a make and a flush of
// the folder above for each folder it makes.
class DiskFileSystem : public FileSystem {
 public:
  explicit DiskFileSystem(FileSteps& steps = PosixFileSteps()) : steps_(steps) {}
  FileContent ReadAll(const std::string& path) override;
  void WriteAtomically(const std::string& path, std::string_view bytes) override;
  void WritePrivately(const std::string& path, std::string_view bytes) override;
  void Append(const std::string& path, std::string_view bytes) override;
  void CheckKeepsGroup(const std::string& path) override;
  long long SizeOf(const std::string& path) override;
  FilePart ReadPart(const std::string& path, std::uint64_t offset, std::size_t length) override;
  FilePart ReadEnd(const std::string& path, std::size_t length) override;
  void Rename(const std::string& from, const std::string& to) override;
  void MakeFolders(const std::string& path) override;

 private:
  // The write-back of WriteAtomically; `privately`: a new file gets the mode 0600.
  void Replace(const std::string& path, std::string_view bytes, bool privately);
  // A copy of the file's bytes under `keep`, on the disk: the second name where links fail.
  int KeepCopy(const std::string& path, const std::string& keep);
  FileSteps& steps_;
};

// The disk with the POSIX steps: the default of TheServices().Files().
FileSystem& TheDiskFileSystem();

}  // namespace outside

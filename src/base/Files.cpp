// The file seam on the disk. The parts, in order:
//   PosixSteps: the system calls a write is made of, one by one (FileSteps), so that a test can
//     fail any of them;
//   what the writes need: who may own a new file, error numbers and their texts, the side
//     names of temporary and old copies and the removal of leftovers, the target of a link;
//   DiskFileSystem: ReadAll, WriteAtomically, KeepCopy, Append, SizeOf, Rename;
//   pieces of a file: ReadPart and ReadEnd, one open each;
//   FileSystem's own versions for file systems that are not the disk (in terms of ReadAll and
//     WriteAtomically), and TheDiskFileSystem.

#include "base/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace outside {

namespace {

class PosixSteps : public FileSteps {
 public:
  int Writable(const std::string& path) override {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
  }
  int Create(const std::string& path, unsigned mode, bool exact, int& fd) override {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    if (exact && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return err;
    }
    return 0;
  }
  int Write(int fd, std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
  }
  int Flush(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
  int Close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }
  int Link(const std::string& existing, const std::string& newName) override {
    return ::link(existing.c_str(), newName.c_str()) == 0 ? 0 : errno;
  }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  int FlushFolder(const std::string& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
  }
  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
  int MakeFolder(const std::string& path) override {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  }
  int OpenAppend(const std::string& path, unsigned mode, int& fd, long long& size,
                 bool& created) override {
    created = false;
    // A log is never reached through a link of its own: one in a folder another account may
    // write would send a root process's appends into any file (the users file, say).
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  static_cast<mode_t>(mode));
      created = fd >= 0;
      if (created && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        fd = -1;
        created = false;
        return err;
      }
    }
    if (fd < 0) return errno;
    struct stat st {};
    const int statErr = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (statErr != 0 || !S_ISREG(st.st_mode)) {
      int err = statErr != 0 ? statErr : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      ::close(fd);
      fd = -1;
      return err;
    }
    size = st.st_size;
    return 0;
  }
  int Truncate(int fd, long long size) override {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }
  int Own(int fd, long uid, long gid, unsigned mode) override {
    if (::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) return errno;
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  }
};

// Whether this process may give a file the group `gid`: root, or a member of it.
bool MayGiveGroup(gid_t gid) {
  if (::geteuid() == 0 || ::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

// The owner and group a new file of this process must change to so that it is `want`'s (the
// old file, or for a new file the folder's group): -1 where nothing changes.
void OwnerChange(int fd, uid_t wantUid, gid_t wantGid, bool withOwner, long& uid, long& gid) {
  struct stat now {};
  uid = gid = -1;
  if (::fstat(fd, &now) != 0) return;
  if (withOwner && ::geteuid() == 0 && now.st_uid != wantUid) uid = wantUid;
  if (now.st_gid != wantGid) gid = wantGid;
}

std::int32_t ErrorNumberOf(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return vb::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return vb::kPermissionDenied;
    case ENOENT:
    case ENOTDIR:
      return vb::kPathNotFound;
    case EIO:
      return vb::kDeviceIO;
    default:
      return vb::kPathFileAccess;
  }
}

std::string Describe(std::int32_t number, const std::string& path, int err) {
  std::string text = vb::StandardDescription(number) + ": '" + path + "'";
  if (err != 0) text += std::string(" (") + std::strerror(err) + ")";
  return text;
}

[[noreturn]] void Fail(const std::string& path, int err) {
  std::int32_t number = ErrorNumberOf(err);
  vb::Raise(number, Describe(number, path, err));
}

[[noreturn]] void GroupRefused(const std::string& path, unsigned long gid) {
  const struct group* g = ::getgrgid(static_cast<gid_t>(gid));
  vb::Raise(
      vb::kPermissionDenied,
      Describe(vb::kPermissionDenied, path, 0) + " (it belongs to the group " +
          (g ? std::string(g->gr_name) + " (" + std::to_string(gid) + ")" : std::to_string(gid)) +
          ", which this account cannot give it again: not a member; nothing was written)");
}

FileContent Unread(std::int32_t number, const std::string& path, int err) {
  FileContent c;
  c.error = vb::Error{number, Describe(number, path, err), vb::kSource};
  return c;
}

// A name beside the file that no other file has: "<folder>/.<name>.xt-<kind>-<pid>-<n>".
std::string SideName(const std::filesystem::path& file, const char* kind) {
  static unsigned counter = 0;
  std::filesystem::path side =
      file.parent_path() / ("." + file.filename().string() + ".xt-" + kind + "-" +
                            std::to_string(::getpid()) + "-" + std::to_string(++counter));
  return side.string();
}

constexpr int kNameAttempts = 100;

// The process id in a side name of `file` ("." + name + ".xt-tmp-" or ".xt-old-" + pid + "-"
// + n), or 0 when `entry` is no side name of it.
long SideNamePid(const std::string& entry, const std::string& file) {
  for (const char* kind : {".xt-tmp-", ".xt-old-"}) {
    const std::string prefix = "." + file + kind;
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
    long pid = 0;
    std::size_t i = prefix.size();
    for (; i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && pid < 100000000; ++i)
      pid = pid * 10 + (entry[i] - '0');
    if (i < entry.size() && entry[i] == '-' && pid > 0) return pid;
  }
  return 0;
}

// Removes the side files of `file` that no running write can still use: those of this
// process (it writes one file at a time) and of processes that have ended. An old copy is
// only removed while the file itself is there.
void RemoveLeftovers(FileSteps& steps, const std::filesystem::path& file, bool fileExists) {
  const std::string name = file.filename().string();
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  std::vector<std::string> stale;
  // The folder's entries by readdir: the fewest system calls for a look at every name.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const struct dirent* d = ::readdir(dir)) {
    if (d->d_name[0] != '.') continue;  // side names begin with one
    const std::string entry = d->d_name;
    const long pid = SideNamePid(entry, name);
    if (pid == 0) continue;
    if (!fileExists && entry.find(".xt-old-") != std::string::npos) continue;
    if (pid != ::getpid() && !(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) continue;
    stale.push_back((folder / entry).string());
  }
  ::closedir(dir);
  for (const std::string& s : stale) steps.Remove(s);  // one that stays does no harm
}

// Opens an ordinary file for reading: its descriptor and size, or -1 and why it cannot be read.
int OpenForReading(const std::string& path, struct stat& st, FileContent& unread) {
  // Non-blocking so that a pipe or device in place of the file cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    bool missing = err == ENOENT || err == ENOTDIR;
    unread = Unread(missing ? vb::kFileNotFound : vb::kPathFileAccess, path, err);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    unread = Unread(vb::kPathFileAccess, path, err);
    return -1;
  }
  return fd;
}

// The file a write of `name` replaces: a symbolic link stays in place, the file it points to
// is the one written.
// `st` and `found`: what stat gives for it, from the same look where it is no link.
std::string LinkTarget(const std::string& name, struct stat& st, bool& found) {
  found = ::lstat(name.c_str(), &st) == 0;
  if (!found || !S_ISLNK(st.st_mode)) return name;
  std::error_code ec;
  auto target = std::filesystem::weakly_canonical(name, ec);
  const std::string path = ec ? name : target.string();
  found = ::stat(path.c_str(), &st) == 0;
  return path;
}

}  // namespace

FileSteps& PosixFileSteps() {
  static PosixSteps steps;
  return steps;
}

FileContent DiskFileSystem::ReadAll(const std::string& path) {
  struct stat st {};
  FileContent unread;
  const int fd = OpenForReading(path, st, unread);
  if (fd < 0) return unread;
  FileContent c;
  // Read straight into the result; one byte more than the size shows a file that grew.
  std::size_t have = 0;
  c.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    if (have == c.bytes.size()) c.bytes.resize(c.bytes.size() * 2);
    ssize_t n = ::read(fd, c.bytes.data() + have, c.bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Unread(vb::kPathFileAccess, path, err);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    // All the bytes its size told of and not one more asked for: the end, without a read more.
    if (have == static_cast<std::size_t>(st.st_size) && have < c.bytes.size()) break;
  }
  c.bytes.resize(have);
  ::close(fd);
  c.read = true;
  return c;
}

void DiskFileSystem::WriteAtomically(const std::string& name, std::string_view bytes) {
  Replace(name, bytes, false);
}

void DiskFileSystem::WritePrivately(const std::string& name, std::string_view bytes) {
  Replace(name, bytes, true);
}

void DiskFileSystem::Replace(const std::string& name, std::string_view bytes, bool privately) {
  if (name.empty() || std::filesystem::path(name).filename().empty()) {
    vb::Raise(vb::kBadFileName, Describe(vb::kBadFileName, name, 0));
  }
  // A symbolic link stays in place; the file it points to is replaced.
  struct stat st {};
  bool hadOld = false;
  const std::string path = LinkTarget(name, st, hadOld);
  const std::filesystem::path file(path);
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";

  if (hadOld && !S_ISREG(st.st_mode)) Fail(name, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (hadOld) {
    if (int err = steps_.Writable(path); err != 0) Fail(name, err);
    if (!MayGiveGroup(st.st_gid)) GroupRefused(name, st.st_gid);
  }
  RemoveLeftovers(steps_, file, hadOld);
  // A new file: the folder's group and the read and write bits of its permissions (the owner's
  // only when private).
  struct stat dir {};
  const bool haveDir = !hadOld && ::stat(folder.c_str(), &dir) == 0;
  const unsigned mode = hadOld      ? st.st_mode & 07777
                        : privately ? 0600
                        : haveDir   ? dir.st_mode & 0666
                                    : 0666;

  // 1. The new content in a temporary file beside the old one, on the disk, with the old
  //    file's owner and group.
  std::string temp;
  int fd = -1, err = EEXIST;
  for (int i = 0; i < kNameAttempts && err == EEXIST; ++i) {
    temp = SideName(file, "tmp");
    err = steps_.Create(temp, mode, hadOld || haveDir || privately, fd);
  }
  if (err != 0) Fail(name, err);
  long uid = -1, gid = -1;
  if (hadOld)
    OwnerChange(fd, st.st_uid, st.st_gid, true, uid, gid);
  else if (haveDir && MayGiveGroup(dir.st_gid))
    OwnerChange(fd, 0, dir.st_gid, false, uid, gid);
  if (uid != -1 || gid != -1) {
    if (int owned = steps_.Own(fd, uid, gid, mode); owned != 0) {
      steps_.Close(fd);
      steps_.Remove(temp);
      if (hadOld && gid != -1) GroupRefused(name, st.st_gid);
      Fail(name, owned);
    }
  }
  err = steps_.Write(fd, bytes);
  if (err == 0) err = steps_.Flush(fd);  // a failed flush is a failed save, never retried
  const int closed = steps_.Close(fd);
  if (err == 0) err = closed;
  if (err != 0) {
    steps_.Remove(temp);
    Fail(name, err);
  }

  // 2. A second name of the old file, so that it can be put back until the folder is flushed:
  //    a hard link, or where the file system refuses links (FAT, exFAT, some shares) a copy.
  std::string keep;
  if (hadOld) {
    err = EEXIST;
    for (int i = 0; i < kNameAttempts && err == EEXIST; ++i) {
      keep = SideName(file, "old");
      err = steps_.Link(path, keep);
    }
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS ||
        err == EXDEV)
      err = KeepCopy(path, keep);
    if (err != 0) {
      steps_.Remove(temp);
      Fail(name, err);
    }
  }

  // 3. The new file takes the place of the old one.
  err = steps_.Rename(temp, path);
  if (err != 0) {
    steps_.Remove(temp);
    if (hadOld) steps_.Remove(keep);
    Fail(name, err);
  }

  // 4. The rename reaches the disk; if it cannot, the folder goes back to how it was.
  err = steps_.FlushFolder(folder);
  if (err != 0) {
    if (hadOld) {
      // Should even this fail, the old bytes stay under the second name, which is kept.
      steps_.Rename(keep, path);
    } else {
      steps_.Remove(path);
    }
    if (err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP) {
      const std::int32_t number = ErrorNumberOf(err);
      vb::Raise(number, Describe(number, name, err) +
                            ": the file system refuses to flush the folder '" + folder +
                            "', so no save there would survive a power loss");
    }
    Fail(name, err);
  }
  // The extra name is no longer needed; should it stay, it is a hidden copy of the old file.
  if (hadOld) steps_.Remove(keep);
}

int DiskFileSystem::KeepCopy(const std::string& path, const std::string& keep) {
  FileContent old = ReadAll(path);
  if (!old.read) return EIO;
  int fd = -1;
  int err = steps_.Create(keep, 0600, true, fd);
  if (err != 0) return err;
  err = steps_.Write(fd, old.bytes);
  if (err == 0) err = steps_.Flush(fd);
  const int closed = steps_.Close(fd);
  if (err == 0) err = closed;
  if (err != 0) steps_.Remove(keep);
  return err;
}

void DiskFileSystem::CheckKeepsGroup(const std::string& name) {
  struct stat st {};
  bool found = false;
  LinkTarget(name, st, found);
  if (!found || !S_ISREG(st.st_mode)) return;
  if (!MayGiveGroup(st.st_gid)) GroupRefused(name, st.st_gid);
}

void DiskFileSystem::Append(const std::string& path, std::string_view bytes) {
  if (path.empty() || std::filesystem::path(path).filename().empty()) {
    vb::Raise(vb::kBadFileName, Describe(vb::kBadFileName, path, 0));
  }
  int fd = -1;
  long long size = 0;
  bool created = false;
  // A new log takes the read and write bits of its folder, and its folder's group.
  const std::filesystem::path appended(path);
  struct stat dir {};
  const std::string folderName = appended.has_parent_path() ? appended.parent_path().string() : ".";
  const bool haveDir = ::stat(folderName.c_str(), &dir) == 0;
  if (int err = steps_.OpenAppend(path, haveDir ? dir.st_mode & 0666 : 0666, fd, size, created);
      err != 0)
    Fail(path, err);
  if (created && haveDir && MayGiveGroup(dir.st_gid)) {
    long uid = -1, gid = -1;
    OwnerChange(fd, 0, dir.st_gid, false, uid, gid);
    if (gid != -1) steps_.Own(fd, -1, gid, dir.st_mode & 0666);  // a group that stays is no loss
  }
  std::string data;
  char last = '\n';
  if (size > 0 && ::pread(fd, &last, 1, static_cast<off_t>(size - 1)) == 1 && last != '\n')
    data = "\n";
  data.append(bytes);

  int err = steps_.Write(fd, data);
  if (err == 0) err = steps_.Flush(fd);
  if (err != 0) {
    // The old length again; it is on the disk once the cut is flushed.
    if (steps_.Truncate(fd, size) == 0) steps_.Flush(fd);
    steps_.Close(fd);
    if (created) steps_.Remove(path);
    Fail(path, err);
  }
  // The bytes are on the disk; a failing close cannot take them back.
  steps_.Close(fd);
  if (created) {
    const std::filesystem::path file(path);
    err = steps_.FlushFolder(file.has_parent_path() ? file.parent_path().string() : ".");
    if (err != 0) {
      steps_.Remove(path);
      Fail(path, err);
    }
  }
}

long long DiskFileSystem::SizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

void DiskFileSystem::Rename(const std::string& from, const std::string& to) {
  for (const std::string* name : {&from, &to}) {
    if (name->empty() || std::filesystem::path(*name).filename().empty())
      vb::Raise(vb::kBadFileName, Describe(vb::kBadFileName, *name, 0));
  }
  if (int err = steps_.Rename(from, to); err != 0) Fail(from, err);
  const std::filesystem::path a(from), b(to);
  const std::string fromFolder = a.has_parent_path() ? a.parent_path().string() : ".";
  const std::string toFolder = b.has_parent_path() ? b.parent_path().string() : ".";
  int err = steps_.FlushFolder(toFolder);
  if (err == 0 && fromFolder != toFolder) err = steps_.FlushFolder(fromFolder);
  if (err != 0) Fail(from, err);
}

void DiskFileSystem::MakeFolders(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).lexically_normal();
  if (!folder.empty() && folder.filename().empty()) folder = folder.parent_path();  // "a/b/"
  if (folder.empty()) vb::Raise(vb::kBadFileName, Describe(vb::kBadFileName, path, 0));
  // The missing folders, from the innermost out.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) Fail(path, EEXIST);
      break;
    }
    if (errno != ENOENT && errno != ENOTDIR) Fail(path, errno);  // ENOTDIR: a file above
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
    int err = steps_.MakeFolder(made->string());
    if (err == 0) {
      err = steps_.FlushFolder(made->has_parent_path() ? made->parent_path().string() : ".");
    } else if (err == EEXIST && std::filesystem::is_directory(*made)) {
      err = 0;  // made meanwhile by someone else, who flushes it
    }
    if (err != 0) Fail(path, err);
  }
}

namespace {

// Up to `length` bytes of the file at `path` from `offset` on, or, with `fromEnd`, its last
// `length` bytes; one open of the file.
FilePart ReadPiece(const std::string& path, std::uint64_t offset, std::size_t length,
                   bool fromEnd) {
  struct stat st {};
  FileContent unread;
  const int fd = OpenForReading(path, st, unread);
  FilePart p;
  if (fd < 0) {
    p.error = unread.error;
    return p;
  }
  p.size = static_cast<std::uint64_t>(st.st_size);
  if (fromEnd) offset = p.size > length ? p.size - length : 0;
  const std::uint64_t rest = offset < p.size ? p.size - offset : 0;
  p.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(rest, length)));
  std::size_t got = 0;
  while (got < p.bytes.size()) {
    ssize_t n =
        ::pread(fd, p.bytes.data() + got, p.bytes.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      p.bytes.clear();
      p.error = Unread(vb::kPathFileAccess, path, err).error;
      return p;
    }
    if (n == 0) break;  // cut shorter meanwhile
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  p.bytes.resize(got);
  p.read = true;
  return p;
}

}  // namespace

FilePart DiskFileSystem::ReadPart(const std::string& path, std::uint64_t offset,
                                  std::size_t length) {
  return ReadPiece(path, offset, length, false);
}

FilePart DiskFileSystem::ReadEnd(const std::string& path, std::size_t length) {
  return ReadPiece(path, 0, length, true);
}

FilePart FileSystem::ReadEnd(const std::string& path, std::size_t length) {
  const FilePart head = ReadPart(path, 0, 0);
  if (!head.read) return head;
  FilePart p = ReadPart(path, head.size > length ? head.size - length : 0, length);
  p.size = head.size;  // the size the piece was cut from, also when the file grew meanwhile
  return p;
}

FilePart FileSystem::ReadPart(const std::string& path, std::uint64_t offset, std::size_t length) {
  FileContent all = ReadAll(path);
  FilePart p;
  p.read = all.read;
  p.error = all.error;
  if (!all.read) return p;
  p.size = all.bytes.size();
  if (offset < p.size) p.bytes = all.bytes.substr(static_cast<std::size_t>(offset), length);
  return p;
}

void FileSystem::Append(const std::string& path, std::string_view bytes) {
  FileContent old = ReadAll(path);
  if (!old.read && old.error.number != vb::kFileNotFound) {
    vb::Raise(old.error.number, old.error.description, old.error.source);
  }
  std::string all = std::move(old.bytes);
  if (!all.empty() && all.back() != '\n') all += '\n';
  all.append(bytes);
  WriteAtomically(path, all);
}

long long FileSystem::SizeOf(const std::string& path) {
  FileContent c = ReadAll(path);
  return c.read ? static_cast<long long>(c.bytes.size()) : -1;
}

void FileSystem::Rename(const std::string& from, const std::string&) {
  vb::Raise(vb::kPathFileAccess,
            vb::StandardDescription(vb::kPathFileAccess) + ": '" + from + "' (cannot be renamed)");
}

void FileSystem::MakeFolders(const std::string& path) {
  vb::Raise(vb::kPathFileAccess,
            vb::StandardDescription(vb::kPathFileAccess) + ": '" + path + "' (cannot be made)");
}

FileSystem& TheDiskFileSystem() {
  static DiskFileSystem disk;
  return disk;
}

}  // namespace outside

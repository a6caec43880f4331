#include "outside/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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
};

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

}  // namespace

FileSteps& PosixFileSteps() {
  static PosixSteps steps;
  return steps;
}

void FileSystem::AppendLines(const std::string& path, std::string_view lines) {
  FileContent old = ReadAll(path);
  if (!old.read && old.error.number != vb::kFileNotFound)
    vb::Raise(old.error.number, old.error.description, old.error.source);
  std::string bytes = std::move(old.bytes);
  if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
  bytes += lines;
  WriteAtomically(path, bytes);
}

void DiskFileSystem::AppendLines(const std::string& path, std::string_view lines) {
  if (path.empty() || std::filesystem::path(path).filename().empty()) {
    vb::Raise(vb::kBadFileName, Describe(vb::kBadFileName, path, 0));
  }
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) Fail(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) Fail(path, errno);
  // A last line left unfinished (by a power loss) is ended first, so the new lines stay whole.
  std::string bytes;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') bytes += '\n';
  }
  bytes += lines;
  int err = steps_.Write(fd, bytes);
  if (err == 0) err = steps_.Flush(fd);
  const int closed = steps_.Close(fd);
  if (err == 0) err = closed;
  if (err == 0 && !existed) {
    const std::filesystem::path file(path);
    err = steps_.FlushFolder(file.has_parent_path() ? file.parent_path().string() : ".");
  }
  if (err != 0) Fail(path, err);
}

FileContent DiskFileSystem::ReadAll(const std::string& path) {
  // Non-blocking so that a pipe or device in place of the file cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    bool missing = err == ENOENT || err == ENOTDIR;
    return Unread(missing ? vb::kFileNotFound : vb::kPathFileAccess, path, err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Unread(vb::kPathFileAccess, path, err);
  }
  FileContent c;
  c.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Unread(vb::kPathFileAccess, path, err);
    }
    if (n == 0) break;
    c.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  c.read = true;
  return c;
}

void DiskFileSystem::WriteAtomically(const std::string& name, std::string_view bytes) {
  if (name.empty() || std::filesystem::path(name).filename().empty()) {
    vb::Raise(vb::kBadFileName, Describe(vb::kBadFileName, name, 0));
  }
  // A symbolic link stays in place; the file it points to is replaced.
  std::string path = name;
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(name, ec))) {
    auto target = std::filesystem::weakly_canonical(name, ec);
    if (!ec) path = target.string();
  }
  const std::filesystem::path file(path);
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";

  struct stat st {};
  const bool hadOld = ::stat(path.c_str(), &st) == 0;
  if (hadOld && !S_ISREG(st.st_mode)) Fail(name, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (hadOld) {
    if (int err = steps_.Writable(path); err != 0) Fail(name, err);
  }

  // 1. The new content in a temporary file beside the old one, on the disk.
  std::string temp;
  int fd = -1, err = EEXIST;
  for (int i = 0; i < kNameAttempts && err == EEXIST; ++i) {
    temp = SideName(file, "tmp");
    err = hadOld ? steps_.Create(temp, st.st_mode & 07777, true, fd)
                 : steps_.Create(temp, 0666, false, fd);
  }
  if (err != 0) Fail(name, err);
  err = steps_.Write(fd, bytes);
  if (err == 0) err = steps_.Flush(fd);  // a failed flush is a failed save, never retried
  const int closed = steps_.Close(fd);
  if (err == 0) err = closed;
  if (err != 0) {
    steps_.Remove(temp);
    Fail(name, err);
  }

  // 2. A second name of the old file, so that it can be put back until the folder is flushed.
  std::string keep;
  if (hadOld) {
    err = EEXIST;
    for (int i = 0; i < kNameAttempts && err == EEXIST; ++i) {
      keep = SideName(file, "old");
      err = steps_.Link(path, keep);
    }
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
    Fail(name, err);
  }
  // The extra name is no longer needed; should it stay, it is a hidden copy of the old file.
  if (hadOld) steps_.Remove(keep);
}

FileSystem& TheDiskFileSystem() {
  static DiskFileSystem disk;
  return disk;
}

}  // namespace outside

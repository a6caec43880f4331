#pragma once
// A fault-injecting file layer for the tests of every file the system writes: the POSIX steps
// of outside::DiskFileSystem, counted and named, with
//  - one fault: step number `failAt` (from 1) fails with `error` (a failing write writes half
//    of its bytes first, as a full disk does);
//  - a power loss: after `crashAfter` steps the machine stops; later steps do nothing and fail.
//    The layer keeps what the disk would hold (file data only as far as it was flushed, folder
//    entries only as far as the folder was flushed) and PowerLoss() puts the folder into that
//    state, with any number of the pending folder changes kept in their order.
// All files are in one folder, which the layer looks at when it is made.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Files.h"

namespace xt_test {

class FaultySteps : public outside::FileSteps {
 public:
  explicit FaultySteps(std::filesystem::path folder) : folder_(std::move(folder)) {
    for (const auto& e : std::filesystem::directory_iterator(folder_)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const int id = NewInode(bytes, true);
      current_[e.path().string()] = id;
    }
    durable_ = current_;
  }

  int failAt = 0;       // 0: no fault
  int error = 0;        // errno of the fault
  int crashAfter = -1;  // negative: no power loss

  // The names of the steps in the order they were taken ("create", "write", ...).
  const std::vector<std::string>& Steps() const { return steps_; }
  // The name of the step that failed, or "".
  const std::string& Failed() const { return failed_; }
  // Folder changes that were made but not flushed, when the power went.
  std::size_t PendingFolderChanges() const { return pending_.size(); }

  // Puts the folder into the state after the power loss: the flushed folder with the first
  // `keptChanges` pending changes; each file with its flushed data, and when `tornData` with
  // half of what was written after that too.
  void PowerLoss(std::size_t keptChanges, bool tornData) {
    std::map<std::string, int> names = durable_;
    for (std::size_t i = 0; i < keptChanges && i < pending_.size(); ++i) Apply(pending_[i], names);
    for (const auto& e : std::filesystem::directory_iterator(folder_))
      if (e.is_regular_file() || e.is_symlink()) std::filesystem::remove(e.path());
    for (const auto& [name, id] : names) {
      const Inode& n = inodes_[id];
      std::string bytes = n.flushed;
      if (tornData && n.data.size() > n.flushed.size() &&
          n.data.compare(0, n.flushed.size(), n.flushed) == 0)
        bytes += n.data.substr(n.flushed.size(), (n.data.size() - n.flushed.size()) / 2);
      std::ofstream(name, std::ios::binary) << bytes;
    }
  }

  int Writable(const std::string& path) override {
    if (int e = Step("writable")) return e;
    return real_.Writable(path);
  }
  int Create(const std::string& path, unsigned mode, bool exact, int& fd) override {
    if (int e = Step("create")) return e;
    int err = real_.Create(path, mode, exact, fd);
    if (err == 0) Added(path, fd, NewInode("", false));
    return err;
  }
  int Write(int fd, std::string_view bytes) override {
    if (int e = Step("write")) {
      if (!dead_ && e == ENOSPC) Wrote(fd, bytes.substr(0, bytes.size() / 2), true);
      return e;
    }
    return Wrote(fd, bytes, false);
  }
  int Flush(int fd) override {
    if (int e = Step("flush")) return e;
    int err = real_.Flush(fd);
    if (err == 0 && fds_.count(fd)) inodes_[fds_[fd]].flushed = inodes_[fds_[fd]].data;
    return err;
  }
  int Close(int fd) override {
    if (dead_) {
      real_.Close(fd);  // the process is gone; nothing stays open
      return EIO;
    }
    int closed = real_.Close(fd);
    fds_.erase(fd);
    if (int e = Step("close")) return e;
    return closed;
  }
  int Link(const std::string& existing, const std::string& newName) override {
    if (int e = Step("link")) return e;
    int err = real_.Link(existing, newName);
    if (err == 0 && current_.count(existing)) {
      current_[newName] = current_[existing];
      pending_.push_back({Change::kAdd, newName, {}, current_[existing]});
    }
    return err;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (int e = Step("rename")) return e;
    int err = real_.Rename(from, to);
    if (err == 0 && current_.count(from)) {
      current_[to] = current_[from];
      current_.erase(from);
      pending_.push_back({Change::kRename, from, to, 0});
    }
    return err;
  }
  int FlushFolder(const std::string& folder) override {
    if (int e = Step("folder flush")) return e;
    int err = real_.FlushFolder(folder);
    if (err == 0) {
      for (const auto& c : pending_) Apply(c, durable_);
      pending_.clear();
    }
    return err;
  }
  int Remove(const std::string& path) override {
    if (int e = Step("remove")) return e;
    int err = real_.Remove(path);
    if (err == 0) {
      current_.erase(path);
      pending_.push_back({Change::kRemove, path, {}, 0});
    }
    return err;
  }
  int MakeFolder(const std::string& path) override {
    if (int e = Step("make folder")) return e;
    return real_.MakeFolder(path);  // the folder holds files only
  }
  int OpenAppend(const std::string& path, unsigned mode, int& fd, long long& size,
                 bool& created) override {
    if (int e = Step("open")) return e;
    int err = real_.OpenAppend(path, mode, fd, size, created);
    if (err != 0) return err;
    if (created || !current_.count(path)) {
      Added(path, fd, NewInode("", false));
    } else {
      fds_[fd] = current_[path];
    }
    return 0;
  }
  int Own(int fd, long uid, long gid, unsigned mode) override {
    if (int e = Step("own")) return e;
    return real_.Own(fd, uid, gid, mode);
  }
  int Truncate(int fd, long long size) override {
    if (int e = Step("truncate")) return e;
    int err = real_.Truncate(fd, size);
    if (err == 0 && fds_.count(fd)) inodes_[fds_[fd]].data.resize(static_cast<std::size_t>(size));
    return err;
  }

 private:
  struct Inode {
    std::string data, flushed;
  };
  struct Change {
    enum Kind { kAdd, kRename, kRemove } kind;
    std::string a, b;
    int inode;
  };

  // Counts a step; its errno when it is to fail, else 0.
  int Step(const char* name) {
    if (dead_) return EIO;
    steps_.emplace_back(name);
    const int n = static_cast<int>(steps_.size());
    if (crashAfter >= 0 && n > crashAfter) {
      dead_ = true;
      steps_.pop_back();
      return EIO;
    }
    if (n == failAt) {
      failed_ = name;
      return error;
    }
    return 0;
  }

  int NewInode(std::string bytes, bool flushed) {
    inodes_.push_back({bytes, flushed ? bytes : std::string()});
    return static_cast<int>(inodes_.size()) - 1;
  }
  void Added(const std::string& path, int fd, int id) {
    current_[path] = id;
    fds_[fd] = id;
    pending_.push_back({Change::kAdd, path, {}, id});
  }
  int Wrote(int fd, std::string_view bytes, bool failing) {
    int err = real_.Write(fd, bytes);
    if ((err == 0 || failing) && fds_.count(fd)) inodes_[fds_[fd]].data.append(bytes);
    return err;
  }
  static void Apply(const Change& c, std::map<std::string, int>& names) {
    switch (c.kind) {
      case Change::kAdd:
        names[c.a] = c.inode;
        break;
      case Change::kRename:
        if (names.count(c.a)) {
          names[c.b] = names[c.a];
          names.erase(c.a);
        }
        break;
      case Change::kRemove:
        names.erase(c.a);
        break;
    }
  }

  std::filesystem::path folder_;
  outside::FileSteps& real_ = outside::PosixFileSteps();
  std::vector<Inode> inodes_;
  std::map<std::string, int> current_, durable_;
  std::vector<Change> pending_;
  std::map<int, int> fds_;
  std::vector<std::string> steps_;
  std::string failed_;
  bool dead_ = false;
};

// The names in `folder`.
inline std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

inline std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace xt_test

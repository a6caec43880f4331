#pragma once
// A fault-injecting file layer under SQLite for the limits database tests: a VFS over the
// system's one that counts and names every file operation (open, read, write, truncate, sync,
// delete), and
//  - makes operation number `failAt` (from 1) fail as `kind` says: no space, an I/O error, or
//    a read-only folder (a file can't be created, nothing can be written);
//  - or loses the power after `crashAfter` operations: later ones do nothing and fail, and
//    PowerLoss() puts every file it saw into the state the disk would hold: its data as far as
//    it was synced; a file that was never synced is not there, a deleted one gone or, when the
//    deletion was not synced, back if `deletionsLost`.
// The shared memory of the WAL journal goes to the system's VFS as it is (it is no file on the
// disk that a power loss keeps: the next connection rebuilds it from the journal).
// While it is installed it is SQLite's default, so the engine opens its files through it.

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace xt_test {

class FaultyVfs {
 public:
  enum class Kind { kNoSpace, kIoError, kReadOnlyFolder };

  FaultyVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    std::memset(&vfs_, 0, sizeof vfs_);
    vfs_.iVersion = 1;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.mxPathname = real_->mxPathname;
    vfs_.zName = "xt-faulty";
    vfs_.pAppData = this;
    vfs_.xOpen = Open;
    vfs_.xDelete = Delete;
    vfs_.xAccess = [](sqlite3_vfs* v, const char* p, int f, int* r) {
      return Self(v).real_->xAccess(Self(v).real_, p, f, r);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* v, const char* p, int n, char* out) {
      return Self(v).real_->xFullPathname(Self(v).real_, p, n, out);
    };
    vfs_.xDlOpen = nullptr;
    vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
      return Self(v).real_->xRandomness(Self(v).real_, n, out);
    };
    vfs_.xSleep = [](sqlite3_vfs* v, int us) { return Self(v).real_->xSleep(Self(v).real_, us); };
    vfs_.xCurrentTime = [](sqlite3_vfs* v, double* t) {
      return Self(v).real_->xCurrentTime(Self(v).real_, t);
    };
    vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
      return Self(v).real_->xGetLastError(Self(v).real_, n, out);
    };
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultyVfs() { sqlite3_vfs_unregister(&vfs_); }
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  int failAt = 0;
  Kind kind = Kind::kIoError;
  int crashAfter = -1;

  const std::vector<std::string>& Steps() const { return steps_; }
  const std::string& Failed() const { return failed_; }

  void PowerLoss(bool deletionsLost) {
    for (const auto& [path, s] : shadow_) {
      const bool there = s.durable || (deletionsLost && s.deletedUnsynced);
      std::error_code ec;
      std::filesystem::remove(path, ec);
      if (there) std::ofstream(path, std::ios::binary) << s.synced;
    }
  }

 private:
  struct Shadow {
    std::string data, synced;
    bool durable = false;          // the file is there after a power loss
    bool deletedUnsynced = false;  // deleted, but the folder was not synced after
  };
  struct File {
    sqlite3_file base;
    FaultyVfs* owner;
    std::string* path;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static FaultyVfs& Self(sqlite3_vfs* v) { return *static_cast<FaultyVfs*>(v->pAppData); }
  static File& Of(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }

  // Counts an operation; the SQLite code it is to fail with, or SQLITE_OK.
  int Step(const char* name, int ioError) {
    if (dead_) return ioError;
    steps_.emplace_back(name);
    const int n = static_cast<int>(steps_.size());
    if (crashAfter >= 0 && n > crashAfter) {
      dead_ = true;
      steps_.pop_back();
      return ioError;
    }
    if (n != failAt) return SQLITE_OK;
    failed_ = name;
    const bool writes = std::strcmp(name, "write") == 0 || std::strcmp(name, "truncate") == 0 ||
                        std::strcmp(name, "sync") == 0;
    switch (kind) {
      case Kind::kNoSpace:
        return writes ? SQLITE_FULL : ioError;
      case Kind::kIoError:
        return ioError;
      case Kind::kReadOnlyFolder:
        return std::strcmp(name, "open") == 0 ? SQLITE_CANTOPEN : SQLITE_READONLY;
    }
    return ioError;
  }

  Shadow& ShadowOf(const std::string& path) {
    auto it = shadow_.find(path);
    if (it != shadow_.end()) return it->second;
    Shadow s;
    if (std::filesystem::exists(path)) {
      std::ifstream in(path, std::ios::binary);
      s.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      s.synced = s.data;
      s.durable = true;
    }
    return shadow_.emplace(path, std::move(s)).first->second;
  }

  static int Open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    FaultyVfs& self = Self(v);
    File& file = Of(f);
    file.base.pMethods = nullptr;
    if (int rc = self.Step("open", SQLITE_CANTOPEN)) return rc;
    int rc = self.real_->xOpen(self.real_, name, file.real(), flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    file.owner = &self;
    file.path = nullptr;
    if (name) {
      const std::string path = name;
      Shadow& s = self.ShadowOf(path);
      if (s.deletedUnsynced || !std::filesystem::exists(path)) s = Shadow{};
      file.path = const_cast<std::string*>(&self.shadow_.find(path)->first);
    }
    file.base.pMethods = &kMethods;
    return SQLITE_OK;
  }

  static int Delete(sqlite3_vfs* v, const char* name, int syncDir) {
    FaultyVfs& self = Self(v);
    if (int rc = self.Step("delete", SQLITE_IOERR_DELETE)) return rc;
    int rc = self.real_->xDelete(self.real_, name, syncDir);
    if (rc == SQLITE_OK) {
      Shadow& s = self.ShadowOf(name);
      s.data.clear();
      s.deletedUnsynced = !syncDir && s.durable;
      s.durable = false;
    }
    return rc;
  }

  Shadow* Tracked(File& f) { return f.path ? &shadow_[*f.path] : nullptr; }

  static int Close(sqlite3_file* f) {
    File& file = Of(f);
    return file.real()->pMethods->xClose(file.real());
  }
  static int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    File& file = Of(f);
    if (int rc = file.owner->Step("read", SQLITE_IOERR_READ)) return rc;
    return file.real()->pMethods->xRead(file.real(), buf, n, off);
  }
  static int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    File& file = Of(f);
    if (int rc = file.owner->Step("write", SQLITE_IOERR_WRITE)) return rc;
    int rc = file.real()->pMethods->xWrite(file.real(), buf, n, off);
    if (rc == SQLITE_OK) {
      if (Shadow* s = file.owner->Tracked(file)) {
        const auto end = static_cast<std::size_t>(off) + static_cast<std::size_t>(n);
        if (s->data.size() < end) s->data.resize(end);
        std::memcpy(s->data.data() + off, buf, static_cast<std::size_t>(n));
      }
    }
    return rc;
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    File& file = Of(f);
    if (int rc = file.owner->Step("truncate", SQLITE_IOERR_TRUNCATE)) return rc;
    int rc = file.real()->pMethods->xTruncate(file.real(), size);
    if (rc == SQLITE_OK)
      if (Shadow* s = file.owner->Tracked(file)) s->data.resize(static_cast<std::size_t>(size));
    return rc;
  }
  static int Sync(sqlite3_file* f, int flags) {
    File& file = Of(f);
    if (int rc = file.owner->Step("sync", SQLITE_IOERR_FSYNC)) return rc;
    int rc = file.real()->pMethods->xSync(file.real(), flags);
    if (rc == SQLITE_OK)
      if (Shadow* s = file.owner->Tracked(file)) {
        s->synced = s->data;
        s->durable = true;
        s->deletedUnsynced = false;
      }
    return rc;
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    File& file = Of(f);
    return file.real()->pMethods->xFileSize(file.real(), size);
  }
  static int Lock(sqlite3_file* f, int level) {
    File& file = Of(f);
    if (file.owner->dead_) return SQLITE_IOERR_LOCK;
    return file.real()->pMethods->xLock(file.real(), level);
  }
  static int Unlock(sqlite3_file* f, int level) {
    File& file = Of(f);
    return file.real()->pMethods->xUnlock(file.real(), level);
  }
  static int CheckReservedLock(sqlite3_file* f, int* out) {
    File& file = Of(f);
    return file.real()->pMethods->xCheckReservedLock(file.real(), out);
  }
  static int FileControl(sqlite3_file* f, int op, void* arg) {
    File& file = Of(f);
    return file.real()->pMethods->xFileControl(file.real(), op, arg);
  }
  static int SectorSize(sqlite3_file* f) {
    File& file = Of(f);
    return file.real()->pMethods->xSectorSize(file.real());
  }
  static int DeviceCharacteristics(sqlite3_file* f) {
    File& file = Of(f);
    return file.real()->pMethods->xDeviceCharacteristics(file.real());
  }
  static int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    File& file = Of(f);
    if (file.owner->dead_) return SQLITE_IOERR_SHMMAP;
    return file.real()->pMethods->xShmMap(file.real(), region, size, extend, p);
  }
  static int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    File& file = Of(f);
    if (file.owner->dead_ && (flags & SQLITE_SHM_LOCK)) return SQLITE_IOERR_SHMLOCK;
    return file.real()->pMethods->xShmLock(file.real(), offset, n, flags);
  }
  static void ShmBarrier(sqlite3_file* f) {
    File& file = Of(f);
    file.real()->pMethods->xShmBarrier(file.real());
  }
  static int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    File& file = Of(f);
    return file.real()->pMethods->xShmUnmap(file.real(), deleteFlag);
  }

  static constexpr sqlite3_io_methods kMethods = {2,
                                                  Close,
                                                  Read,
                                                  Write,
                                                  Truncate,
                                                  Sync,
                                                  FileSize,
                                                  Lock,
                                                  Unlock,
                                                  CheckReservedLock,
                                                  FileControl,
                                                  SectorSize,
                                                  DeviceCharacteristics,
                                                  ShmMap,
                                                  ShmLock,
                                                  ShmBarrier,
                                                  ShmUnmap,
                                                  nullptr,
                                                  nullptr};

  sqlite3_vfs vfs_;
  sqlite3_vfs* real_ = nullptr;
  std::map<std::string, Shadow> shadow_;
  std::vector<std::string> steps_;
  std::string failed_;
  bool dead_ = false;
};

}  // namespace xt_test

#include "runtime/DatabaseByFormat.h"

#include <sys/stat.h>

#include <map>
#include <string>

#include "base/FolderWatch.h"
#include "base/ThreadSafety.h"
#include "engines/jet/JetFile.h"
#include "vb/Error.h"

namespace outside {

namespace {

// The formats of the files opened, kept while the folder watch tells of no change to a file's
// folder (a write to the file, its replacement or removal) or to the folders above it. A file
// under a symbolic link or with another name elsewhere is looked at on every open.
class KnownFormats {
 public:
  DatabaseFormat Of(const std::string& fullPath) {
    {
      base::MutexLock lock(mu_);
      auto it = known_.find(fullPath);
      if (it != known_.end() && FolderWatch::Shared().Unchanged(it->second.stamps))
        return it->second.format;
    }
    // The stamps come before the look at the file, so that a change right after it is noticed.
    FolderStamps stamps;
    const bool stamped = StampPlaceOf(fullPath, stamps);
    struct stat st {};
    const bool watched =
        stamped && ::lstat(fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    const DatabaseFormat format = FormatOfFile(fullPath);
    base::MutexLock lock(mu_);
    if (watched && format != DatabaseFormat::Missing)
      known_[fullPath] = Known{format, std::move(stamps)};
    else
      known_.erase(fullPath);
    return format;
  }

 private:
  struct Known {
    DatabaseFormat format;
    FolderStamps stamps;
  };
  base::Mutex mu_;  // Of may run on more than one thread
  std::map<std::string, Known> known_ GUARDED_BY(mu_);
};

class WorkspaceByFormat : public Workspace {
 public:
  WorkspaceByFormat(DatabaseEngine& sqlite, DatabaseEngine& jet) : sqlite_(sqlite), jet_(jet) {}

  std::unique_ptr<Database> OpenDatabase(const std::string& fullPath) override {
    switch (formats_.Of(fullPath)) {
      case DatabaseFormat::Jet3:
      case DatabaseFormat::Jet4:
      case DatabaseFormat::Access2007:  // the Jet engine says why it is not read
        return jet_.Workspaces(0).OpenDatabase(fullPath);
      default:
        return sqlite_.Workspaces(0).OpenDatabase(fullPath);
    }
  }

 private:
  DatabaseEngine& sqlite_;
  DatabaseEngine& jet_;
  KnownFormats formats_;
};

class EngineByFormat : public DatabaseEngine {
 public:
  EngineByFormat(std::unique_ptr<DatabaseEngine> sqlite, std::unique_ptr<DatabaseEngine> jet)
      : sqlite_(std::move(sqlite)), jet_(std::move(jet)), workspace_(*sqlite_, *jet_) {}

  Workspace& Workspaces(int index) override {
    if (index != 0) return sqlite_->Workspaces(index);  // raises as every engine does
    return workspace_;
  }

 private:
  std::unique_ptr<DatabaseEngine> sqlite_, jet_;
  WorkspaceByFormat workspace_;
};

}  // namespace

std::unique_ptr<DatabaseEngine> MakeDatabaseByFormat(std::unique_ptr<DatabaseEngine> sqlite,
                                                     std::unique_ptr<DatabaseEngine> jet) {
  return std::make_unique<EngineByFormat>(std::move(sqlite), std::move(jet));
}

}  // namespace outside

#include "runtime/DatabaseByFormat.h"

#include <string>

#include "engines/jet/JetFile.h"
#include "vb/Error.h"

namespace outside {

namespace {

class WorkspaceByFormat : public Workspace {
 public:
  WorkspaceByFormat(DatabaseEngine& sqlite, DatabaseEngine& jet) : sqlite_(sqlite), jet_(jet) {}

  std::unique_ptr<Database> OpenDatabase(const std::string& fullPath) override {
    switch (FormatOfFile(fullPath)) {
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

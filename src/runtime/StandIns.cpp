/*
 * Builds the services of one installation from its runtime.ini and fills the registry with
 * factories for them. The shared objects are made first and the registry is changed only
 * afterwards, so a configuration that cannot be loaded leaves it as it was. The factories for
 * variables, file names and language hand out thin forwarding objects, so what the registry
 * creates and what the caller gets in StandIns work on the same state.
 */
#include "runtime/StandIns.h"

#include <unistd.h>

#include <iostream>

#include "engines/jet/JetEngine.h"
#include "engines/pictures/Pictures.h"
#include "engines/postgresql/PostgresEngine.h"
#include "engines/sqlite/SqliteEngine.h"
#include "runtime/DatabaseByFormat.h"

namespace outside {

namespace {

// The registry owns what its factories give; these hand it a view of the shared stand-in.
class SharedVariables : public VariableService {
 public:
  // Each view holds a share, so destroying one leaves the variables and their values to the other
  // views and the host.
  explicit SharedVariables(std::shared_ptr<StandInVariables> v) : v_(std::move(v)) {}
  Variant GetVariable(std::string_view name) override { return v_->GetVariable(name); }
  void SetVariable(std::string_view name, const Variant& value) override {
    v_->SetVariable(name, value);
  }
  std::vector<LineServer> LineServers() override { return v_->LineServers(); }
  int ServerOf(std::string_view name) override { return v_->ServerOf(name); }
  std::vector<WriteResult> SetVariables(std::span<const VariableWrite> writes) override {
    return v_->SetVariables(writes);
  }
  std::vector<ReadResult> ReadAfresh(std::span<const std::string> names) override {
    return v_->ReadAfresh(names);
  }

 private:
  std::shared_ptr<StandInVariables> v_;
};

class SharedFileNames : public FileNameService {
 public:
  explicit SharedFileNames(std::shared_ptr<InstallationFileNames> f) : f_(std::move(f)) {}
  std::string FullPath(std::string_view name) override { return f_->FullPath(name); }
  vb::Integer InputPermitted() override { return f_->InputPermitted(); }

 private:
  std::shared_ptr<InstallationFileNames> f_;
};

class SharedLanguage : public LanguageTable {
 public:
  // The view keeps no language of its own, so a switch made through StandIns::language shows in
  // every view at once.
  explicit SharedLanguage(std::shared_ptr<StandInLanguage> l) : l_(std::move(l)) {}
  std::string LanguageText(std::string_view key) override { return l_->LanguageText(key); }

 private:
  std::shared_ptr<StandInLanguage> l_;
};

}  // namespace

void InstallEngineDefaults(Services& services) {
  // Only an empty slot is filled, so a caller that wants another engine must install it before
  // this call.
  if (!services.makeDatabase)
    services.makeDatabase = [] {
      return MakeDatabaseByFormat(MakeSqliteEngine(), MakeJetEngine());
    };
  if (!services.pictures) services.pictures = &DefaultPictureLoader();
}

StandIns InstallStandIns(Services& services, const std::filesystem::path& root) {
  StandIns s;
  s.config = RuntimeConfig::Load(root / "runtime.ini");
  s.fileNames = std::make_shared<InstallationFileNames>(root, s.config.inputPermitted);
  s.variables = std::make_shared<StandInVariables>(s.config.variables);
  // Null means that the setting names no line source; s.line then stays null and every variable is
  // in memory.
  if (const LineSource* line = FindLineSource(s.config.variableSource)) {
    // Printed before the start, which may wait for the servers' first answers.
    for (const std::string& w : s.config.lineWarnings) std::cerr << "warning: " << w << std::endl;
    s.line = line->start(s.config);
    s.variables->Attach(s.line);
  }
  s.language = std::make_shared<StandInLanguage>(s.config);
  if (s.config.logFolder.empty()) {
    // Inside the installation, the log goes through the same confined resolution as every
    // other file the system writes: a link that leads outside is refused.
    s.errors = std::make_shared<ErrorLog>(s.fileNames->Root() / "Log" / "errors.log",
                                          s.config.errorsMaxBytes);
    // The weak pointer keeps the log from prolonging the life of the file-name service. Once that
    // is gone the raise counts as a failed write, which the log notes instead of throwing.
    s.errors->resolve = [f = std::weak_ptr<InstallationFileNames>(s.fileNames)] {
      auto names = f.lock();
      if (!names) vb::Raise(vb::kPathFileAccess, "the installation is gone");
      return names->FullPath("Log\\errors.log");
    };
  } else {
    // No `resolve` here: the configured folder may lie outside the installation, where the
    // confined resolution would refuse it.
    s.errors =
        std::make_shared<ErrorLog>(s.config.logFolder / "errors.log", s.config.errorsMaxBytes);
  }

  // The services made by earlier factories are dropped here, so that the next use goes through the
  // factories set below.
  services.Reset();
  services.makeVariables = [v = s.variables] { return std::make_unique<SharedVariables>(v); };
  services.makeFileNames = [f = s.fileNames] { return std::make_unique<SharedFileNames>(f); };
  services.makeLanguage = [l = s.language] { return std::make_unique<SharedLanguage>(l); };
  services.makeErrorWindow = [e = s.errors] { return std::make_unique<StandInErrorWindow>(e); };
  // The server's engine replaces the one of files, and goes again for an installation of files.
  static bool serverEngine = false;
  // The flag remembers that the previous call installed the server's engine. Going from a
  // Postgresql installation to a Sqlite one, it is true, the slot is emptied and
  // InstallEngineDefaults fills it; without this the old engine would stay. While the flag is
  // false, a factory the caller installed is left alone.
  if (serverEngine && s.config.limits.engine == LimitsEngine::Sqlite) services.makeDatabase = {};
  serverEngine = s.config.limits.engine == LimitsEngine::Postgresql;
  if (serverEngine) InstallPostgresEngine(services, PostgresOptions{s.config.limits.conninfo});
  InstallEngineDefaults(services);
  // A picture loader of another type gives null here and keeps its own settings.
  if (auto* bilder = dynamic_cast<FilePictureLoader*>(services.pictures))
    bilder->SetCacheBudget(static_cast<std::size_t>(s.config.pictureCacheBytes));
  services.twipsPerPixelX = s.config.twipsPerPixelX;
  services.twipsPerPixelY = s.config.twipsPerPixelY;
  services.auditLogMaxBytes = s.config.auditLogMaxBytes;
  // Cleared first, so that an earlier installation's hook does not stay when this one has no audit
  // trail on a server.
  services.auditAppended = nullptr;
  if (s.config.auditTo == AuditTarget::Postgresql) {
    std::string station = s.config.panel.station;
    if (station.empty()) {
      char name[256] = {};
      // One byte less than the buffer is offered, so the last zero byte still ends a host name
      // that had to be cut.
      gethostname(name, sizeof name - 1);
      station = name;
    }
    s.auditTrail = std::make_shared<PostgresAuditTrail>(AuditTrailOptions{
        s.config.auditConninfo, station, s.fileNames->FullPath("Parameter\\Program.log")});
    // The trail lives with the returned StandIns, not with the registry; after it is gone the hook
    // does nothing.
    services.auditAppended = [t = std::weak_ptr<PostgresAuditTrail>(s.auditTrail)] {
      if (auto trail = t.lock()) trail->Appended();
    };
  }
  return s;
}

}  // namespace outside

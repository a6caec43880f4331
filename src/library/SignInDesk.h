#pragma once
// The runtime's user management, as the library gives it to the host (xtavolin::SignInDesk) and
// to the controls (outside::OperatorService): who is signed in, the level variable that follows,
// the automatic sign-out, and the audit lines of it all.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base/ThreadSafety.h"
#include "engines/users/SignIn.h"
#include "interfaces/Services.h"
#include "library/Library.h"
#include "presets_control/Audit.h"
#include "runtime/RuntimeConfig.h"

namespace library {

// The host variable of the operator's password level.
inline constexpr const char* kLevelVariable = "Ch-1.intern<.passwort>";

class Desk final : public xtavolin::SignInDesk, public outside::OperatorService {
 public:
  Desk();
  ~Desk();
  // Takes an installation (the site): nobody is signed in and the level variable gets the
  // signed-out level (a failure is reported); the users and the lockout are those below
  // `root`. The idle watch ticks on the registry's clock from now on.
  void Take(const std::filesystem::path& root, const outside::SignInConfig& config);
  // The host goes: the idle watch leaves its clock (the one signed in stays, unrecorded).
  void Leave();
  // The host's message boxes, counted: while one is open nobody is signed out for idling, and
  // its answer counts as input. Null stays null (the registry's default answers at once).
  outside::MessageBox* Counted(outside::MessageBox* hosts);

  // xtavolin::SignInDesk
  int Key() const override { return config_.key; }
  std::vector<xtavolin::UserChoice> Users(std::string* problem) override;
  xtavolin::SignInAttempt Check(std::string_view name, std::string_view password) override {
    return CheckFrom(name, password, {});
  }
  xtavolin::SignInAttempt CheckFrom(std::string_view name, std::string_view password,
                                    std::string_view source) override;
  std::string Complete(const xtavolin::SignInAttempt& attempt) override;
  void SignOut() override { SignOutFor("operator"); }
  std::string User() const override { return user_; }
  int Level() const override;
  void Input() override;
  void HandOver(const std::string& user, int level, const std::string& from) override;
  void TakeBack(const char* reason) override;
  std::string From() const override { return from_; }

  // outside::OperatorService
  std::string SignedIn() const override { return user_; }
  int Watch(std::function<void()> changed) override;
  void Unwatch(int id) override { watchers_.erase(id); }

 private:
  class Boxes;
  // The check of the installation taken last (null before); any thread.
  std::shared_ptr<users::SignInCheck> CurrentCheck() EXCLUDES(checkMutex_);
  void SignOutFor(const char* reason);
  // Sets the level variable; false (reported) when it cannot.
  bool SetLevel(int level);
  void Changed();
  // The idle watch ticks while somebody is signed in.
  void StartIdleWatch();
  void StopIdleWatch();
  void IdleTick();
  std::int64_t Now() const;

  outside::SignInConfig config_;
  base::Mutex checkMutex_;  // Take replaces check_ while a check may run on another thread
  std::shared_ptr<users::SignInCheck> check_ GUARDED_BY(checkMutex_);
  std::string user_;
  std::string from_ = "panel";
  std::int64_t lastInputMs_ = 0;
  std::map<int, std::function<void()>> watchers_;
  int nextWatch_ = 1;
  outside::Clock* clock_ = nullptr;  // the clock the idle watch ticks on
  outside::Clock::TimerId idleTimer_ = 0;
  std::unique_ptr<Boxes> boxes_;
  int openBoxes_ = 0;
  presets::AuditLog audit_;
};

}  // namespace library

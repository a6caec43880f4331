/*
 * Holds who is signed in at the screen and keeps the level variable, the idle timer, the audit log
 * and the watchers in step with it. Checking a password and signing in are separate: CheckFrom
 * only produces an attempt, and Complete acts on it. HandOver signs in a user from elsewhere, and
 * SignOutFor is the common way out for the operator, the timeout and TakeBack. The level is set
 * before the watchers are called, so they see the new state. Take must have run before anyone can
 * be checked.
 */
#include "library/SignInDesk.h"

#include <vector>

#include "vb/Procedure.h"

namespace library {

using xtavolin::SignInAttempt;

class Desk::Boxes final : public outside::MessageBox {
 public:
  // The host's box is only referred to and must outlive this wrapper.
  Boxes(Desk& desk, outside::MessageBox& hosts) : desk_(desk), hosts_(hosts) {}
  void Show(const std::string& text) override {
    // The count drops again even when Show throws. It is a number and not a flag because a second
    // box may open while the first still waits.
    struct Open {
      int& n;
      explicit Open(int& count) : n(count) { ++n; }
      ~Open() { --n; }
    } open(desk_.openBoxes_);
    hosts_.Show(text);
    desk_.Input();
  }

 private:
  Desk& desk_;
  outside::MessageBox& hosts_;
};

Desk::Desk() = default;
Desk::~Desk() = default;

void Desk::Take(const std::filesystem::path& root, const outside::SignInConfig& config) {
  // The old timer must be stopped on the old clock, before clock_ is replaced below.
  Leave();
  config_ = config;
  {
    base::MutexLock lock(checkMutex_);
    check_ = std::make_shared<users::SignInCheck>(
        root.string(), users::LockoutSettings{config.lockFailures, config.lockSeconds});
  }
  user_.clear();
  SetLevel(config.signedOutLevel);
  clock_ = &outside::TheServices().TheClock();
}

void Desk::Leave() {
  StopIdleWatch();
  clock_ = nullptr;
}

void Desk::StartIdleWatch() {
  // Signing in counts as input, so the idle time starts afresh. The timer id 0 means no timer,
  // which keeps a second sign-in from starting another one; idleSeconds of 0 starts none.
  lastInputMs_ = Now();
  if (idleTimer_ == 0 && clock_ && config_.idleSeconds > 0)
    idleTimer_ = clock_->Start(1000, [this] { IdleTick(); });
}

void Desk::StopIdleWatch() {
  // Stopping needs clock_, which is why Leave clears it only afterwards.
  if (idleTimer_ != 0 && clock_) clock_->Stop(idleTimer_);
  idleTimer_ = 0;
}

outside::MessageBox* Desk::Counted(outside::MessageBox* hosts) {
  if (!hosts) return nullptr;
  // This destroys the wrapper made before, so a pointer returned by an earlier call must no longer
  // be used; SetSite stores the new one at once.
  boxes_ = std::make_unique<Boxes>(*this, *hosts);
  return boxes_.get();
}

std::shared_ptr<users::SignInCheck> Desk::CurrentCheck() {
  // The lock covers just the copy of the pointer. A check under way keeps its object alive through
  // its own copy, even when Take puts in another, and a slow check doesn't hold up Take.
  base::MutexLock lock(checkMutex_);
  return check_;
}

std::vector<xtavolin::UserChoice> Desk::Users(std::string* problem) {
  const std::shared_ptr<users::SignInCheck> check = CurrentCheck();
  std::vector<xtavolin::UserChoice> list;
  if (!check) {
    if (problem) *problem = "Nobody can sign in: the installation is not set";
    return list;
  }
  for (const users::Choice& c : check->Users(problem)) list.push_back({c.name, c.level});
  return list;
}

SignInAttempt Desk::CheckFrom(std::string_view name, std::string_view password,
                              std::string_view source) {
  const std::shared_ptr<users::SignInCheck> check = CurrentCheck();
  SignInAttempt a;
  if (!check) {
    a.verdict = SignInAttempt::Verdict::Unavailable;
    a.message = "Nobody can sign in: the installation is not set";
    return a;
  }
  const users::Attempt found = check->Check(name, password, source);
  using V = users::Verdict;
  // Any verdict other than the three named becomes Unavailable.
  a.verdict = found.verdict == V::SignedIn  ? SignInAttempt::Verdict::SignedIn
              : found.verdict == V::Locked  ? SignInAttempt::Verdict::Locked
              : found.verdict == V::Refused ? SignInAttempt::Verdict::Refused
                                            : SignInAttempt::Verdict::Unavailable;
  a.user = found.user;
  a.level = found.level;
  a.lockedNow = found.lockedNow;
  a.lockedForSeconds = found.lockedForSeconds;
  a.message = found.message;
  return a;
}

std::string Desk::Complete(const SignInAttempt& attempt) {
  vb::Procedure on{"Anmeldung"};
  if (attempt.verdict != SignInAttempt::Verdict::SignedIn || attempt.user.empty()) {
    // A failed attempt changes neither the signed-in user nor the level. The audit gets the
    // lockout seconds only when this very attempt caused the lockout, otherwise 0.
    on([&] {
      audit_.SignInFailed(attempt.user, attempt.lockedNow ? attempt.lockedForSeconds : 0);
    });
    return attempt.message.empty() ? "Unknown user or wrong password." : attempt.message;
  }
  // Another user signed in before is signed out by this one.
  if (!user_.empty() && user_ != attempt.user) {
    const std::string before = user_;
    on([&] {
      audit_.SignedOut(before, "operator", static_cast<vb::Integer>(config_.signedOutLevel));
    });
  }
  // The level comes before the name: user_ is set only once the level holds, so no user is shown
  // with a level that was not given.
  if (!SetLevel(attempt.level)) {
    // The level could not be given: nobody works at the screen above the signed-out level.
    user_.clear();
    SetLevel(config_.signedOutLevel);
    Changed();
    return "The sign-in failed: the level variable " + std::string(kLevelVariable) +
           " cannot be set (see the error window).";
  }
  user_ = attempt.user;
  from_ = "panel";
  StartIdleWatch();
  on([&] { audit_.SignedIn(user_, static_cast<vb::Integer>(attempt.level)); });
  Changed();
  return "Signed in: " + user_ + ", level " + std::to_string(attempt.level) + ".";
}

void Desk::SignOutFor(const char* reason) {
  if (user_.empty()) return;
  vb::Procedure on{"Abmeldung"};
  // Copied because user_ is cleared before the audit line is written.
  const std::string before = user_;
  user_.clear();
  StopIdleWatch();
  SetLevel(config_.signedOutLevel);
  // The line names the user and where the user worked from; then the panel has the screen.
  on([&] { audit_.SignedOut(before, reason, static_cast<vb::Integer>(config_.signedOutLevel)); });
  from_ = "panel";
  Changed();
}

void Desk::HandOver(const std::string& user, int level, const std::string& from) {
  // A user at the panel signs in through Complete, so "panel" is not accepted as a source here.
  if (user.empty() || from.empty() || from == "panel") return;
  vb::Procedure on{"Anmeldung"};
  // The same user from the same place is not signed out first; a repeated call with another level
  // just sets that level.
  if (!user_.empty() && (user_ != user || from_ != from)) SignOutFor("operator");
  if (!SetLevel(level)) {
    user_.clear();
    SetLevel(config_.signedOutLevel);
    Changed();
    return;
  }
  user_ = user;
  from_ = from;
  StartIdleWatch();
  on([&] { audit_.SignedIn(user_, static_cast<vb::Integer>(level)); });
  Changed();
}

void Desk::TakeBack(const char* reason) {
  // Ends only a sign-in that was handed over. SignOutFor sets from_ back to "panel", so a second
  // call does nothing.
  if (from_ == "panel") return;
  SignOutFor(reason);
}

bool Desk::SetLevel(int level) {
  vb::Procedure on{"Anmeldung"};
  bool set = false;
  on([&] {
    outside::TheServices().Variables().SetVariable(kLevelVariable,
                                                   vb::Variant(static_cast<vb::Integer>(level)));
    // Reached only when SetVariable has not raised an error, so the flag tells the two outcomes
    // apart.
    set = true;
  });
  return set;
}

int Desk::Level() const {
  try {
    return vb::CInt(outside::TheServices().Variables().GetVariable(kLevelVariable));
  } catch (...) {
    // Stands for a level that can't be read, or whose value does not convert to a number.
    return -1;
  }
}

void Desk::Input() {
  lastInputMs_ = Now();
}

int Desk::Watch(std::function<void()> changed) {
  // Ids count up and are not reused, so a late Unwatch can't hit a newer watcher.
  const int id = nextWatch_++;
  watchers_.emplace(id, std::move(changed));
  return id;
}

void Desk::Changed() {
  // A watcher may end another (a screen that goes): each is looked up before it is called.
  std::vector<int> ids;
  for (const auto& [id, f] : watchers_) ids.push_back(id);
  for (int id : ids) {
    auto it = watchers_.find(id);
    if (it == watchers_.end()) continue;
    // Called through a copy, because a watcher may remove itself and destroy the stored function
    // while it runs. Watchers added during the round wait for the next change.
    std::function<void()> f = it->second;
    f();
  }
}

void Desk::IdleTick() {
  if (user_.empty() || config_.idleSeconds == 0 || openBoxes_ > 0) return;
  // With idleSeconds at 300 the limit is 300000 ms. The cast comes before the multiplication so
  // that it is done in 64 bits. SignOutFor stops the timer from within its own tick, which the
  // clock has to allow.
  if (Now() - lastInputMs_ >= static_cast<std::int64_t>(config_.idleSeconds) * 1000)
    SignOutFor("timeout");
}

std::int64_t Desk::Now() const {
  // Without a clock the time stands at 0, so Input can be called before Take and after Leave.
  return clock_ ? clock_->NowMs() : 0;
}

}  // namespace library

/*
 * Decides whether a name and password sign in at an installation, and turns repeated failures into
 * a timed lock. Check reads the user file, picks the count that belongs to the name and source,
 * spends one password check whatever the outcome, then moves the count and, for a panel user,
 * writes it out. The constructor fills the counts from the lockout file, so locks outlast the
 * process. The counts are shared by all callers and change in Check only under the mutex.
 */
#include "engines/users/SignIn.h"

#include <cstdlib>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/Files.h"
#include "engines/users/UserFile.h"
#include "engines/users/UserFileParts.h"
#include "interfaces/Services.h"
#include "vb/Error.h"

namespace users {

namespace {

using nlohmann::json;

constexpr const char* kRefused = "Unknown user or wrong password.";
constexpr const char* kNobody = "Nobody can sign in: ";
// Names that are no user, kept in memory at most; beyond it those not locked are forgotten.
constexpr std::size_t kMaxUnknownNames = 4096;

// The wall clock, since lock ends are written to the file and must still mean the same moment
// after a restart.
std::int64_t SystemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Pulls settings into range instead of refusing them: 0 failures becomes 1, 100000 seconds becomes
// 86400.
LockoutSettings Bounded(LockoutSettings s) {
  s.failures = std::clamp(s.failures, 1, 100);
  s.seconds = std::clamp(s.seconds, 1, 86400);
  return s;
}

// Rounds up, so a running lock never shows 0: 1 ms left gives 1, 1001 ms gives 2. Needs `untilMs`
// later than `nowMs`.
int SecondsLeft(std::int64_t untilMs, std::int64_t nowMs) {
  return static_cast<int>((untilMs - nowMs + 999) / 1000);
}

std::string LockedMessage(int seconds) {
  return "Too many failed sign-ins: try again in " + std::to_string(seconds) + " s.";
}

std::string NobodyMessage(const vb::Error& e, const std::string& root) {
  std::string text = kNobody + e.description;
  if (e.number == vb::kFileNotFound)
    text += " (an administrator adds a user with: xtavolin-users --install " + root +
            " add NAME --level N)";
  return text;
}

// A count from the lockout file; nothing for an entry that is not one.
bool CountFromJson(const json& entry, int& failures, std::int64_t& lockedUntilMs) {
  if (!entry.is_object()) return false;
  auto f = entry.find("failures");
  auto l = entry.find("lockedUntilMs");
  if (f == entry.end() || !f->is_number_integer() || l == entry.end() || !l->is_number_integer())
    return false;
  // Read at full width so that the range check sees the number before it is narrowed to int. 100
  // is also the highest limit Bounded lets through.
  const long long n = f->get<long long>(), until = l->get<long long>();
  if (n < 0 || n > 100 || until < 0) return false;
  failures = static_cast<int>(n);
  lockedUntilMs = until;
  return true;
}

// Where the counts are kept: the state folder $XTAVOLIN_STATE when it is set (a kiosk, whose
// account may not write Users/), else beside the user file.
std::string LockoutFile(const std::string& root) {
  // A variable that is set but empty counts as unset; otherwise the path would become
  // "/lockout.json".
  const char* state = std::getenv("XTAVOLIN_STATE");
  return state && *state ? std::string(state) + "/lockout.json" : root + "/Users/lockout.json";
}

}  // namespace

SignInCheck::SignInCheck(std::string root, LockoutSettings settings,
                         std::function<std::int64_t()> nowMs)
    : root_(std::move(root)),
      lockoutPath_(LockoutFile(root_)),
      settings_(Bounded(settings)),
      nowMs_(nowMs ? std::move(nowMs) : SystemNowMs) {
  // libsodium has to be started before the key is drawn; an error raised here leaves no object
  // behind.
  StartSodium();
  randombytes_buf(key_, sizeof key_);
  LoadCounts();
}

// Finds or creates the count, starting at zero. The reference stays good while Check works, as a
// std::map does not move its entries.
SignInCheck::Count& SignInCheck::CountFor(const std::string& user, bool known,
                                          std::string_view source) {
  if (known && source.empty()) return users_[user];
  std::string counted = user;
  // The zero byte keeps name and source apart: "ab" from "c" and "a" from "bc" give different hash
  // input.
  if (!source.empty()) counted.append(1, '\0').append(source);
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(counted.data()),
                     counted.size(), key_, sizeof key_);
  const std::string key(reinterpret_cast<const char*>(hash), sizeof hash);
  // Room is made only for a new key, so a name already counted keeps its failures on its own next
  // attempt. Entries still locked stay, so a flood of names ends no lock.
  if (unknown_.size() >= kMaxUnknownNames && !unknown_.count(key)) {
    const std::int64_t now = nowMs_();
    std::erase_if(unknown_, [&](const auto& entry) { return entry.second.lockedUntilMs <= now; });
  }
  return unknown_[key];
}

void SignInCheck::LoadCounts() {
  const outside::FileContent content = outside::TheServices().Files().ReadAll(lockoutPath_);
  if (!content.read) return;  // missing or unreadable: nobody has failed yet
  const json doc = json::parse(content.bytes, nullptr, false);
  // `contains` comes first because operator[] on a const json must not be given a missing key.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("users") || !doc["users"].is_object())
    return;  // damaged: the next change writes it anew
  for (const auto& [name, entry] : doc["users"].items()) {
    Count c;
    // Each entry stands alone: a bad one is skipped and the others still load.
    if (ValidName(name) && CountFromJson(entry, c.failures, c.lockedUntilMs)) users_[name] = c;
  }
}

void SignInCheck::SaveCounts() const {
  json list = json::object();
  for (const auto& [name, c] : users_)
    if (c.failures > 0 || c.lockedUntilMs > 0)
      list[name] = {{"failures", c.failures}, {"lockedUntilMs", c.lockedUntilMs}};
  // With a state folder set, `Users/` is left untouched.
  if (lockoutPath_ == root_ + "/Users/lockout.json") MakeUsersFolder(root_);
  outside::TheServices().Files().WriteAtomically(lockoutPath_,
                                                 json{{"users", list}}.dump(2) + "\n");
}

Attempt SignInCheck::Check(std::string_view name, std::string_view password,
                           std::string_view source) {
  base::MutexLock lock(mutex_);
  Attempt a;
  std::optional<UserFile> file;
  try {
    file.emplace(UserFile::Load(root_));
  } catch (const vb::Error& e) {
    CheckAgainstNobody(password);
    a.verdict = Verdict::Unavailable;
    a.message = NobodyMessage(e, root_);
    return a;
  }
  a.message = kRefused;
  if (name.empty()) {  // nobody to count for
    CheckAgainstNobody(password);
    return a;
  }
  const User* user = file->Find(name);
  if (user) a.user = user->name;
  const std::int64_t now = nowMs_();
  Count& count = CountFor(std::string(name), user != nullptr, source);
  // Copied before the corrections below, so that a lock that has merely run out also counts as a
  // change and gets written.
  const Count before = count;
  const std::int64_t longest = std::int64_t{settings_.seconds} * 1000;
  if (count.lockedUntilMs > now + longest) count.lockedUntilMs = now + longest;  // clock set back
  // The test for 0 spares a count without a lock: 3 failures with no lock end must stay 3.
  if (count.lockedUntilMs != 0 && count.lockedUntilMs <= now) count = {};        // lock is over

  const bool locked = count.lockedUntilMs > now;
  std::optional<int> level;
  if (locked || !ValidPassword(password))
    CheckAgainstNobody(password);
  else
    level = file->Verify(name, password);

  // Comes before the password result and adds no failure, so tries during a lock do not lengthen
  // it.
  if (locked) {
    a.verdict = Verdict::Locked;
    a.lockedForSeconds = SecondsLeft(count.lockedUntilMs, now);
    a.message = LockedMessage(a.lockedForSeconds);
  } else if (level) {
    a.verdict = Verdict::SignedIn;
    a.level = *level;
    a.message.clear();
    count = {};
  } else if (++count.failures >= settings_.failures) {
    // With a limit of 5, the fifth failure takes the count from 4 to 5 and stores 0 failures plus
    // the lock end. This attempt stays Refused; the next one is Locked.
    count = {0, now + longest};
    a.lockedNow = true;
    a.lockedForSeconds = settings_.seconds;
  }
  if (!user || !source.empty() ||
      (count.failures == before.failures && count.lockedUntilMs == before.lockedUntilMs))
    return a;
  // Users removed from the user file leave the lockout file with this write.
  std::erase_if(users_, [&](const auto& entry) { return !file->Find(entry.first); });
  // Reached only when a panel user's count changed: a right password with no failures before it
  // writes nothing.
  try {
    SaveCounts();
  } catch (const vb::Error& e) {
    // The count holds in this process; without the file a restart would forget it.
    a.verdict = Verdict::Unavailable;
    // Even a right password is turned down when the count can't be stored.
    a.level = 0;
    a.message = kNobody + e.description;
  }
  return a;
}

std::vector<Choice> SignInCheck::Users(std::string* problem) const {
  std::vector<Choice> choices;
  std::string why;
  try {
    const UserFile file = UserFile::Load(root_);
    for (const User& u : file.Users()) choices.push_back({u.name, u.level});
    if (choices.empty()) why = "The user file '" + file.Path() + "' holds no users";
  } catch (const vb::Error& e) {
    why = e.description;
  }
  // Also written on success, as "", so an old text in the caller's string does not linger.
  if (problem) *problem = why;
  return choices;
}

}  // namespace users

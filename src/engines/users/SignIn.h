#pragma once
// Checking a sign-in at the panel against the user file of an installation, with the lockout
// of a user after repeated failures. The lockout is kept in `Users/lockout.json` beside the
// user file (or in `$XTAVOLIN_STATE/lockout.json` when that state folder is set, as the kiosk
// sets it: there `Users/` is root's and read-only), so that it holds across a restart; it names
// users only: a name that is no user (people type passwords into the name field) is never written
// anywhere, and its failures are counted in memory under a keyed hash of the name. Attempts from
// another source (a browser's address) are counted apart from the panel's, in memory, per user and
// source: failures from a browser never lock the operator at the panel out.

#include "engines/Wiring.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/ThreadSafety.h"

namespace users {

struct LockoutSettings {
  int failures = 5;  // failed attempts in a row that lock a user (1..100)
  int seconds = 60;  // how long the lock lasts (1..86400)
};

enum class Verdict {
  SignedIn,     // the password is the user's
  Refused,      // an unknown name, a wrong, empty or too long password: all look alike
  Locked,       // too many failures in a row; not even the right password signs in
  Unavailable,  // the user file is missing or refused: nobody can sign in
};

struct Attempt {
  Verdict verdict = Verdict::Refused;
  // The user's name as the user file spells it when the name is a user (any verdict but
  // Unavailable); "" for a name that is no user.
  std::string user;
  int level = 0;             // SignedIn: the user's level
  bool lockedNow = false;    // this failure locked the user (for the audit log)
  int lockedForSeconds = 0;  // Locked, or lockedNow: how long the lock still lasts
  std::string message;       // for the operator: says nothing of whether the name is a user
};

// The user to pick from a list: name and level, no hash.
struct Choice {
  std::string name;
  int level = 0;
};

class SignInCheck {
 public:
  // `root` is the installation; `nowMs` the wall clock in ms since the epoch (tests set it).
  SignInCheck(std::string root, LockoutSettings settings, std::function<std::int64_t()> nowMs = {});

  // Checks `password` for `name` against the user file, read anew at each call. Safe to call
  // from any thread (one at a time, the others wait); takes as long as one Argon2id check,
  // whatever the verdict. A failure counts for the user; the lock starts with the
  // `failures`-th in a row and a success ends the count. Refused, Locked and Unavailable carry
  // the message to show; the password is never kept, logged or part of any message.
  Attempt Check(std::string_view name, std::string_view password) {
    return Check(name, password, {});
  }
  // As above for an attempt from `source` ("" is the panel): the count and the lock are those
  // of the user at that source.
  Attempt Check(std::string_view name, std::string_view password, std::string_view source);

  // The users to pick from, in file order; empty with the reason in *problem (the file is
  // missing, unreadable, refused) when there are none to sign in.
  std::vector<Choice> Users(std::string* problem) const;

  const std::string& LockoutPath() const { return lockoutPath_; }

 private:
  struct Count {
    int failures = 0;
    std::int64_t lockedUntilMs = 0;
  };
  Count& CountFor(const std::string& user, bool known, std::string_view source) REQUIRES(mutex_);
  void LoadCounts() REQUIRES(mutex_);
  void SaveCounts() const REQUIRES(mutex_);

  std::string root_, lockoutPath_;
  LockoutSettings settings_;
  std::function<std::int64_t()> nowMs_;
  base::Mutex mutex_;  // one check at a time, whichever thread asks
  std::map<std::string, Count> users_ GUARDED_BY(mutex_);    // known users, as in lockout.json
  std::map<std::string, Count> unknown_ GUARDED_BY(mutex_);  // keyed hashes of names that are
                                                             // no user, or of name and source
                                                             // for another source
  unsigned char key_[32] = {};                               // of those hashes, random per process
};

}  // namespace users

// The sign-in check on a real installation: the verdicts, the lockout and where it is kept,
// what is never written, and a user file or lockout file that is missing or damaged.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engines/users/SignIn.h"
#include "engines/users/UserFile.h"
#include "xt_test/Files.h"

namespace {

namespace fs = std::filesystem;
using users::Attempt;
using users::SignInCheck;
using users::Verdict;
using xt_test::TempDir;

// The same text is expected for an unknown name and for a wrong password, so the message does not
// tell which of the two was wrong.
constexpr const char* kRefused = "Unknown user or wrong password.";
// Eleven bytes long; the row with 1025 bytes in EachAttemptGetsItsVerdict subtracts this 11, so
// change both together.
constexpr const char* kAnnasPassword = "Kl4ngwelle!";

// Lets EXPECT_STREQ print a verdict by its name when a row fails.
const char* NameOf(Verdict v) {
  switch (v) {
    case Verdict::SignedIn:
      return "SignedIn";
    case Verdict::Refused:
      return "Refused";
    case Verdict::Locked:
      return "Locked";
    case Verdict::Unavailable:
      return "Unavailable";
  }
  return "?";
}

// Gives each test its own folder with a saved user file, anna at level 3 and bert at level 1, and
// a clock that moves only when the test changes `now`.
class SignInTest : public ::testing::Test {
 protected:
  SignInTest() {
    users::UserFile f = users::UserFile::LoadOrEmpty(root());
    f.Add("anna", 3, kAnnasPassword);
    f.Add("bert", 1, "bert-pw");
    f.Save();
  }
  std::string root() const { return dir.path().string(); }
  // The clock reads `now` through `this` at each call, so a later `now +=` also reaches checks
  // that already exist; a check must therefore not outlive the fixture. Several checks on the same
  // folder share nothing but its files, which is how the tests play a restart.
  SignInCheck NewCheck(int failures, int seconds = 60) {
    return SignInCheck(root(), {failures, seconds}, [this] { return now; });
  }
  TempDir dir;
  // In milliseconds, while the lock time given to NewCheck is in seconds.
  std::int64_t now = 1'800'000'000'000;
};

TEST_F(SignInTest, EachAttemptGetsItsVerdict) {
  // The limit of 100 lies far above the failures in the table, so no row can be locked out by the
  // rows before it.
  SignInCheck check = NewCheck(100);
  struct Case {
    const char* name;
    std::string user, password;
    Verdict verdict;
    // A known user is named even when refused; a name that is not in the user file, also one that
    // differs only in case, gives "".
    const char* as;  // the user the attempt names
    int level;
  } cases[] = {
      {"right password", "anna", kAnnasPassword, Verdict::SignedIn, "anna", 3},
      {"another user", "bert", "bert-pw", Verdict::SignedIn, "bert", 1},
      {"wrong password", "anna", "Kl4ngwelle?", Verdict::Refused, "anna", 0},
      {"another user's password", "bert", kAnnasPassword, Verdict::Refused, "bert", 0},
      {"unknown name", "carl", kAnnasPassword, Verdict::Refused, "", 0},
      {"name in other case", "Anna", kAnnasPassword, Verdict::Refused, "", 0},
      {"empty password", "anna", "", Verdict::Refused, "anna", 0},
      {"password of 10 kB", "anna", std::string(10240, 'k'), Verdict::Refused, "anna", 0},
      {"password of 1025 bytes starting right", "anna",
       kAnnasPassword + std::string(1025 - 11, 'x'), Verdict::Refused, "anna", 0},
      {"empty name", "", kAnnasPassword, Verdict::Refused, "", 0},
  };
  // The 1025-byte row is the right password followed by 1014 times 'x'; comparing only the first
  // 11 bytes would let it in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Attempt a = check.Check(c.user, c.password);
    EXPECT_STREQ(NameOf(a.verdict), NameOf(c.verdict));
    EXPECT_EQ(a.user, c.as);
    EXPECT_EQ(a.level, c.level);
    EXPECT_FALSE(a.lockedNow);
    if (c.verdict == Verdict::Refused) {
      EXPECT_EQ(a.message, kRefused);
    }
  }
}

TEST_F(SignInTest, FailuresInARowLockTheUserUntilTheTimeIsOver) {
  SignInCheck check = NewCheck(5, 60);
  for (int i = 1; i <= 4; ++i) {
    const Attempt a = check.Check("anna", "falsch");
    EXPECT_EQ(a.verdict, Verdict::Refused) << i;
    EXPECT_FALSE(a.lockedNow) << i;
  }
  // An empty password counts as a failure too. The attempt that reaches the limit is still Refused
  // with the usual message, and only lockedNow and lockedForSeconds tell of the new lock; the
  // verdict Locked starts with the next attempt.
  const Attempt fifth = check.Check("anna", "");
  EXPECT_EQ(fifth.verdict, Verdict::Refused);
  EXPECT_EQ(fifth.message, kRefused);
  EXPECT_TRUE(fifth.lockedNow);
  EXPECT_EQ(fifth.lockedForSeconds, 60);

  // During the lock even the right password gives Locked and level 0, and lockedNow stays false
  // because this attempt did not start the lock.
  const Attempt right = check.Check("anna", kAnnasPassword);
  EXPECT_EQ(right.verdict, Verdict::Locked);
  EXPECT_EQ(right.user, "anna");
  EXPECT_EQ(right.level, 0);
  EXPECT_FALSE(right.lockedNow);
  EXPECT_EQ(right.message, "Too many failed sign-ins: try again in 60 s.");
  EXPECT_EQ(check.Check("bert", "bert-pw").verdict, Verdict::SignedIn) << "bert is not locked";

  now += 30'500;  // 29.5 s left: rounded up
  const Attempt later = check.Check("anna", "falsch");
  EXPECT_EQ(later.verdict, Verdict::Locked);
  EXPECT_EQ(later.lockedForSeconds, 30);
  EXPECT_EQ(later.message, "Too many failed sign-ins: try again in 30 s.");

  // 30,500 + 29,500 ms make exactly the 60 s of the lock, so this also fixes the boundary: at the
  // very end of the time the user is free again.
  now += 29'500;  // attempts during the lock did not make it longer
  EXPECT_EQ(check.Check("anna", kAnnasPassword).verdict, Verdict::SignedIn);

  // The success ended the count: four more failures do not lock, the fifth does.
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(check.Check("anna", "falsch").lockedNow) << i;
  EXPECT_TRUE(check.Check("anna", "falsch").lockedNow);
}

TEST_F(SignInTest, FailuresFromABrowserLockThatSourceOnlyAndAreWrittenNowhere) {
  // The third argument of Check is the source of the attempt; left out or empty, it means the
  // panel.
  SignInCheck check = NewCheck(3, 60);
  for (int i = 0; i < 3; ++i) check.Check("anna", "falsch", "10.0.0.5");
  EXPECT_EQ(check.Check("anna", kAnnasPassword, "10.0.0.5").verdict, Verdict::Locked);
  struct Case {
    const char* name;
    const char* source;
    Verdict verdict;
  } cases[] = {
      {"the panel", "", Verdict::SignedIn},
      {"another browser", "10.0.0.6", Verdict::SignedIn},
      {"the same address again", "10.0.0.5", Verdict::Locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(NameOf(check.Check("anna", kAnnasPassword, c.source).verdict), NameOf(c.verdict));
  }
  // The successful sign-ins in the table, one of them at the panel, must not create the file
  // either.
  EXPECT_FALSE(fs::exists(check.LockoutPath())) << "only the panel's count is kept on disk";

  // Failures at the panel lock the panel only.
  for (int i = 0; i < 3; ++i) check.Check("bert", "falsch");
  EXPECT_EQ(check.Check("bert", "bert-pw").verdict, Verdict::Locked);
  // Anna is locked for this address but bert is not: a lock belongs to a name together with a
  // source, not to the address as a whole.
  EXPECT_EQ(check.Check("bert", "bert-pw", "10.0.0.5").verdict, Verdict::SignedIn);
}

TEST_F(SignInTest, TheCountStartsAgainWhenALockIsOver) {
  SignInCheck check = NewCheck(2, 10);
  check.Check("anna", "falsch");
  ASSERT_TRUE(check.Check("anna", "falsch").lockedNow);
  now += 10'000;
  // With a limit of 2, a count kept from before the lock would make this single failure lock again
  // at once.
  const Attempt after = check.Check("anna", "falsch");
  EXPECT_EQ(after.verdict, Verdict::Refused);
  EXPECT_FALSE(after.lockedNow) << "the failures before the lock count no more";
  EXPECT_TRUE(check.Check("anna", "falsch").lockedNow);
}

TEST_F(SignInTest, CountsAndLocksHoldAcrossARestart) {
  // Each NewCheck here is a temporary that is gone at the end of its statement, so the count of 1,
  // then 2, can reach the third check only through the lockout file.
  NewCheck(3).Check("anna", "falsch");
  NewCheck(3).Check("anna", "falsch");
  EXPECT_TRUE(NewCheck(3).Check("anna", "falsch").lockedNow);
  const Attempt a = NewCheck(3).Check("anna", kAnnasPassword);
  EXPECT_EQ(a.verdict, Verdict::Locked);
  EXPECT_EQ(a.lockedForSeconds, 60);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "Users/lockout.json").c_str(), &st), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits as well, so the mode must be 0640
  // and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SignInTest, ALockNeverLastsLongerThanTheSetTimeFromNow) {
  // A lock far ahead: the clock was set back, or the lock time made shorter since.
  dir.Write("Users/lockout.json", R"({"users":{"anna":{"failures":0,"lockedUntilMs":)" +
                                      std::to_string(now + 86'400'000) + "}}}");
  // The file holds a lock for another 86,400 s, one day; the check cuts it down to its own lock
  // time, 60 s from now.
  const Attempt a = NewCheck(5, 60).Check("anna", kAnnasPassword);
  EXPECT_EQ(a.verdict, Verdict::Locked);
  EXPECT_EQ(a.lockedForSeconds, 60);
}

TEST_F(SignInTest, AnUnknownNameLocksInMemoryAndIsWrittenNowhere) {
  const std::string typedName = "Sommer2026-geheim", typedPassword = "zweites-Geheimnis";
  const std::string annasWrong = "drittes-Geheimnis";
  {
    // The check lives in a block of its own so that it is destroyed before the files are searched.
    SignInCheck check = NewCheck(3, 60);
    EXPECT_FALSE(check.Check(typedName, typedPassword).lockedNow);
    EXPECT_FALSE(check.Check(typedName, typedPassword).lockedNow);
    const Attempt third = check.Check(typedName, typedPassword);
    EXPECT_TRUE(third.lockedNow);
    EXPECT_EQ(third.user, "");
    EXPECT_EQ(third.message, kRefused);
    const Attempt locked = check.Check(typedName, typedPassword);
    EXPECT_EQ(locked.verdict, Verdict::Locked);
    EXPECT_EQ(locked.user, "");
    // Neither the user field nor the message may repeat what was typed as an unknown name.
    EXPECT_EQ(locked.message.find(typedName), std::string::npos);
    EXPECT_EQ(check.Check("carl", "x").verdict, Verdict::Refused) << "another name is not locked";
    check.Check("anna", annasWrong);  // writes the lockout file
  }
  // Makes sure that the lockout file was really written; without it the search below would prove
  // nothing about that file.
  ASSERT_NE(dir.Read("Users/lockout.json").find("anna"), std::string::npos);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string bytes = xt_test::ReadAll(entry.path());
    for (const std::string& secret : {typedName, typedPassword, annasWrong})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
  }
  // At least users.json and lockout.json must have been searched, so an empty walk cannot pass.
  EXPECT_GE(files, 2);
  EXPECT_EQ(NewCheck(3).Check(typedName, typedPassword).verdict, Verdict::Refused)
      << "a new process knows nothing of the name";
}

TEST_F(SignInTest, AUserFileThatCannotBeUsedLetsNobodySignIn) {
  // Read before the loop, because the rows remove or replace the fixture's file.
  const std::string good = dir.Read("Users/users.json");
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    unsigned mode;
    const char* hint;  // more the message must say
  } cases[] = {
      {"missing", nullptr, 0640, "xtavolin-users --install"},
      {"readable by others", "", 0644, "0640"},
      {"garbage", "\x01\xff{\"users\":", 0640, "users.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "Users/users.json";
    fs::remove(file);
    if (c.content) {
      // An empty content puts the valid text back, so that such a row can fail only for its mode.
      dir.Write("Users/users.json", *c.content ? c.content : good);
      // The mode is set after writing, since a newly created file gets its mode from the umask.
      fs::permissions(file, static_cast<fs::perms>(c.mode));
    }
    const Attempt a = NewCheck(5).Check("anna", kAnnasPassword);
    EXPECT_EQ(a.verdict, Verdict::Unavailable);
    EXPECT_EQ(a.user, "");
    // rfind with position 0 looks only at the start, so a result of 0 means that the message
    // begins with this text.
    EXPECT_EQ(a.message.rfind("Nobody can sign in: ", 0), 0u) << a.message;
    EXPECT_NE(a.message.find(file.string()), std::string::npos) << a.message;
    EXPECT_NE(a.message.find(c.hint), std::string::npos) << a.message;
    std::string problem;
    // Users reports the same trouble through its out parameter and gives an empty list.
    EXPECT_TRUE(NewCheck(5).Users(&problem).empty());
    EXPECT_NE(problem.find(file.string()), std::string::npos) << problem;
  }
}

TEST_F(SignInTest, AUserNoLongerInTheUserFileLeavesTheLockoutFile) {
  SignInCheck check = NewCheck(5);
  check.Check("anna", "falsch");
  ASSERT_NE(dir.Read("Users/lockout.json").find("\"anna\""), std::string::npos);
  users::UserFile f = users::UserFile::Load(root());
  f.Remove("anna");
  f.Save();
  // The check was made before anna was removed and still no longer knows her, so the user file is
  // read again after construction and not kept from the start.
  const Attempt gone = check.Check("anna", kAnnasPassword);
  EXPECT_EQ(gone.verdict, Verdict::Refused);
  EXPECT_EQ(gone.user, "");
  // Bert's failure has to be stored, and the file written for it must no longer hold anna's entry.
  check.Check("bert", "falsch");
  const std::string lockout = dir.Read("Users/lockout.json");
  EXPECT_EQ(lockout.find("\"anna\""), std::string::npos) << lockout;
  EXPECT_NE(lockout.find("\"bert\""), std::string::npos) << lockout;
}

TEST_F(SignInTest, ADamagedLockoutFileCountsAsEmptyAndIsWrittenAnew) {
  const std::string cases[][2] = {
      {"garbage", "\x01\xff\xfe not json"},
      {"truncated", R"({"users":{"anna":{"failures":1,"lockedUntilMs":0})"},
      {"not an object", "[1,2,3]"},
      {"count as text", R"({"users":{"anna":{"failures":"1","lockedUntilMs":0}}})"},
      {"empty", ""},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    dir.Write("Users/lockout.json", content);
    // With a limit of 2 the two attempts test both halves of the rule. Taking over the count of 1
    // from the truncated or the text row would lock at the first failure; not writing the file
    // would leave the second check, which is a new one, at a count of 1 and without a lock.
    const Attempt first = NewCheck(2).Check("anna", "falsch");
    EXPECT_EQ(first.verdict, Verdict::Refused);
    EXPECT_FALSE(first.lockedNow) << "a count was taken from the damaged file";
    EXPECT_TRUE(NewCheck(2).Check("anna", "falsch").lockedNow) << "the file was not rewritten";
    now += 60'000;
  }
}

TEST_F(SignInTest, ALockoutFileThatCannotBeWrittenLetsNobodySignInButTheCountHolds) {
  // A folder under this name cannot be opened for writing, nor can a file be renamed over it,
  // whatever rights the tests run with.
  fs::create_directories(dir.path() / "Users/lockout.json");  // a folder in the file's place
  SignInCheck check = NewCheck(2);
  const Attempt a = check.Check("anna", "falsch");
  EXPECT_EQ(a.verdict, Verdict::Unavailable);
  EXPECT_NE(a.message.find("lockout.json"), std::string::npos) << a.message;
  fs::remove(dir.path() / "Users/lockout.json");
  // The same check must be used here: the failure that could not be written was counted in its
  // memory, so this one is the second and reaches the limit of 2.
  EXPECT_TRUE(check.Check("anna", "falsch").lockedNow);
}

TEST_F(SignInTest, UsersListsNamesAndLevelsInFileOrder) {
  // The text set beforehand shows that a successful call clears `problem`.
  std::string problem = "before";
  const std::vector<users::Choice> list = NewCheck(5).Users(&problem);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "anna");
  EXPECT_EQ(list[0].level, 3);
  EXPECT_EQ(list[1].name, "bert");
  EXPECT_EQ(list[1].level, 1);
  EXPECT_EQ(problem, "");

  // A readable user file without users counts as a problem as well. Writing over the existing file
  // keeps the mode that Save gave it, so the empty list is all that changes.
  dir.Write("Users/users.json", R"({"users":[]})");
  EXPECT_TRUE(NewCheck(5).Users(&problem).empty());
  EXPECT_NE(problem.find("users.json"), std::string::npos) << problem;
}

TEST_F(SignInTest, AttemptsAtOnceAreCountedOnce) {
  SignInCheck check = NewCheck(5);
  std::vector<Attempt> results[2];
  std::thread threads[2];
  // `t` is captured by value because the loop goes on changing it; each thread fills its own
  // vector, so the results need no lock, and they are read only after both joins.
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      for (int i = 0; i < 3; ++i) results[t].push_back(check.Check("anna", "falsch"));
    });
  for (std::thread& t : threads) t.join();
  int lockedNow = 0, locked = 0, refused = 0;
  for (const auto& list : results)
    for (const Attempt& a : list) {
      lockedNow += a.lockedNow;
      locked += a.verdict == Verdict::Locked;
      refused += a.verdict == Verdict::Refused;
    }
  // Six attempts meet a limit of 5: five are Refused, the fifth of them starting the lock, and the
  // sixth is Locked, whichever thread makes it. A count lost between the threads would change
  // these sums.
  EXPECT_EQ(lockedNow, 1);
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(locked, 1);
  // A new check finds the lock, so it also reached the file.
  EXPECT_EQ(NewCheck(5).Check("anna", kAnnasPassword).verdict, Verdict::Locked);
}

}  // namespace

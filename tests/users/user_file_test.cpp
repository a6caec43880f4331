// The user file through the library: what Load refuses, what the changes check, Verify, and
// the modes and group Save gives.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "engines/users/UserFile.h"
#include "xt_test/Files.h"
#include "xt_test/Raised.h"

namespace {

namespace fs = std::filesystem;
using users::UserFile;
using xt_test::RaisedBy;
using xt_test::TempDir;

// A hash in the form the file holds (of no password in these tests).
constexpr const char* kHash =
    "$argon2id$v=19$m=65536,t=2,p=1$draixOCc17+OtPRCTdRw1w$"
    "YOHmuEzHmhh7xJGE2c3vCo/As7/tEHSXldN1/H+9+fo";

// The values go into the JSON as raw text, without escaping, and the level without quotes. That
// lets a case pass "-1" or a quoted "\"3\"" and get exactly that in the file. An empty `hash`
// gives an empty string, not a missing field.
std::string Entry(const std::string& name, const std::string& level,
                  const std::string& hash = kHash) {
  return R"({"name":")" + name + R"(","level":)" + level + R"(,"hash":")" + hash +
         R"(","created":"2026-01-02T03:04:05Z","changed":"2026-01-02T03:04:05Z"})";
}

// `entries` is placed between the brackets as it is, so a caller with two users puts the comma
// between them itself.
std::string File(const std::string& entries) {
  return R"({"users":[)" + entries + "]}";
}

// The mask keeps the set-id and sticky bits beside the nine permission bits and drops the file
// type, so an extra bit on a saved file also fails the comparison. If stat fails, the expectation
// reports the path and the zeroed struct gives 0.
unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

gid_t GroupOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_gid;
}

// googletest builds a new fixture object for each test, so `dir` is not shared between tests. The
// rounds of a loop inside one test do share it and have to clear it themselves.
class UserFileTest : public ::testing::Test {
 protected:
  // Writes the user file with `content` and the permission bits `mode`.
  void WriteUsers(const std::string& content, unsigned mode = 0640) {
    // The mode is set after the file is written, because the mode a new file gets depends on the
    // umask. fs::permissions replaces the bits, so the file has exactly `mode`.
    const fs::path p = dir.Write("Users/users.json", content);
    fs::permissions(p, static_cast<fs::perms>(mode));
  }
  std::string root() const { return dir.path().string(); }
  TempDir dir;
};

TEST_F(UserFileTest, LoadRefusesAFileThatCannotBeTrusted) {
  const std::string good = File(Entry("anna", "3"));
  // Bad content and a bad mode raise different errors. The last two cases use the same good text
  // that the cut case starts from, so only their mode can be the reason. The level 4294967299 is
  // 2^32 + 3: narrowed to 32 bits it would become 3, a valid level, so the range has to be checked
  // on the full number.
  struct Case {
    const char* name;
    bool present;  // false: no file
    std::string text;
    unsigned mode;
    int number;
  } cases[] = {
      {"missing", false, "", 0640, vb::kFileNotFound},
      {"truncated", true, good.substr(0, good.size() / 2), 0640, vb::kPathFileAccess},
      {"empty", true, "", 0640, vb::kPathFileAccess},
      {"garbage", true, "\x01\xff not json at all", 0640, vb::kPathFileAccess},
      {"not an object", true, "[1,2,3]", 0640, vb::kPathFileAccess},
      {"no list of users", true, R"({"users":{}})", 0640, vb::kPathFileAccess},
      {"a user twice", true, File(Entry("anna", "3") + "," + Entry("anna", "1")), 0640,
       vb::kPathFileAccess},
      {"level above 5", true, File(Entry("anna", "6")), 0640, vb::kPathFileAccess},
      {"level below 0", true, File(Entry("anna", "-1")), 0640, vb::kPathFileAccess},
      {"level far beyond int", true, File(Entry("anna", "4294967299")), 0640, vb::kPathFileAccess},
      {"level as text", true, File(Entry("anna", "\"3\"")), 0640, vb::kPathFileAccess},
      {"name not allowed", true, File(Entry("an na", "3")), 0640, vb::kPathFileAccess},
      {"no hash", true, File(Entry("anna", "3", "")), 0640, vb::kPathFileAccess},
      {"readable by others", true, good, 0644, vb::kPermissionDenied},
      {"writable by others", true, good, 0642, vb::kPermissionDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the file and mode of the round before, so that "missing" really finds none. In
    // the first round there is nothing to remove, which remove_all does not treat as an error.
    fs::remove_all(dir.path() / "Users");
    if (c.present) WriteUsers(c.text, c.mode);
    const vb::Error e = RaisedBy([&] { UserFile::Load(root()); });
    EXPECT_EQ(e.number, c.number) << e.description;
    // Whatever the reason, the message has to name the file, since the number alone does not tell
    // which one was refused.
    EXPECT_NE(e.description.find("users.json"), std::string::npos) << e.description;
  }
}

// A damaged file must raise here as it does in Load. Were it taken for an empty list, the next
// Save would replace the users still in it.
TEST_F(UserFileTest, LoadOrEmptyTakesOnlyAMissingFileForNoUsers) {
  EXPECT_TRUE(UserFile::LoadOrEmpty(root()).Users().empty());
  WriteUsers("{\"users\":[");
  EXPECT_EQ(RaisedBy([&] { UserFile::LoadOrEmpty(root()); }).number, vb::kPathFileAccess);
}

TEST_F(UserFileTest, VerifyGivesTheLevelOnlyForTheRightPassword) {
  UserFile f = UserFile::LoadOrEmpty(root());
  f.Add("anna", 3, "Kl4ngwelle!");
  f.Add("bert", 0, "x");
  // Saved and loaded again before checking, so that the cases test the hash as it comes back from
  // the file and not what `f` still holds in memory.
  f.Save();
  const UserFile again = UserFile::Load(root());
  struct Case {
    const char* name;
    const char* user;
    std::string password;
    // nullopt means refused, while 0 is the level of a user who was let in. Code that tests the
    // level itself for zero instead of has_value would mix up the two.
    std::optional<int> level;
  } cases[] = {
      {"right password", "anna", "Kl4ngwelle!", 3},
      {"level 0 is a level", "bert", "x", 0},
      {"wrong password", "anna", "Kl4ngwelle?", std::nullopt},
      {"a prefix of it", "anna", "Kl4ngwelle", std::nullopt},
      {"longer than it", "anna", "Kl4ngwelle!!", std::nullopt},
      {"another user's password", "bert", "Kl4ngwelle!", std::nullopt},
      {"empty", "anna", "", std::nullopt},
      {"unknown user", "carl", "Kl4ngwelle!", std::nullopt},
      {"name in other case", "Anna", "Kl4ngwelle!", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(again.Verify(c.user, c.password), c.level);
  }
}

TEST_F(UserFileTest, ChangesStayAfterSaveAndLoad) {
  UserFile f = UserFile::LoadOrEmpty(root());
  f.Add("anna", 3, "alt");
  f.Add("bert", 1, "bert-pw");
  f.Add("carl", 2, "carl-pw");
  f.SetPassword("anna", "neu");
  f.SetLevel("bert", 5);
  f.Remove("carl");
  f.Save();
  const UserFile again = UserFile::Load(root());
  // An ASSERT, because the next lines index the list and must not run on a shorter one. The names
  // were added in alphabetical order, so the indexes do not tell insertion order from sorted
  // order.
  ASSERT_EQ(again.Users().size(), 2u);
  EXPECT_EQ(again.Users()[0].name, "anna");
  EXPECT_EQ(again.Users()[1].name, "bert");
  // Comparing the optional with a plain number fails for nullopt as well, so this checks the
  // password and the unchanged level 3 in one step.
  EXPECT_EQ(again.Verify("anna", "neu"), 3);
  EXPECT_EQ(again.Verify("anna", "alt"), std::nullopt);
  EXPECT_EQ(again.Verify("bert", "bert-pw"), 5);
  EXPECT_EQ(again.Find("carl"), nullptr);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  for (const users::User& u : again.Users()) {
    EXPECT_TRUE(std::regex_match(u.created, iso)) << u.created;
    EXPECT_TRUE(std::regex_match(u.changed, iso)) << u.changed;
    // Comparing the texts compares the times, since the form checked above has a fixed width and
    // runs from year to second. Both may fall in the same second, so equal is allowed.
    EXPECT_GE(u.changed, u.created);
  }
}

TEST_F(UserFileTest, ChangesRefuseWhatIsNotAllowedAndLeaveTheListAlone) {
  UserFile f = UserFile::LoadOrEmpty(root());
  f.Add("anna", 3, "pw");
  // All cases run on the same `f`, which works only because each refused change leaves the list as
  // it was.
  const std::string before = users::UsersToJson(f.Users());
  struct Case {
    const char* name;
    std::function<void(UserFile&)> change;
    int number;
  } cases[] = {
      {"empty name", [](UserFile& u) { u.Add("", 1, "pw"); }, users::kErrBadArgument},
      {"name of 33", [](UserFile& u) { u.Add(std::string(33, 'a'), 1, "pw"); },
       users::kErrBadArgument},
      {"name with a space", [](UserFile& u) { u.Add("a b", 1, "pw"); }, users::kErrBadArgument},
      {"name with a slash", [](UserFile& u) { u.Add("../x", 1, "pw"); }, users::kErrBadArgument},
      {"name with an umlaut", [](UserFile& u) { u.Add("J\xc3\xbcrgen", 1, "pw"); },
       users::kErrBadArgument},
      {"level 6", [](UserFile& u) { u.Add("bert", 6, "pw"); }, users::kErrBadArgument},
      {"level -1", [](UserFile& u) { u.Add("bert", -1, "pw"); }, users::kErrBadArgument},
      {"empty password", [](UserFile& u) { u.Add("bert", 1, ""); }, users::kErrBadArgument},
      {"password of 1025 bytes", [](UserFile& u) { u.Add("bert", 1, std::string(1025, 'p')); },
       users::kErrBadArgument},
      {"name taken", [](UserFile& u) { u.Add("anna", 1, "pw"); }, users::kErrUserExists},
      {"new password empty", [](UserFile& u) { u.SetPassword("anna", ""); },
       users::kErrBadArgument},
      {"new level 6", [](UserFile& u) { u.SetLevel("anna", 6); }, users::kErrBadArgument},
      {"password of unknown", [](UserFile& u) { u.SetPassword("bert", "pw"); },
       users::kErrUnknownUser},
      {"level of unknown", [](UserFile& u) { u.SetLevel("bert", 1); }, users::kErrUnknownUser},
      {"remove unknown", [](UserFile& u) { u.Remove("bert"); }, users::kErrUnknownUser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RaisedBy([&] { c.change(f); }).number, c.number);
    // Checked after each case, so that the trace names the change that got through. The whole list
    // is compared as text, because a count would miss an altered level.
    EXPECT_EQ(users::UsersToJson(f.Users()), before);
  }
}

// The accepted side of the limits: 32 and 1024 pass, where 33 and 1025 are refused. The password
// of 1024 NUL bytes shows that the length is taken from the string; read as a C string it would be
// empty and refused.
TEST(UserNames, TheLimitsOfANameAndAPassword) {
  EXPECT_TRUE(users::ValidName(std::string(32, 'z')));
  EXPECT_TRUE(users::ValidName("Op.1_nacht-Schicht"));
  EXPECT_TRUE(users::ValidPassword(std::string(1024, '\0')));
  EXPECT_FALSE(users::ValidPassword(std::string(1025, 'a')));
}

TEST_F(UserFileTest, SaveKeepsTheFileForOwnerAndGroup) {
  const gid_t group = 4242;  // any group: root may give it
  // Only root may give away a group it is not in, so for other users the group checks are skipped
  // and the modes alone are tested. The chown comes before the first Save, since Users and the
  // file are expected to take the group of the installation folder. The uid -1 leaves the owner
  // unchanged.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path().c_str(), static_cast<uid_t>(-1), group), 0);
  }
  UserFile f = UserFile::LoadOrEmpty(root());
  f.Add("anna", 3, "pw");
  f.Save();
  const fs::path folder = dir.path() / "Users", file = folder / "users.json";
  EXPECT_EQ(ModeOf(folder), 0750u);
  EXPECT_EQ(ModeOf(file), 0640u);
  if (::geteuid() == 0) {
    EXPECT_EQ(GroupOf(folder), group);
    EXPECT_EQ(GroupOf(file), group);
  }
  // The second Save meets a file that is already there, a different path from creating it.
  f.SetLevel("anna", 4);
  f.Save();  // the write-back keeps both
  EXPECT_EQ(ModeOf(file), 0640u);
  if (::geteuid() == 0) {
    EXPECT_EQ(GroupOf(file), group);
  }
  EXPECT_EQ(UserFile::Load(root()).Verify("anna", "pw"), 4);
}

TEST_F(UserFileTest, SaveClosesAUsersFolderOpenToOthers) {
  fs::create_directories(dir.path() / "Users");
  // Set explicitly, as the umask would trim the mode of a new folder. Write permission on a folder
  // lets others replace the files in it whatever the file's own mode, so Save has to narrow an
  // existing folder too. LoadOrEmpty takes the folder as it is.
  fs::permissions(dir.path() / "Users", static_cast<fs::perms>(0777));
  UserFile f = UserFile::LoadOrEmpty(root());
  f.Add("anna", 3, "pw");
  f.Save();
  EXPECT_EQ(ModeOf(dir.path() / "Users"), 0750u);
  EXPECT_EQ(ModeOf(dir.path() / "Users/users.json"), 0640u);
  EXPECT_EQ(UserFile::Load(root()).Verify("anna", "pw"), 3);
}

}  // namespace

/*
 * Keeps the users of an installation as a list in memory, loaded from a JSON file and written back
 * whole. Load reads the text, checks the file's permissions and parses every entry, refusing the
 * whole file when one is bad. The editing methods check their arguments first, then change the
 * list, and only Save puts it on disk, creating the folder if needed. Verify and
 * CheckAgainstNobody both go through the same Argon2id check, so unknown names cost a hash as
 * well. Failures are raised as vb::Error, whose numbers callers use to tell a missing file from a
 * bad one.
 */
#include "engines/users/UserFile.h"

#include <sodium.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "base/Files.h"
#include "engines/users/UserFileParts.h"
#include "interfaces/Services.h"
#include "vb/Error.h"

namespace users {

namespace {

using nlohmann::json;

// A hash of a random password nobody knows, made with the same limits: an unknown name is
// checked against it, so that it takes as long as a wrong password.
constexpr const char* kDummyHash =
    "$argon2id$v=19$m=65536,t=2,p=1$draixOCc17+OtPRCTdRw1w$"
    "YOHmuEzHmhh7xJGE2c3vCo/As7/tEHSXldN1/H+9+fo";

// The resulting text carries its own random salt and cost limits, so the same password hashed
// twice gives two different texts, and nothing else has to be stored to check it. The call fails
// when the memory for the hash can't be had.
std::string Hash(std::string_view password) {
  StartSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    vb::Raise(vb::kOutOfMemory, "Not enough memory to hash the password");
  return hash;
}

// Salt and limits are taken from the hash text itself; a malformed hash simply doesn't match.
bool Matches(const std::string& hash, std::string_view password) {
  StartSodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The fixed format takes 20 characters, which fit the buffer with the closing zero. gmtime_r fills
// a local struct, so calls from several threads don't disturb each other.
std::string NowUtc() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Never returns; Text and UserFromJson rely on that when they go on to use what was just checked.
[[noreturn]] void Unusable(const std::string& where, const std::string& why) {
  vb::Raise(vb::kPathFileAccess, "The user file '" + where + "' is unusable: " + why);
}

void CheckArgument(bool ok, const std::string& what) {
  if (!ok) vb::Raise(kErrBadArgument, what);
}

// The reference points into `entry` and is valid only as long as the JSON document; UserFromJson
// copies it.
const std::string& Text(const json& entry, const char* key, const std::string& where) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string())
    Unusable(where, std::string("a user without the text '") + key + "'");
  return it->get_ref<const std::string&>();
}

User UserFromJson(const json& entry, const std::string& where) {
  if (!entry.is_object()) Unusable(where, "a user is not an object");
  User u;
  u.name = Text(entry, "name", where);
  if (!ValidName(u.name)) Unusable(where, "the user name '" + u.name + "' is not allowed");
  auto level = entry.find("level");
  // A missing level, a text such as "3" or a fraction such as 3.0 becomes -1 and fails the range
  // check below. The check is made on the 64-bit value: 4294967296 narrowed to int first would
  // pass as level 0.
  const long long value =
      level != entry.end() && level->is_number_integer() ? level->get<long long>() : -1;
  if (value < kLowestLevel || value > kHighestLevel)
    Unusable(where, "the user '" + u.name + "' has no level 0..5");
  u.level = static_cast<int>(value);
  u.hash = Text(entry, "hash", where);
  // Only the prefix is checked here; a hash damaged further on loads, but then no password matches
  // it.
  if (u.hash.rfind("$argon2id$", 0) != 0)
    Unusable(where, "the user '" + u.name + "' has no Argon2id hash");
  u.created = Text(entry, "created", where);
  u.changed = Text(entry, "changed", where);
  return u;
}

// Others than the owner and the group may not read or write the file.
void CheckPrivate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;  // not on the disk: the file seam decides
  // One bit for others is enough to refuse, execute included: 0640 passes, 0644 and 0641 don't.
  if (st.st_mode & S_IRWXO)
    vb::Raise(vb::kPermissionDenied, "The user file '" + path +
                                         "' is open to others than its owner and group; refused "
                                         "(make it mode 0640)");
}

// `root`/Users with mode 0750; as root with the group of `root`.
void MakeFolder(const std::string& root, const std::string& folder) {
  // A folder that is already there is fine. ENOENT means that the parent, `root` itself, is
  // missing, which gets its own error number.
  if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST)
    vb::Raise(errno == ENOENT ? vb::kPathNotFound : vb::kPermissionDenied,
              "Cannot create the folder '" + folder + "': " + std::strerror(errno));
  struct stat inst {
  }, own{};
  if (::stat(folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode))
    vb::Raise(vb::kPathFileAccess, "'" + folder + "' is no folder");
  // Only root may hand the folder to any group, so other users skip this. The -1 leaves the owner
  // as it is, and `inst` is read only after its stat succeeded.
  if (::geteuid() == 0 && ::stat(root.c_str(), &inst) == 0 && own.st_gid != inst.st_gid &&
      ::chown(folder.c_str(), static_cast<uid_t>(-1), inst.st_gid) != 0)
    vb::Raise(vb::kPermissionDenied, "Cannot give '" + folder + "' the installation's group");
  // mkdir's mode is reduced by the umask: under 077 a new folder comes out as 0700 and is widened
  // here. The mask 07777 also takes in the set-id and sticky bits, so 02750 is put back to 0750.
  if ((own.st_mode & 07777) != 0750 && ::chmod(folder.c_str(), 0750) != 0)
    vb::Raise(vb::kPermissionDenied, "Cannot make the folder '" + folder + "' mode 0750");
}

}  // namespace

void StartSodium() {
  // Runs once, even with several threads calling. sodium_init gives 0 at first start and 1 when
  // already started, so both count as success; a failure is remembered and raised at each later
  // call.
  static const bool started = sodium_init() >= 0;
  if (!started) vb::Raise(vb::kCantCreateObject, "The hash library libsodium cannot start");
}

void MakeUsersFolder(const std::string& root) {
  MakeFolder(root, root + "/Users");
}

void CheckAgainstNobody(std::string_view password) {
  // The result is dropped, since only the time spent matters. The password may be one
  // ValidPassword refused, so it is cut to 1024 bytes to bound the work.
  Matches(kDummyHash, password.substr(0, kMaxPasswordBytes));
}

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // Plain ASCII ranges, independent of the locale: bytes above 127, spaces, slashes and quotes are
  // refused, so a name can stand unescaped in messages and JSON.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

bool ValidLevel(int level) {
  return level >= kLowestLevel && level <= kHighestLevel;
}

bool ValidPassword(std::string_view password) {
  return !password.empty() && password.size() <= kMaxPasswordBytes;
}

std::string UsersToJson(const std::vector<User>& users) {
  json list = json::array();
  for (const User& u : users)
    list.push_back({{"name", u.name},
                    {"level", u.level},
                    {"hash", u.hash},
                    {"created", u.created},
                    {"changed", u.changed}});
  // The double braces make an object with the one key "users", not an array of two elements.
  return json{{"users", list}}.dump(2) + "\n";
}

std::vector<User> UsersFromJson(std::string_view text, const std::string& where) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) Unusable(where, "not JSON (truncated or damaged)");
  if (!doc.is_object() || !doc.contains("users") || !doc["users"].is_array())
    Unusable(where, "no list 'users'");
  std::vector<User> users;
  std::set<std::string> names;
  for (const json& entry : doc["users"]) {
    User u = UserFromJson(entry, where);
    // Names are compared exactly, so "Anna" and "anna" are two users. Find returns the first
    // match, so a duplicate would leave the second entry out of reach.
    if (!names.insert(u.name).second) Unusable(where, "the user '" + u.name + "' is there twice");
    users.push_back(std::move(u));
  }
  return users;
}

UserFile::UserFile(std::string root) : root_(std::move(root)), path_(root_ + "/Users/users.json") {}

UserFile UserFile::Load(const std::string& root) {
  UserFile file(root);
  outside::FileContent content = outside::TheServices().Files().ReadAll(file.path_);
  if (!content.read) {
    // The number is kept and only the text extended: LoadOrEmpty and the sign-in message both look
    // for kFileNotFound.
    vb::Error e = content.error;
    e.description = "Cannot read the user file '" + file.path_ + "': " + e.description;
    throw e;
  }
  // Comes after the read, so a missing file has already raised its own error, and before the
  // parse, so nothing of a refused file is used.
  CheckPrivate(file.path_);
  file.users_ = UsersFromJson(content.bytes, file.path_);
  return file;
}

UserFile UserFile::LoadOrEmpty(const std::string& root) {
  try {
    return Load(root);
  } catch (const vb::Error& e) {
    // Any other failure goes on to the caller; an empty list in its place would let a later Save
    // replace a file that is damaged or refused.
    if (e.number != vb::kFileNotFound) throw;
  }
  return UserFile(root);
}

// The pointer leads into the list and holds only until Add or Remove changes it.
const User* UserFile::Find(std::string_view name) const {
  auto it =
      std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  return it == users_.end() ? nullptr : &*it;
}

User& UserFile::Existing(std::string_view name) {
  auto it =
      std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  if (it == users_.end()) vb::Raise(kErrUnknownUser, "No user '" + std::string(name) + "'");
  return *it;
}

void UserFile::Add(std::string_view name, int level, std::string_view password) {
  CheckArgument(ValidName(name), "A user name is 1..32 letters, digits, '.', '_' or '-'");
  CheckArgument(ValidLevel(level), "A level is 0..5");
  CheckArgument(ValidPassword(password), "A password is 1..1024 bytes");
  if (Find(name)) vb::Raise(kErrUserExists, "The user '" + std::string(name) + "' exists");
  const std::string now = NowUtc();
  // Hash may raise, but it runs before the list grows, so the list is then unchanged. One time is
  // used for both stamps, so they are equal for a new user.
  users_.push_back({std::string(name), level, Hash(password), now, now});
}

void UserFile::SetPassword(std::string_view name, std::string_view password) {
  User& u = Existing(name);
  CheckArgument(ValidPassword(password), "A password is 1..1024 bytes");
  // The old hash stays if hashing raises, as the assignment comes last.
  u.hash = Hash(password);
  u.changed = NowUtc();
}

void UserFile::SetLevel(std::string_view name, int level) {
  User& u = Existing(name);
  CheckArgument(ValidLevel(level), "A level is 0..5");
  u.level = level;
  u.changed = NowUtc();
}

void UserFile::Remove(std::string_view name) {
  User& u = Existing(name);
  // Existing gives a reference into the vector, so its distance from the first element is its
  // index. The order of the others stays.
  users_.erase(users_.begin() + (&u - users_.data()));
}

std::optional<int> UserFile::Verify(std::string_view name, std::string_view password) const {
  const User* u = Find(name);
  // The hash is checked before `u` is tested, so that an unknown name doesn't return early. The
  // password's length isn't checked here; SignInCheck does that first.
  const bool right = Matches(u ? u->hash : kDummyHash, password);
  if (!u || !right) return std::nullopt;
  return u->level;
}

void UserFile::Save() const {
  // The folder must be there with its mode and group before the file is written into it.
  MakeUsersFolder(root_);
  outside::TheServices().Files().WriteAtomically(path_, UsersToJson(users_));
}

}  // namespace users

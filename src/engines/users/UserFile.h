#pragma once
// The users of an installation in `Users/users.json`: each with a name, a password level 0..5
// and an Argon2id hash of the password. The file is for the owner and the group of the
// installation only; no password is ever stored, and password buffers are the caller's.

#include "engines/Wiring.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace users {

inline constexpr int kLowestLevel = 0;
inline constexpr int kHighestLevel = 5;
inline constexpr std::size_t kMaxNameLength = 32;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// Error numbers besides the file seam's (53 missing, 70 permission, 75 unusable content).
inline constexpr std::int32_t kErrUnknownUser = 9;   // no user of that name
inline constexpr std::int32_t kErrUserExists = 457;  // the name is taken
inline constexpr std::int32_t kErrBadArgument = 5;   // a name, level or password not allowed

struct User {
  std::string name;
  int level = 0;
  std::string hash;     // crypto_pwhash_str of the password
  std::string created;  // ISO 8601 UTC, "2026-12-24T18:07:06Z"
  std::string changed;  // the last change of level or password
};

// 1..32 letters, digits, '.', '_' or '-'.
bool ValidName(std::string_view name);
bool ValidLevel(int level);
// 1..1024 bytes.
bool ValidPassword(std::string_view password);

// The user file of the installation `root`, read once and written back whole by Save.
class UserFile {
 public:
  // Reads `root`/Users/users.json. Raises a vb::Error naming the file: 53 missing, 75
  // unreadable, truncated, not the expected JSON, a user twice, a name or level not allowed;
  // 70 readable or writable by others than its owner and group.
  static UserFile Load(const std::string& root);
  // As Load, but a missing file gives an empty list (which Save then creates).
  static UserFile LoadOrEmpty(const std::string& root);

  // The users in the order they were added.
  const std::vector<User>& Users() const { return users_; }
  const User* Find(std::string_view name) const;

  // Raise 5 for a name, level or password not allowed, 457 when the name is taken and 9 for
  // an unknown name; the list is unchanged then. Nothing reaches the disk before Save.
  void Add(std::string_view name, int level, std::string_view password);
  void SetPassword(std::string_view name, std::string_view password);
  void SetLevel(std::string_view name, int level);
  void Remove(std::string_view name);

  // The user's level when the password is theirs, else nothing. An unknown name costs as much
  // time as a wrong password (it is checked against a fixed hash).
  std::optional<int> Verify(std::string_view name, std::string_view password) const;

  // Writes the list atomically through the file seam. Creates `Users` with mode 0750 (and the
  // installation folder's group when run as root); a new file gets mode 0640 and that group,
  // since the seam gives it its folder's group and read and write bits; a replaced file keeps
  // its mode and group. Raises the file seam's errors; then the old file is unchanged.
  void Save() const;

  const std::string& Path() const { return path_; }

 private:
  explicit UserFile(std::string root);
  User& Existing(std::string_view name);
  std::string root_, path_;
  std::vector<User> users_;
};

// The JSON text of the list, and the list of a JSON text (raises 75 as Load does, naming
// `where`): the core of Load and Save.
std::string UsersToJson(const std::vector<User>& users);
std::vector<User> UsersFromJson(std::string_view text, const std::string& where);

}  // namespace users

#pragma once
// Pieces of the user file that the sign-in check shares with it: the folder the users' files
// live in, and the check of a password against no user's hash.

#include "engines/Wiring.h"

#include <string>
#include <string_view>

namespace users {

// Starts libsodium; raises 429 when it cannot start.
void StartSodium();

// Creates `root`/Users with mode 0750 (as root with the group of `root`), or gives an existing
// one that mode. Raises 76, 70 or 75 naming the folder.
void MakeUsersFolder(const std::string& root);

// Checks `password` (its first kMaxPasswordBytes bytes) against a hash nobody's password
// matches: as long as a wrong password for a user takes.
void CheckAgainstNobody(std::string_view password);

}  // namespace users

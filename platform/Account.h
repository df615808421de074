// The user the program runs as: the login name, and whether a file is the
// user's own and kept from everybody else (for secrets such as keys).
#pragma once

#include <string>

namespace platform {

// The login name of the effective user from the user database; $USER when
// the database has no entry; "" when neither is known.
std::string LoginName();

// True when path names a regular file owned by the effective user whose
// mode gives the group and others no access at all.
bool IsPrivateFile(const std::string& path);

}  // namespace platform

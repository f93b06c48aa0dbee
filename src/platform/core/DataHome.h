#pragma once
// Where user data goes, by the XDG base-directory rules.
#include <string>

namespace core::Paths {

// XDG_DATA_HOME when it is an absolute path, else HOME's .local/share when HOME is absolute,
// else the account's home folder's. A relative path in either is invalid and ignored: it would
// name a different folder from each working directory. Null or empty values count as unset.
std::string userDataHome(const char* xdgDataHome, const char* home, const std::string& accountHome);

}  // namespace core::Paths

/*
 * Picks the base folder for user data purely from the values passed in, so the caller is the one
 * to read the environment.
 */
#include "platform/core/DataHome.h"

#include <glib.h>

#include "platform/core/Paths.h"

namespace core::Paths {

std::string userDataHome(const char* xdgDataHome, const char* home, const std::string& accountHome) {
    if (xdgDataHome && g_path_is_absolute(xdgDataHome)) return xdgDataHome;
    const std::string base = home && g_path_is_absolute(home) ? std::string(home) : accountHome;
    return join(base, ".local/share");
}

}  // namespace core::Paths

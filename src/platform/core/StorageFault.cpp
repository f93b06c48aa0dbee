#include "platform/core/StorageFault.h"

#include <glib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace core {

namespace {

// Less room than this is a full disk for a library: not even its database's log fits.
constexpr unsigned long long kFullBelowBytes = 1024 * 1024;

}  // namespace

StorageFault storageFaultOfErrno(int code) {
    switch (code) {
        case ENOSPC:
        case EDQUOT:
            return StorageFault::NoSpace;
        case EACCES:
        case EPERM:
        case EROFS:
            return StorageFault::NoPermission;
        default:
            return StorageFault::None;
    }
}

StorageFault storageFaultIn(const std::string& message) {
    // Messages quote the system's words through strerror (std::error_code) or GLib: both are
    // looked for, in the language the program runs in.
    auto says = [&](int code) {
        return message.find(g_strerror(code)) != std::string::npos ||
               message.find(std::generic_category().message(code)) != std::string::npos;
    };
    for (int code : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS})
        if (says(code)) return storageFaultOfErrno(code);
    // The library database says it in its own words (SQLite's, never translated).
    if (message.find("database or disk is full") != std::string::npos) return StorageFault::NoSpace;
    if (message.find("attempt to write a readonly database") != std::string::npos) return StorageFault::NoPermission;
    return StorageFault::None;
}

StorageFault storageFaultAt(const std::string& path) {
    std::filesystem::path place(path);
    std::error_code ec;
    while (!place.empty() && !std::filesystem::exists(place, ec) && place != place.root_path())
        place = place.parent_path();
    if (place.empty()) return StorageFault::None;
    if (::access(place.c_str(), W_OK) != 0) return storageFaultOfErrno(errno);
    struct statvfs st {};
    if (::statvfs(place.c_str(), &st) != 0) return StorageFault::None;
    const unsigned long long room = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    if (room < kFullBelowBytes || (st.f_files > 0 && st.f_favail == 0)) return StorageFault::NoSpace;
    return StorageFault::None;
}

}  // namespace core

#pragma once
// For the "unpacks inside its folder" tests: hostile archive entries carry a name no other run
// uses, so that a copy that escaped the folder can be looked for where it would have landed (a
// name like "x.txt" could be anybody's file). Header only: the eReader tests, which stand apart
// from the program's libraries, use it too.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// stem plus a token unique to this run, e.g. "escaped-4711-9f3a2c01.txt" for ("escaped", ".txt").
inline std::string uniqueEntryName(const std::string& stem, const std::string& extension = ".txt") {
    static std::mt19937_64 random{std::random_device{}()};
    char token[17];
    std::snprintf(token, sizeof token, "%08llx", static_cast<unsigned long long>(random() & 0xffffffffULL));
    return stem + "-" + std::to_string(::getpid()) + "-" + token + extension;
}

// Where a file called name exists outside folder: at the top of the file system (an absolute
// entry), and in folder's parent and every folder above it (an entry with ".."). Empty when it
// stayed inside. Looks only at those places, not through the whole disk.
inline std::vector<std::string> escapedCopies(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    fs::path at = fs::weakly_canonical(fs::absolute(folder), ec);
    if (ec) at = fs::absolute(folder);
    auto look = [&](const fs::path& where) {
        std::error_code e;
        const fs::path candidate = where / name;
        if (fs::exists(fs::symlink_status(candidate, e))) found.push_back(candidate.string());
    };
    look("/");
    for (fs::path up = at.parent_path(); !up.empty(); up = up.parent_path()) {
        if (up != "/") look(up);
        if (up == up.root_path()) break;
    }
    return found;
}

}  // namespace testsupport

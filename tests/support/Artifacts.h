#pragma once
// Where tests put the pictures they save for a person to look at: the build's artifacts folder.
#include <filesystem>
#include <string>

#include "BuildConfig.h"

namespace testsupport {

// The path of a file named name in the artifacts folder, which is made when missing.
inline std::string artifactPath(const std::string& name) {
    const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

}  // namespace testsupport

// The recursive listing that unpacked archives are read back with: it must never lead out
// of the folder it is given, whatever links the folder holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "platform/core/Paths.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(CorePaths, RegularFilesBelowListsRelativePathsAndNeverFollowsLinks) {
    testsupport::TempDir dir;
    const std::string folder = dir.file("book");
    const std::string outside = dir.file("outside");
    fs::create_directories(folder + "/vol1/deep");
    fs::create_directories(folder + "/empty");
    fs::create_directories(outside);
    testsupport::writeFile(folder + "/001.jpg", "a");
    testsupport::writeFile(folder + "/vol1/002.jpg", "b");
    testsupport::writeFile(folder + "/vol1/deep/003.jpg", "c");
    testsupport::writeFile(outside + "/secret.jpg", "s");
    fs::create_directory_symlink(outside, folder + "/linked-folder");
    fs::create_symlink(outside + "/secret.jpg", folder + "/linked-file.jpg");
    fs::create_symlink(folder + "/nowhere", folder + "/dangling.jpg");

    const auto files = sorted(core::Paths::regularFilesBelow(folder));
    EXPECT_EQ(files, (std::vector<std::string>{"001.jpg", "vol1/002.jpg", "vol1/deep/003.jpg"}));
    for (const auto& f : files) EXPECT_EQ(f.find("secret"), std::string::npos) << f;

    // Too deep is not entered; a folder that is a link, or missing, lists nothing.
    EXPECT_EQ(sorted(core::Paths::regularFilesBelow(folder, 1)), (std::vector<std::string>{"001.jpg", "vol1/002.jpg"}));
    EXPECT_TRUE(core::Paths::regularFilesBelow(folder + "/linked-folder").empty());
    EXPECT_TRUE(core::Paths::regularFilesBelow(dir.file("missing")).empty());
    EXPECT_TRUE(core::Paths::regularFilesBelow(folder + "/001.jpg").empty());
}

}  // namespace

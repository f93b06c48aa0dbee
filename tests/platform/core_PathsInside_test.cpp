// "Is this path inside that folder", for paths that come from links in books.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/core/DataHome.h"
#include "platform/core/Paths.h"

namespace {

TEST(CorePathsInside, NormalisedPathsOnlyInsideTheFolder) {
    testsupport::TempDir dir;
    const std::string book = dir.file("Book");
    const std::string outside = dir.file("Other");
    testsupport::writeFile(book + "/OEBPS/chapter.xhtml", "in");
    testsupport::writeFile(outside + "/secret.txt", "out");
    testsupport::writeFile(dir.file("Bookshelf/x.txt"), "beside");
    std::filesystem::create_directory_symlink(outside, book + "/OEBPS/link");
    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {book + "/OEBPS/chapter.xhtml", true},
        {book + "/OEBPS/missing.xhtml", true},  // not there yet, but inside
        {book + "/OEBPS/../OEBPS/chapter.xhtml", true},
        {book + "/OEBPS/./chapter.xhtml", true},
        {book + "/OEBPS/%63hapter.xhtml", true},
        {book, false},
        {book + "/", false},
        {outside + "/secret.txt", false},
        {book + "/../Other/secret.txt", false},
        {book + "/OEBPS/%2e%2e/%2E%2E/Other/secret.txt", false},
        {book + "/OEBPS/link/secret.txt", false},  // a symbolic link out of the book
        {dir.file("Bookshelf/x.txt"), false},      // a sibling whose name starts alike
        {"/etc/passwd", false},
        {book + "/OEBPS/%00.xhtml", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.inside, core::Paths::isPathInsideFolder(c.path, book)) << c.path;
    EXPECT_TRUE(core::Paths::isPathInsideFolder(book + "/OEBPS/chapter.xhtml", book + "/"));
}

}  // namespace

// The folder user data goes in follows the XDG base-directory rules: a relative path in
// XDG_DATA_HOME or HOME is invalid and ignored.
TEST(CorePaths, UserDataHomeIgnoresRelativePaths) {
    const struct {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/x/data", "/home/u", "/x/data"},
        {"data", "/home/u", "/home/u/.local/share"},
        {"./data", "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, "u", "/account/.local/share"},
        {"data", "", "/account/.local/share"},
        {nullptr, nullptr, "/account/.local/share"},
        {"/x/data", "u", "/x/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(c.expected, core::Paths::userDataHome(c.xdgDataHome, c.home, "/account"));
    }
}

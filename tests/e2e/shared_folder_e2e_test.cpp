// Books dropped into the shared folder, with the real program in a process of its own: they
// arrive without the window being clicked, one pass per burst of copies, and names with
// dots in them are books like any other. And the window's own close request quits cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ProgramUnderTest.h"

namespace fs = std::filesystem;

namespace {

using e2e::Container;
using e2e::Program;
using e2e::waitForRows;

// A real book of the program's own (its title is the same for every copy; the library's
// source column tells the copies apart).
std::string sampleBook() { return std::string(FOLIVO_SOURCE_RESOURCES_DIR) + "/default.epub"; }

// The file names the dropped books came in with (the last part of their sources, which
// lie in a pass folder of the shared-folder import), sorted.
std::vector<std::string> droppedNames(const std::vector<std::string>& sources) {
    std::vector<std::string> names;
    for (const auto& s : sources)
        if (s.find("/FolivoImports/") != std::string::npos) names.push_back(s.substr(s.rfind('/') + 1));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> waitForDropped(const Container& c, std::size_t count, double timeout) {
    return droppedNames(waitForRows(
        c.database(), "select source from book",
        [count](const std::vector<std::string>& rows) { return droppedNames(rows).size() >= count; }, timeout));
}

void makeOld(const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

TEST(EndToEndSharedFolder, BooksArriveWithoutAChangeOfFocusOnePassPerBurst) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    Container c(home.path());
    fs::create_directories(c.documents());
    // Copied in just before the start: still settling when the first pass looks.
    fs::copy_file(sampleBook(), c.documents() + "/early-a.epub");
    fs::copy_file(sampleBook(), c.documents() + "/early-b.epub");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Program program(home.path(), {});
    auto start = std::chrono::steady_clock::now();
    auto dropped = waitForDropped(c, 2, 45);
    EXPECT_EQ(dropped, (std::vector<std::string>{"early-a.epub", "early-b.epub"})) << program.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45));

    // A burst of copies while it runs; nobody touches the window.
    for (const char* name : {"burst-1.epub", "burst-2.epub", "burst-3.epub"}) {
        fs::copy_file(sampleBook(), c.documents() + "/" + name);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // The burst's pass begins within 15 s of the last copy; the import itself may then take
    // what a loaded machine needs.
    start = std::chrono::steady_clock::now();
    bool begun = false;
    while (!(begun = !program.logLines("Importing 3 files from the shared folder").empty()) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(begun) << "no pass for the burst within 15 s of the last copy\n" << program.errors();
    dropped = waitForDropped(c, 5, 45);
    EXPECT_EQ(dropped, (std::vector<std::string>{"burst-1.epub", "burst-2.epub", "burst-3.epub", "early-a.epub",
                                                 "early-b.epub"}))
        << program.errors();
    // Each pass that takes files says how many: the early pair in one, the burst in one.
    EXPECT_EQ(program.logLines("from the shared folder").size(), 2u) << program.errors();
    EXPECT_EQ(program.logLines("Importing 2 files from the shared folder").size(), 1u) << program.errors();
    EXPECT_EQ(program.logLines("Importing 3 files from the shared folder").size(), 1u) << program.errors();
    EXPECT_TRUE(program.alive()) << program.errors();
    EXPECT_EQ(program.quit(15), 0) << program.errors();
}

TEST(EndToEndSharedFolder, NamesWithDotsAreImportedOnceAndFailuresComeBack) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    Container c(home.path());
    fs::create_directories(c.documents());
    fs::copy_file(sampleBook(), c.documents() + "/Wait...epub");
    testsupport::writeFile(c.documents() + "/Broken...epub", "this is not a book");
    makeOld(c.documents() + "/Wait...epub");
    makeOld(c.documents() + "/Broken...epub");
    {
        Program first(home.path(), {});
        EXPECT_EQ(waitForDropped(c, 1, 60), std::vector<std::string>{"Wait...epub"}) << first.errors();
        // The failed one is handed back to the folder it was dropped into.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(c.documents() + "/Broken...epub") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(testsupport::readFile(c.documents() + "/Broken...epub"), "this is not a book") << first.errors();
        EXPECT_FALSE(fs::exists(c.documents() + "/Wait...epub")) << "the imported file is not left to come back";
        EXPECT_EQ(first.quit(15), 0) << first.errors();
    }
    // Another book with dots, so the next start's first pass shows itself in the library.
    fs::copy_file(sampleBook(), c.documents() + "/Vol..2.epub");
    makeOld(c.documents() + "/Vol..2.epub");
    Program second(home.path(), {});
    auto dropped = waitForDropped(c, 2, 60);
    // Give a second copy of "Wait...epub" every chance to show up.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    dropped = waitForDropped(c, 2, 1);
    EXPECT_EQ(dropped, (std::vector<std::string>{"Vol..2.epub", "Wait...epub"})) << second.errors();
    EXPECT_EQ(second.logLines("Importing 1 file from the shared folder").size(), 1u) << second.errors();
    EXPECT_EQ(testsupport::readFile(c.documents() + "/Broken...epub"), "this is not a book");
    EXPECT_EQ(second.quit(15), 0) << second.errors();
}

// A relative XDG_DATA_HOME would name another folder from each working directory: it is
// invalid and ignored, so the program keeps its files under HOME's .local/share and imports
// the books dropped there.
TEST(EndToEndSharedFolder, ARelativeDataHomeIsIgnored) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    Container c(home.path());
    c.root = home.path() + "/.local/share/folivo";
    fs::create_directories(c.documents());
    fs::copy_file(sampleBook(), c.documents() + "/dropped.epub");
    makeOld(c.documents() + "/dropped.epub");
    Program program(home.path(), {}, {{"XDG_DATA_HOME", "data"}}, home.path());
    EXPECT_EQ(waitForDropped(c, 1, 60), std::vector<std::string>{"dropped.epub"}) << program.errors();
    EXPECT_FALSE(fs::exists(home.path() + "/data/folivo")) << "nothing goes below the relative folder";
    EXPECT_EQ(program.quit(15), 0) << program.errors();
}

TEST(EndToEndSharedFolder, ClosingTheWindowQuitsCleanly) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    Container c(home.path());
    Program program(home.path(), {});
    // While it runs the crashed mark is set.
    auto v = e2e::waitForSettings(
        c.settings(),
        [](const core::Value& s) {
            const auto& state = s["applicationState"].array();
            return s["lastLaunchVersion"].string() == "3.0" && state.size() >= 8 && state[7] == core::Value(1);
        },
        e2e::kProgramStartSeconds);
    ASSERT_TRUE(v) << program.errors();
    // The window appears some time after the settings are written.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool sent = false;
    while (!(sent = program.closeWindow()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(sent) << "no window of the program on the display\n" << program.errors();
    EXPECT_EQ(program.waitForExit(20), 0) << program.errors();
    EXPECT_NE(program.errors().find("Folivo exiting cleanly"), std::string::npos) << program.errors();
    auto after = core::PropertyList::readFile(c.settings());
    ASSERT_TRUE(after);
    const auto& state = (*after)["applicationState"].array();
    ASSERT_GE(state.size(), 8u);
    EXPECT_EQ(state[7], core::Value(0)) << "a clean end clears the crashed mark";
}

}  // namespace

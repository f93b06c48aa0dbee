// Starts the real program in a process of its own, on a fresh container, and checks
// what a person sees first: it stays up, keeps its settings and quits cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ProgramUnderTest.h"

namespace {

using e2e::Program;
using e2e::waitForBooks;
using e2e::waitForSettings;

TEST(EndToEnd, FreshStartKeepsSettingsAndQuitsCleanly) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    const std::string settings = home.path() + "/data/folivo/Library/Preferences/app.folivo.Folivo.plist";
    std::string deviceId;
    {
        Program first(home.path(), {});
        auto v = waitForSettings(settings, [](const core::Value& s) { return s["lastLaunchVersion"].string() == "3.0"; },
                                 e2e::kProgramStartSeconds);
        ASSERT_TRUE(v) << first.errors();
        deviceId = (*v)["folivoDeviceID"].string();
        EXPECT_FALSE(deviceId.empty());
        // The first start imported the two sample books into the library the program keeps.
        auto books = waitForBooks(home.path() + "/data/folivo/Documents/.Folivo/DB.dat", 2, 20);
        EXPECT_EQ(books, (std::vector<std::string>{"The Lantern at Weir End|folivo-init://alice.epub",
                                                   "Welcome to Folivo|folivo-init://welcome.epub"}))
            << first.errors();
        EXPECT_EQ((*v)["folivoVersion"].string(), "3.0");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_TRUE(first.alive()) << first.errors();
        EXPECT_EQ(first.quit(15), 0) << first.errors();
        EXPECT_NE(first.errors().find("Folivo exiting cleanly"), std::string::npos) << first.errors();
        auto after = core::PropertyList::readFile(settings);
        ASSERT_TRUE(after);
        const auto& state = (*after)["applicationState"].array();
        ASSERT_GE(state.size(), 8u);
        EXPECT_EQ(state[7], core::Value(0)) << "a clean end clears the crashed mark";
    }
    {
        // A second start reads its settings back, and a URL given to it reaches the shell.
        Program second(home.path(), {"folivocatalogs://feeds.example/opds"});
        auto v = waitForSettings(
            settings,
            [](const core::Value& s) {
                const auto& state = s["applicationState"].array();
                return state.size() >= 4 && state[1] == core::Value(1) && state[3] == core::Value(1);
            },
            e2e::kProgramStartSeconds);
        ASSERT_TRUE(v) << "the catalog URL selects Get Books and its sources\n" << second.errors();
        EXPECT_EQ((*v)["folivoDeviceID"].string(), deviceId) << "the identifier is made once and kept";
        EXPECT_TRUE(second.alive()) << second.errors();
        EXPECT_EQ(second.quit(15), 0) << second.errors();
    }
}

}  // namespace

// The real program and a fatal signal: it writes its line and back trace, ends with that
// signal, and leaves its crash mark for the next start. Each start shows one tip.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ProgramUnderTest.h"

namespace {

using e2e::Program;
using e2e::waitForSettings;

TEST(EndToEnd, AFatalSignalEndsTheProgramWithABackTraceAndLeavesTheCrashMark) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    e2e::Container container(home.path());
    const std::string marker = container.crashMark();
    auto tipIndexIs = [](int index) {
        return [index](const core::Value& s) { return s["tipIndex"].numberAsInteger() == index; };
    };
    {
        Program first(home.path(), {});
        // The welcome tip came, and the next index was stored at once.
        ASSERT_TRUE(waitForSettings(container.settings(), tipIndexIs(0), e2e::kProgramStartSeconds)) << first.errors();
        ASSERT_TRUE(std::filesystem::exists(marker));
        EXPECT_EQ(std::filesystem::file_size(marker), 0u);
        first.raise(SIGSEGV);
        EXPECT_EQ(first.waitForExit(20), 128 + SIGSEGV) << first.errors();
        const std::string errors = first.errors();
        auto line = errors.find("Signal 11 was raised.");
        ASSERT_NE(line, std::string::npos) << errors;
        EXPECT_NE(errors.find("[0x", line), std::string::npos) << "a back trace follows\n" << errors;
        EXPECT_EQ(errors.find("Folivo exiting cleanly"), std::string::npos);
        EXPECT_EQ(std::filesystem::file_size(marker), 1u) << "the handler left its mark";
    }
    {
        Program second(home.path(), {});
        // The next start reads the mark and clears it.
        bool cleared = false;
        for (int i = 0; i < 300 && !cleared; ++i) {
            cleared = std::filesystem::file_size(marker) == 0;
            if (!cleared) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(cleared) << second.errors();
        EXPECT_TRUE(second.alive()) << second.errors();
        EXPECT_EQ(second.quit(15), 0) << second.errors();
    }
}

}  // namespace

// The real program quit while a book shows, each way a desktop quits it (Ctrl+Q, the window's
// close button, SIGTERM), in a session whose session manager really takes the reader's idle
// inhibit: it ends with status 0, gives the inhibit back and leaves no crash mark (so nothing
// stops a start from restoring), and the next start reopens the book where it was left.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Artifacts.h"
#include "ColourPages.h"
#include "IdleInhibitor.h"
#include "OwnDisplay.h"
#include "ProgramUnderTest.h"
#include "RealInput.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("EndToEnd");

using e2e::kBlue;
using e2e::kGreen;
using e2e::Program;

TEST(EndToEnd, QuittingWhileReadingEndsCleanlyAndTheNextStartReopensTheBookWhereItWasLeft) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    e2e::Container container(home.path());
    const std::string marker = container.crashMark();
    const std::string book = home.path() + "/Green and Blue.epub";
    e2e::writeColourBook(book, "Green and Blue", kGreen, kBlue);
    auto bus = std::make_shared<e2e::PrivateBus>();
    e2e::IdleInhibitor inhibitor(bus->address());
    ASSERT_TRUE(inhibitor.ready()) << "the session manager stand-in owns its name";

    enum Quit { CtrlQ, CloseWindow, Terminate };
    const struct {
        const char* name;
        Quit quit;
    } runs[] = {{"Ctrl+Q", CtrlQ}, {"the window's close button", CloseWindow}, {"SIGTERM", Terminate}};
    int run = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        // The first start opens the book from the command line; every later one reopens it.
        Program program(home.path(), run == 0 ? std::vector<std::string>{book} : std::vector<std::string>{}, {}, {}, bus);
        auto input = testsupport::RealInput::forProcess(program.pid(), 30);
        ASSERT_TRUE(input && input->available()) << "the program's window\n" << program.errors();
        const std::string shown = testsupport::artifactPath("e2e-quit-start-" + std::to_string(run) + ".png");
        if (run == 0) {
            ASSERT_EQ("", e2e::openAtFirstPage(*input, "Green and Blue", kGreen, shown)) << program.errors();
            // A page turned with a real key: the place to come back to.
            input->key("Right");
        } else {
            ASSERT_TRUE(e2e::waitFor([&] { return input->title() == "Green and Blue"; }, 60))
                << "the book is reopened on the reading screen: \"" << input->title() << "\"\n"
                << program.errors();
        }
        // The reader's controls, shown on a reopening, dim much of the page.
        ASSERT_TRUE(e2e::waitForRestingPage(*input, shown, kBlue, 0.1, kGreen, 30))
            << (run == 0 ? "Right turned to the blue page" : "the book is back at the page where it was left") << "\n"
            << program.errors();
        ASSERT_TRUE(e2e::waitFor([&] { return inhibitor.held() == 1; }, 10))
            << "the reader holds the desktop's idle inhibit (" << inhibitor.held() << ")";

        switch (r.quit) {
            case CtrlQ: input->key("q", true); break;
            case CloseWindow: ASSERT_TRUE(e2e::closeWindowOfProcess(program.pid(), "Green and Blue")); break;
            case Terminate: program.raise(SIGTERM); break;
        }
        EXPECT_EQ(0, program.waitForExit(30)) << program.errors();
        const std::string errors = program.errors();
        EXPECT_EQ(errors.find("was raised"), std::string::npos) << errors;
        EXPECT_NE(errors.find("Folivo exiting cleanly"), std::string::npos) << errors;
        EXPECT_EQ(std::filesystem::file_size(marker), 0u) << "no crash mark for the next start";
        EXPECT_TRUE(e2e::waitFor([&] { return inhibitor.held() == 0; }, 10)) << "the idle inhibit was given back";
        ++run;
    }
    EXPECT_EQ(inhibitor.taken(), 3) << "each run took the inhibit once";
}

}  // namespace

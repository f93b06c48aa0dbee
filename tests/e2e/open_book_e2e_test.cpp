// The real program started with a book file, as a file manager or the command line starts
// it: once imported the book is on the reading screen at its first page, the keys turn its
// pages and close the touch-zone help through the X server, and Ctrl+Q quits. A page that asks
// for connections opens none.
#include <gtest/gtest.h>

#include <string>

#include "Artifacts.h"
#include "ColourPages.h"
#include "ConnectionListener.h"
#include "ProgramUnderTest.h"
#include "RealInput.h"
#include "OwnDisplay.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("EndToEnd");

using e2e::kBlue;
using e2e::kGreen;
using e2e::Program;
using e2e::shareOf;
using e2e::waitFor;

std::string artifact(const std::string& name) { return testsupport::artifactPath(name); }

TEST(EndToEnd, ABookGivenOnTheCommandLineOpensAtItsFirstPageAndTheKeysWork) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    // The first page is mostly green, the pages after it blue: pictures tell them apart.
    const std::string book = home.path() + "/Green and Blue.epub";
    e2e::writeColourBook(book, "Green and Blue", kGreen, kBlue);

    Program program(home.path(), {book});
    auto input = testsupport::RealInput::forProcess(program.pid(), 30);
    ASSERT_TRUE(input) << "the program's window\n" << program.errors();
    ASSERT_TRUE(input->available());
    // The first page, under the touch-zone help of a first opening, which Escape closes: the
    // whole green block is in sight.
    const std::string first = artifact("e2e-first-page.png");
    ASSERT_EQ("", e2e::openAtFirstPage(*input, "Green and Blue", kGreen, first)) << program.errors();
    const double firstGreen = shareOf(first, kGreen);

    input->key("Right");
    // The turned page at rest: no green left (a curl still under way leaves a strip of green
    // and moves between pictures; a key pressed during a turn is not taken).
    EXPECT_TRUE(e2e::waitForRestingPage(*input, artifact("e2e-second-page.png"), kBlue, 0.3, kGreen, 15))
        << "Right turned to the blue page";
    input->key("Left");
    EXPECT_TRUE(waitFor([&] { return input->snapshotPNG(first) && shareOf(first, kGreen) > firstGreen * 0.9; }, 15))
        << "Left came back to the first page";

    // Ctrl+Q quits from the reading screen, cleanly.
    input->key("q", true);
    EXPECT_EQ(0, program.waitForExit(20)) << program.errors();
    EXPECT_NE(program.errors().find("Folivo exiting cleanly"), std::string::npos) << program.errors();
}

// A book's page that asks for connections ahead of any request (a preconnect, a DNS prefetch)
// opens none: a listener of the test's on the loopback address accepts nothing from the program.
TEST(EndToEnd, ABookPageThatAsksForConnectionsOpensNone) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    testsupport::ConnectionListener listener;
    const std::string book = home.path() + "/Reaching Out.epub";
    const std::string page = "</p>" + listener.connectingLinks() +
                             "<div style=\"background-color:#20b020;height:700px\"></div><p><img src=\"" +
                             listener.base() + "/picture.png\" alt=\"\"/>" + listener.connectingLinks();
    testsupport::writeFile(book, libraryfiles::epub(libraryfiles::titled("Reaching Out", "Ann Author"), page));

    Program program(home.path(), {book});
    auto input = testsupport::RealInput::forProcess(program.pid(), 30);
    ASSERT_TRUE(input) << "the program's window\n" << program.errors();
    ASSERT_TRUE(waitFor([&] { return input->title() == "Reaching Out"; }, 60))
        << "the window is named after the book shown: " << input->title() << "\n" << program.errors();
    const std::string shown = artifact("e2e-connecting-book.png");
    double green = 0;
    ASSERT_TRUE(waitFor([&] { return input->snapshotPNG(shown) && (green = shareOf(shown, kGreen)) > 0.05; }, 30))
        << "the book's page is shown (green " << green << ")\n" << program.errors();
    ASSERT_TRUE(listener.touch());
    EXPECT_EQ(listener.connections(), 0);

    input->key("q", true);
    EXPECT_EQ(0, program.waitForExit(20)) << program.errors();
}

}  // namespace

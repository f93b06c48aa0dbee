// A book opened from the desktop while Folivo already runs: a second real start of the program
// hands the file to the first and leaves, and the first shows that book on the reading screen,
// whether the book it showed was on the screen or still loading; the first book keeps the
// place where it was left.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Artifacts.h"
#include "ColourPages.h"
#include "OwnDisplay.h"
#include "ProgramUnderTest.h"
#include "RealInput.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("EndToEnd");

using e2e::kBlue;
using e2e::kGreen;
using e2e::kRed;
using e2e::Program;

TEST(EndToEnd, ABookOpenedFromTheDesktopWhileReadingOpensOnTheReadingScreen) {
    ASSERT_TRUE(testsupport::haveDisplay());
    const struct {
        const char* name;
        bool firstShown;
    } cases[] = {{"while the first book shows", true}, {"while the first book still loads", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir home;
        e2e::Container container(home.path());
        const std::string first = home.path() + "/First Book.epub", second = home.path() + "/Second Book.epub";
        e2e::writeColourBook(first, "First Book", kGreen, kBlue);
        e2e::writeColourBook(second, "Second Book", kRed, kBlue);
        auto bus = std::make_shared<e2e::PrivateBus>();

        Program program(home.path(), {first}, {}, {}, bus);
        auto input = testsupport::RealInput::forProcess(program.pid(), 30);
        ASSERT_TRUE(input && input->available()) << "the program's window\n" << program.errors();
        const std::string picture = testsupport::artifactPath(std::string("e2e-second-launch-") +
                                                              (c.firstShown ? "shown" : "loading") + ".png");
        if (c.firstShown) {
            ASSERT_EQ("", e2e::openAtFirstPage(*input, "First Book", kGreen, picture)) << program.errors();
            input->key("Right");
            ASSERT_TRUE(e2e::waitForRestingPage(*input, picture, kBlue, 0.3, kGreen, 30)) << program.errors();
        }
        // Otherwise the second start comes as soon as the window is there: the first book is
        // still being imported and opened.

        Program again(home.path(), {second}, {}, {}, bus);
        EXPECT_EQ(0, again.waitForExit(30)) << "the second start hands the file over and leaves\n" << again.errors();
        EXPECT_TRUE(e2e::waitFor([&] { return input->title() == "Second Book"; }, 60))
            << "the reading screen shows the second book: \"" << input->title() << "\"\n"
            << program.errors();
        EXPECT_TRUE(e2e::waitForRestingPage(*input, picture, kRed, 0.05, kGreen, 30))
            << "the second book's first page is shown\n" << program.errors();
        EXPECT_EQ(input->title(), "Second Book") << "and stays";

        if (c.firstShown) {
            // Read without the locale, as the library writes it.
            const auto position = [](const std::vector<std::string>& rows) {
                const auto bar = rows.size() == 1 ? rows[0].find('|') : std::string::npos;
                return bar == std::string::npos ? 0.0 : g_ascii_strtod(rows[0].c_str() + bar + 1, nullptr);
            };
            const auto rows = e2e::waitForRows(
                container.database(), "select location, book_position from book where title = 'First Book'",
                [&](const std::vector<std::string>& r) { return position(r) > 0; }, 10);
            EXPECT_GT(position(rows), 0.0) << "the first book keeps its turned page: "
                                           << (rows.empty() ? "no such book" : rows[0]);
        }
        input->key("q", true);
        EXPECT_EQ(0, program.waitForExit(30)) << program.errors();
        EXPECT_EQ(program.errors().find("was raised"), std::string::npos) << program.errors();
    }
}

}  // namespace

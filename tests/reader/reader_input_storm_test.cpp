// Hostile input on the reading screen: a storm of random clicks, holds, drags in every
// direction, two-finger spreads and pinches, cancels, wheel steps, arrow keys and font-size
// commands over a real EPUB page and a real PDF page, with the main loop running between.
// Nothing may crash, nothing may leave the program (links lead to 127.0.0.1 only), and once
// the storm is over the screen is at rest: no slide, no turn picture, touches taken, the
// dimming and the font size within their ranges.
//
// Each storm is the same as long as its seed and its number of inputs are: every run storms
// with a few fixed seeds and one fresh one, and a failure names its seed and how to run that
// storm again (FOLIVO_STORM_SEED for the fresh storm's seed, FOLIVO_STORM_INPUTS for a longer
// or shorter storm).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "EPUBTestBook.h"
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookToolbar.h"
#include "PdfTestWriter.h"
#include "ReaderScreenTest.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScrollInput.h"

using readertest::defaults;

namespace {

// The storms of every run: fixed seeds, and 0 for a fresh seed (or FOLIVO_STORM_SEED's).
constexpr unsigned kFreshSeed = 0;
const unsigned kSeeds[] = {1, 20261214, 3141592653u, kFreshSeed};
// Inputs a storm: the eight storms of a run, each with its own start, take no longer together
// than the two storms of 3000 inputs that ran before.
constexpr int kStormInputs = 600;

int stormInputs() {
    const char* given = std::getenv("FOLIVO_STORM_INPUTS");
    const int inputs = given ? std::atoi(given) : kStormInputs;
    return inputs > 0 ? inputs : kStormInputs;
}

class ReaderInputStorm : public readertest::ReaderScreenTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void TearDown() override {
        ui::Application::setOpenURLHookForTesting(nullptr);
        readertest::ReaderScreenTest::TearDown();
    }

    // A packed EPUB of three sections of text with links inside the book and to 127.0.0.1.
    std::string writeEPUB() {
        std::vector<epubtest::Section> sections;
        for (int s = 0; s < 3; ++s) {
            std::string body = "<h1>Part " + std::to_string(s + 1) + "</h1>";
            for (int p = 0; p < 25; ++p)
                body += "<p>Paragraph " + std::to_string(p) +
                        " goes on long enough to fill a few lines of the page, with <a href=\"s" +
                        std::to_string((s + 1) % 3) + ".xhtml\">a link to the next part</a> and <a "
                        "href=\"http://127.0.0.1:9/book.epub\">one to a book</a> and <a "
                        "href=\"http://127.0.0.1:9/page\">a page</a> among its words.</p>";
            body += "<p><img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42"
                    "mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==\" width=\"200\" height=\"120\" alt=\"dot\"/></p>";
            sections.push_back({"s" + std::to_string(s) + ".xhtml", body, ""});
        }
        const std::string folder = dir_.file("storm-book");
        epubtest::writeBook(folder, sections);
        const std::string file = dir_.file("storm.epub");
        epubtest::packBook(folder, file);
        return file;
    }

    // One random input, through the entry points GTK's own controllers use.
    void sendOne(std::mt19937& random) {
        auto& surface = *controller_->outlets().gestureView;
        auto& feed = surface.pointerFeed();
        std::uniform_real_distribution<double> x(-20, 790), y(-20, 1040), step(-400, 400);
        std::uniform_int_distribution<int> kind(0, 99);
        const ui::Point p{x(random), y(random)};
        const int k = kind(random);
        if (k < 25) {  // a click
            feed.pointerPressed(p);
            feed.pointerReleased(p);
        } else if (k < 35) {  // a hold, released or moved away
            feed.pointerPressed(p);
            surface.fireHoldTimerForTesting();
            if (k < 30) feed.pointerMoved({p.x + step(random) / 8, p.y + step(random) / 8});
            feed.pointerReleased(p);
        } else if (k < 60) {  // a drag in any direction, sometimes cancelled
            feed.pointerPressed(p);
            ui::Point at = p;
            const int moves = 1 + k % 6;
            for (int i = 0; i < moves; ++i) {
                at = {at.x + step(random) / 3, at.y + step(random) / 3};
                feed.pointerMoved(at);
                if (i % 2) pump(0.0);
            }
            if (k % 7 == 0)
                feed.pointerCancelled();
            else
                feed.pointerReleased(at);
        } else if (k < 72) {  // two fingers spreading or pinching, sometimes cancelled
            const double d = step(random) / 4;
            const ui::Point a = p, b{p.x + 150, p.y};
            surface.touchesBegan({{1, a, a}, {2, b, b}});
            const ui::Point a2{a.x - d, a.y}, b2{b.x + d, b.y};
            surface.touchesMoved({{1, a2, a}, {2, b2, b}});
            if (k % 3 == 0)
                surface.touchesCancelled({{1, a2, a2}, {2, b2, b2}});
            else
                surface.touchesEnded({{1, a2, a2}, {2, b2, b2}});
        } else if (k < 80) {  // wheel steps, plain or with Ctrl, and touchpad swipes
            if (k < 76) {
                surface.scrollInput().wheelStep(k % 2 ? 1 : 0, k % 2 ? 0 : (k % 4 < 2 ? 1 : -1), k == 75);
            } else {
                surface.scrollInput().touchpadBegan();
                for (int i = 0; i < 5; ++i) surface.scrollInput().touchpadMoved(step(random) / 20, step(random) / 40);
                surface.scrollInput().touchpadEnded();
            }
        } else if (k < 90) {  // the arrow keys
            window_->handleKey(k % 2 ? ui::Key::Right : ui::Key::Left);
        } else if (k < 96) {  // the font-size commands
            toolbar().invokeActionForBookToolbarItem(k % 2 ? FVBookToolbarItemFontSizeUp : FVBookToolbarItemFontSizeDown);
        } else {  // whatever a preview or a panel left open is closed, as a user would
            controller_->cancelResizeAction();
            controller_->dismissViewControllerAction();
        }
    }

    // Opens the book and sends it a storm of random inputs; the seed is printed first.
    void stormOver(const std::string& file) {
        const char* given = std::getenv("FOLIVO_STORM_SEED");
        unsigned seed = GetParam();
        if (seed == kFreshSeed)
            seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
        const int inputs = stormInputs();
        // The fresh storm of the same check takes the seed from the environment.
        const std::string check = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string again = "storm seed " + std::to_string(seed) + ", " + std::to_string(inputs) +
                                  " inputs; to run it again: FOLIVO_STORM_SEED=" + std::to_string(seed) +
                                  " FOLIVO_STORM_INPUTS=" + std::to_string(inputs) +
                                  " tests/test_reader --gtest_filter='ReaderInputStorm." +
                                  check.substr(0, check.find('/')) + "/fresh'";
        std::printf("input %s\n", again.c_str());
        std::fflush(stdout);  // seen even when the run is stopped for its time or crashes
        SCOPED_TRACE(again);
        std::vector<std::string> opened;
        ui::Application::setOpenURLHookForTesting([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        defaults().setPageEffect(std::string("Curl"));
        defaults().setTransitionDuration(0.1);
        defaults().setGestureAdjustsBrightness(true);
        FVBookToolbar::setBookToolbarItems({FVBookToolbarItemFontSizeUp, FVBookToolbarItemFontSizeDown});
        show();
        auto book = library_->importBookWithPath(file, true, std::nullopt, std::nullopt, "");
        ASSERT_TRUE(book);
        controller_->setBook(book);
        ASSERT_TRUE(rendered(30));
        storm(seed, inputs);
        for (const auto& url : opened) EXPECT_EQ(0u, url.rfind("http://127.0.0.1", 0)) << url;
    }

    static void pump(double seconds) {
        if (seconds <= 0)
            core::runMainLoopUntil([] { return false; }, 0.002);
        else
            core::runMainLoopFor(seconds);
    }

    void storm(unsigned seed, int events) {
        std::mt19937 random(seed);
        for (int i = 0; i < events; ++i) {
            sendOne(random);
            pump(i % 25 == 0 ? 0.05 : 0.0);
        }
        // At rest: the open preview cancelled, what the storm opened closed.
        controller_->cancelResizeAction();
        closeEverything();
        controller_->dismissViewControllerAction();
        auto& surface = *controller_->outlets().gestureView;
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                return controller_->sliding() == 0 && surface.isUserInteractionEnabled() && !controller_->resizeView() &&
                       controller_->outlets().bookSnapshotView->isHidden();
            },
            15))
            << "sliding " << controller_->sliding() << ", touches " << surface.isUserInteractionEnabled()
            << ", preview " << static_cast<bool>(controller_->resizeView());
        const double dim = controller_->outlets().dimView->alpha();
        EXPECT_GE(dim, 0.0);
        EXPECT_LE(dim, 0.8 + 1e-9);
        EXPECT_GE(defaults().fontScale(), 0.5f - 1e-5f);
        EXPECT_LE(defaults().fontScale(), 3.0f + 1e-5f);
    }
};

// A storm over each kind of page, one book and one seed per check.
TEST_P(ReaderInputStorm, RandomInputOnAnEPUBPageLeavesTheScreenAtRest) { stormOver(writeEPUB()); }

TEST_P(ReaderInputStorm, RandomInputOnAPDFPageLeavesTheScreenAtRest) {
    testsupport::writeFile(dir_.file("storm.pdf"),
                           PdfFixtures::textBook({"One", "Two", "Three", "Four", "Five"}, {1, 3}));
    stormOver(dir_.file("storm.pdf"));
}

// No prefix: the checks keep the names the build's list of long checks looks for.
INSTANTIATE_TEST_SUITE_P(, ReaderInputStorm, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return info.param == kFreshSeed ? std::string("fresh")
                                                             : "seed" + std::to_string(info.param);
                         });

}  // namespace

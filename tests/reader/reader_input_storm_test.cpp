// Hostile input on the reading screen: a storm of random clicks, holds, drags in every
// direction, two-finger spreads and pinches, cancels, wheel steps, arrow keys and font-size
// commands over a real EPUB page and a real PDF page, with the main loop running between.
// Nothing may crash, nothing may leave the program (links lead to 127.0.0.1 only), and once
// the storm is over the screen is at rest: no slide, no turn picture, touches taken, the
// dimming and the font size within their ranges.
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

class ReaderInputStorm : public readertest::ReaderScreenTest {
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

    // Opens the book and sends it 3000 random inputs; the seed is printed first.
    void stormOver(const std::string& file) {
        // A storm that failed runs again with its seed in FOLIVO_STORM_SEED.
        const char* given = std::getenv("FOLIVO_STORM_SEED");
        const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
        std::printf("input storm seed: %u\n", seed);
        std::fflush(stdout);  // seen even when the run is stopped for its time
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
        storm(seed, 3000);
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

// A storm over each kind of page, one book per check.
TEST_F(ReaderInputStorm, RandomInputOnAnEPUBPageLeavesTheScreenAtRest) { stormOver(writeEPUB()); }

TEST_F(ReaderInputStorm, RandomInputOnAPDFPageLeavesTheScreenAtRest) {
    testsupport::writeFile(dir_.file("storm.pdf"),
                           PdfFixtures::textBook({"One", "Two", "Three", "Four", "Five"}, {1, 3}));
    stormOver(dir_.file("storm.pdf"));
}

}  // namespace

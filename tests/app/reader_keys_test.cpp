// The keyboard on the reading screen, pressed through the X server as a reader presses it:
// Right and Down go forward, Left and Up back, Home and End to the book's two ends, Escape
// closes the touch-zone help and the More list without running a command.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>

#include "Artifacts.h"
#include "EPUBTestBook.h"
#include "FVBookController.h"
#include "FVBookPositionHUDView.h"
#include "FVBookTouchZonesView.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "PictureSupport.h"
#include "ReaderOpening.h"
#include "RealInput.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "OwnDisplay.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("ReaderKeys");

using testsupport::differingShare;

std::string artifact(const std::string& name) { return testsupport::artifactPath(name); }

// Three chapters of several pages each, every paragraph numbered so each page looks its own.
std::string writeLongBook(const std::string& folder, const std::string& file) {
    std::vector<epubtest::Section> sections;
    for (int chapter = 1; chapter <= 3; ++chapter) {
        std::string body = "<h1>Chapter " + std::to_string(chapter) + "</h1>";
        for (int p = 1; p <= 40; ++p)
            body += "<p>Chapter " + std::to_string(chapter) + ", paragraph " + std::to_string(p) +
                    ": the river ran past the lock and the keeper counted the barges one by one until dark.</p>";
        sections.push_back({"chapter" + std::to_string(chapter) + ".xhtml", body, ""});
    }
    epubtest::writeBook(folder, sections);
    epubtest::packBook(folder, file);
    return file;
}

class ReaderKeys : public testsupport::FreshInstallTest {
protected:
    static FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

    std::shared_ptr<FVBookController> open(SimulatedRun& run) {
        const std::string file = writeLongBook(dir.file("unpacked"), dir.file("river.epub"));
        return readertest::openBook(run, file, {readertest::ReaderOpenOptions::Until::TakingInput});
    }

    void TearDown() override {
        input_.reset();
        reader_.reset();
        if (run_) run_->terminate();
        run_.reset();
        FreshInstallTest::TearDown();
    }

    // Starts the shell and opens the long book on the reading screen, the pages turning with
    // no effect; input_ then drives the program's real window.
    void start(bool tips) {
        run_ = std::make_unique<SimulatedRun>();
        run_->settle();
        dismissAlerts();
        defaults().setEnableTips(tips);
        defaults().setPageEffect(std::string("None"));
        reader_ = open(*run_);
        ASSERT_TRUE(reader_);
        window_ = ui::Window::keyWindow();
        ASSERT_TRUE(window_ && testsupport::waitUntilShown(*window_));
        input_ = std::make_unique<testsupport::RealInput>(*window_);
        ASSERT_TRUE(input_->available()) << "XTEST on the virtual display";
    }

    static bool settled(FVBookController& reader, double timeout = 30) {
        return readertest::waitForReader(reader, {readertest::ReaderOpenOptions::Until::TakingInput, timeout});
    }

    testsupport::TempDir dir;
    std::unique_ptr<SimulatedRun> run_;
    std::shared_ptr<FVBookController> reader_;
    ui::Window* window_ = nullptr;
    std::unique_ptr<testsupport::RealInput> input_;
};

TEST_F(ReaderKeys, ArrowsHomeAndEndTurnThePagesOfTheRealWindow) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    auto reader = reader_;
    auto& input = *input_;

    auto picture = [&] { return reader->outlets().bookContainerView->snapshotImage(); };
    // Presses a key and waits until the page shown changes (or, with same, stays).
    auto press = [&](const char* key) {
        const double from = reader->readPosition();
        input.key(key);
        core::runMainLoopUntil([&] { return reader->readPosition() != from; }, 10);
        EXPECT_TRUE(settled(*reader)) << key;
        return reader->readPosition() != from;
    };

    // The page shown settles into a picture a moment after the turn: wait for it.
    auto shows = [&](const gfx::Image& expected) {
        double share = 1.0;
        core::runMainLoopUntil([&] { return (share = differingShare(expected, picture())) < 0.005; }, 5);
        return share;
    };

    // A picture of the page once it has stopped changing (the controls' fade, a late repaint).
    auto steadyPicture = [&] {
        gfx::Image last = picture();
        int same = 0;
        core::runMainLoopUntil(
            [&] {
                gfx::Image now = picture();
                same = differingShare(last, now) < 0.001 ? same + 1 : 0;
                last = std::move(now);
                return same >= 10;
            },
            5);
        return last;
    };

    const gfx::Image first = steadyPicture();
    const double start = reader->readPosition();
    ASSERT_TRUE(press("Right")) << "Right goes to the next page";
    const gfx::Image second = picture();
    EXPECT_GT(differingShare(first, second), 0.01) << "another page is shown";
    second.writePNG(artifact("reader-keys-right.png"));
    ASSERT_TRUE(press("Left")) << "Left goes back";
    EXPECT_DOUBLE_EQ(start, reader->readPosition());
    EXPECT_LT(shows(first), 0.005) << "the first page again";
    ASSERT_TRUE(press("Down")) << "Down goes to the next page";
    EXPECT_LT(shows(second), 0.005);
    ASSERT_TRUE(press("Up")) << "Up goes back";
    EXPECT_LT(shows(first), 0.005);

    ASSERT_TRUE(press("End")) << "End goes to the end of the book";
    EXPECT_EQ(reader->positionState().sectionCount - 1, reader->section());
    const gfx::Image last = picture();
    EXPECT_GT(differingShare(first, last), 0.01);
    last.writePNG(artifact("reader-keys-end.png"));
    EXPECT_FALSE(press("Right")) << "nothing after the last page";
    ASSERT_TRUE(press("Home")) << "Home goes to the start";
    EXPECT_EQ(0, reader->section());
    EXPECT_DOUBLE_EQ(start, reader->readPosition());
    EXPECT_LT(shows(first), 0.005);
}

TEST_F(ReaderKeys, TheHelpAndTheMoreListCloseWithoutRunningACommand) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    auto reader = reader_;
    ui::Window* window = window_;
    auto& input = *input_;

    // The first opening: the help between the bars, nothing over it.
    ASSERT_TRUE(reader->touchZonesVisible());
    auto& o = reader->outlets();
    const ui::Rect help = o.touchZonesView->frame();
    EXPECT_GE(help.minY(), o.topBarView->frame().maxY());
    EXPECT_LE(help.maxY(), o.bottomBarView->frame().minY());
    EXPECT_TRUE(o.positionHUDView->isHidden() || o.positionHUDView->alpha() == 0.0) << "no position bubble on it";
    EXPECT_TRUE(window->snapshotPNG(artifact("reader-first-opening.png")));
    const double start = reader->readPosition();
    input.key("Escape");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader->touchZonesVisible(); }, 5)) << "Escape closed the help";
    EXPECT_EQ(start, reader->readPosition()) << "and turned no page";
    // The position display stands in the middle of the page between the bars.
    const ui::Rect hud = o.positionHUDView->frame();
    EXPECT_NEAR((o.topBarView->frame().maxY() + o.bottomBarView->frame().minY()) / 2, hud.midY(), 1.0);

    // Three ways out of the More list, none of them choosing a command.
    enum class Way { Escape, ClickOutside, CloseButton };
    for (Way way : {Way::Escape, Way::ClickOutside, Way::CloseButton}) {
        SCOPED_TRACE(static_cast<int>(way));
        reader->moreActionsAction();
        auto list = reader->moreActionsController();
        ASSERT_TRUE(list);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return list->isAppearing() && list->view()->window(); }, 5));
        // Drawn where it comes to rest, where a click finds it.
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                const auto card = reader->modalViewController();
                if (!card) return false;
                const auto& v = card->view();
                graphene_rect_t drawn{};
                return gtk_widget_get_mapped(v->widget()) &&
                       gtk_widget_compute_bounds(v->widget(), window->widget(), &drawn) &&
                       std::abs(drawn.origin.y - v->frame().minY()) < 0.5 && drawn.size.width > 0;
            },
            5));
        if (way == Way::Escape) {
            EXPECT_TRUE(window->snapshotPNG(artifact("reader-more-list.png")));
            input.key("Right");
            EXPECT_EQ(start, reader->readPosition()) << "the list has the keys: no page turned under it";
            input.key("Escape");
        } else if (way == Way::ClickOutside) {
            input.click({10, window->bounds().height() / 2});
        } else {
            auto close = list->navigationItem().leftBarButtonItem();
            ASSERT_TRUE(close && close->widget());
            graphene_rect_t at{};
            ASSERT_TRUE(gtk_widget_compute_bounds(close->widget(), window->widget(), &at));
            input.click({at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2});
        }
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader->moreActionsController(); }, 5)) << "the list closed";
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader->modalViewController(); }, 5)) << "and nothing else opened";
        EXPECT_EQ(FVBookToolbarItemNone, list->selectedBookToolbarItem());
    }
    EXPECT_EQ(start, reader->readPosition());
}

}  // namespace

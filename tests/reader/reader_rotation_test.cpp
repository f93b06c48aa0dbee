// The reader and the window's shape: the rotation lock of "Book Rotation", the rules a turn of
// the window's shape is offered under, and what a resize does to the page with the lock on
// and off: the page follows the window in every case, with one reload after the last change.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "FVBookController.h"
#include "FVBookPositionHUDView.h"
#include "FVBookToolbar.h"
#include "ReaderScreenTest.h"
#include "TestBookView.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/BarButtonItem.h"

using readertest::defaults;
using readertest::TestBookOptions;
using readertest::TestBookView;

namespace {

// The reader, recording the rotation calls it hears (and doing what they do).
class RecordingReader : public FVBookController {
public:
    void willRotateToInterfaceOrientation(int orientation, double duration) override {
        heard.push_back("willRotate " + std::to_string(orientation));
        FVBookController::willRotateToInterfaceOrientation(orientation, duration);
        loadingAfterWillRotate = loading();
    }
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override {
        heard.push_back("willAnimate " + std::to_string(orientation));
        FVBookController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    }
    std::vector<std::string> heard;
    bool loadingAfterWillRotate = false;
};

class ReaderRotationTest : public readertest::ReaderScreenTest {
protected:
    void SetUp() override {
        readertest::ReaderScreenTest::SetUp();
        reader_ = std::make_shared<RecordingReader>();
        controller_ = reader_;
    }
    TestBookView& view() { return *dynamic_cast<TestBookView*>(controller_->bookView().get()); }
    // Resizes the window and waits until the reader has its new size and the reload after
    // the last change has come and gone.
    void resizeTo(int width, int height) {
        gtk_window_set_default_size(window_->gtkWindow(), width, height);
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return controller_->view()->bounds().width() == width && controller_->view()->bounds().height() == height; },
            10));
    }
    // The position display lies centred between the top bar and the two bottom bars.
    void expectPositionDisplayCentred() {
        const auto& o = controller_->outlets();
        const ui::Rect b = controller_->view()->bounds();
        const ui::Rect hud = o.positionHUDView->frame();
        const double top = o.topBarView->frame().height();
        const double bottom = o.bottomBarView->bounds().height();
        EXPECT_EQ(std::floor((b.width() - hud.width()) / 2), hud.x());
        EXPECT_EQ(std::floor(top + (b.height() - top - bottom - hud.height()) / 2), hud.y());
    }
    std::shared_ptr<RecordingReader> reader_;
};

TEST_F(ReaderRotationTest, TheLockFollowsTheCommandAndItsIconShowsWhatAPressDoes) {
    openBook({FVBookToolbarItemBookRotation});
    auto button = [&] { return toolbar().barButtonItemWithTag(FVBookToolbarItemBookRotation); };
    defaults().setOrientation(-1);
    EXPECT_EQ("lock-icon.png", FVBookToolbar::imageNameForBookToolbarItem(FVBookToolbarItemBookRotation));
    const auto freeIcon = button()->image();
    controller_->setControlsVisible(true, false, false);
    clickButton(FVBookToolbarItemBookRotation);
    EXPECT_EQ(1, defaults().orientation()) << "locked to the portrait window";
    EXPECT_FALSE(controller_->controlsVisible());
    EXPECT_EQ("unlock-icon.png", FVBookToolbar::imageNameForBookToolbarItem(FVBookToolbarItemBookRotation));
    ASSERT_TRUE(button());
    EXPECT_TRUE(button()->image());
    EXPECT_FALSE(button()->image().sameAs(freeIcon)) << "the button shows the other icon";
    // The page follows the window's shape either way: the command says what it set.
    auto* notice = controller_->rotationNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ("Book Rotation Locked", notice->text());
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(controller_->view().get(), notice->superview().get());
    EXPECT_TRUE(controller_->view()->bounds().contains(notice->frame().origin));
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(controller_->shouldAutorotateToInterfaceOrientation(3));
    snapshot("reader-rotation-locked");
    clickButton(FVBookToolbarItemBookRotation);
    EXPECT_EQ(-1, defaults().orientation());
    EXPECT_EQ("lock-icon.png", FVBookToolbar::imageNameForBookToolbarItem(FVBookToolbarItemBookRotation));
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(3));
    EXPECT_EQ("Book Rotation Unlocked", notice->text());
    EXPECT_FALSE(notice->isHidden());
    // It goes by itself a moment later.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return notice->isHidden(); }, 5));
}

TEST_F(ReaderRotationTest, ALockedReaderFollowsTheWindowWithoutTurning) {
    TestBookOptions options;
    options.pagesPerSection = {4, 4};
    openBook({}, options);
    // Resizes and answers the reloads the change brought, once the page has settled after it.
    auto reloadsAfterResize = [&](int width, int height) {
        const std::size_t before = view().reloads().size();
        resizeTo(width, height);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return view().reloads().size() > before; }, 10));
        // Past the reload delay once more: a second reload would have come by then.
        EXPECT_TRUE(testsupport::waitPastTimers(0.2));
        EXPECT_TRUE(rendered());
        return view().reloads().size() - before;
    };
    defaults().setOrientation(1);
    EXPECT_EQ(1u, reloadsAfterResize(1024, 768)) << "one reload after the last change";
    EXPECT_TRUE(reader_->heard.empty()) << "the lock refuses the turn: no rotation calls";
    EXPECT_EQ(1, controller_->interfaceOrientation());
    expectPositionDisplayCentred();
    EXPECT_EQ(controller_->outlets().bookContainerView->bounds(), view().frame()) << "the page follows the window";
    EXPECT_EQ(1u, reloadsAfterResize(768, 1024));
    EXPECT_TRUE(reader_->heard.empty());

    // Unlocked, a flip turns the reader: loading while the page is laid out again, and still
    // one reload.
    defaults().setOrientation(-1);
    EXPECT_EQ(1u, reloadsAfterResize(1024, 768));
    EXPECT_EQ((std::vector<std::string>{"willRotate 3", "willAnimate 3"}), reader_->heard);
    EXPECT_TRUE(reader_->loadingAfterWillRotate);
    EXPECT_EQ(3, controller_->interfaceOrientation());
    expectPositionDisplayCentred();
    EXPECT_EQ(controller_->outlets().bookContainerView->bounds(), view().frame());
    resizeTo(768, 1024);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->interfaceOrientation() == 1; }, 5));
    ASSERT_TRUE(rendered());
}

TEST_F(ReaderRotationTest, TheRulesATurnIsOfferedUnder) {
    openBook({});
    defaults().setOrientation(-1);
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(3));
    // Covered by another screen in landscape, the reader keeps that shape until it is back.
    resizeTo(1024, 768);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->interfaceOrientation() == 3; }, 5));
    auto cover = std::make_shared<ui::ViewController>();
    controller_->presentModalViewController(cover, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->visible(); }, 5));
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(3));
    EXPECT_FALSE(controller_->shouldAutorotateToInterfaceOrientation(1)) << "only the shape it had";
    controller_->dismissModalViewControllerAnimated(false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->visible(); }, 5));
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(1)) << "back on screen it turns freely";
    resizeTo(768, 1024);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->interfaceOrientation() == 1; }, 5));
    // While a turn runs, only the present shape.
    controller_->outlets().gestureView->setUserInteractionEnabled(false);
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(controller_->shouldAutorotateToInterfaceOrientation(3));
    controller_->outlets().gestureView->setUserInteractionEnabled(true);
    struct Case {
        int saved, wanted;
        bool allowed;
    };
    for (const Case& c : {Case{-1, 1, true}, Case{-1, 3, true}, Case{1, 1, true}, Case{1, 3, false}})
        EXPECT_EQ(c.allowed, FVBookController::savedOrientationAllowsRotationToOrientation(c.saved, c.wanted));
}

}  // namespace

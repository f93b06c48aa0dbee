/*
 * Drives the image list controller in a screen window by pressing its toolbar items and feeding it
 * pictures from a scripted source. That source is data source and delegate at once, so requests,
 * selections and cancels are recorded in one place. It either hands over an answer inside the
 * request or holds it back, which lets the tests look at the loading state and at late arrivals.
 * The usual path is to present the list, press an item, wait until the fade is over, and then
 * compare index, labels, buttons and visible views.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "BuildConfig.h"
#include "CatalogTestSupport.h"
#include "FVImageListController.h"
#include "FVZoomableImageView.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"

namespace {

// Answers each request from a script: an image or none, at once or later (held until
// deliver()); records every requested index.
struct ScriptedSource : FVImageListControllerDataSource, FVImageListControllerDelegate {
    // An empty image means there is none at that index. A default Answer is therefore "no image,
    // at once", which is also what requests beyond the script receive.
    struct Answer {
        std::optional<gfx::Image> image;
        bool atOnce = true;
    };
    // Looked up by image index, not by the order of requests, so asking twice for index 1 gives
    // the same answer.
    std::vector<Answer> script;
    std::vector<int> requested;
    // Holds one index at a time; a second delayed request replaces the first.
    std::optional<int> pending;
    std::optional<gfx::Image> selected;
    int cancels = 0;

    // The return value tells the list whether the answer has already been given. For an immediate
    // answer setNextImage runs before this returns, so the list has to cope with being called back
    // inside its own request.
    bool imageListControllerLoadImageAtIndex(FVImageListController& list, int index) override {
        requested.push_back(index);
        const Answer answer = index < static_cast<int>(script.size()) ? script[index] : Answer{};
        if (!answer.atOnce) {
            pending = index;
            return false;
        }
        list.setNextImage(answer.image);
        return true;
    }
    void deliver(FVImageListController& list) {
        ASSERT_TRUE(pending.has_value());
        const int index = *pending;
        // Cleared before the call, with the index copied first, so that a new delayed request made
        // from inside setNextImage is not wiped out afterwards.
        pending.reset();
        list.setNextImage(script[index].image);
    }
    void imageListControllerDidSelectImage(FVImageListController&, const gfx::Image& image) override {
        selected = image;
    }
    void imageListControllerDidCancel(FVImageListController&) override { ++cancels; }
};

class ImageListTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
        list_ = std::make_shared<FVImageListController>();
        list_->setDataSource(&source_);
        list_->setDelegate(&source_);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp stopped early, so the window may not exist.
        // Calling this twice is harmless, because the second time no modal controller is left to
        // dismiss.
        if (screen_ && screen_->root->modalViewController()) {
            screen_->root->dismissModalViewControllerAnimated(false);
            testsupport::waitUntilIdle();
        }
    }
    // The list is put up without animation, then the main loop runs for up to ten seconds until
    // its view exists.
    void present() {
        screen_->root->presentModalViewController(list_, false);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return list_->isViewLoaded(); }, 10.0));
    }
    // Waits for the move's fade to end (the buttons are renewed then).
    bool settled() {
        // Gives false if the list has not come to rest within ten seconds, which is why callers
        // assert on the result.
        return core::runMainLoopUntil(
            [&] { return list_->shownView() && list_->contentView()->subviews().size() >= 1 && !animatingNow(); },
            10.0);
    }
    bool animatingNow() {
        // During the fade the content view holds both the old and the new view, or the
        // shown view is not the newest.
        return list_->shownView() == nullptr || list_->shownView()->alpha() < 1.0;
    }
    // Runs the item's action directly instead of sending a touch, so the enabled state has to be
    // checked here.
    static void press(const std::shared_ptr<ui::BarButtonItem>& item) {
        ASSERT_TRUE(item->isEnabled());
        item->action()();
    }
    // The pointers are borrowed from the content view and hold only as long as it keeps those
    // subviews. Hidden ones are left out, since the message label may stay in place unseen.
    std::vector<ui::View*> visibleContent() const {
        std::vector<ui::View*> shown;
        for (const auto& v : list_->contentView()->subviews())
            if (!v->isHidden()) shown.push_back(v.get());
        return shown;
    }

    // Declared first and so destroyed last: the list holds plain pointers to it as data source and
    // delegate.
    ScriptedSource source_;
    std::unique_ptr<catalogtest::ScreenWindow> screen_;
    std::shared_ptr<FVImageListController> list_;
};

TEST_F(ImageListTest, NoImageAtFirstShowsTheNoneMessageWithOnlyCancel) {
    struct Case {
        std::optional<std::string> message;
        std::string expected;
    };
    for (const Case& c : {Case{std::nullopt, "No images"}, Case{"No covers found", "No covers found"}}) {
        SCOPED_TRACE(c.expected);
        // Each message needs a new list. GoogleTest has already run SetUp once, so the first turn
        // replaces that window and list unused.
        SetUp();
        // Assigned in place, so the address the list was given stays valid while the old records
        // are cleared. It must happen before present(), after which the first request is made.
        source_ = ScriptedSource{};
        source_.script = {{std::nullopt, true}};
        if (c.message) list_->setNoneMessage(*c.message);
        present();
        ASSERT_TRUE(settled());
        EXPECT_EQ(list_->imageIndex(), 0);
        EXPECT_EQ(list_->shownView(), list_->messageLabel());
        EXPECT_EQ(list_->messageLabel()->text(), c.expected);
        EXPECT_EQ(list_->indexLabel()->text(), "");
        EXPECT_FALSE(list_->nextItem()->isEnabled());
        EXPECT_FALSE(list_->previousItem()->isEnabled());
        ASSERT_EQ(list_->topToolbar()->items().size(), 1u);
        EXPECT_EQ(list_->topToolbar()->items()[0], list_->cancelItem());
        EXPECT_EQ(visibleContent().size(), 1u);
        EXPECT_FALSE(list_->image().has_value());
        EXPECT_EQ(source_.requested, std::vector<int>({0}));
        // Takes the list off the screen before the next turn replaces the window and the list.
        TearDown();
    }
}

TEST_F(ImageListTest, TwoImagesThenNoMoreAndBackAgain) {
    const gfx::Image red = testsupport::solidImage(200, 150, 0.9, 0.1, 0.1);
    const gfx::Image blue = testsupport::solidImage(150, 200, 0.1, 0.2, 0.9);
    // The missing third image marks the end, and the list still moves onto it as index 2.
    source_.script = {{red, true}, {blue, true}, {std::nullopt, true}};
    present();
    ASSERT_TRUE(settled());
    EXPECT_EQ(list_->indexLabel()->text(), "1");
    // With an image to choose the toolbar has three items, Select being the last; on a message
    // page Cancel stands alone.
    ASSERT_EQ(list_->topToolbar()->items().size(), 3u);
    EXPECT_EQ(list_->topToolbar()->items()[2], list_->selectItem());
    EXPECT_EQ(list_->selectItem()->title(), "Select");
    screen_->savePicture("image-list.png");
    const gfx::Image shot = gfx::Image::fromFile(std::string(FOLIVO_BINARY_DIR) + "/artifacts/image-list.png");
    const auto middle = testsupport::pixelAt(shot, shot.width() / 2, shot.height() / 2);
    // The expected colour follows from the red picture: 0.9 of 255 is 229.5, taken as 230, and 0.1
    // of 255 is 25.5, taken as 25.
    EXPECT_TRUE(testsupport::looksLike(middle, 230, 25, 25, 20)) << testsupport::describe(middle);

    press(list_->nextItem());
    ASSERT_TRUE(settled());
    EXPECT_EQ(list_->imageIndex(), 1);
    EXPECT_EQ(list_->indexLabel()->text(), "2");
    ASSERT_TRUE(list_->image().has_value());
    // Width tells the pictures apart: blue is 150 wide, red 200.
    EXPECT_EQ(list_->image()->width(), 150);
    EXPECT_TRUE(list_->previousItem()->isEnabled());
    // One view per index: the source answered during the request, and Next moved once.
    EXPECT_EQ(visibleContent().size(), 1u);

    press(list_->nextItem());
    ASSERT_TRUE(settled());
    EXPECT_EQ(list_->imageIndex(), 2);
    EXPECT_EQ(list_->messageLabel()->text(), "No more images");
    EXPECT_EQ(list_->indexLabel()->text(), "");
    EXPECT_FALSE(list_->nextItem()->isEnabled());
    EXPECT_EQ(list_->topToolbar()->items().size(), 1u);
    EXPECT_EQ(visibleContent().size(), 1u);

    press(list_->previousItem());
    ASSERT_TRUE(settled());
    EXPECT_EQ(list_->imageIndex(), 1);
    EXPECT_EQ(list_->indexLabel()->text(), "2");
    EXPECT_TRUE(list_->messageLabel()->isHidden());
    EXPECT_EQ(visibleContent().size(), 1u);
    // Going back made no new request, so the list reuses what it had already received for index 1.
    EXPECT_EQ(source_.requested, std::vector<int>({0, 1, 2}));

    press(list_->selectItem());
    ASSERT_TRUE(source_.selected.has_value());
    EXPECT_EQ(source_.selected->width(), 150);
    press(list_->cancelItem());
    EXPECT_EQ(source_.cancels, 1);
}

TEST_F(ImageListTest, APendingRequestShowsTheLoadingStateUntilTheImageArrives) {
    const gfx::Image red = testsupport::solidImage(100, 100, 0.9, 0.1, 0.1);
    source_.script = {{red, true}, {red, false}};
    present();
    ASSERT_TRUE(settled());
    press(list_->nextItem());
    // Checked without waiting, since the loading state must be in force as soon as the press
    // returns.
    EXPECT_TRUE(list_->isLoading());
    EXPECT_TRUE(list_->activityIndicator()->isAnimating());
    EXPECT_FALSE(list_->selectItem()->isEnabled());
    EXPECT_FALSE(list_->previousItem()->isEnabled());
    EXPECT_FALSE(list_->nextItem()->isEnabled());
    // The index stays put until the image is there, so the picture on screen and its number still
    // agree.
    EXPECT_EQ(list_->imageIndex(), 0);

    source_.deliver(*list_);
    EXPECT_FALSE(list_->isLoading());
    EXPECT_FALSE(list_->activityIndicator()->isAnimating());
    // The index moves during delivery itself, while the label and buttons are checked after the
    // fade.
    EXPECT_EQ(list_->imageIndex(), 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(list_->indexLabel()->text(), "2");
    EXPECT_TRUE(list_->selectItem()->isEnabled());
    EXPECT_TRUE(list_->previousItem()->isEnabled());
}

TEST_F(ImageListTest, ALateImageDoesNotMoveAViewThatWentBack) {
    const gfx::Image red = testsupport::solidImage(100, 100, 0.9, 0.1, 0.1);
    const gfx::Image green = testsupport::solidImage(100, 100, 0.1, 0.9, 0.1);
    source_.script = {{red, true}, {red, true}, {green, false}};
    present();
    ASSERT_TRUE(settled());
    press(list_->nextItem());
    ASSERT_TRUE(settled());
    press(list_->previousItem());
    ASSERT_TRUE(settled());
    EXPECT_EQ(list_->imageIndex(), 0);
    // Entry 2 arrives while index 0 is shown.
    source_.pending = 2;
    // With pending set by hand, deliver passes on script[2], the green image, whatever the list
    // last asked for.
    source_.deliver(*list_);
    ASSERT_TRUE(testsupport::waitPastTimers(0.4));  // past a scroll it would have begun
    EXPECT_EQ(list_->imageIndex(), 0);
    EXPECT_EQ(list_->indexLabel()->text(), "1");
    EXPECT_EQ(visibleContent().size(), 1u);
}

}  // namespace

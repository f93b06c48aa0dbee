// The reading screen's input sent as real X events through the X test extension, so that the
// way from GTK's own controllers to the reader is covered too: a wheel step, a click in the
// bookmark corner, a drag across the page, a held press on a link and a Ctrl+scroll.
#include <gtest/gtest.h>

#include "FVBookController.h"
#include "FVBookTargetPosition.h"
#include "FVZoomableImageView.h"
#include "RealInput.h"
#include "TestBookView.h"
#include "ReaderScreenTest.h"
#include "OwnDisplay.h"
#include "platform/core/MainLoop.h"

using readertest::defaults;
using readertest::TestBookOptions;

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("ReaderRealInputTest");

class ReaderRealInputTest : public readertest::ReaderScreenTest {
protected:
    std::pair<int, int> where() const { return {controller_->section(), static_cast<int>(controller_->page())}; }
    readertest::TestBookView& view() { return *dynamic_cast<readertest::TestBookView*>(controller_->bookView().get()); }
};

TEST_F(ReaderRealInputTest, WheelCornerDragAndCtrlScrollFromTheXServer) {
    TestBookOptions options;
    options.pagesPerSection = {4, 4, 4};
    options.capabilities |= FVBookViewCapabilityFontScale;
    openBook({}, options);
    testsupport::RealInput input(*window_);
    ASSERT_TRUE(input.available());
    controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
    ASSERT_TRUE(rendered());

    input.wheel({384, 500}, 1);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return where() == std::make_pair(1, 3); }, 5)) << "a wheel step turns";
    ASSERT_TRUE(rendered());

    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->bookPositionAvailable(); }, 5));
    // Below the top bar, inside the corner's square.
    controller_->setControlsVisible(false, true, false);
    input.click({740, 60});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !library_->bookmarksInBook(*controller_->book()).empty(); }, 5))
        << "a click in the corner bookmarks the page";

    input.drag({600, 500}, {200, 510});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return where() == std::make_pair(1, 4); }, 5)) << "a drag turns";
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return controller_->outlets().gestureView->isUserInteractionEnabled() && !controller_->loading(); }, 5));

    // A held press on a link follows it once the hold is taken (the built-in half second).
    view().setRegions({{{300, 300, 100, 100}, FVBookViewObjectLink, 7}});
    view().clearHitCalls();
    input.hold({350, 350}, 1.0);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            for (const auto& call : view().hitCalls())
                if (call.name == "traverseLinkAtPoint") return true;
            return false;
        },
        5))
        << "the hold followed the link";
    EXPECT_EQ(std::make_pair(1, 4), where()) << "and turned no page";
    view().setRegions({});

    defaults().setFontScale(1.0f);
    ASSERT_TRUE(rendered());
    input.ctrlScroll({384, 500}, 2);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return controller_->resizeView() != nullptr; }, 5))
        << "Ctrl+scroll previews a font size";
    controller_->cancelResizeAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !controller_->resizeView(); }, 3));
}

}  // namespace

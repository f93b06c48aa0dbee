// The "Now Reading" tab clicked, with a real click, when no book was restored (restoring is off,
// or the last run crashed): the reader it opens says that there is no book and turns no spinner.
#include <gtest/gtest.h>

#include <string>

#include "Artifacts.h"
#include "FVBookController.h"
#include "FVRadialGradientView.h"
#include "FolivoDefaults.h"
#include "OwnDisplay.h"
#include "RealInput.h"
#include "SimulatedRun.h"
#include "WindowSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("NowReadingWindowTest");

class NowReadingWindowTest : public testsupport::FreshInstallTest {};

TEST_F(NowReadingWindowTest, WithNoBookTheReaderSaysSoAndDoesNotSpin) {
    FolivoDefaults::sharedDefaults().setRestoreBook(false);
    testsupport::SimulatedRun run;
    run.settle();
    dismissAlerts();
    auto& window = *run.delegate->window();
    ASSERT_TRUE(testsupport::waitUntilShown(window));
    auto reader = run.delegate->bookController();
    ASSERT_FALSE(reader->book());

    testsupport::RealInput input(window);
    ASSERT_TRUE(input.available()) << "XTEST on the virtual display";
    const ui::Size size = input.size();
    const auto tabs = run.delegate->tabController();
    const double tabWidth = size.width / static_cast<double>(tabs->viewControllers().size());
    input.click({tabWidth * (static_cast<int>(FolivoAppDelegate::NowReadingTab) + 0.5), size.height - ui::TabBar::kHeight / 2});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return tabs->modalViewController() && reader->visible(); }, 10))
        << "the tab opens the reader";
    const auto& o = reader->outlets();
    // The status fades in.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return !o.statusLabelView->isHidden() && o.statusLabelView->presentationAlpha() == 1.0; }, 10));
    ASSERT_TRUE(testsupport::waitUntilSettled(window));
    EXPECT_EQ(core::L("No Current Book"), reader->statusText().value_or(""));
    EXPECT_EQ(core::L("No Current Book"), o.statusLabel->text());
    EXPECT_FALSE(o.statusLabelView->isHidden());
    EXPECT_FALSE(o.loadIndicator->isAnimating()) << "nothing is loading";
    EXPECT_TRUE(window.snapshotPNG(testsupport::artifactPath("now-reading-no-book.png")));

    reader->dismissAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !tabs->modalViewController(); }, 10));
    run.terminate();
}

}  // namespace

/*
 * Checks the colour, image, device, screen, view, segmented control and view controller helpers,
 * mostly by comparing single calls with fixed values. The popover tests at the end need more:
 * their fixture shows a real window with a navigation controller to present from. The device
 * idiom, the bundle's resource path and the list of open popovers are shared by the whole process.
 * Tests that change them put them back, because others, such as the device test, rely on the Pad
 * idiom without setting it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <gtk/gtk.h>
#include "FVColorAdditions.h"
#include "FVDeviceAdditions.h"
#include "FVImageAdditions.h"
#include "FVRotatingTabBarController.h"
#include "FVScreenAdditions.h"
#include "FVSegmentedControlAdditions.h"
#include "FVViewAdditions.h"
#include "FVViewControllerAdditions.h"
#include "TestSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

namespace C = FVColorAdditions;

TEST(AdditionsColor, HexStrings) {
    // Blanks and line ends around the text are dropped; 0x80 is 128, hence 128 / 255 for green.
    EXPECT_EQ(C::colorWithHexString("  #FF8000 \n"), gfx::Color::rgba(1.0, 128 / 255.0, 0.0));
    // In order: no hash, five digits, letters that are not hexadecimal, a blank in place of the
    // sixth digit, nothing at all, and seven digits.
    const char* notColours[] = {"FF8000", "#FF800", "#GGGGGG", "#12345 ", "", "#FF80000"};
    for (const char* s : notColours) {
        EXPECT_FALSE(C::isColorHexString(s)) << s;
        EXPECT_FALSE(C::colorWithHexString(s)) << s;
    }
    EXPECT_TRUE(C::isLightColorHexString("#646464"));   // 100 each: 300
    EXPECT_FALSE(C::isLightColorHexString("#636363"));  // 99 each
    // Each channel is the mean of the two, rounded down: (0 + 255) / 2 = 127.5 becomes 127, which
    // is 7F. One unreadable colour makes the whole answer empty, as the next check shows.
    EXPECT_EQ(C::hexStringByCombiningColorHexString("#000000", "#FFFFFF"), std::optional<std::string>("#7F7F7F"));
    EXPECT_EQ(C::hexStringByCombiningColorHexString("#000000", "white"), std::nullopt);
    // One byte always takes two digits, so 10 needs its leading zero.
    EXPECT_EQ(C::hexStringFromInt(10), "0A");
    EXPECT_EQ(C::hexStringFromInt(255), "FF");
    // A word that names no bundle image gives nothing: the caller keeps its default.
    EXPECT_FALSE(C::colorWithDefaultsString("noSuchTexture"));
    auto plain = C::colorWithDefaultsString("#102030");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isPattern());
}

TEST(AdditionsColor, DefaultsStringNamesATexture) {
    testsupport::TempDir dir;
    // The setting names the texture without its extension and with blanks around it, so finding
    // this file proves both the trimming and the lookup in the bundle.
    gfx::Image::blank(4, 4).writePNG(dir.file("paper.png"));
    const std::string saved = core::Bundle::main().resourcePath();
    core::Bundle::main().setResourcePathForTesting(dir.path());
    auto paint = C::colorWithDefaultsString(" paper ");
    // Put back before the ASSERT, which would leave the test on failure and let later tests look
    // for their resources in the temporary folder.
    core::Bundle::main().setResourcePathForTesting(saved);
    ASSERT_TRUE(paint);
    EXPECT_TRUE(paint->isPattern());
}

TEST(AdditionsImage, ScalingKeepsTheAspect) {
    struct Case {
        int w, h, outW, outH;
        bool same;
    };
    // The longer side is brought to 720 and the other follows: 1000 by 500 is scaled by 0.72 to
    // 720 by 360. 700 by 700 is already within the limit and has to come back as it was, not
    // enlarged.
    const Case cases[] = {{1000, 500, 720, 360, false}, {500, 1000, 360, 720, false}, {700, 700, 700, 700, true}};
    for (const auto& c : cases) {
        gfx::Image in = gfx::Image::blank(c.w, c.h);
        gfx::Image out = FVImageAdditions::imageScaledDownToMaximum(in, FVDeviceAdditions::maxImageSize());
        EXPECT_EQ(c.outW, out.width());
        EXPECT_EQ(c.outH, out.height());
        EXPECT_EQ(c.same, out.sameAs(in));
    }
    // M_PI / 2 is only close to a quarter turn, so a size that is simply rounded up could come out
    // a pixel too large; the sides must swap exactly.
    gfx::Image turned = FVImageAdditions::imageRotatedByRadians(gfx::Image::blank(40, 10), M_PI / 2);
    EXPECT_EQ(10, turned.width());
    EXPECT_EQ(40, turned.height());
}

TEST(AdditionsDevice, ValuesAndMachineNames) {
    EXPECT_EQ(720.0, FVDeviceAdditions::maxImageSize());
    EXPECT_EQ(75, FVDeviceAdditions::maxCachedThumbnails());
    // The version in the name matters as well as the family: iPod1,1, iPod3,1 and iPod9,9 all get
    // different numbers.
    const std::pair<const char*, int> cases[] = {{"iPod1,1", 0}, {"iPod3,1", 2},   {"iPod9,9", 3},
                                                 {"i386", 4},    {"iPhone1,2", 6}, {"iPhone3,1", 8},
                                                 {"iPad1,1", 9}, {"iPad2,5", 10},  {"x86_64", 11}};
    for (const auto& [name, type] : cases) EXPECT_EQ(type, FVDeviceAdditions::deviceTypeForMachine(name)) << name;
    // This device answers for its idiom, in step with isiPad.
    EXPECT_EQ(10, FVDeviceAdditions::deviceType());
    // The idiom alone decides here: Phone gives 8, the number of iPhone3,1 in the table, and Pad
    // gives 10, that of iPad2,5.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    EXPECT_EQ(8, FVDeviceAdditions::deviceType());
    EXPECT_FALSE(FVDeviceAdditions::isiPad());
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
}

TEST(AdditionsScreen, DesktopHasNoKeyboardAndTheRotationRule) {
    EXPECT_EQ(0.0, FVScreenAdditions::keyboardHeightForOrientation(3));
    EXPECT_EQ(0.0, FVScreenAdditions::statusBarHeight());
    const ui::Size s = ui::Screen::mainBounds().size;
    // The frame keeps the screen's size and lies just outside one edge. On a screen of 1000 by
    // 800, orientation 1 starts at y = 800, 4 at x = 1000 and 3 at x = -1000.
    EXPECT_EQ(FVScreenAdditions::frameBelowVisibleForOrientation(1), (ui::Rect{0, s.height, s.width, s.height}));
    EXPECT_EQ(FVScreenAdditions::frameBelowVisibleForOrientation(4), (ui::Rect{s.width, 0, s.width, s.height}));
    EXPECT_EQ(FVScreenAdditions::frameBelowVisibleForOrientation(3), (ui::Rect{-s.width, 0, s.width, s.height}));
    // The same controller is asked under both idioms, so the rule must read the idiom at each call
    // and not keep the one it was created under.
    FVRotatingTabBarController tabs;
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    EXPECT_FALSE(tabs.shouldAutorotateToInterfaceOrientation(3));
    EXPECT_TRUE(tabs.shouldAutorotateToInterfaceOrientation(2));
    EXPECT_EQ(480.0, FVDeviceAdditions::maxDimension());
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
    EXPECT_TRUE(tabs.shouldAutorotateToInterfaceOrientation(3));
    EXPECT_EQ(1024.0, FVDeviceAdditions::maxDimension());
}

TEST(AdditionsView, FrameArithmetic) {
    FOLIVO_REQUIRE_DISPLAY();
    // Each setter may change only its own part of the frame. Width 50 and y 5 turn {10, 20, 30,
    // 40} into {10, 5, 50, 40}; size {1, 2} and x 7 then give {7, 5, 1, 2}.
    ui::View v({10, 20, 30, 40});
    FVViewAdditions::setWidth(v, 50);
    FVViewAdditions::setOriginY(v, 5);
    EXPECT_EQ(v.frame(), (ui::Rect{10, 5, 50, 40}));
    FVViewAdditions::setSize(v, {1, 2});
    FVViewAdditions::setOriginX(v, 7);
    EXPECT_EQ(v.frame(), (ui::Rect{7, 5, 1, 2}));
    EXPECT_EQ(2.0, FVViewAdditions::height(v));
    auto parent = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 80});
    auto child = FVViewAdditions::viewWithParentView(parent.get());
    EXPECT_EQ(child->frame(), parent->bounds());
    EXPECT_EQ(18u, child->autoresizingMask());
    // Without a parent there are no bounds to take over, so no view is made.
    EXPECT_EQ(nullptr, FVViewAdditions::viewWithParentView(nullptr));
}

TEST(AdditionsSegmentedControl, TitlesShortenOnCharacterBoundaries) {
    FOLIVO_REQUIRE_DISPLAY();
    EXPECT_EQ("Books", FVSegmentedControlAdditions::fittedSegmentTitle("Books", 200));
    const std::string cut = FVSegmentedControlAdditions::fittedSegmentTitle("Collections and subjects", 60);
    EXPECT_TRUE(core::hasSuffix(cut, "\u2026"));
    // The ellipsis alone takes three bytes in UTF-8, so a shorter result means that at least four
    // bytes of the title were dropped.
    EXPECT_LT(cut.size(), std::string("Collections and subjects").size());
    // Accented letters written with combining marks are never split.
    const std::string accents = FVSegmentedControlAdditions::fittedSegmentTitle(
        "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", 40);
    EXPECT_TRUE(g_utf8_validate(accents.c_str(), -1, nullptr));
    // Valid UTF-8 would not be enough, since a cut between the letter and its accent is valid too;
    // the last letter must still carry its accent before the ellipsis.
    EXPECT_TRUE(core::hasSuffix(accents, "e\u0301\u2026"));
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
    EXPECT_EQ(400.0, FVSegmentedControlAdditions::maximumWidthInToolbarWithEditButton());
}

// Shows a navigation controller with an empty root screen in a window, for the popover tests to
// present from. The wait in SetUp() lets the root appear first, as popovers are placed against
// views and buttons that are already on screen. TearDown() clears the shared popover list, because
// the tests count its entries from zero, and restores the idiom that the phone test changes.
class AdditionsPopover : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        nav = std::make_shared<ui::NavigationController>(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        core::runMainLoopUntil([&] { return root->isAppearing(); }, 10.0);
    }
    void TearDown() override {
        FVViewControllerAdditions::dismissAllPopovers();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(AdditionsPopover, FromABarButtonThenDismissedByDismissAll) {
    auto item = ui::BarButtonItem::withTitle("Settings", ui::BarButtonItemStyle::Bordered);
    root->navigationItem().setRightBarButtonItem(item);
    // The popover is anchored at the button's place in the window, which is not known until GTK
    // has mapped the widget.
    core::runMainLoopUntil([&] { return item->widget() && gtk_widget_get_mapped(item->widget()); }, 10.0);
    auto screen = std::make_shared<ui::ViewController>();
    auto container = FVViewControllerAdditions::presentViewController(screen, *root, *item, false);
    ASSERT_EQ(1u, FVViewControllerAdditions::allPopovers().size());
    // Fetched while it is open, since the list no longer holds it after the dismissal, when its
    // visibility is checked again.
    auto popover = FVViewControllerAdditions::allPopovers().front();
    EXPECT_TRUE(popover->isPopoverVisible());
    // The test sets no size, so 320 by 480 is the default, and the popover and the screen inside
    // it must agree on it.
    EXPECT_EQ(popover->popoverContentSize(), (ui::Size{320, 480}));
    EXPECT_EQ(screen->contentSizeForViewInPopover(), (ui::Size{320, 480}));
    EXPECT_NE(nullptr, screen->navigationController());
    // Anchored at the button: the card stands just below it.
    EXPECT_GT(popover->anchorRect().width(), 0);
    EXPECT_GE(popover->cardFrame().y(), popover->anchorRect().maxY());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return screen->isAppearing(); }, 10.0));

    EXPECT_TRUE(FVViewControllerAdditions::dismissAllPopovers());
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    // The answer says whether anything was closed, so a second call with an empty list gives
    // false.
    EXPECT_FALSE(FVViewControllerAdditions::dismissAllPopovers());
}

TEST_F(AdditionsPopover, OnAPhoneTheScreenFlipsInModally) {
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    auto screen = std::make_shared<ui::ViewController>();
    auto container = FVViewControllerAdditions::presentViewController(screen, *root, {}, false);
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    EXPECT_EQ(ui::ModalTransitionStyle::FlipHorizontal, container->modalTransitionStyle());
    // Presented from root, yet the modal screen belongs to the navigation controller around it.
    EXPECT_EQ(container.get(), nav->modalViewController().get());
    // TearDown() closes popovers only, so the modal screen is taken down here.
    root->dismissModalViewControllerAnimated(false);
}

TEST_F(AdditionsPopover, AClickOutsideTakesItOffTheListAndTellsThePresenter) {
    int told = 0;
    auto screen = std::make_shared<ui::ViewController>();
    FVViewControllerAdditions::presentViewController(screen, *root, *root->view(), false, [&] { ++told; });
    // Stops the test if the list is empty, as front() below needs an entry.
    ASSERT_EQ(1u, FVViewControllerAdditions::allPopovers().size());
    // Stands in for the user's click outside the card. This way of closing has to run the
    // presenter's callback exactly once.
    FVViewControllerAdditions::allPopovers().front()->backdropClicked();
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    EXPECT_EQ(told, 1);
    // Closed by code, nobody is told.
    FVViewControllerAdditions::presentViewController(std::make_shared<ui::ViewController>(), *root, *root->view(),
                                                     false, [&] { ++told; });
    EXPECT_TRUE(FVViewControllerAdditions::dismissAllPopovers());
    // Still 1 from the click: dismissAllPopovers() closed the second popover without running its
    // callback.
    EXPECT_EQ(told, 1);
}

}  // namespace

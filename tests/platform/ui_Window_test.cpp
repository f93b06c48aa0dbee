// The window: what it shows (as a PNG), the device's orientation from its shape.
#include <gtest/gtest.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstring>

#include "PictureSupport.h"
#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// Each layer gets its own pure colour, so one sampled pixel tells which of them was painted there:
// red is the window, blue the square, green the view that must stay unseen.
TEST(UiWindow, SnapshotShowsTheViews) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    auto square = std::make_shared<ui::View>(ui::Rect{100, 100, 200, 200});
    square->setBackgroundColor(gfx::Color::rgba(0, 0, 1));
    auto faded = std::make_shared<ui::View>(ui::Rect{400, 100, 100, 100});
    faded->setBackgroundColor(gfx::Color::rgba(0, 1, 0));
    faded->setAlpha(0.0);
    auto label = std::make_shared<ui::Label>(ui::Rect{100, 400, 300, 40});
    label->setText("Folivo");
    window->addSubview(square);
    window->addSubview(faded);
    window->addSubview(label);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    EXPECT_EQ(ui::Rect(0, 0, 768, 1024), ui::Screen::mainBounds());
    ASSERT_TRUE(testsupport::waitUntilSettled(*window));

    testsupport::TempDir dir;
    ASSERT_TRUE(window->snapshotPNG(dir.file("window.png")));
    // The picture is read back from the file, so the check covers the written PNG and not only the
    // drawing.
    const gfx::Image png = gfx::Image::fromFile(dir.file("window.png"));
    ASSERT_TRUE(png);
    // One pixel stands for one point here, which is why the view frames above serve directly as
    // pixel coordinates below.
    EXPECT_EQ(768, png.width());
    EXPECT_EQ(1024, png.height());
    EXPECT_EQ(0xFF0000u, testsupport::rgbAt(png, 10, 10));
    // The square covers 100 to 300 both ways, so (150, 150) is well inside it; (450, 150) is
    // likewise inside the faded view, which spans 400 to 500 across.
    EXPECT_EQ(0x0000FFu, testsupport::rgbAt(png, 150, 150));
    EXPECT_EQ(0xFF0000u, testsupport::rgbAt(png, 450, 150));  // alpha 0 shows nothing
    bool text = false;  // some dark pixels where the label's text is
    // Red is the top byte of the value, so a value under 0x400000 has a red part below 0x40: the
    // background's 0xFF0000 fails, a black glyph pixel passes. The rows scanned, 405 to 434, stay
    // inside the label's 400 to 440.
    for (int x = 100; x < 200 && !text; ++x)
        for (int y = 405; y < 435 && !text; ++y) text = testsupport::rgbAt(png, x, y) < 0x400000u;
    EXPECT_TRUE(text);
}

TEST(UiDevice, OrientationFollowsTheWindowShape) {
    FOLIVO_REQUIRE_DISPLAY();
    ui::Device& device = ui::Device::current();
    EXPECT_TRUE(device.isiPad());
    // The setter is static, so its effect outlasts these lines; Pad is put back before the window
    // is made.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    EXPECT_FALSE(device.isiPad());
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);

    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    EXPECT_EQ(ui::DeviceOrientationPortrait, device.orientation());

    int posted = 0;
    // The observer counts into a local by reference, so it must not be called after this test has
    // returned.
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        ui::Device::OrientationDidChangeNotification, static_cast<const void*>(&device),
        [&](const core::Notification&) { ++posted; });
    device.beginGeneratingDeviceOrientationNotifications();
    // FAIL returns from the test at once, so this exit has to end the generation itself, or the
    // shared device would be left with a begin that has no end.
    if (!testsupport::resizeOnTheServer(*window, 1024, 768)) {
        device.endGeneratingDeviceOrientationNotifications();
        FAIL() << "the X server did not resize the window to 1024x768";
    }
    EXPECT_TRUE(core::runMainLoopUntil([&] { return posted > 0; }, 10.0)) << "no notification of the turn";
    EXPECT_EQ(ui::DeviceOrientationLandscapeLeft, device.orientation());
    EXPECT_EQ(1, posted);
    // A resize that keeps the shape posts nothing; without generation nothing either. The
    // window queues the post as it takes up its new size: an idle loop after that is past it.
    auto resizedTo = [&](int width, int height) {
        gtk_window_set_default_size(window->gtkWindow(), width, height);
        const ui::Size size{static_cast<double>(width), static_cast<double>(height)};
        return core::runMainLoopUntil([&] { return window->bounds().size == size; }, 10) &&
               testsupport::waitUntilIdle();
    };
    // 1000x700 is still wider than high, like 1024x768: the size changes, the orientation does
    // not, and the count stays at 1.
    EXPECT_TRUE(resizedTo(1000, 700));
    EXPECT_EQ(1, posted);
    device.endGeneratingDeviceOrientationNotifications();
    // This is a real turn, but generation has ended: the count stays at 1 while orientation()
    // still follows the new shape.
    EXPECT_TRUE(resizedTo(700, 1000));
    EXPECT_EQ(1, posted);
    EXPECT_EQ(ui::DeviceOrientationPortrait, device.orientation());
}

TEST(UiDevice, AWindowMadeKeyTurnsFromItsOwnShape) {
    FOLIVO_REQUIRE_DISPLAY();
    ui::Device& device = ui::Device::current();
    int posted = 0;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        ui::Device::OrientationDidChangeNotification, static_cast<const void*>(&device),
        [&](const core::Notification&) { ++posted; });
    device.beginGeneratingDeviceOrientationNotifications();
    auto turn = [&](ui::Window& window, int width, int height) {
        // The count runs on over both windows, so the wait compares with its value just before the
        // resize; otherwise the first window's post would satisfy the second one's wait.
        const int before = posted;
        return testsupport::resizeOnTheServer(window, width, height) &&
               core::runMainLoopUntil([&] { return posted > before; }, 10.0);
    };
    // The first window is left landscape and goes, as a program's window goes at its end.
    auto first = std::make_shared<ui::Window>();
    first->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*first));
    if (!turn(*first, 1024, 768)) {
        device.endGeneratingDeviceOrientationNotifications();
        FAIL() << "the first window's turn to landscape was not told";
    }
    first.reset();
    // The next one starts portrait: its turn to landscape is a turn.
    auto second = std::make_shared<ui::Window>();
    second->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*second));
    // If the device still held the first window's landscape, the coming turn to landscape would
    // look like no change and nothing would be posted.
    EXPECT_EQ(ui::DeviceOrientationPortrait, device.orientation());
    EXPECT_TRUE(turn(*second, 1024, 768)) << "the turn of the new window was taken for none";
    EXPECT_EQ(ui::DeviceOrientationLandscapeLeft, device.orientation());
    device.endGeneratingDeviceOrientationNotifications();
}

}  // namespace

// What the reading screen needs of the platform: the slider's release, a view rendered into
// an image, keys, the idle inhibit, handing URLs to the desktop, the movie player, and a
// navigation controller that loads no view before it is shown.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>

#include "PictureSupport.h"
#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

TEST(UiSliderRelease, ReleaseIsAnEventOfItsOwn) {
    FOLIVO_REQUIRE_DISPLAY();
    auto slider = std::make_shared<ui::Slider>(ui::Rect{0, 0, 300, 30});
    // One counter for each event: a release that was also reported as a change would make changes
    // 3 instead of 2.
    int changes = 0, releases = 0;
    slider->addAction([&] { ++changes; }, ui::ControlEventValueChanged);
    slider->addAction([&] { ++releases; }, ui::ControlEventTouchUpInside);
    // Stands for the user dragging the knob: each step reports a change at once, while the release
    // has to wait for userRelease().
    slider->userSetValue(0.4);
    slider->userSetValue(0.6);
    EXPECT_EQ(2, changes);
    EXPECT_EQ(0, releases);
    slider->userRelease();
    EXPECT_EQ(2, changes);
    EXPECT_EQ(1, releases);
    slider->setValue(0.1);  // from code: nothing
    EXPECT_EQ(2, changes);
    EXPECT_EQ(1, releases);
}

// Each view has a colour of its own, so a single pixel tells which view was drawn there. Red would
// mean that the window's background got into the image, yellow that a sibling did.
TEST(UiViewSnapshot, RendersOneViewInPoints) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    auto page = std::make_shared<ui::View>(ui::Rect{100, 100, 200, 150});
    page->setBackgroundColor(gfx::Color::rgba(0, 0, 1));
    auto inner = std::make_shared<ui::View>(ui::Rect{0, 0, 50, 50});
    inner->setBackgroundColor(gfx::Color::rgba(0, 1, 0));
    page->addSubview(inner);
    // In window coordinates the page covers x 100 to 300 and y 100 to 250, so the two overlap from
    // (250, 200) to (300, 250). In the page's own coordinates that is (150, 100) to (200, 150).
    auto above = std::make_shared<ui::View>(ui::Rect{250, 200, 100, 100});  // over the page, not in it
    above->setBackgroundColor(gfx::Color::rgba(1, 1, 0));
    window->addSubview(page);
    window->addSubview(above);
    EXPECT_TRUE(page->snapshotImage().isNull());  // not shown yet
    window->makeKeyAndVisible();
    // The snapshot needs a view that has been laid out and drawn, so the window settles first.
    ASSERT_TRUE(testsupport::waitUntilSettled(*window));

    const gfx::Image image = page->snapshotImage();
    ASSERT_TRUE(image);
    // The image has the size of the page alone and starts at the page's corner, not the window's:
    // the offset of 100, 100 does not show in it.
    EXPECT_EQ(200, image.width());
    EXPECT_EQ(150, image.height());
    // The point lies within the 50 by 50 inner view, so subviews are part of the picture.
    EXPECT_EQ(0x00FF00u, testsupport::rgbAt(image, 10, 10));
    EXPECT_EQ(0x0000FFu, testsupport::rgbAt(image, 190, 140));  // under the yellow view, the page itself
    // Outside both the inner view and the overlap: the page's plain background.
    EXPECT_EQ(0x0000FFu, testsupport::rgbAt(image, 100, 100));
}

TEST(UiWindowKeys, KeysGoToShownViewsNewestFirst) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>();
    auto reader = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 100});
    auto panel = std::make_shared<ui::View>(ui::Rect{0, 0, 50, 50});
    window->addSubview(reader);
    reader->addSubview(panel);
    std::vector<std::string> heard;
    // The handler stays registered for as long as its token is held; resetting the token below
    // takes it away.
    auto readerToken = window->addKeyHandler(reader, [&](ui::Key key) {
        heard.push_back(key == ui::Key::Right ? "reader right" : "reader other");
        // True means the key is taken and handleKey() reports it so; false passes it on to the
        // next handler.
        return key == ui::Key::Right;
    });
    auto panelToken = window->addKeyHandler(panel, [&](ui::Key) {
        heard.push_back("panel");
        return false;
    });

    // The panel was registered last and hears the key first. It declines, so the reader hears it
    // too and takes it.
    EXPECT_TRUE(window->handleKey(ui::Key::Right));
    EXPECT_EQ((std::vector<std::string>{"panel", "reader right"}), heard);
    heard.clear();
    // Both handlers decline Up, so both are in the list and the window reports the key as not
    // taken.
    EXPECT_FALSE(window->handleKey(ui::Key::Up));
    EXPECT_EQ((std::vector<std::string>{"panel", "reader other"}), heard);

    heard.clear();
    reader->setHidden(true);  // hidden: neither it nor its subviews hear keys
    EXPECT_FALSE(window->handleKey(ui::Key::Right));
    EXPECT_TRUE(heard.empty());
    reader->setHidden(false);
    // The reader is shown again by now, so the silence that follows comes from the dropped tokens
    // and not from hiding.
    panelToken.reset();
    readerToken.reset();
    EXPECT_FALSE(window->handleKey(ui::Key::Right));
    EXPECT_TRUE(heard.empty());

    struct Case {
        unsigned keyval;
        ui::Key key;
    };
    // A keypad arrow counts as the plain arrow, and a letter without a meaning of its own becomes
    // Other. The modifiers are left to their default here.
    for (const Case& c : {Case{GDK_KEY_Left, ui::Key::Left}, Case{GDK_KEY_Right, ui::Key::Right},
                          Case{GDK_KEY_Page_Up, ui::Key::PageUp}, Case{GDK_KEY_Page_Down, ui::Key::PageDown},
                          Case{GDK_KEY_KP_Right, ui::Key::Right}, Case{GDK_KEY_a, ui::Key::Other}})
        EXPECT_EQ(c.key, ui::Window::keyForKeyval(c.keyval)) << c.keyval;
}

TEST(UiApplicationDesktop, OpenURLGoesToTheHookAndIdleInhibitNests) {
    FOLIVO_REQUIRE_DISPLAY();
    std::vector<std::string> opened;
    // The hook takes the place of the desktop and accepts whatever it is given. A false from
    // openURL() below therefore means that the URL was turned down before it got to the hook.
    ui::Application::setOpenURLHookForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(ui::Application::openURL("mailto:reader@example.org"));
    EXPECT_TRUE(ui::Application::openURL("https://127.0.0.1:9/x"));
    // No outside program is asked about another scheme, and the program's own ones go to
    // the program (none runs here).
    ui::Application::setOwnURLSchemes({"folivo"});
    EXPECT_FALSE(ui::Application::openURL("foo:bar"));
    // The scheme is all that stands before the colon, so "safari+https" does not pass as https.
    EXPECT_FALSE(ui::Application::openURL("safari+https://127.0.0.1:9/x"));
    EXPECT_FALSE(ui::Application::openURL("folivo://127.0.0.1/b.epub"));
    ui::Application::setOwnURLSchemes({});
    // The hook holds a reference to the local list and is set for the whole program, so it has to
    // go before this test returns.
    ui::Application::setOpenURLHookForTesting({});
    EXPECT_EQ((std::vector<std::string>{"mailto:reader@example.org", "https://127.0.0.1:9/x"}), opened);

    ui::Application app(ui::Application::Options{"app.folivo.Test.inhibit", false});
    EXPECT_FALSE(app.isIdleInhibited());
    // Requests are counted, even with the same reason: two requests less one release leave one,
    // and the second release ends the inhibit.
    app.inhibitIdle("Reading");
    app.inhibitIdle("Reading");
    app.uninhibitIdle();
    EXPECT_TRUE(app.isIdleInhibited());
    app.uninhibitIdle();
    EXPECT_FALSE(app.isIdleInhibited());
    // The count stops at zero. If it went below, the next inhibitIdle() would merely bring it back
    // to zero and inhibit nothing.
    app.uninhibitIdle();  // one too many changes nothing
    EXPECT_FALSE(app.isIdleInhibited());
}

TEST(MoviePlayer, UnplayableFileAndCloseEachFinishOnce) {
    FOLIVO_REQUIRE_DISPLAY();
    testsupport::TempDir dir;
    // Plain text under a movie's name: the file opens, but there is no stream in it to play.
    testsupport::writeFile(dir.file("broken.mp4"), "this is not a movie at all");
    // The first pass lets a broken file fail by itself; the second names a file that does not
    // exist and stops the player right after play().
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "broken");
        auto player = std::make_shared<media::MoviePlayer>(close ? "file:///nonexistent-dir/none.mp4"
                                                                 : "file://" + dir.file("broken.mp4"));
        int finished = 0;
        // Observes this player alone, so a finish told by another one would not be counted.
        auto token = core::NotificationCenter::defaultCenter().addObserver(
            media::MoviePlayer::PlaybackDidFinishNotification, player.get(),
            [&](const core::Notification&) { ++finished; });
        auto window = std::make_shared<ui::Window>();
        player->view()->setFrame(window->bounds());
        window->addSubview(player->view());
        player->play();
        // Comes before the main loop has run again, so the finish caused by the close is there
        // before the stream's error is handled. That error must not cause a second one.
        if (close) player->stop();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return finished > 0; }, 10.0));
        // Both files are unplayable: the stream tells its error, after the close too, and a
        // second finish would follow it through the loop.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return player->error().has_value(); }, 10.0))
            << "the stream tells its error";
        ASSERT_TRUE(testsupport::waitUntilIdle());
        // Checked once the loop is idle: the wait above ends at the first finish and could not see
        // another behind it.
        EXPECT_EQ(1, finished);
        EXPECT_TRUE(player->isFinished());
        EXPECT_TRUE(player->view()->isHidden());
        if (!close) {
            EXPECT_TRUE(player->error().has_value());
        }
    }
}

// Counts how often its view is loaded. The counter belongs to the test and is held by reference,
// so it has to outlive the controller.
class Lazy : public ui::ViewController {
public:
    explicit Lazy(int& loads) : loads_(loads) {}
    void viewDidLoad() override { ++loads_; }

private:
    int& loads_;
};

TEST(UiNavigationLazy, PushingBeforeTheViewLoadsNoView) {
    FOLIVO_REQUIRE_DISPLAY();
    int rootLoads = 0, pushedLoads = 0;
    auto root = std::make_shared<Lazy>(rootLoads);
    auto pushed = std::make_shared<Lazy>(pushedLoads);
    auto nav = std::make_shared<ui::NavigationController>(root);
    nav->pushViewController(pushed, false);
    // isViewLoaded() asks without loading. Calling view() here would load the very view whose
    // absence is being checked.
    EXPECT_FALSE(nav->isViewLoaded());
    EXPECT_FALSE(root->isViewLoaded());
    EXPECT_FALSE(pushed->isViewLoaded());
    EXPECT_EQ(pushed, nav->topViewController());
    // The parent is set by the push itself, before there is a view on either side.
    EXPECT_EQ(nav.get(), pushed->parentViewController());

    // Called for its effect alone: the first call builds the navigation controller's view and puts
    // the top controller's view into it.
    nav->view();  // the top comes with it, the one below waits until it is shown
    EXPECT_EQ(1, pushedLoads);
    EXPECT_EQ(0, rootLoads);
    EXPECT_TRUE(pushed->view()->isDescendantOfView(nav->view().get()));
    // Popping makes the root the top controller, and its view is loaded now for the first time.
    // Without animation this is done when the call returns, so no main loop is needed.
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(1, rootLoads);
    EXPECT_TRUE(root->view()->isDescendantOfView(nav->view().get()));
    EXPECT_EQ(nullptr, pushed->parentViewController());
}

}  // namespace

// The edit menu over a plain first responder, the clipboard read back through the display,
// corners that clip, a scroll view that does not scroll, the photo album, and the flip's
// duration.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "PictureSupport.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/CornerRadius.h"
#include "platform/ui/FlipTransition.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;

// A bare view that can be first responder. The two flags decide what it claims to support, and the
// two counters show which commands reached it.
class EditableView : public ui::View, public ui::Responder {
public:
    using ui::View::View;
    bool canPerformAction(ui::EditAction action, const void*) const override {
        // Copy has its own flag; a query for another action is answered with canSelectAll.
        return action == ui::EditAction::Copy ? canCopy : canSelectAll;
    }
    void copy() override { ++copies; }
    void selectAll() override { ++selectAlls; }
    bool canCopy = true, canSelectAll = true;
    int copies = 0, selectAlls = 0;

protected:
    // Tells the responder side which view it belongs to; here both are the same object.
    ui::View& responderView() override { return *this; }
};

// Shows a 500 by 500 window with the editable view at (100, 200). The tests rely on that origin
// when they turn rectangles of the view into window coordinates.
class UiEditMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 500, 500});
        view = std::make_shared<EditableView>(ui::Rect{100, 200, 200, 100});
        window->addSubview(view);
        window->makeKeyAndVisible();
        ASSERT_TRUE(testsupport::waitUntilShown(*window));
    }
    void TearDown() override {
        // The menu controller is shared by the whole process, so an open menu would carry over
        // into the next test. It is hidden while the view it points at still exists.
        menu().setMenuVisible(false, false);
        view.reset();
        window.reset();
    }
    static ui::MenuController& menu() { return ui::MenuController::sharedMenuController(); }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<EditableView> view;
};

// Runs through the four combinations of the two flags. The offered list must match exactly, order
// included, and an empty list must keep the menu from showing at all.
TEST_F(UiEditMenu, OffersWhatTheFirstResponderCanDo) {
    struct Case {
        bool copy, selectAll;
        std::vector<ui::EditAction> offered;
    };
    const Case cases[] = {
        {true, true, {ui::EditAction::Copy, ui::EditAction::SelectAll}},
        {true, false, {ui::EditAction::Copy}},
        {false, true, {ui::EditAction::SelectAll}},
        {false, false, {}},
    };
    ASSERT_TRUE(view->becomeFirstResponder());
    for (const Case& c : cases) {
        view->canCopy = c.copy;
        view->canSelectAll = c.selectAll;
        menu().setTargetRect({10, 10, 50, 20}, *view);
        menu().setMenuVisible(true, false);
        EXPECT_EQ(c.offered, menu().offeredActions());
        EXPECT_EQ(!c.offered.empty(), menu().isMenuVisible()) << "no menu without a command";
        // Each case starts from a hidden menu, so the visibility seen above comes from its own
        // flags.
        menu().setMenuVisible(false, false);
    }
    view->resignFirstResponder();
    menu().setMenuVisible(true, false);
    EXPECT_FALSE(menu().isMenuVisible()) << "no first responder, nothing offered";
}

// The target is given in the view's coordinates and moved by the view's origin: (10, 10) becomes
// (110, 210). The menu is centred on the target, at 110 + 50 / 2 = 135, and ends at or above its
// top edge, 210.
TEST_F(UiEditMenu, PointsAtTheTargetAndSendsTheChoice) {
    view->becomeFirstResponder();
    menu().setTargetRect({10, 10, 50, 20}, *view);
    menu().setMenuVisible(true, true);
    ASSERT_TRUE(menu().isMenuVisible());
    EXPECT_EQ((ui::Rect{110, 210, 50, 20}), menu().targetRectInWindow());
    const ui::Rect frame = menu().menuFrame();
    EXPECT_LE(frame.maxY(), 210.0) << "above what it points at";
    EXPECT_NEAR(135.0, frame.midX(), 1.0);
    ASSERT_TRUE(menu().buttonWidget(ui::EditAction::Copy));
    // A click on the menu's button both sends the command to the first responder and closes the
    // menu.
    g_signal_emit_by_name(menu().buttonWidget(ui::EditAction::Copy), "clicked");
    EXPECT_EQ(1, view->copies);
    EXPECT_FALSE(menu().isMenuVisible());

    // At the top of the window it goes below.
    menu().setTargetRect({10, -195, 50, 20}, *view);
    menu().setMenuVisible(true, false);
    EXPECT_GE(menu().menuFrame().minY(), 25.0);
    // Picks the command without going through a button; the effect on the responder is the same.
    menu().choose(ui::EditAction::SelectAll);
    EXPECT_EQ(1, view->selectAlls);
    // The menu fades out, then leaves the window.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            const auto subs = window->subviews();
            // The fixture's view is the only one left once the menu's own view has been taken out.
            return subs.size() == 1 && subs.front() == view;
        },
        10))
        << "the hidden menu left the window";
}

TEST_F(UiEditMenu, EscapeHidesTheMenuFirst) {
    int below = 0;
    // Counts and takes Escape only: the comparison fails first for another key, so the counter is
    // not touched. The handler stands for whatever lies beneath the menu.
    auto token = window->addKeyHandler(view, [&](ui::Key key) { return key == ui::Key::Escape && ++below > 0; });
    view->becomeFirstResponder();
    menu().setTargetRect({10, 10, 50, 20}, *view);
    menu().setMenuVisible(true, false);
    ASSERT_TRUE(menu().isMenuVisible());
    EXPECT_TRUE(window->handleKey(ui::Key::Escape));
    EXPECT_FALSE(menu().isMenuVisible());
    EXPECT_EQ(0, below) << "the menu took the key";
    // No main loop has run since the menu was hidden, so this shows that a hidden menu gives up
    // the key at once, without waiting for its fade.
    EXPECT_TRUE(window->handleKey(ui::Key::Escape));
    EXPECT_EQ(1, below) << "with the menu hidden the key goes on";
    // Shown again before its fade ended: Escape still hides it.
    menu().setMenuVisible(true, false);
    EXPECT_TRUE(window->handleKey(ui::Key::Escape));
    EXPECT_FALSE(menu().isMenuVisible());
    EXPECT_EQ(1, below);
}

// Covers two ways of losing first responder status without resigning: another widget takes the
// focus, or the view itself is destroyed.
TEST_F(UiEditMenu, FirstResponderFollowsTheFocus) {
    auto field = std::make_shared<ui::TextField>(ui::Rect{10, 10, 200, 30});
    window->addSubview(field);
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_TRUE(view->isFirstResponder());
    // The current responder is known by its base type, so it is cast back before the two pointers
    // are compared.
    EXPECT_EQ(view.get(), dynamic_cast<EditableView*>(ui::Responder::current()));
    field->becomeFirstResponder();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !view->isFirstResponder(); }, 10))
        << "a text field that takes the focus ends it";
    view->becomeFirstResponder();
    // The window and the fixture both hold the view. Both references must go before it is
    // destroyed, and current() must then be null and not a pointer to a dead view.
    view->removeFromSuperview();
    view.reset();
    EXPECT_EQ(nullptr, ui::Responder::current()) << "a view that goes stops being first responder";
}

TEST(UiPasteboard, StringAndPictureThroughTheDisplay) {
    FOLIVO_REQUIRE_DISPLAY();
    auto& board = ui::Pasteboard::generalPasteboard();
    board.setString(std::string("Call me Ishmael."));
    EXPECT_EQ(std::optional<std::string>("Call me Ishmael."), board.string());
    // An empty optional clears the clipboard, and reading it then gives no string instead of an
    // empty one.
    board.setString(std::nullopt);
    EXPECT_FALSE(board.string());
    const gfx::Image picture = testsupport::solidImage(30, 20, 1, 0, 0);
    board.setImage(picture);
    const gfx::Image back = board.image();
    ASSERT_TRUE(back);
    EXPECT_EQ(30, back.width());
    EXPECT_EQ(20, back.height());
    // The middle of the 30 by 20 picture, away from the edges, must still be pure red after the
    // round trip.
    EXPECT_EQ(0xFF0000u, testsupport::rgbAt(back, 15, 10));
}

// A radius of 50 turns the 100 by 100 view into a circle around (100, 100). The point (52, 52) is
// about 68 away and shows the white window; (100, 52) is 48 away and stays green.
TEST(UiCornerRadius, ClipsBackgroundAndSubviews) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 300, 300});
    window->setBackgroundColor(gfx::Color::white());
    auto round = std::make_shared<ui::View>(ui::Rect{50, 50, 100, 100});
    round->setBackgroundColor(gfx::Color::rgba(0, 0, 1));
    // Fills its parent completely, so without clipping its green would show in the corner.
    auto inner = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 100});
    inner->setBackgroundColor(gfx::Color::rgba(0, 1, 0));
    round->addSubview(inner);
    ui::setCornerRadius(*round, 50);
    window->addSubview(round);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilSettled(*window));
    const gfx::Image image = window->snapshotImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(0xFFFFFFu, testsupport::rgbAt(image, 52, 52)) << "the corner is cut";
    EXPECT_EQ(0x00FF00u, testsupport::rgbAt(image, 100, 100));
    EXPECT_EQ(0x00FF00u, testsupport::rgbAt(image, 100, 52)) << "the edge's middle stays";
}

TEST(UiScrollEnabled, OffNoDragMovesTheContent) {
    auto scroll = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, 100, 100});
    scroll->setContentSize({100, 500});
    scroll->setScrollEnabled(false);
    // Dragging up by 50 is a negative movement, and when scrolling is on it raises the content
    // offset by 50.
    scroll->userDragBy(0, -50);
    EXPECT_EQ((ui::Point{0, 0}), scroll->contentOffset());
    EXPECT_FALSE(scroll->isTracking());
    scroll->setScrollEnabled(true);
    scroll->userDragBy(0, -50);
    EXPECT_EQ((ui::Point{0, 50}), scroll->contentOffset());
    EXPECT_TRUE(scroll->isTracking());
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(scroll->isTracking()) << "a drag under way ends";
    // Within the range, as content 500 high in a view of 100 can scroll by up to 400.
    scroll->setContentOffset({0, 120});
    EXPECT_EQ((ui::Point{0, 120}), scroll->contentOffset()) << "code still scrolls";
}

TEST(UiPhotoAlbum, SavesNewPicturesWithoutReplacing) {
    testsupport::TempDir dir;
    // Neither folder exists yet; the first save has to create both levels.
    const std::string album = dir.file("Album/Pictures");
    ui::PhotoAlbum::setFolderForTesting(album);
    EXPECT_EQ(album, ui::PhotoAlbum::folder());
    const gfx::Image picture = testsupport::solidImage(12, 8, 0, 0, 1);
    const auto first = ui::PhotoAlbum::saveImage(picture);
    // The same picture saved twice in a row must still get a second name, or the first file would
    // be lost.
    const auto second = ui::PhotoAlbum::saveImage(picture);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(album, fs::path(*first).parent_path().string());
    // Finding the text at position 0 means that the file name begins with it.
    EXPECT_EQ(0u, fs::path(*first).filename().string().find("Folivo picture "));
    EXPECT_EQ(".png", fs::path(*second).extension().string());
    const gfx::Image back = gfx::Image::fromFile(*second);
    EXPECT_EQ(12, back.width());
    EXPECT_FALSE(ui::PhotoAlbum::saveImage({})) << "no picture, nothing written";
    // A plain file where a parent folder would have to be makes creating the album fail, and
    // saving must then return nothing.
    testsupport::writeFile(dir.file("blocked"), "a file, not a folder");
    ui::PhotoAlbum::setFolderForTesting(dir.file("blocked/Pictures"));
    EXPECT_FALSE(ui::PhotoAlbum::saveImage(picture)) << "an album that cannot be made";
    // The folder override is shared state, so it is dropped here to give later tests the ordinary
    // folder.
    ui::PhotoAlbum::setFolderForTesting(std::nullopt);
    EXPECT_NE(album, ui::PhotoAlbum::folder());
}

TEST(UiFlipTransition, TakesItsDuration) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 300, 300});
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 300});
    window->addSubview(container);
    auto oldPage = std::make_shared<ui::View>(container->bounds());
    auto newPage = std::make_shared<ui::View>(container->bounds());
    container->addSubview(oldPage);
    container->addSubview(newPage);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    bool done = false;
    const gint64 start = g_get_monotonic_time();
    ui::FlipTransition::play(newPage, oldPage, container->bounds(), true, [&](bool) { done = true; }, 0.3);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return done; }, 10));
    // The monotonic clock counts microseconds. The limit of 0.55 s leaves the 0.3 s flip some room
    // for late frames, yet still tells it from one of 0.6 s.
    const double took = static_cast<double>(g_get_monotonic_time() - start) / 1e6;
    EXPECT_LT(took, 0.55) << "shorter than the modal flip's 0.6 s";
    // After the flip the page is back in its container and not left in a view used for the turn.
    EXPECT_EQ(container.get(), newPage->superview().get());
}

}  // namespace

// The reading screen's input under the virtual display: wheel steps and touchpad swipes,
// fed in where GTK's scroll controller delivers them.
#include <gtest/gtest.h>

#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookTargetPosition.h"
#include "FVGestureView.h"
#include "FVProgressBarView.h"
#include "FVZoomableImageView.h"
#include "ReaderScreenTest.h"
#include "TestBookView.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ScrollInput.h"
#include "platform/ui/Toolbar.h"

using readertest::defaults;
using readertest::TestBookOptions;
using readertest::TestBookView;

namespace {

// Drives a reading screen through its gesture surface and reads back where the controller stands.
// A test opens a book over a test view, feeds wheel, touchpad or pointer input, runs the main loop
// until the screen has settled, and then compares section and page. Loads and animated turns
// finish inside that loop, so a check made right after an input may still see the old page. The
// fixtures further down build on this one: the bookmark corner and the clicks directly, the slides
// and the font-size preview on top of the clicks.
class ReaderInputTest : public readertest::ReaderScreenTest {
protected:
    // Opens a book of three sections of four pages on page 2 of section 1.
    void openInTheMiddle() {
        TestBookOptions options;
        // Sections count from 0 and pages from 1. Section 1 is therefore the middle of the three,
        // and page 2 has a neighbour on both sides within its section, so one turn either way
        // changes the page number alone.
        options.pagesPerSection = {4, 4, 4};
        openBook({}, options);
        controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
        ASSERT_TRUE(rendered());
        ASSERT_EQ(1, controller_->section());
        ASSERT_EQ(2, controller_->page());
    }
    ui::ScrollInput& scroll() { return controller_->outlets().gestureView->scrollInput(); }
    // The page is cast to int so that the pair has the type of std::make_pair(1, 3), which the
    // checks compare it with.
    std::pair<int, int> where() const { return {controller_->section(), static_cast<int>(controller_->page())}; }
    // Waits for the turn a scroll asked for, and the page settled after it.
    bool settled() { return rendered(10); }
};

TEST_F(ReaderInputTest, WheelStepsTurnPagesAsTheArrowKeysDo) {
    openInTheMiddle();
    struct Case {
        double dx, dy;
        std::pair<int, int> after;
    };
    // Down or right forward, up or left backward, from page 2 of section 1 each time.
    const Case cases[] = {{0, 1, {1, 3}}, {0, -1, {1, 1}}, {1, 0, {1, 3}}, {-1, 0, {1, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // Each case starts from the same page again, so a wrong turn in one case cannot shift the
        // result of the next.
        controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
        ASSERT_TRUE(settled());
        EXPECT_TRUE(scroll().wheelStep(c.dx, c.dy));
        ASSERT_TRUE(settled());
        EXPECT_EQ(c.after, where());
    }
    // With Ctrl the wheel is the font-size spread, never a turn.
    controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
    ASSERT_TRUE(settled());
    scroll().wheelStep(0, 1, true);
    // A turn would have started within the step: once the loop is idle and any load is done,
    // the page would show it.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 2), where());
}

TEST_F(ReaderInputTest, OneTouchpadSwipeTurnsOnePage) {
    openInTheMiddle();
    scroll().touchpadBegan();
    // The thirty moves add up to 300 across and 30 down. The small downward drift must not change
    // the direction, and the length must not count as several turns: the page goes from 2 to 3 and
    // no further.
    for (int i = 0; i < 30; ++i) scroll().touchpadMoved(10, 1);
    scroll().touchpadEnded();
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 3), where()) << "a rightward swipe turns forward, once";

    // Starts from page 3, where the first swipe ended. Each swipe needs its own began and ended
    // calls, as it is the swipe as a whole that may turn one page.
    scroll().touchpadBegan();
    for (int i = 0; i < 30; ++i) scroll().touchpadMoved(-10, 0);
    scroll().touchpadEnded();
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 2), where()) << "a leftward one backward";

    // A short swipe turns nothing.
    scroll().touchpadBegan();
    // One move of 10 stays under the distance that makes a turn, while the 300 of the swipes above
    // is over it.
    scroll().touchpadMoved(10, 0);
    scroll().touchpadEnded();
    ASSERT_TRUE(testsupport::waitUntilIdle());
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 2), where());
}

// Sends a second wheel step while the first one's curl still runs. A step that was queued instead
// of dropped would leave the book on page 4 of the section, so page 3 at the end proves that it
// was dropped.
TEST_F(ReaderInputTest, NothingTurnsDuringATurnAnimation) {
    defaults().setPageEffect(std::string("Curl"));
    // Half a second keeps the curl running long enough for the second step to fall inside it.
    defaults().setTransitionDuration(0.5);
    openInTheMiddle();
    // The step waits until the controller has its picture of the screen, so that the turn can be
    // shown as a curl and the check for refused touches has an animation to look at.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 5));
    EXPECT_TRUE(scroll().wheelStep(0, 1));
    ASSERT_FALSE(controller_->outlets().gestureView->isUserInteractionEnabled()) << "the curl runs";
    scroll().wheelStep(0, 1);
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return controller_->outlets().gestureView->isUserInteractionEnabled(); }, 5));
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 3), where()) << "the second step came during the curl";
}

}  // namespace

namespace {

// Clicks in the top right corner of the page and reads the result from the library and from the
// ribbon. The section sizes are chosen so that the place in the book comes out as round numbers,
// and the sizing can be held back by a gate.
class ReaderBookmarkCornerTest : public ReaderInputTest {
protected:
    // Sections of sizes 100, 300 and 600, four pages each, open on page 1 of section 2.
    void openSized(std::shared_ptr<readertest::Gate> sizing = nullptr) {
        TestBookOptions options;
        options.pagesPerSection = {4, 4, 4};
        // The sizes add up to 1000, and section 2 begins after 100 + 300 of them, which puts its
        // page 1 at 0.4. Page 3 has two of the four pages before it: 0.4 + 0.6 * 2 / 4 = 0.7.
        options.sectionSizes = {100, 300, 600};
        // Without a gate this is null and the sizing is not held back. With one, the book has no
        // positions until the test opens it.
        options.sizingGate = std::move(sizing);
        book_ = openBook({}, options);
        goTo(2, 1);
    }
    void goTo(int section, int page) {
        controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(section, page));
        ASSERT_TRUE(rendered());
        ASSERT_EQ(std::make_pair(section, page), where());
    }
    void click(ui::Point p) {
        auto& feed = controller_->outlets().gestureView->pointerFeed();
        feed.pointerPressed(p);
        feed.pointerReleased(p);
        core::runMainLoopFor(0.05);
    }
    // Clicks apart by more than the double-click time: each is a click of its own.
    void clickCorner() {
        // The point lies 38 from the right edge of the 768 wide screen and 40 from the top, well
        // inside the corner.
        click({730, 40});
        core::runMainLoopFor(0.5);
    }
    std::vector<std::shared_ptr<FVBookmark>> rows() { return library_->bookmarksInBook(*book_); }
    bool ribbonShown() const { return !controller_->outlets().bookmarkView->isHidden(); }
    std::shared_ptr<FVBook> book_;
};

TEST_F(ReaderBookmarkCornerTest, TheCornerRemovesAndRestoresTheScreensBookmark) {
    openSized();
    // A bookmark's place in the book comes from the section sizes, which arrive after the page is
    // shown. Clicking earlier would make no bookmark, as NothingIsMadeBeforeTheSizesArrive checks.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->bookPositionAvailable(); }, 5));
    // A click in the corner of a page without a bookmark bookmarks it by its place in the book.
    clickCorner();
    auto made = rows();
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ("40% Into Book", made[0]->name());
    EXPECT_NEAR(0.4, made[0]->bookPosition(), 1e-9);
    EXPECT_EQ(controller_->bookView()->bookmarkLocationForReadPosition(controller_->readPosition()),
              made[0]->location());
    EXPECT_TRUE(ribbonShown());

    clickCorner();
    EXPECT_TRUE(rows().empty()) << "the second click removes it";
    EXPECT_FALSE(ribbonShown());

    clickCorner();
    auto back = rows();
    ASSERT_EQ(1u, back.size()) << "the third puts the same one back";
    EXPECT_EQ(made[0]->name(), back[0]->name());
    EXPECT_EQ(made[0]->location(), back[0]->location());
    // Compared for exact equality, unlike the first check of the position: the restored bookmark
    // carries over the stored value.
    EXPECT_EQ(made[0]->bookPosition(), back[0]->bookPosition());
    // The removed row does not come back to life. Its content is written as a new object, so an id
    // kept from before the removal no longer finds the bookmark.
    EXPECT_NE(made[0]->objectId(), back[0]->objectId());
    EXPECT_TRUE(ribbonShown());

    // Removed, then the page turned and back: the removal cannot be undone any more.
    clickCorner();
    ASSERT_TRUE(rows().empty());
    goTo(2, 3);
    clickCorner();
    ASSERT_EQ(1u, rows().size());
    // The bookmark made here stays in the library, which is why the click after the return to page
    // 1 is expected to leave two rows and not one.
    EXPECT_EQ("70% Into Book", rows()[0]->name());
    goTo(2, 1);
    clickCorner();
    ASSERT_EQ(2u, rows().size()) << "a new bookmark by position, not the removed one";
}

// Both bookmarks have the same location, so the corner has to treat them as a group: one click
// takes both away, and the next one restores both, not just the last one removed.
TEST_F(ReaderBookmarkCornerTest, TwoBookmarksOnOneScreenGoAndComeBackTogether) {
    openSized();
    const std::string location = *controller_->bookView()->bookmarkLocationForReadPosition(controller_->readPosition());
    // These rows are written straight into the library, past the controller, so the open screen
    // does not know of them yet.
    library_->createBookmarkWithName("One", location, 0.4, controller_->readPosition(), *book_);
    library_->createBookmarkWithName("Two", location, 0.4, controller_->readPosition(), *book_);
    // The reader reads the list when the book opens: open it again.
    controller_->setBook(nullptr);
    controller_->setBook(library_->bookWithObjectId(book_->objectId()));
    ASSERT_TRUE(rendered());
    goTo(2, 1);
    EXPECT_TRUE(ribbonShown());
    clickCorner();
    EXPECT_TRUE(rows().empty());
    clickCorner();
    EXPECT_EQ(2u, rows().size());
}

TEST_F(ReaderBookmarkCornerTest, NothingIsMadeBeforeTheSizesArrive) {
    auto gate = std::make_shared<readertest::Gate>();
    openSized(gate);
    ASSERT_FALSE(controller_->bookPositionAvailable());
    clickCorner();
    EXPECT_TRUE(rows().empty());
    // The sizing still waits on the gate, so it is let through before the fixture is torn down.
    gate->open();
}

// Probes the edges of the corner from both sides. On a screen 768 wide, x 699 is 69 from the right
// edge and counts, while x 698 is 70 away and does not; likewise y 69 counts and y 70 does not.
TEST_F(ReaderBookmarkCornerTest, ClickZonesAroundTheCorner) {
    openSized();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->bookPositionAvailable(); }, 5));
    // Makes a click in the right zone turn forward, so a click that misses the corner shows itself
    // as page 2 instead of leaving no trace.
    defaults().setTouchRightDirection(1);
    struct Case {
        ui::Point at;
        bool bookmark;
    };
    for (const Case& c :
         {Case{{699, 40}, true}, Case{{760, 69}, true}, Case{{698, 40}, false}, Case{{760, 70}, false}}) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        // A new screen each time: nothing removed earlier comes back.
        goTo(2, 3);
        goTo(2, 1);
        click(c.at);
        // Lets the double-click time pass, so that the corner click below is not taken as the
        // second half of a double click.
        core::runMainLoopFor(0.5);
        ASSERT_TRUE(rendered());
        EXPECT_EQ(c.bookmark ? 1u : 0u, rows().size());
        EXPECT_EQ(c.bookmark ? 1 : 2, where().second) << "outside the corner the click turns";
        // Takes the bookmark away again so that each case starts with an empty list. The trip to
        // page 3 at the top of the loop then drops the memory of this removal.
        if (c.bookmark) clickCorner();
        ASSERT_TRUE(rows().empty());
    }
}

}  // namespace

namespace {

using Region = TestBookView::Region;

// Lays link and passage rectangles over the test view and checks which of its calls the pointer
// input leads to. The view records each call in order with its name, its token and its on flag, so
// the tests can check the sequence as well as the outcome.
class ReaderClickTest : public ReaderInputTest {
protected:
    // Needs an open book whose view is a TestBookView, since the result of the cast is used
    // unchecked. Ask for it again after setBook, which puts another view in place of the old one.
    TestBookView& view() { return *dynamic_cast<TestBookView*>(controller_->bookView().get()); }
    FVGestureView& surface() { return *controller_->outlets().gestureView; }
    void press(ui::Point p) { surface().pointerFeed().pointerPressed(p); }
    // Waits for the loop to go idle, so what the click set off has been handled when the caller
    // checks. ReaderSlideTest hides this with a release that does not wait; click() here keeps
    // calling this one even from there.
    void release(ui::Point p) {
        surface().pointerFeed().pointerReleased(p);
        ASSERT_TRUE(testsupport::waitUntilIdle());
    }
    void click(ui::Point p) {
        press(p);
        release(p);
    }
    std::vector<std::string> callNames() {
        std::vector<std::string> names;
        for (const auto& c : view().hitCalls()) names.push_back(c.name);
        return names;
    }
    static int tokenOf(const TestBookView::HitCall& call) {
        // The pointer form of any_cast gives null for a token of another type instead of throwing.
        // The -1 then matches no region, as the tokens in these tests are all positive.
        const int* n = std::any_cast<int>(&call.token);
        return n ? *n : -1;
    }
};

TEST_F(ReaderClickTest, APlainClickOnALinkFollowsItBeforeTheCornerAndTheZones) {
    openInTheMiddle();
    // With both side zones set to turn, a link click that fell through to them would change the
    // page.
    defaults().setTouchRightDirection(1);
    defaults().setTouchLeftDirection(-1);
    // Links in the corner, both turn zones and the centre; a passage (type 4) beside them.
    view().setRegions({{{720, 10, 40, 40}, FVBookViewObjectLink, 1},
                       {{600, 400, 100, 100}, FVBookViewObjectLink, 2},
                       {{50, 400, 100, 100}, FVBookViewObjectLink, 3},
                       {{330, 400, 100, 100}, FVBookViewObjectLink, 4},
                       {{600, 600, 100, 100}, 4, 5}});
    // Hidden first: controls shown by the opening hide by themselves a moment later, which a
    // slow machine may reach in the middle of the clicks.
    controller_->setControlsVisible(false, false, false);
    const bool controls = controller_->controlsVisible();
    const struct {
        ui::Point at;
        int token;
    } links[] = {{{730, 20}, 1}, {{650, 450}, 2}, {{100, 450}, 3}, {{380, 450}, 4}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.token);
        view().clearHitCalls();
        click(link.at);
        // Taking the whole list of calls, and not just looking for the traversal, also rules out a
        // second traversal or any other recorded call. The token is read from the second entry, so
        // this size check has to come first.
        ASSERT_EQ((std::vector<std::string>{"highlight", "traverseLinkAtPoint"}), callNames());
        EXPECT_EQ(link.token, tokenOf(view().hitCalls()[1])) << "the very token the view gave";
        EXPECT_EQ(std::make_pair(1, 2), where()) << "no turn";
        EXPECT_EQ(controls, controller_->controlsVisible());
        EXPECT_TRUE(library_->bookmarksInBook(*controller_->book()).empty());
    }
    // Any other object goes on to the zones: the passage lies in the right zone.
    view().clearHitCalls();
    // Same zone as link 2, but the object here is no link: the click may highlight it, must not
    // traverse it, and goes on to turn the page.
    click({650, 650});
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 3), where());
    EXPECT_EQ((std::vector<std::string>{"highlight"}), callNames());
    // While loading, a link is no link: the centre toggles the controls. The controls' own
    // hiding after the opening (1.2 s) has come and gone first, so that it cannot undo the toggle.
    ASSERT_TRUE(testsupport::waitPastTimers(1.2));
    controller_->setLoading(true);
    view().clearHitCalls();
    const bool before = controller_->controlsVisible();
    click({380, 450});
    EXPECT_NE(before, controller_->controlsVisible());
    // No recorded call at all means that the view was not even asked about the point while the
    // page was loading.
    EXPECT_TRUE(callNames().empty());
    controller_->setLoading(false);
}

TEST_F(ReaderClickTest, AHeldPressOnALinkFollowsIt) {
    openInTheMiddle();
    view().setRegions({{{300, 300, 100, 100}, FVBookViewObjectLink, 7}});
    // A hold over nothing is refused; over the link it is taken and highlighted.
    press({100, 600});
    // The timer is fired by hand, so the test neither waits for the hold time nor depends on the
    // speed of the machine. True says that a timer was there to fire; whether the hold was taken
    // shows in gesture().
    ASSERT_TRUE(surface().fireHoldTimerForTesting());
    EXPECT_NE(FVGestureView::GestureHolding, surface().gesture());
    release({100, 600});
    view().clearHitCalls();
    press({350, 350});
    ASSERT_TRUE(surface().fireHoldTimerForTesting());
    EXPECT_EQ(FVGestureView::GestureHolding, surface().gesture());
    ASSERT_EQ(1u, view().hitCalls().size());
    EXPECT_TRUE(view().hitCalls()[0].on);
    release({350, 350});
    // The full order is highlight on, highlight off, then the link. The first entry was already
    // recorded while the press was held.
    ASSERT_EQ((std::vector<std::string>{"highlight", "highlight", "traverseLinkAtPoint"}), callNames());
    EXPECT_FALSE(view().hitCalls()[1].on) << "the highlight goes first";
    EXPECT_EQ(7, tokenOf(view().hitCalls()[2]));

    // A hold moved away lets the highlight go.
    view().clearHitCalls();
    press({350, 350});
    ASSERT_TRUE(surface().fireHoldTimerForTesting());
    // The pointer moves 40 down and is still inside the link's rectangle, which reaches to y 400.
    // It is the distance from the press that ends the highlight here, not leaving the link.
    surface().pointerFeed().pointerMoved({350, 390});
    ASSERT_EQ(2u, view().hitCalls().size());
    EXPECT_FALSE(view().hitCalls()[1].on);
    release({350, 390});

    // While loading a hold is refused and asks nothing.
    controller_->setLoading(true);
    view().clearHitCalls();
    press({350, 350});
    ASSERT_TRUE(surface().fireHoldTimerForTesting());
    EXPECT_NE(FVGestureView::GestureHolding, surface().gesture());
    EXPECT_TRUE(view().hitCalls().empty());
    release({350, 350});
    controller_->setLoading(false);
}

TEST_F(ReaderClickTest, TheHoldDurationFollowsTheSetting) {
    openInTheMiddle();
    defaults().setHeldTapDuration(1.2);
    EXPECT_DOUBLE_EQ(1.2, surface().minHoldDuration);
    // A negative duration switches holds off: the press starts no timer at all, and the release is
    // then handled as a plain click on the link.
    defaults().setHeldTapDuration(-1);
    view().setRegions({{{300, 300, 100, 100}, FVBookViewObjectLink, 7}});
    press({350, 350});
    EXPECT_FALSE(surface().isHoldTimerPending()) << "no holds: a long press is a click";
    view().clearHitCalls();
    release({350, 350});
    EXPECT_EQ((std::vector<std::string>{"highlight", "traverseLinkAtPoint"}), callNames());
}

TEST_F(ReaderClickTest, ADoubleClickInTheMiddleGoesToThePage) {
    openInTheMiddle();
    // The controls' own hiding after the opening (1.2 s) comes first: it cannot undo a toggle.
    ASSERT_TRUE(testsupport::waitPastTimers(1.2));
    // 384 is the middle of the 768 wide screen; 200 and 600 lie to its left and right. Two quick
    // clicks count as a double click in the middle only, so at the sides the view must not receive
    // one.
    for (double x : {200.0, 384.0, 600.0}) {
        SCOPED_TRACE(x);
        ASSERT_TRUE(settled());
        view().clearHitCalls();
        const bool controls = controller_->controlsVisible();
        // Both clicks within the double-click time, however slow the machine: no wait between.
        auto& feed = surface().pointerFeed();
        feed.pointerPressed({x, 500});
        feed.pointerReleased({x, 500});
        feed.pointerPressed({x, 500});
        feed.pointerReleased({x, 500});
        ASSERT_TRUE(testsupport::waitUntilIdle());
        const auto names = callNames();
        const bool doubled = std::count(names.begin(), names.end(), "didDoubleTapAtPoint") == 1;
        EXPECT_EQ(x == 384.0, doubled);
        if (x == 384.0) {
            // The first click toggles the controls. Had the second one counted as a tap too, it
            // would have toggled them back and the state would look unchanged.
            EXPECT_NE(controls, controller_->controlsVisible()) << "the second click is no tap";
        }
        // Longer than the double-click time, so the next round's first click cannot pair up with
        // this round's last one.
        core::runMainLoopFor(0.6);
    }
}

}  // namespace

namespace {

// Drags across the page and looks at the slide in three stages: as it starts, while it follows the
// finger, and after the lift, when it either completes the turn or springs back. The state is read
// from sliding(), a set of bits: leftward gives 12 and rightward 20, which share the 4; vertical
// gives 2; and 32 is added while the finger is moving back.
class ReaderSlideTest : public ReaderClickTest {
protected:
    // The lift that ends a slide starts its turn (or spring back) at once: nothing to wait for,
    // and a wait could let a short turn end before the check that it runs.
    void release(ui::Point p) { surface().pointerFeed().pointerReleased(p); }
    // Drags from a point by (dx, dy) in steps, without releasing.
    void drag(ui::Point from, double dx, double dy, int steps = 4) {
        press(from);
        for (int i = 1; i <= steps; ++i)
            surface().pointerFeed().pointerMoved({from.x + dx * i / steps, from.y + dy * i / steps});
    }
    void moveTo(ui::Point p) { surface().pointerFeed().pointerMoved(p); }
    FVBookScreenView& screen() { return *controller_->outlets().bookSnapshotView; }
    // Touches must be taken again and the slide must be over before the page is waited for; if
    // either takes longer than 5 seconds this is false and the page is not waited for.
    bool idle() {
        return core::runMainLoopUntil(
                   [&] { return surface().isUserInteractionEnabled() && controller_->sliding() == 0; }, 5) &&
               settled();
    }
};

TEST_F(ReaderSlideTest, HowASlideStarts) {
    openInTheMiddle();
    struct Case {
        double dx, dy;
        bool brightness;
        int sliding;
    };
    // The direction is judged by slope. 20 down on 60 across still counts as sideways, 30 on 60 is
    // too steep and starts nothing. Mostly vertical movement starts a slide only when the
    // brightness setting is on.
    const Case cases[] = {
        {-60, 20, false, 12}, {60, 20, false, 20}, {-60, 30, false, 0}, {20, 60, true, 2}, {20, 60, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        defaults().setGestureAdjustsBrightness(c.brightness);
        // A single step, so the decision is made on the full movement at once and not on a shorter
        // first part of it.
        drag({400, 500}, c.dx, c.dy, 1);
        EXPECT_EQ(c.sliding, controller_->sliding());
        // Cancelled rather than released, so that no case turns the page and all of them start
        // from the same place.
        surface().pointerFeed().pointerCancelled();
        controller_->setSliding(0);
        ASSERT_TRUE(idle());
    }
}

TEST_F(ReaderSlideTest, NoSlidePastTheEndsOfTheBook) {
    TestBookOptions options;
    options.pagesPerSection = {4, 4, 4};
    openBook({}, options);
    const bool controls = controller_->controlsVisible();
    drag({400, 500}, 60, 0);
    EXPECT_EQ(0, controller_->sliding()) << "backward on the first page";
    // The waiting release of the base fixture is used on purpose: a click set off by the lift
    // would have toggled the controls by the time they are compared.
    ReaderClickTest::release({460, 500});
    EXPECT_EQ(controls, controller_->controlsVisible()) << "and no click when the finger lifts";
    controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(2, 4));
    ASSERT_TRUE(settled());
    drag({400, 500}, -60, 0);
    EXPECT_EQ(0, controller_->sliding()) << "forward on the last page";
    release({340, 500});
    EXPECT_EQ(std::make_pair(2, 4), where());
}

TEST_F(ReaderSlideTest, TheCurlFollowsTheFinger) {
    defaults().setPageEffect(std::string("Curl"));
    defaults().setTransitionDuration(0.3);
    openInTheMiddle();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 5));
    drag({600, 500}, -192, 0);
    EXPECT_EQ(12, controller_->sliding());
    EXPECT_FALSE(screen().isHidden());
    // The curl follows the share of the screen width that was dragged: 192 / 768 = 0.25.
    EXPECT_NEAR(0.25, screen().pageTurnPercent(), 1e-6);
    EXPECT_EQ(-768, view().offset()) << "the next page waits under the curl";
    EXPECT_EQ(0.0, controller_->outlets().bookmarkView->alpha());
    release({408, 500});
    EXPECT_FALSE(surface().isUserInteractionEnabled()) << "no touches until the page has turned";
    // The key is reported as handled, yet it must not turn: the book ends on page 3 and not on
    // page 4.
    EXPECT_TRUE(controller_->handleKey(ui::Key::Right));
    ASSERT_TRUE(idle());
    EXPECT_EQ(std::make_pair(1, 3), where());
    EXPECT_EQ(0.0, view().offset());
    EXPECT_TRUE(screen().isHidden());
    EXPECT_FALSE(screen().pageTurnScreenImage());
    EXPECT_FALSE(screen().backgroundScreenImage());
    EXPECT_EQ(0.0f, screen().pageTurnPercent());
    EXPECT_EQ(1.0, controller_->outlets().bookmarkView->alpha());

    // Backward: the previous page turns in over the current one.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 5));
    drag({200, 500}, 192, 0);
    EXPECT_EQ(20, controller_->sliding());
    // A backward turn runs the same curl in reverse, from 1 down to 0: 1 - 192 / 768 = 0.75.
    EXPECT_NEAR(0.75, screen().pageTurnPercent(), 1e-6);
    EXPECT_TRUE(screen().pageTurnScreenImage());
    EXPECT_TRUE(screen().backgroundScreenImage());
    // 900 from the start is more than the width of the screen, so the value is held at 0 and does
    // not go negative.
    moveTo({1100, 500});
    EXPECT_NEAR(0.0, screen().pageTurnPercent(), 1e-6);
    release({1100, 500});
    ASSERT_TRUE(idle());
    EXPECT_EQ(std::make_pair(1, 2), where());
}

TEST_F(ReaderSlideTest, ASlideThatGoesBackSpringsBack) {
    for (const char* effect : {"Curl", "Slide", "None"}) {
        SCOPED_TRACE(effect);
        defaults().setPageEffect(std::string(effect));
        defaults().setTransitionDuration(0.1);
        // The book is opened once, after the first effect is set; the other effects are then
        // switched on the open book.
        if (!controller_->book()) openInTheMiddle();
        ASSERT_TRUE(idle());
        drag({500, 500}, -100, 0);
        moveTo({430, 500});
        // The drag reached x 400 and came back to 430, which sets the 32. The move to 420 further
        // down clears it although 400 is not reached again: the last direction decides, not the
        // farthest point.
        EXPECT_TRUE(controller_->sliding() & 32);
        release({430, 500});
        ASSERT_TRUE(idle());
        EXPECT_EQ(std::make_pair(1, 2), where()) << "the page stays";
        // Back left again: the release turns.
        drag({500, 500}, -100, 0);
        moveTo({430, 500});
        moveTo({420, 500});
        EXPECT_FALSE(controller_->sliding() & 32);
        release({420, 500});
        ASSERT_TRUE(idle());
        EXPECT_EQ(std::make_pair(1, 3), where());
        controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
        ASSERT_TRUE(settled());
    }
}

TEST_F(ReaderSlideTest, ReleaseDurations) {
    openInTheMiddle();
    struct Case {
        const char* effect;
        double transition;
        double dx;       // the drag, from x 600 (turns) or from the release's own start (slides)
        double back;     // a last move back right
        double release;  // the release point's x
        double duration;
    };
    // For a curl, the share still to go is multiplied by a full time: 0.4 s for a setting of 0.1,
    // 0.6 for 0.3 and 0.8 for 0. Dragging 460.8 of 768 leaves 0.4 * 0.4 = 0.16; going back from
    // 0.25 takes 0.25 * 0.6 = 0.15. For a slide, the release point's distance to the edge it heads
    // for counts: 384 / 768 * 0.2 = 0.1, and rightward (768 - 600) / 768 * 0.2 = 0.04375. A
    // setting of 0.5 gives a full time of 0.5: 192 / 768 * 0.5 = 0.125.
    const Case cases[] = {
        {"Curl", 0.1, -460.8, 0, 139.2, 0.16}, {"Curl", 0.3, -192, 0, 408, 0.45}, {"Curl", 0.3, -202, 10, 408, 0.15},
        {"Curl", 0.0, -192, 0, 408, 0.6},      {"Slide", 0.1, -216, 0, 384, 0.1}, {"Slide", 0.1, 400, 0, 600, 0.04375},
        {"Slide", 0.5, -408, 0, 192, 0.125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.effect << " " << c.transition << " " << c.dx);
        defaults().setPageEffect(std::string(c.effect));
        defaults().setTransitionDuration(c.transition);
        controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
        ASSERT_TRUE(idle());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 5));
        // Works back from the release point, so that the drag and the move back end exactly there.
        // Every curl row starts at 600, for example 408 + 202 - 10.
        const double startX = c.release - c.dx - c.back;
        drag({startX, 500}, c.dx, 0);
        if (c.back != 0) moveTo({startX + c.dx + c.back, 500});
        release({c.release, 500});
        EXPECT_NEAR(c.duration, controller_->slideReleaseDuration(), 1e-6);
        ASSERT_TRUE(idle());
    }
}

TEST_F(ReaderSlideTest, AVerticalSlideDims) {
    defaults().setGestureAdjustsBrightness(true);
    openInTheMiddle();
    auto& dim = *controller_->outlets().dimView;
    struct Case {
        double dy;
        double alpha;
    };
    // From 0.2, a drag of 256 down adds 0.3 and one of 512 adds 0.6, which gives 0.5 and 0.8.
    // Upward, 0.2 - 0.6 would be negative and is held at 0.
    for (const Case& c : {Case{512, 0.8}, Case{-512, 0.0}, Case{256, 0.5}}) {
        SCOPED_TRACE(c.dy);
        dim.setAlpha(0.2);
        // Downward drags start near the top and upward ones near the bottom, so that 512 fits on
        // the screen either way.
        const double y = c.dy > 0 ? 100 : 900;
        drag({384, y}, 0, c.dy);
        EXPECT_NEAR(c.alpha, dim.alpha(), 1e-6);
        release({384, y + c.dy});
        EXPECT_NEAR(c.alpha, dim.alpha(), 1e-6) << "the dimming stays";
        EXPECT_EQ(0, controller_->sliding());
    }
}

}  // namespace

namespace {

// Spreads two fingers to open the font-size preview, then saves it, cancels it or replaces the
// book under it. The preview is a zoomed picture of the page; the font size itself changes on
// saving.
class ReaderZoomTest : public ReaderClickTest {
protected:
    void spread(double distance, bool lift = true) { spreadFingers(distance, lift); }
    // Null when no preview is open, and also when the view shown is of another type, so the tests
    // assert on it before reading the zoom.
    std::shared_ptr<FVZoomableImageView> preview() {
        return std::dynamic_pointer_cast<FVZoomableImageView>(controller_->resizeView());
    }
    std::vector<std::string> toolbarTitles() {
        std::vector<std::string> titles;
        for (auto& item : controller_->outlets().resizeToolbar->items())
            if (!item->title().empty()) titles.push_back(item->title());
        return titles;
    }
    bool gone() {
        return core::runMainLoopUntil([&] { return !controller_->resizeView(); }, 10);
    }
};

TEST_F(ReaderZoomTest, ASpreadPreviewsALargerFontAndSaveKeepsIt) {
    defaults().setFontScale(1.0f);
    TestBookOptions options;
    options.pagesPerSection = {4, 4, 4};
    options.capabilities |= FVBookViewCapabilityFontScale;
    openBook({}, options);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 5));
    // Shows the controls first, so that the check below can tell that the preview hid them.
    controller_->setControlsVisible(true, false, false);
    spread(76.8);
    auto shown = preview();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(controller_->controlsVisible());
    // The spread is measured against the screen width: 1 + 76.8 / 768 = 1.1. The zoom limits are
    // the font range of 0.5 to 3.0 divided by the current size, here 1.0.
    EXPECT_NEAR(1.1, shown->zoomScale(), 1e-6);
    EXPECT_NEAR(0.5, shown->minimumZoomScale, 1e-6);
    EXPECT_NEAR(3.0, shown->maximumZoomScale, 1e-6);
    EXPECT_TRUE(shown->image());
    EXPECT_EQ(controller_->view()->bounds(), shown->frame());
    EXPECT_TRUE(view().isHidden());
    EXPECT_TRUE(controller_->outlets().bookPositionView->isHidden());
    EXPECT_EQ(0.0, controller_->outlets().bookmarkView->alpha());
    EXPECT_EQ((std::vector<std::string>{"Cancel", "Save"}), toolbarTitles());
    EXPECT_FALSE(surface().isUserInteractionEnabled()) << "the surface below takes the touches after the spread";
    core::runMainLoopFor(0.6);
    snapshot("reader-font-size-preview");

    const std::size_t reloads = view().reloads().size();
    controller_->saveResizeAction();
    // The second save stands for a double click on the button. It must not apply the zoom again,
    // which would give 1.1 * 1.1 = 1.21.
    controller_->saveResizeAction();
    EXPECT_NEAR(1.1, defaults().fontScale(), 1e-5);
    ASSERT_TRUE(gone());
    EXPECT_FALSE(view().isHidden());
    EXPECT_EQ(1.0, controller_->outlets().bookmarkView->alpha());
    EXPECT_TRUE(surface().isUserInteractionEnabled());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return view().reloads().size() > reloads; }, 10));
}

TEST_F(ReaderZoomTest, PreviewRangesAndRefusals) {
    TestBookOptions options;
    options.capabilities |= FVBookViewCapabilityFontScale;
    openBook({}, options);
    // Cancel leaves the size alone.
    defaults().setFontScale(1.0f);
    ASSERT_TRUE(rendered());
    spread(76.8);
    ASSERT_TRUE(preview());
    controller_->cancelResizeAction();
    ASSERT_TRUE(gone());
    EXPECT_NEAR(1.0, defaults().fontScale(), 1e-6);

    defaults().setFontScale(2.5f);
    ASSERT_TRUE(rendered());
    spread(768);
    ASSERT_TRUE(preview());
    // At size 2.5 the limits become 0.5 / 2.5 = 0.2 and 3.0 / 2.5 = 1.2. The spread of a full
    // screen width asks for 2.0 and is held at 1.2, so saving lands on 2.5 * 1.2 = 3.0.
    EXPECT_NEAR(0.2, preview()->minimumZoomScale, 1e-6);
    EXPECT_NEAR(1.2, preview()->maximumZoomScale, 1e-6);
    EXPECT_NEAR(1.2, preview()->zoomScale(), 1e-6);
    controller_->saveResizeAction();
    ASSERT_TRUE(gone());
    EXPECT_NEAR(3.0, defaults().fontScale(), 1e-5);

    // At the ends of the range the spread is taken but opens nothing.
    ASSERT_TRUE(rendered());
    spread(80);
    EXPECT_FALSE(controller_->resizeView());
    defaults().setFontScale(0.5f);
    ASSERT_TRUE(rendered());
    spread(-80);
    EXPECT_FALSE(controller_->resizeView());

    // Refused without the setting, or while loading.
    defaults().setFontScale(1.0f);
    ASSERT_TRUE(rendered());
    defaults().setGestureAdjustsFontSize(false);
    // Calls the controller directly, because the refusal shows in the returned value, which the
    // finger input does not hand back.
    EXPECT_FALSE(controller_->gestureViewDidSpreadDistance(surface(), 40));
    defaults().setGestureAdjustsFontSize(true);
    controller_->setLoading(true);
    EXPECT_FALSE(controller_->gestureViewDidSpreadDistance(surface(), 40));
    controller_->setLoading(false);
    EXPECT_FALSE(controller_->resizeView());
}

TEST_F(ReaderZoomTest, ANewBookEndsAPreviewUnsaved) {
    defaults().setFontScale(1.0f);
    TestBookOptions options;
    options.capabilities |= FVBookViewCapabilityFontScale;
    openBook({}, options);
    spread(76.8);
    ASSERT_TRUE(preview());
    // Holds on to the old page's view so that it can still be asked for its superview after the
    // controller has let it go.
    auto old = controller_->bookView();
    controller_->setBook(addBook(options, "second"));
    // Checked without running the loop: a new book ends the preview at once, whereas after Cancel
    // or Save the tests wait for it to go.
    EXPECT_FALSE(controller_->resizeView());
    EXPECT_FALSE(old->superview()) << "the old page is never put back";
    EXPECT_NEAR(1.0, defaults().fontScale(), 1e-6);
    EXPECT_TRUE(surface().isUserInteractionEnabled());
}

}  // namespace

// Word selection over laid-out items: the highlight's rectangles and handles, the held touch
// with its loupe, the handle drags with the bar, the edit menu's offer, and the magnifier's
// centring, over a layout of items on a grid.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "BuildConfig.h"
#include "FVBookTargetPosition.h"
#include "FVContentSelectionHighlightView.h"
#include "FVContentSelectionMagnifyingView.h"
#include "FVContentSelectionView.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Window.h"

namespace {

// Items of 40 x 20 on a grid of 50 x 30 inside a content frame at (10, 10): lines touch (a gap
// of 10, below the line height), left to right or right to left.
class GridLayout : public FVContentLayout {
public:
    static constexpr double kW = 40, kH = 20, kPitchX = 50, kPitchY = 30;

    GridLayout(unsigned count, unsigned columns, bool ltr = true) : count_(count), columns_(columns), ltr_(ltr) {
        view_ = std::make_shared<ui::View>(ui::Rect{0, 0, 400, 400});
        view_->setBackgroundColor(gfx::Color::white());
    }
    unsigned itemCount() const override { return count_; }
    ui::Rect frameForItemAtIndex(int i) const override {
        if (i < 0 || static_cast<unsigned>(i) >= count_) return {};
        // With five columns item 7 is in column 2 of row 1, counted from 0, so its frame is (110,
        // 40, 40, 20) and its centre (130, 50). The division is done on whole numbers before the
        // result becomes a double.
        const double col = i % columns_, row = i / columns_;
        const ui::Rect c = contentFrame();
        // Right to left, column 0 ends at the right edge of the content frame and later columns go
        // left: with five columns item 0 starts at x 210.
        const double x = ltr_ ? c.minX() + col * kPitchX : c.maxX() - col * kPitchX - kW;
        return {x, c.minY() + row * kPitchY, kW, kH};
    }
    // An item that contains the point wins at once. Otherwise nearest picks the item with the
    // closest centre, and the strict comparison keeps the lower index on a tie. Without nearest, a
    // point in a gap or outside the grid finds nothing.
    int indexOfItemAtPoint(ui::Point p, bool nearest) const override {
        if (count_ == 0) return FVBookNotFound;
        int best = FVBookNotFound;
        double bestDistance = 1e9;
        for (unsigned i = 0; i < count_; ++i) {
            const ui::Rect f = frameForItemAtIndex(static_cast<int>(i));
            if (f.contains(p)) return static_cast<int>(i);
            const double d = std::hypot(f.midX() - p.x, f.midY() - p.y);
            if (d < bestDistance) bestDistance = d, best = static_cast<int>(i);
        }
        return nearest ? best : FVBookNotFound;
    }
    // The last column's gap is taken off, so five columns give a width of 240 and the last item of
    // a line ends exactly at the frame's edge.
    ui::Rect contentFrame() const override { return {10, 10, kPitchX * columns_ - 10, 300}; }
    bool leftToRight() const override { return ltr_; }
    ui::View* contentView() const override { return view_.get(); }
    bool canCopyItems() const override { return copies_; }
    void copyItemsInRange(core::Range range, ui::Pasteboard&) override { copied_ = range; }

    bool copies_ = true;
    core::Range copied_;
    std::shared_ptr<ui::View> view_;

private:
    unsigned count_, columns_;
    bool ltr_;
};

// Counts the begin and end reports, so a test can tell a missing report from a doubled one. The
// orientation can be changed in the middle of a test.
class RecordingDelegate : public FVContentSelectionViewDelegate {
public:
    void contentSelectionViewDidBeginSelection(FVContentSelectionView&) override { ++begins; }
    void contentSelectionViewDidEndSelection(FVContentSelectionView&) override { ++ends; }
    int contentOrientation() const override { return orientation; }
    int begins = 0, ends = 0, orientation = 1;
};

struct Frames {
    ui::Rect r1, r2, r3, first, last;
    bool firstHidden = true, lastHidden = true;
};

// Reading the frames also brings the layout up to date: the tests on isLayoutOK call this to get
// from a changed highlight back to a laid-out one.
Frames framesOf(FVContentSelectionHighlightView& h) {
    Frames f;
    h.getRect1Frame(f.r1, f.r2, f.r3, f.first, f.firstHidden, f.last, f.lastHidden);
    return f;
}

std::string str(const ui::Rect& r) {
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + ", " +
           std::to_string(r.height()) + ")";
}

// A rotation by M_PI leaves tiny residues where the exact result is 0, so the six entries are
// compared within 1e-9 and not for equality.
bool near(const ui::AffineTransform& a, const ui::AffineTransform& b) {
    return std::fabs(a.a - b.a) < 1e-9 && std::fabs(a.b - b.b) < 1e-9 && std::fabs(a.c - b.c) < 1e-9 &&
           std::fabs(a.d - b.d) < 1e-9 && std::fabs(a.tx - b.tx) < 1e-9 && std::fabs(a.ty - b.ty) < 1e-9;
}

// Rectangle 1 covers the first line, 2 the lines between and 3 the last line; on a single line
// only 1 is used. For adjacent lines rectangle 3 starts at 30, the bottom of the first line, and
// not at 40, the top of the item, so the gap between the lines is filled. A handle is 10 wide,
// centred on the outer edge of its item, and 30 high: the line plus 10 above it for the first
// handle and 10 below it for the last.
TEST(ContentSelectionHighlight, RectanglesAndHandlesBothWays) {
    const ui::Rect content{10, 10, 300, 300};
    struct Case {
        const char* name;
        bool ltr;
        ui::Rect f, l;
        ui::Rect r1, r2, r3, firstHandle, lastHandle;
    };
    // In the half-point row the handles' origins are rounded down, 55.5 to 55 and 195.7 to 195,
    // while the highlight keeps its exact edges: 200.7 - 60.5 = 140.2.
    const Case cases[] = {
        {"one line, left to right", true, {60, 10, 40, 20}, {160, 10, 40, 20},
         {60, 10, 140, 20}, {}, {}, {55, 0, 10, 30}, {195, 10, 10, 30}},
        {"one line, right to left", false, {160, 10, 40, 20}, {60, 10, 40, 20},
         {60, 10, 140, 20}, {}, {}, {195, 0, 10, 30}, {55, 10, 10, 30}},
        {"adjacent lines, left to right", true, {60, 10, 40, 20}, {110, 40, 40, 20},
         {60, 10, 250, 20}, {}, {10, 30, 140, 30}, {55, 0, 10, 30}, {145, 40, 10, 30}},
        {"adjacent lines, right to left", false, {260, 10, 40, 20}, {110, 40, 40, 20},
         {10, 10, 290, 20}, {}, {110, 30, 200, 30}, {295, 0, 10, 30}, {105, 40, 10, 30}},
        {"three lines, left to right", true, {60, 10, 40, 20}, {110, 70, 40, 20},
         {60, 10, 250, 20}, {10, 30, 300, 40}, {10, 70, 140, 20}, {55, 0, 10, 30}, {145, 70, 10, 30}},
        {"three lines, right to left", false, {260, 10, 40, 20}, {110, 70, 40, 20},
         {10, 10, 290, 20}, {10, 30, 300, 40}, {110, 70, 200, 20}, {295, 0, 10, 30}, {105, 70, 10, 30}},
        {"handles on half points", true, {60.5, 10, 40, 20}, {160, 10, 40.7, 20},
         {60.5, 10, 140.2, 20}, {}, {}, {55, 0, 10, 30}, {195, 10, 10, 30}},
    };
    for (const Case& c : cases) {
        auto h = FVContentSelectionHighlightView::make({0, 0, 320, 320});
        h->setContentFrame(content);
        h->setLeftToRight(c.ltr);
        h->setFirstItemFrame(c.f);
        h->setLastItemFrame(c.l);
        h->setShowDragHandles(true);
        const Frames got = framesOf(*h);
        EXPECT_EQ(c.r1, got.r1) << c.name << ": rect1 " << str(got.r1);
        EXPECT_EQ(c.r2, got.r2) << c.name << ": rect2 " << str(got.r2);
        EXPECT_EQ(c.r3, got.r3) << c.name << ": rect3 " << str(got.r3);
        EXPECT_EQ(c.firstHandle, got.first) << c.name << ": first handle " << str(got.first);
        EXPECT_EQ(c.lastHandle, got.last) << c.name << ": last handle " << str(got.last);
        EXPECT_FALSE(got.firstHidden || got.lastHidden) << c.name;

        h->setShowDragHandles(false);
        const Frames off = framesOf(*h);
        EXPECT_TRUE(off.firstHidden && off.lastHidden) << c.name << ": handles off";
        // The handles are switched on again first, so that only the empty last frame can be what
        // hides them. One empty frame is enough to hide both.
        h->setShowDragHandles(true);
        h->setLastItemFrame({});
        const Frames empty = framesOf(*h);
        EXPECT_TRUE(empty.firstHidden && empty.lastHidden) << c.name << ": an empty frame";
    }
}

// A setter marks the layout stale only when the value differs from the one held, and reading the
// frames clears the mark. Each change therefore starts from a laid-out highlight, and each value
// in the list must differ from the current one.
TEST(ContentSelectionHighlight, EveryChangeLaysOutAgain) {
    auto h = FVContentSelectionHighlightView::make({0, 0, 320, 320});
    framesOf(*h);
    EXPECT_TRUE(h->isLayoutOK());
    h->setFirstItemFrame({1, 1, 1, 1});
    EXPECT_FALSE(h->isLayoutOK());
    framesOf(*h);
    h->setFirstItemFrame({1, 1, 1, 1});
    EXPECT_TRUE(h->isLayoutOK()) << "the same value is no change";
    for (auto change : std::vector<std::function<void()>>{[&] { h->setLastItemFrame({2, 2, 2, 2}); },
                                                          [&] { h->setContentFrame({0, 0, 5, 5}); },
                                                          [&] { h->setLeftToRight(false); },
                                                          [&] { h->setShowDragHandles(true); }}) {
        change();
        EXPECT_FALSE(h->isLayoutOK());
        framesOf(*h);
    }
}

TEST(ContentSelectionHighlight, EncompassingRectHandlesAndOffsets) {
    auto h = FVContentSelectionHighlightView::make({0, 0, 320, 320});
    h->setContentFrame({10, 10, 300, 300});
    EXPECT_TRUE(h->encompassingRect().isEmpty());
    h->setFirstItemFrame({60, 10, 40, 20});
    h->setLastItemFrame({160, 10, 40, 20});
    EXPECT_EQ((ui::Rect{60, 10, 140, 20}), h->encompassingRect());
    EXPECT_EQ(0, h->dragHandleForPoint({60, 5})) << "handles off";
    EXPECT_EQ((ui::Size{0, 0}), h->offsetForDragHandle(1)) << "handles off";
    h->setShowDragHandles(true);
    // Grips at (60, 5) and (200, 35).
    EXPECT_EQ(1, h->dragHandleForPoint({60, 5 + 24}));
    // A touch 24 points from a grip's centre still takes the handle and one at 26 does not, so the
    // reach goes well beyond the 10-point-wide handle itself.
    EXPECT_EQ(2, h->dragHandleForPoint({200 + 24, 35}));
    EXPECT_EQ(0, h->dragHandleForPoint({60 - 26, 5}));
    EXPECT_EQ(0, h->dragHandleForPoint({200, 35 + 26}));
    // The offset runs from the middle of the item to the grip. The first item's middle is at y 20
    // and its grip at 5, giving -15; the last grip at 35 gives 15. With a last item 30 high, from
    // 70 to 100, the middle is 85 and the grip 105, hence 20 further down.
    EXPECT_EQ((ui::Size{0, -15}), h->offsetForDragHandle(1));
    EXPECT_EQ((ui::Size{0, 15}), h->offsetForDragHandle(2));
    EXPECT_EQ((ui::Size{0, 0}), h->offsetForDragHandle(3));
    h->setLastItemFrame({110, 70, 40, 30});
    EXPECT_EQ((ui::Rect{10, 10, 300, 90}), h->encompassingRect()) << "several lines: the content's width";
    EXPECT_EQ((ui::Size{0, 20}), h->offsetForDragHandle(2));
    EXPECT_DOUBLE_EQ(5.0, FVContentSelectionHighlightView::distanceFromPointToPoint({0, 0}, {3, 4}));
}

TEST(ContentSelectionHighlight, DuplicateCopiesTheSelection) {
    auto source = FVContentSelectionHighlightView::make({0, 0, 320, 320});
    source->setContentFrame({10, 10, 300, 300});
    source->setFirstItemFrame({60, 10, 40, 20});
    source->setLastItemFrame({110, 70, 40, 20});
    source->setShowDragHandles(true);
    auto copy = FVContentSelectionHighlightView::make({0, 0, 320, 320});
    copy->duplicateSelection(*source);
    // Must be checked before framesOf, which would lay the copy out and hide that it arrived
    // stale.
    EXPECT_TRUE(copy->isLayoutOK()) << "the copy does not lay itself out";
    const Frames a = framesOf(*source), b = framesOf(*copy);
    EXPECT_EQ(a.r1, b.r1);
    EXPECT_EQ(a.r2, b.r2);
    EXPECT_EQ(a.r3, b.r3);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.firstHidden, b.firstHidden);
    EXPECT_EQ(a.lastHidden, b.lastHidden);
    EXPECT_TRUE(copy->showDragHandles());
}

TEST(ContentSelectionView, SetSelectedItemRange) {
    GridLayout layout(10, 5);
    auto view = FVContentSelectionView::make({0, 0, 400, 400});
    view->setContentLayout(&layout);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    // The one form in which an empty selection reads back, whichever unusable range was set.
    const core::Range none{static_cast<std::size_t>(FVBookNotFound), 0};
    EXPECT_EQ(none, view->selectedItemRange()) << "nothing selected reads as no selection";
    struct Case {
        core::Range in, out;
    };
    // A range is cut to the items that exist: with ten items {8, 100} keeps 8 and 9. The lengths
    // 2147483647 and NotFound check that adding start and length does not wrap around. A start
    // past the last item, or a length of 0, selects nothing.
    const Case cases[] = {
        {{2, 3}, {2, 3}},
        {{8, 100}, {8, 2}},
        {{5, 2147483647}, {5, 5}},
        {{0, core::NotFound}, {0, 10}},
        {{10, 1}, none},
        {{3, 0}, none},
        {{core::NotFound, 4}, none},
    };
    int ends = 0;
    for (const Case& c : cases) {
        view->setSelectedItemRange(c.in);
        EXPECT_EQ(c.out, view->selectedItemRange()) << c.in.location << "," << c.in.length;
        // Each call reports one end, also when the outcome is no selection.
        EXPECT_EQ(++ends, delegate.ends);
    }
    view->setSelectedItemRange({2, 3});
    EXPECT_EQ(layout.frameForItemAtIndex(2), view->highlightView().firstItemFrame());
    EXPECT_EQ(layout.frameForItemAtIndex(4), view->highlightView().lastItemFrame());
    EXPECT_TRUE(view->highlightView().showDragHandles());
    // The loupe has a highlight of its own, which has to follow the selection so that the
    // magnified picture marks the same words.
    EXPECT_EQ(view->highlightView().lastItemFrame(), view->magnifyHighlightView().lastItemFrame());
    view->selectAll();
    EXPECT_EQ((core::Range{0, 10}), view->selectedItemRange());
}

TEST(ContentSelectionView, MenuOffers) {
    struct Case {
        const char* name;
        unsigned items;
        bool copies;
        core::Range selection;
        bool copy, selectAll;
    };
    // Copy needs a selection and a layout that can copy; Select All needs at least one item left
    // unselected. The two are independent, so a layout that cannot copy still offers Select All.
    const Case cases[] = {
        {"none", 10, true, {core::NotFound, 0}, false, true},
        {"some items", 10, true, {2, 3}, true, true},
        {"all items", 10, true, {0, 10}, true, false},
        {"a layout with no items", 0, true, {core::NotFound, 0}, false, false},
        {"a layout that cannot copy", 10, false, {2, 3}, false, true},
    };
    for (const Case& c : cases) {
        GridLayout layout(c.items, 5);
        layout.copies_ = c.copies;
        auto view = FVContentSelectionView::make({0, 0, 400, 400});
        view->setContentLayout(&layout);
        view->setSelectedItemRange(c.selection);
        EXPECT_EQ(c.copy, view->canPerformAction(ui::EditAction::Copy, nullptr)) << c.name;
        EXPECT_EQ(c.selectAll, view->canPerformAction(ui::EditAction::SelectAll, nullptr)) << c.name;
    }
}

// The container is placed so that the magnified point lands in the middle of the loupe, (60, 60).
// The point (100, 200) lies (50, 100) before the content's middle at (150, 300); times 1.25 that
// is (62.5, 125), so the container's centre goes to (122.5, 185).
TEST(ContentSelectionMagnifier, CentresTheMagnifiedPoint) {
    auto magnifier = FVContentSelectionMagnifyingView::make({0, 0, 120, 120});
    auto content = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 600});
    magnifier->snapshotView(content.get());  // not in a window: no picture, but the size
    EXPECT_EQ((ui::Size{300, 600}), magnifier->magnifyingContainer()->bounds().size);
    magnifier->setMagnification(1.25);
    magnifier->setMagnificationCenter({100, 200});
    EXPECT_EQ((ui::Point{122.5, 185}), magnifier->magnifyingContainer()->center());
    magnifier->setMagnification(2.0);
    EXPECT_EQ((ui::AffineTransform::makeScale(2, 2)), magnifier->magnifyingContainer()->transform());
    magnifier->snapshotView(nullptr);
    EXPECT_EQ((ui::Size{0, 0}), magnifier->magnifyingContainer()->bounds().size);
}

TEST(ContentSelectionMagnifier, TurnsWithTheOrientation) {
    GridLayout layout(10, 5);
    auto view = FVContentSelectionView::make({0, 0, 400, 400});
    view->setContentLayout(&layout);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    view->magnifyView().setBounds({0, 0, 120, 120});
    // Codes 1 to 4 each have their own turn; a code outside them, such as 7, counts as upright.
    const std::pair<int, double> turns[] = {{1, 0.0}, {2, M_PI}, {3, M_PI / 2}, {4, -M_PI / 2}, {7, 0.0}};
    for (auto [code, angle] : turns) {
        delegate.orientation = code;
        const ui::AffineTransform upright = ui::AffineTransform::makeRotation(angle);
        EXPECT_TRUE(near(upright, view->magnifyViewIdentityTransform())) << code;
        // Turn first, then shrink to a hundredth, then shift by 70. The order matters because
        // transforms do not commute: elsewhere in the chain the shift could be scaled or turned
        // with the rest.
        const ui::AffineTransform shrunk = upright.concat(ui::AffineTransform::makeScale(0.01, 0.01))
                                               .concat(ui::AffineTransform::makeTranslation(0, 70));
        EXPECT_TRUE(near(shrunk, view->minimizedMagnifyViewTransform())) << code;
    }
}

// The selection view in a shown window, over the grid.
class ContentSelectionTouches : public ::testing::Test {
protected:
    // The holder stands at (50, 100) in the window, so a mix-up of view and window coordinates
    // shows in the results. The selection view is added after the layout's view and has the same
    // frame, so it lies on top and its points match the grid's.
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 600, 600});
        holder = std::make_shared<ui::View>(ui::Rect{50, 100, 400, 400});
        window->addSubview(holder);
        holder->addSubview(layout.view_);
        view = FVContentSelectionView::make({0, 0, 400, 400});
        view->setContentLayout(&layout);
        view->setDelegate(&delegate);
        holder->addSubview(view);
        window->makeKeyAndVisible();
        ASSERT_TRUE(testsupport::waitUntilShown(*window));
    }
    void TearDown() override {
        // The menu is shared by the whole process, so it is hidden here; otherwise the next test
        // could start with it showing.
        ui::MenuController::sharedMenuController().setMenuVisible(false, false);
        view.reset();
        window.reset();
    }
    ui::Point centerOf(int item) const { return layout.frameForItemAtIndex(item).center(); }
    ui::Point inWindow(ui::Point p) const { return {p.x + 50, p.y + 100}; }
    bool magnifierShown() const { return !view->magnifyView().isHidden() && view->magnifyView().superview(); }

    // The layout and the delegate are handed to the view by address. Members are destroyed in
    // reverse order, so declaring these two first makes them outlive the views below.
    GridLayout layout{15, 5};
    RecordingDelegate delegate;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> holder;
    std::shared_ptr<FVContentSelectionView> view;
};

TEST_F(ContentSelectionTouches, HoldSelectsUnderTheLoupe) {
    const ui::Point p = centerOf(7);
    view->pointerFeed().pointerPressed(p);
    // The press only starts the hold's timer; the selection begins when the main loop has run long
    // enough for it to fire.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.begins == 1; }, 10));
    EXPECT_EQ((core::Range{7, 1}), view->selectedItemRange());
    EXPECT_EQ(FVContentSelectionView::ModeHold, view->selectMode());
    ASSERT_TRUE(magnifierShown());
    auto& loupe = view->magnifyView();
    EXPECT_EQ(window.get(), loupe.superview().get()) << "the loupe stands in the window, above everything";
    EXPECT_EQ(0, loupe.magnifyStyle());
    EXPECT_EQ((ui::Size{120, 120}), loupe.bounds().size);
    const ui::Point w = inWindow(p);
    // The loupe is placed in window coordinates, 80 points above the touch: the centre of item 7
    // is (180, 150) in the window and the loupe's is (180, 70). The point it magnifies, checked
    // further down, is in the view's own coordinates.
    EXPECT_EQ((ui::Point{w.x, w.y - 80}), loupe.center());
    // The growing animation may have ended already, so either of its end states is accepted here.
    EXPECT_TRUE(near(view->minimizedMagnifyViewTransform(), loupe.transform()) ||
                loupe.transform() == ui::AffineTransform::identity());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return near(ui::AffineTransform::identity(), loupe.transform()); }, 10))
        << "grown to the upright transform";
    EXPECT_EQ((ui::Point{p.x, p.y}), loupe.magnificationCenter());
    EXPECT_FALSE(view->highlightView().showDragHandles());

    // Lifted: the end is reported, the handles show, the loupe shrinks away.
    view->pointerFeed().pointerReleased(p);
    EXPECT_EQ(1, delegate.ends);
    EXPECT_TRUE(view->highlightView().showDragHandles());
    EXPECT_TRUE(magnifierShown()) << "still shrinking";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return loupe.isHidden(); }, 10));
    EXPECT_EQ(FVContentSelectionView::ModeNone, view->selectMode());

    // A view added to the window since (the edit menu, another popover) does not cover the
    // next loupe.
    window->addSubview(std::make_shared<ui::View>(ui::Rect{0, 0, 10, 10}));
    view->pointerFeed().pointerPressed(centerOf(12));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.begins == 2; }, 10));
    EXPECT_EQ(window->subviews().back().get(), &loupe);
    view->pointerFeed().pointerReleased(centerOf(12));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return loupe.isHidden(); }, 10));
}

TEST_F(ContentSelectionTouches, AMovingTouchSelectsNothing) {
    const ui::Point p = centerOf(7);
    view->pointerFeed().pointerPressed(p);
    // Has to stay shorter than the hold, or the selection would begin before the touch moves.
    core::runMainLoopFor(0.3);
    view->pointerFeed().pointerMoved({p.x + 3, p.y});
    // The hold's timer, started at the press, fires before one of its length started now.
    ASSERT_TRUE(testsupport::waitPastTimers(FVContentSelectionView::kHoldDuration));
    view->pointerFeed().pointerReleased({p.x + 3, p.y});
    EXPECT_EQ(0, delegate.begins);
    EXPECT_EQ(0, delegate.ends);
    EXPECT_EQ(static_cast<std::size_t>(FVBookNotFound), view->selectedItemRange().location);
    EXPECT_FALSE(magnifierShown());
}

TEST_F(ContentSelectionTouches, HandlesStretchUnderTheLoupeOfTheWordTheyHold) {
    view->setSelectedItemRange({6, 3});  // 6 to 8, on the second line
    // Setting the range reported an end of its own, so the count is cleared before the gesture.
    delegate.ends = 0;
    // The first handle's grip is at the top of item 6.
    const ui::Rect first = layout.frameForItemAtIndex(6);
    // The grip's centre lies 5 points above the item's top-left corner, at (60, 35) for item 6.
    const ui::Point grip{first.minX(), first.minY() - 5};
    view->pointerFeed().pointerPressed(grip);
    EXPECT_EQ(FVContentSelectionView::ModeFirstHandle, view->selectMode()) << "at once, no wait";
    EXPECT_EQ(1, delegate.begins);
    ASSERT_TRUE(magnifierShown());
    // The round loupe, over the whole word the handle holds, not over the handle at its edge.
    auto& bar = view->magnifyView();
    EXPECT_EQ(0, bar.magnifyStyle());
    EXPECT_EQ((ui::Size{120, 120}), bar.bounds().size);
    const ui::Point word = layout.frameForItemAtIndex(view->selectedItemRange().location).center();
    EXPECT_EQ(word, bar.magnificationCenter());
    // The word's centre (80, 50) moves by the holder's (50, 100) and then 80 up, so the loupe's
    // centre is (130, 70).
    EXPECT_EQ((ui::Point{word.x + 50, word.y - 80 + 100}), bar.center());
    // Dragged onto another word, the loupe follows that word.
    view->pointerFeed().pointerMoved({centerOf(7).x, grip.y});
    const ui::Point next = layout.frameForItemAtIndex(view->selectedItemRange().location).center();
    EXPECT_EQ(next, bar.magnificationCenter());
    EXPECT_EQ((ui::Point{next.x + 50, next.y - 80 + 100}), bar.center());

    // Far below the last item: the first item stops at the last.
    view->pointerFeed().pointerMoved({300, 380});
    // The item nearest to that point comes after item 8, but the first end of a selection does not
    // pass the last: one item is left.
    EXPECT_EQ((core::Range{8, 1}), view->selectedItemRange());
    view->pointerFeed().pointerReleased({300, 380});
    EXPECT_EQ(1, delegate.ends);

    // The last handle far above the first item: the last item stops at the first.
    view->setSelectedItemRange({6, 3});
    const ui::Rect last = layout.frameForItemAtIndex(8);
    view->pointerFeed().pointerPressed({last.maxX(), last.maxY() + 5});
    EXPECT_EQ(FVContentSelectionView::ModeLastHandle, view->selectMode());
    view->pointerFeed().pointerMoved({0, 0});
    EXPECT_EQ((core::Range{6, 1}), view->selectedItemRange());

    // A new touch while the gesture runs ends it.
    const int ends = delegate.ends;
    view->pointerFeed().pointerPressed({last.maxX(), 0});
    EXPECT_EQ(FVContentSelectionView::ModeNone, view->selectMode());
    EXPECT_EQ(ends + 1, delegate.ends);
    view->pointerFeed().pointerReleased({last.maxX(), 0});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return bar.isHidden(); }, 10));
}

// At a magnification of 1.0 the loupe would show nothing larger, so it stays away, while the hold
// selects as usual.
TEST_F(ContentSelectionTouches, NoLoupeWithoutMagnification) {
    view->setMagnification(1.0);
    view->pointerFeed().pointerPressed(centerOf(3));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.begins == 1; }, 10));
    EXPECT_EQ((core::Range{3, 1}), view->selectedItemRange());
    EXPECT_FALSE(magnifierShown());
    view->pointerFeed().pointerReleased(centerOf(3));
}

TEST_F(ContentSelectionTouches, CancelledTouchEndsTheGesture) {
    view->pointerFeed().pointerPressed(centerOf(2));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.begins == 1; }, 10));
    // A cancelled touch closes the gesture as a lift does, with one end report and the loupe going
    // away; without that it would stay over the window.
    view->pointerFeed().pointerCancelled();
    EXPECT_EQ(1, delegate.ends);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return view->magnifyView().isHidden(); }, 10));
}

TEST_F(ContentSelectionTouches, MenuPointsAtTheSelection) {
    auto& menu = ui::MenuController::sharedMenuController();
    view->setSelectedItemRange({1, 2});
    view->displayMenu();
    ASSERT_TRUE(menu.isMenuVisible());
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::Copy, ui::EditAction::SelectAll}), menu.offeredActions());
    // Items 1 and 2 give (60, 10, 90, 20) in the view; the menu keeps its target in window
    // coordinates, so the rectangle is converted before comparing.
    EXPECT_EQ(ui::PopoverController::rectInWindow(*view, view->highlightView().encompassingRect()),
              menu.targetRectInWindow());
    // A touch hides it.
    view->pointerFeed().pointerPressed(centerOf(12));
    EXPECT_FALSE(menu.isMenuVisible());
    view->pointerFeed().pointerReleased(centerOf(12));

    // Nothing selected: it points at the content frame and offers Select All.
    view->setSelectedItemRange({core::NotFound, 0});
    view->displayMenu();
    ASSERT_TRUE(menu.isMenuVisible());
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::SelectAll}), menu.offeredActions());
    EXPECT_EQ(ui::PopoverController::rectInWindow(*view, layout.contentFrame()), menu.targetRectInWindow());
    menu.choose(ui::EditAction::SelectAll);
    EXPECT_EQ((core::Range{0, 15}), view->selectedItemRange());
    EXPECT_FALSE(menu.isMenuVisible());

    view->displayMenu();
    // All 15 items are selected now, so Select All is no longer offered.
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::Copy}), menu.offeredActions());
    menu.choose(ui::EditAction::Copy);
    EXPECT_EQ((core::Range{0, 15}), layout.copied_);

    // A layout with no items offers nothing, so no menu shows.
    GridLayout empty(0, 5);
    auto emptyView = FVContentSelectionView::make({0, 0, 400, 400});
    emptyView->setContentLayout(&empty);
    holder->addSubview(emptyView);
    emptyView->displayMenu();
    EXPECT_FALSE(menu.isMenuVisible());
    // Taken out before the test ends, because the holder would otherwise keep this view alive
    // after its layout, a local, is gone.
    emptyView->removeFromSuperview();
}

TEST_F(ContentSelectionTouches, ReleasingTheViewLeavesNothing) {
    // A pending hold never fires.
    view->pointerFeed().pointerPressed(centerOf(4));
    EXPECT_TRUE(view->isHoldPending());
    // Both the holder and the test own the view, so both must let go before it is destroyed.
    view->removeFromSuperview();
    view.reset();
    ASSERT_TRUE(testsupport::waitPastTimers(FVContentSelectionView::kHoldDuration));
    EXPECT_EQ(0, delegate.begins);

    // During a gesture: the loupe leaves the window.
    view = FVContentSelectionView::make({0, 0, 400, 400});
    view->setContentLayout(&layout);
    view->setDelegate(&delegate);
    holder->addSubview(view);
    view->pointerFeed().pointerPressed(centerOf(4));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.begins == 1; }, 10));
    // A weak pointer, so that the test itself does not keep the loupe alive. It expires only once
    // the window has dropped the loupe too.
    std::weak_ptr<ui::View> loupe = view->magnifyView().weak_from_this();
    ASSERT_EQ(window.get(), loupe.lock()->superview().get());
    view->removeFromSuperview();
    view.reset();
    EXPECT_TRUE(loupe.expired()) << "the loupe left the window with its view";
}

}  // namespace

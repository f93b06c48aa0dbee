// The cover-flow row on its own, realised in a window, with a data source of the test's: the
// layout, shifts, recycling, lazy loading, the centre's full cover, taps and drags, and the
// centre cover's animations. Then the screen over a real library.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FVCoverFlowController.h"
#include "FVCoverFlowView.h"
#include "ListTestSupport.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "TestSupport.h"
#include "platform/ui/Touch.h"
#include <glib.h>
#include "platform/anim/Transaction.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace {

// Seconds on a clock that never steps back, so the difference between two readings is a true
// elapsed time: 1,500,000 microseconds read as 1.5.
double now() { return g_get_monotonic_time() / 1e6; }

// The view learns how far a finger moved from the pair of points, so a test that simulates a drag
// has to pass the last touch's position as before. Equal points mean a touch that has not moved.
ui::Touch touch(ui::Point at, ui::Point before) { return {ui::PointerTouchFeed::kPointerTouchId, at, before, 1}; }

// Covers of one colour each, a title and author each, keys when asked for; records what the
// row asks for, and when.
class TestSource : public FVCoverFlowDataSource, public FVCoverFlowDelegate {
public:
    int numberOfCoversInCoverFlowView(FVCoverFlowView&) override { return count; }
    gfx::Image coverFlowViewCoverAtIndex(FVCoverFlowView&, int index) override {
        // Noted before the check for a missing cover, so an ask answered with an empty image
        // counts too. asked and askedAt grow together: askedAt[i] is the time of asked[i].
        asked.push_back(index);
        askedAt.push_back(now());
        if (missing.count(index)) return {};
        // Colours repeat every seven covers, so 0 and 7 look alike. The loading tests tell covers
        // apart by the recorded indexes, not by colour.
        return testsupport::solidImage(60, 90, (index % 7) / 7.0, 0.5, 0.2);
    }
    gfx::Image coverFlowViewDetailedCoverAtIndex(FVCoverFlowView&, int index) override {
        detailAsked.push_back(index);
        // An empty image here means there is no full cover. The ask is already recorded, which
        // lets a test see whether the row asks again after such an answer.
        if (noDetail.count(index)) return {};
        return detailed;
    }
    std::optional<std::string> coverFlowViewTextForCoverAtIndex(FVCoverFlowView&, int index) override {
        return "Title " + std::to_string(index);
    }
    std::optional<std::string> coverFlowViewSecondaryTextForCoverAtIndex(FVCoverFlowView&, int index) override {
        return "Author " + std::to_string(index);
    }
    bool answersCoverKeys() const override { return true; }
    std::optional<std::uint64_t> coverFlowViewKeyForCoverAtIndex(FVCoverFlowView&, int index) override {
        // The limit is the number of keys, not count. A test that changes one by hand has to
        // change the other to match.
        if (index < 0 || index >= static_cast<int>(keys.size())) return std::nullopt;
        return keys[index];
    }
    void coverFlowViewDidSelectCoverAtIndex(FVCoverFlowView&, int index) override { selected.push_back(index); }

    // Gives cover i the key 1000 + i, so keys are unique and start out in index order. It leaves
    // the recorded asks and the missing and noDetail sets alone; a test that builds several rows
    // clears what it needs to itself.
    void setCount(int n) {
        count = n;
        keys.clear();
        for (int i = 0; i < n; ++i) keys.push_back(1000 + i);
    }

    int count = 0;
    std::vector<std::uint64_t> keys;
    std::set<int> missing, noDetail;
    gfx::Image detailed = testsupport::solidImage(100, 150, 0.9, 0.9, 0.1);
    std::vector<int> asked, detailAsked, selected;
    std::vector<double> askedAt;
};

class CoverFlowViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 480, 320});
        window->makeKeyAndVisible();
    }
    // The view holds a bare pointer to source, and source is declared after view, so it would be
    // destroyed first. Dropping the view here, before any member goes, keeps that pointer valid
    // for the view's whole life. A test may end without having made a view, hence the check.
    void TearDown() override {
        if (view) view->removeFromSuperview();
        view.reset();
        window.reset();
    }
    // A row of count covers around the centre, laid out at once.
    FVCoverFlowView& make(int count, int center, ui::Size size = {480, 320}) {
        if (view) view->removeFromSuperview();
        source.setCount(count);
        view = std::make_shared<FVCoverFlowView>(ui::Rect{0, 0, size.width, size.height});
        view->setDataSource(&source);
        view->setDelegate(&source);
        view->setPlaceholderCover(placeholder);
        // Set ahead of the first layout, when the index is stored as given. The layout below then
        // limits it to the covers there are.
        view->setCenterCoverIndex(center);
        window->addSubview(view);
        view->layoutIfNeeded();
        return *view;
    }
    // Slot 12 is the centre of the 25, so slot i shows cover centre + i - 12. The layer is looked
    // up afresh at each call, so after a shift the same number gives the layer that has moved
    // there. An index outside the row throws instead of reading past the end.
    FVCoverLayer& slot(int i) { return *view->coverLayers().at(i); }
    // The drag distance that moves a 480-wide row by one cover, about 68.57.
    float step() const { return 480.0f / 7.0f; }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVCoverFlowView> view;
    TestSource source;
    gfx::Image placeholder = testsupport::solidImage(40, 60, 0.5, 0.5, 0.5);
};

// The tolerance takes up float rounding in the view's geometry, and what names the failing case in
// the output.
void expectFrame(const ui::Rect& actual, double x, double y, double w, double h, const std::string& what) {
    EXPECT_NEAR(actual.x(), x, 0.001) << what;
    EXPECT_NEAR(actual.y(), y, 0.001) << what;
    EXPECT_NEAR(actual.width(), w, 0.001) << what;
    EXPECT_NEAR(actual.height(), h, 0.001) << what;
}

// With the centre at cover 5, slot 7 holds cover 0, so slots 0 to 6 have no cover and are hidden.
// Slot 24 holds cover 17 of 30, so nothing is hidden on the right.
TEST_F(CoverFlowViewTest, LayoutOfTheRow) {
    auto& row = make(30, 5);
    ASSERT_EQ(row.layerCount(), 25);
    EXPECT_EQ(row.centerCoverIndex(), 5);
    expectFrame(row.containerLayer().frame(), 0, 18, 480, 220, "container");
    // The perspective term of the matrix. It is shared by all covers through the container, which
    // is what makes a cover's turn and its depth visible.
    EXPECT_EQ(row.containerLayer().sublayerTransform().m[11], -1.0f / 220.0f);
    EXPECT_EQ(row.containerLayer().sublayers().size(), 25u);

    // The numbers follow from the cover side of 220: the centre starts at (480 - 220) / 2 = 130,
    // its neighbours stand 132 away at 262 and -2, and from there on each cover is 88 further out.
    // The covers at the sides are set back by 88 as well.
    expectFrame(slot(12).frame(), 130, 18, 220, 220, "centre");
    EXPECT_EQ(slot(12).angle(), 0.0f);
    EXPECT_EQ(slot(12).zPosition(), 0.0);
    expectFrame(slot(13).frame(), 262, 18, 220, 220, "right of the centre");
    EXPECT_EQ(slot(13).angle(), -65.0f);
    EXPECT_DOUBLE_EQ(slot(13).zPosition(), -88.0);
    EXPECT_NEAR(slot(14).frame().x(), 262.0f + 87.99999f, 0.001);
    expectFrame(slot(11).frame(), -2, 18, 220, 220, "left of the centre");
    EXPECT_EQ(slot(11).angle(), 65.0f);
    for (int i = 0; i <= 6; ++i) EXPECT_TRUE(slot(i).isHidden()) << i;
    for (int i = 7; i <= 24; ++i) EXPECT_FALSE(slot(i).isHidden()) << i;
    // Far covers are turned and set back like the near ones, at once.
    for (int i = 22; i <= 24; ++i) {
        EXPECT_EQ(slot(i).angle(), -65.0f) << i;
        EXPECT_DOUBLE_EQ(slot(i).zPosition(), -88.0) << i;
        EXPECT_FALSE(slot(i).isAnimating()) << i;
    }

    // The expected height is measured from the font, since it depends on the fonts of the machine
    // the test runs on.
    const double h = ui::Label::sizeWithFont("Yy", ui::Font::boldSystemFont(14)).height;
    ASSERT_TRUE(row.textLabel());
    ASSERT_TRUE(row.secondaryLabel());
    // The row is too short to clear the centre cover's reflection: the labels stand as low as
    // its height allows.
    const double top = 281;
    expectFrame(row.textLabel()->frame(), 0, top, 480, h, "title");
    EXPECT_EQ(row.textLabel()->text(), "Title 5");
    EXPECT_EQ(row.secondaryLabel()->frame().y(), top + h);
    EXPECT_EQ(row.secondaryLabel()->text(), "Author 5");
    EXPECT_TRUE(row.textLabel()->isBold());
    EXPECT_EQ(row.textLabel()->fontSize(), 14);
    EXPECT_EQ(row.secondaryLabel()->fontSize(), 12);
}

TEST_F(CoverFlowViewTest, NothingIsBuiltWithoutCoversOrSize) {
    struct Case {
        int count;
        ui::Size size;
    };
    // Either side being zero is enough to keep the row empty, and so is having no covers.
    for (auto c : {Case{30, {480, 0}}, Case{30, {0, 320}}, Case{0, {480, 320}}}) {
        auto& row = make(c.count, 3, c.size);
        const std::string what = std::to_string(c.count) + " covers in " + std::to_string(c.size.width) + " x " +
                                 std::to_string(c.size.height);
        EXPECT_EQ(row.layerCount(), 0) << what;
        EXPECT_TRUE(row.containerLayer().sublayers().empty()) << what;
        EXPECT_FALSE(row.textLabel()) << what;
        EXPECT_FALSE(row.secondaryLabel()) << what;
        // A tap in the middle and both animations reach for the centre layer, which does not exist
        // here. They must do nothing, and the tap must not report a selection.
        row.touchFeed().pointerPressed({240, 120});
        row.touchFeed().pointerReleased({240, 120});
        row.animateOutCenterCoverFromInterfaceOrientation(4);
        row.animateInCenterCover();
        EXPECT_TRUE(source.selected.empty()) << what;
        // The index asked for was 3; without covers it comes down to 0. The cases with covers but
        // no size are left out of this check.
        if (c.count == 0) EXPECT_EQ(row.centerCoverIndex(), 0);
    }
}

TEST_F(CoverFlowViewTest, ShiftingByOffsets) {
    struct Case {
        // shift is a number of whole covers and steps a drag distance measured in covers. Positive
        // values move the row right, towards lower indexes.
        int center, shift;
        float steps;
        int newCenter;
        float remaining;
    };
    // Whole steps are used up and the rest is handed back: 3.5 from cover 5 moves three covers to
    // 2 and leaves 0.5. At an end the unused whole steps come back too: 3.5 from cover 1 can move
    // only one, to 0, and leaves 2.5; -3.2 from 28 reaches 29 and leaves -2.2. The last case moves
    // by shift alone.
    for (auto c : {Case{5, 0, 3.5f, 2, 0.5f}, Case{5, 0, -1.5f, 6, -0.5f}, Case{1, 0, 3.5f, 0, 2.5f},
                   Case{0, 0, 2.0f, 0, 2.0f}, Case{28, 0, -3.2f, 29, -2.2f}, Case{29, 0, -2.0f, 29, -2.0f},
                   Case{5, 3, 0.0f, 2, 0.0f}}) {
        auto& row = make(30, c.center);
        ASSERT_EQ(row.centerCoverIndex(), c.center);
        const float left = row.shiftCovers(c.shift, c.steps * step(), false, false);
        EXPECT_EQ(row.centerCoverIndex(), c.newCenter) << c.center << " by " << c.steps;
        EXPECT_NEAR(left / step(), c.remaining, 0.001) << c.center << " by " << c.steps;
        EXPECT_EQ(row.containerLayer().sublayers().size(), 25u);
    }
}

TEST_F(CoverFlowViewTest, ShiftingRecyclesLayersAndTheWindow) {
    auto& row = make(30, 5);
    // Let a few covers load, so the window holds something to move.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return source.asked.size() >= 5; }, 10));
    // Copies, taken before the shift, to compare with afterwards. Holding the old layers also
    // keeps the dropped ones alive, so a new layer cannot turn up at an old one's address and be
    // mistaken for it.
    const auto layers = row.coverLayers();
    const auto images = row.imageWindow();
    const auto keys = row.keyWindow();
    row.shiftCovers(3, 0, false, false);
    EXPECT_EQ(row.centerCoverIndex(), 2);
    // A shift by 3 moves each layer three slots up, so slot 3 now has the layer that was in slot
    // 0, and the last three fall off the end.
    for (int i = 3; i < 25; ++i) EXPECT_EQ(row.coverLayers()[i], layers[i - 3]) << i;
    const auto& sub = row.containerLayer().sublayers();
    auto inContainer = [&](const std::shared_ptr<FVCoverLayer>& l) {
        return std::find(sub.begin(), sub.end(), std::static_pointer_cast<anim::Layer>(l)) != sub.end();
    };
    for (int i = 0; i < 3; ++i) {
        // The slots opened at the low end get layers that were not in the row before, and these
        // join the container while the dropped ones leave it, so the total stays at 25.
        EXPECT_TRUE(std::find(layers.begin(), layers.end(), row.coverLayers()[i]) == layers.end()) << i;
        EXPECT_TRUE(inContainer(row.coverLayers()[i])) << i;
    }
    for (int i = 22; i < 25; ++i) EXPECT_FALSE(inContainer(layers[i])) << i;
    EXPECT_EQ(sub.size(), 25u);
    // Images and keys are held for 75 covers, three times the number of layers, and move in step
    // with them. The three opened places start empty, so nothing of a cover that left can show
    // under another index.
    ASSERT_EQ(row.imageWindow().size(), 75u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(row.imageWindow()[k]) << k;
        EXPECT_FALSE(row.keyWindow()[k]) << k;
    }
    for (int k = 3; k < 75; ++k) {
        EXPECT_EQ(row.imageWindow()[k].has_value(), images[k - 3].has_value()) << k;
        // Compared only where an image had been loaded; the line above has already checked that
        // the gaps moved along with the images.
        if (images[k - 3]) EXPECT_TRUE(row.imageWindow()[k]->sameAs(*images[k - 3])) << k;
        EXPECT_EQ(row.keyWindow()[k], keys[k - 3]) << k;
    }
}

TEST_F(CoverFlowViewTest, CentreIndexIsLimitedToTheCovers) {
    auto& row = make(30, 5);
    row.setCenterCoverIndex(40);
    EXPECT_EQ(row.centerCoverIndex(), 29);
    row.setCenterCoverIndex(-3);
    EXPECT_EQ(row.centerCoverIndex(), 0);
    // Before the first layout the index is only remembered, then limited.
    auto& late = make(30, 40);
    EXPECT_EQ(late.centerCoverIndex(), 29);
}

TEST_F(CoverFlowViewTest, FastMovesLeaveTheNearAnglesAlone) {
    struct Case {
        double move;
        int moves;
        float centreAngle;  // of the layer that came to the centre
    };
    // Both drags pass one step of about 68.57 and bring cover 4 to the centre: 75 in one move, or
    // 9 eight times, which is 63 after seven moves and 72 after the eighth. After the single long
    // move the new centre layer still has the 65 degrees it had in slot 11; after the short ones
    // it stands straight.
    for (auto c : {Case{75, 1, 65.0f}, Case{9, 8, 0.0f}}) {
        auto& row = make(30, 5);
        row.touchesBegan({touch({240, 100}, {240, 100})});
        double x = 240;
        for (int i = 0; i < c.moves; ++i) {
            row.touchesMoved({touch({x + c.move, 100}, {x, 100})});
            x += c.move;
        }
        EXPECT_EQ(row.centerCoverIndex(), 4) << c.move;
        EXPECT_EQ(slot(12).angle(), c.centreAngle) << c.move;
        row.touchesEnded({touch({x, 100}, {x, 100})});
        // Lifting the finger without a last movement leaves the row with no slide under way, which
        // reads as -1.
        EXPECT_EQ(row.slideSpeed(), -1.0f);
    }
}

TEST_F(CoverFlowViewTest, CoversLoadOneATickNearestFirst) {
    struct Case {
        int center;
        std::vector<int> first;
    };
    // The 75 places reach 37 covers to each side of the centre. From cover 0 that is covers 0 to
    // 37, so 38 of the 40 are asked for and 38 and 39 are not. From cover 20 the asks alternate,
    // the right neighbour before the left.
    for (auto c : {Case{0, {}}, Case{20, {20, 21, 19, 22, 18}}}) {
        // The source outlives the row of the previous case, so its records have to be emptied
        // before the next row is made.
        source.asked.clear();
        source.askedAt.clear();
        auto& row = make(40, c.center);
        // Layout alone asks for nothing; the first cover is fetched only once the main loop runs.
        EXPECT_TRUE(source.asked.empty());
        if (c.center == 0) {
            ASSERT_TRUE(core::runMainLoopUntil([&] { return source.asked.size() >= 38; }, 20));
            ASSERT_TRUE(testsupport::waitPastTimers(0.3));  // a further ask would have come by then
            std::vector<int> expected;
            for (int i = 0; i < 38; ++i) expected.push_back(i);
            EXPECT_EQ(source.asked, expected);
        } else {
            ASSERT_TRUE(core::runMainLoopUntil([&] { return source.asked.size() >= 5; }, 20));
            EXPECT_EQ(std::vector<int>(source.asked.begin(), source.asked.begin() + 5), c.first);
        }
        // Timers never fire early: one real cover per 0.08 s tick at most.
        for (std::size_t i = 1; i < source.askedAt.size(); ++i)
            EXPECT_GE(source.askedAt[i] - source.askedAt[i - 1], 0.07) << i;
        EXPECT_FALSE(slot(12).image().sameAs(placeholder));
        (void)row;
    }
}

// Covers 1 and 2 come back empty, so the row goes straight on to cover 0 within the same tick. The
// three asks therefore lie closer together than the 0.08 s between ticks.
TEST_F(CoverFlowViewTest, ACoverWithoutThumbnailCostsNoTickAndGetsNoDetail) {
    source.missing = {1, 2};
    make(40, 1);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return source.asked.size() >= 3; }, 10));
    EXPECT_EQ(std::vector<int>(source.asked.begin(), source.asked.begin() + 3), (std::vector<int>{1, 2, 0}));
    EXPECT_LT(source.askedAt[2] - source.askedAt[0], 0.05);
    EXPECT_TRUE(slot(12).image().sameAs(placeholder));
    // The flag is set even though the placeholder is still showing. It marks the centre as
    // settled, so no full cover is asked for later.
    EXPECT_TRUE(slot(12).detail());
    ASSERT_TRUE(testsupport::waitPastTimers(1.0));  // past the time a row at rest asks for the detail
    EXPECT_TRUE(source.detailAsked.empty());
    // An empty answer is remembered, so cover 1 is not asked for again while it stays at the
    // centre.
    EXPECT_EQ(std::count(source.asked.begin(), source.asked.end(), 1), 1);
}

TEST_F(CoverFlowViewTest, TheCentreGetsItsFullCoverOnceAtRest) {
    struct Case {
        bool hasDetail;
    };
    for (auto c : {Case{true}, Case{false}}) {
        source.detailAsked.clear();
        source.noDetail.clear();
        if (!c.hasDetail) source.noDetail = {5};
        auto& row = make(30, 5);
        const double start = now();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !source.detailAsked.empty(); }, 10));
        // The full cover is asked for only after the row has rested for a while, so covers that
        // merely pass through the centre do not cost a full load.
        EXPECT_GE(now() - start, 0.7);
        ASSERT_TRUE(testsupport::waitPastTimers(0.3));  // a second ask would have come by then
        EXPECT_EQ(source.detailAsked, std::vector<int>{5});
        // Set whether or not a full cover was found; this is what keeps the row from asking again.
        // Without one, the thumbnail stays in place.
        EXPECT_TRUE(slot(12).detail());
        if (c.hasDetail) {
            EXPECT_TRUE(slot(12).image().sameAs(source.detailed));
        } else {
            EXPECT_FALSE(slot(12).image().sameAs(source.detailed));
            EXPECT_FALSE(slot(12).image().sameAs(placeholder));
        }
        (void)row;
    }
}

TEST_F(CoverFlowViewTest, AReloadKeepsLoadedCoversByKey) {
    auto& row = make(20, 5);
    // All 20 covers lie within reach of the centre, so each is loaded before the reload. The full
    // cover and the idle wait follow, so that no late ask from before lands in the records cleared
    // below.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return source.asked.size() >= 20; }, 20));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !source.detailAsked.empty(); }, 10));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // A new cover comes in first, as an import sorted to the front would.
    source.count = 21;
    source.keys.insert(source.keys.begin(), 5000);
    source.asked.clear();
    source.detailAsked.clear();
    row.reloadCovers();
    row.layoutIfNeeded();
    EXPECT_EQ(row.centerCoverIndex(), 5);
    EXPECT_EQ(row.layerCount(), 25);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !source.detailAsked.empty(); }, 10));
    ASSERT_TRUE(testsupport::waitPastTimers(0.3));  // a further ask would have come by then
    // Only key 5000 is unknown, so only index 0 is fetched; the other 20 are found again by key at
    // their new places.
    EXPECT_EQ(source.asked, std::vector<int>{0});
    // The centre keeps its index, not its cover: index 5 now has key 1004, which had only a
    // thumbnail so far, so its full cover is asked for.
    EXPECT_EQ(source.detailAsked, std::vector<int>{5});
}

TEST_F(CoverFlowViewTest, TheCentreCoverLeavesAndComesBack) {
    auto& row = make(30, 5);
    // The cover grows until it is as wide as the row: 220 * 480 / 220 = 480. In a row 320 high it
    // is centred at (320 - 480) / 2 = -80, so it reaches past the top and the bottom.
    const double side = 220.0 * 480.0 / 220.0;
    for (int orientation : {4, 3}) {
        row.animateOutCenterCoverFromInterfaceOrientation(orientation);
        // The two landscape orientations turn the cover a quarter in opposite directions. The
        // cover is square, so its frame is the same either way.
        const double degrees = orientation == 4 ? 90 : -90;
        EXPECT_EQ(slot(12).transform(), anim::Transform3D::makeRotation(degrees * M_PI / 180.0, 0, 0, 1)) << orientation;
        expectFrame(slot(12).frame(), 0, (320 - side) / 2, 480, side, "out");
        // The checks follow each call directly, with no wait: frame and transform hold their end
        // values at once, whatever the animation still shows. The way back must restore both
        // exactly, as the second orientation starts from there.
        row.animateInCenterCover();
        EXPECT_TRUE(slot(12).transform().isIdentity());
        expectFrame(slot(12).frame(), 130, 18, 220, 220, "back");
    }
}


// Answers what it is told to, and counts the calls.
class Chooser : public FVCoverFlowControllerDelegate {
public:
    bool coverFlowControllerDidSelectBook(FVCoverFlowController&, const std::shared_ptr<FVBook>& book) override {
        // Recorded before answering, so a declined book counts as well. A null book is written as
        // "nil" to keep it visible in the list.
        chosen.push_back(book ? book->title() : "nil");
        return answer;
    }
    bool answer = false;
    std::vector<std::string> chosen;
};

// Uses the library and window of the lists fixture and adds the need for a display, after that
// fixture's own set-up.
class CoverFlowControllerTest : public liststest::ListsFixture {
protected:
    void SetUp() override {
        liststest::ListsFixture::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
    }
};

TEST_F(CoverFlowControllerTest, CentreBookAndAnswers) {
    // An empty album has no centre.
    {
        FVCoverFlowController empty(library_->allAlbum(), FVLibrary::SortTitle);
        EXPECT_FALSE(empty.centerBook());
    }
    std::vector<std::shared_ptr<FVBook>> books;
    for (int i = 0; i < 6; ++i) books.push_back(book("Title " + std::to_string(i), "Author " + std::to_string(i)));
    // The same title and author as a book in the album, but a separate object with an id of its
    // own, so a match by title would wrongly accept it.
    auto outside = std::make_shared<FVBook>(*books[0]);
    outside->setObjectId(9999);

    FVCoverFlowController flow(library_->allAlbum(), FVLibrary::SortTitle);
    ASSERT_EQ(flow.books().size(), 6u);
    EXPECT_EQ(flow.lockedInterfaceOrientation(), -1);
    // A book not in the album is ignored.
    flow.setCenterBook(outside);
    EXPECT_EQ(flow.centerBook(), nullptr);
    // Before the view is loaded there is no row to ask, so the controller keeps the chosen book
    // itself and opens the row on it later, at index 3.
    flow.setCenterBook(books[3]);
    EXPECT_EQ(flow.centerBook(), books[3]);

    // Once the view is loaded, the centre is the book at the row's centre.
    window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 480, 320});
    window_->makeKeyAndVisible();
    // The frame has to be set before the layout: a row without size builds no layers, and the
    // checks below need the centre one.
    flow.view()->setFrame({0, 0, 480, 320});
    window_->addSubview(flow.view());
    flow.view()->layoutIfNeeded();
    auto* row = flow.coverFlowView();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->centerCoverIndex(), 3);
    row->setCenterCoverIndex(1);
    ASSERT_TRUE(flow.centerBook());
    EXPECT_EQ(flow.centerBook()->title(), "Title 1");

    // The answers, by index, and nothing outside the books.
    EXPECT_EQ(flow.numberOfCoversInCoverFlowView(*row), 6);
    EXPECT_EQ(flow.coverFlowViewKeyForCoverAtIndex(*row, 2), books[2]->objectId());
    EXPECT_EQ(flow.coverFlowViewTextForCoverAtIndex(*row, 2), "Title 2");
    EXPECT_EQ(flow.coverFlowViewSecondaryTextForCoverAtIndex(*row, 2), "Author 2");
    // With six books the valid indexes are 0 to 5, so 6 is the first one past the end.
    for (int index : {-1, 6, 40}) {
        EXPECT_FALSE(flow.coverFlowViewKeyForCoverAtIndex(*row, index)) << index;
        EXPECT_FALSE(flow.coverFlowViewTextForCoverAtIndex(*row, index)) << index;
        EXPECT_FALSE(flow.coverFlowViewSecondaryTextForCoverAtIndex(*row, index)) << index;
        EXPECT_FALSE(flow.coverFlowViewCoverAtIndex(*row, index)) << index;
        EXPECT_FALSE(flow.coverFlowViewDetailedCoverAtIndex(*row, index)) << index;
    }
    // A book without a cover file has no full cover.
    EXPECT_FALSE(flow.coverFlowViewDetailedCoverAtIndex(*row, 0));

    // Orientations: either landscape one while unlocked, the locked one only once locked.
    struct Case {
        int lock;
        std::vector<int> accepted;
    };
    // -1 stands for unlocked. The lock is left at 4 after the loop and stays so for the rest of
    // the test.
    for (const auto& c : {Case{-1, {3, 4}}, Case{4, {4}}}) {
        flow.lockInitialInterfaceOrientation(c.lock);
        std::vector<int> accepted;
        for (int o = 1; o <= 4; ++o)
            if (flow.shouldAutorotateToInterfaceOrientation(o)) accepted.push_back(o);
        EXPECT_EQ(accepted, c.accepted) << c.lock;
    }

    // A delegate that declines leaves the row as it was; one that takes the book sends the
    // centre cover away.
    Chooser chooser;
    flow.setDelegate(&chooser);
    // The row was moved to cover 1 above, so slot 12 shows the cover selected below. centre
    // follows the layer as it changes, while home is a copy of the frame before any selection.
    const auto& centre = *row->coverLayers()[12];
    const ui::Rect home = centre.frame();
    flow.coverFlowViewDidSelectCoverAtIndex(*row, 1);
    EXPECT_EQ(chooser.chosen, std::vector<std::string>{"Title 1"});
    EXPECT_EQ(centre.frame(), home);
    EXPECT_TRUE(centre.transform().isIdentity());
    chooser.answer = true;
    // The same selection again, now accepted. The centre cover is turned and grown to the full 480
    // of the row, as animateOutCenterCoverFromInterfaceOrientation does.
    flow.coverFlowViewDidSelectCoverAtIndex(*row, 1);
    EXPECT_EQ(chooser.chosen.size(), 2u);
    EXPECT_FALSE(centre.transform().isIdentity());
    EXPECT_EQ(centre.frame().width(), 480);
    window_->setRootViewController(nullptr);
    // The window belongs to the fixture and outlives the controller, so the view is taken out
    // before the controller goes.
    flow.view()->removeFromSuperview();
}

TEST_F(CoverFlowControllerTest, AnImportJoinsTheRowAndTheCentreStays) {
    for (int i = 0; i < 5; ++i) book("Title " + std::to_string(i));
    FVCoverFlowController flow(library_->allAlbum(), FVLibrary::SortTitle);
    window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 480, 320});
    window_->makeKeyAndVisible();
    flow.view()->setFrame({0, 0, 480, 320});
    window_->addSubview(flow.view());
    flow.view()->layoutIfNeeded();
    auto* row = flow.coverFlowView();
    row->setCenterCoverIndex(2);
    book("Another Title");
    // The controller's list has the new book before the main loop runs. The row may catch up
    // later, so the next check waits for its count.
    EXPECT_EQ(flow.books().size(), 6u);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return row->count() == 6; }, 10));
    // What stays is the index, not the book: a title that sorts ahead of the centre moves another
    // book into place 2.
    EXPECT_EQ(row->centerCoverIndex(), 2);
    flow.view()->removeFromSuperview();
}

}  // namespace

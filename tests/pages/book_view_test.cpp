// The page-view interface: the view factory and its registry, the base answers, the
// target positions, and the test format's page view that the reading-screen tests use.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "FVAnnotation.h"
#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"
#include "FVBookTargetPosition.h"
#include "FVBookView.h"
#include "FVBookViewDelegate.h"
#include "TestBook.h"
#include "TestBookView.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"

using readertest::TestBookContent;
using readertest::TestBookOptions;
using readertest::TestBookView;

namespace {

// Builds content whose reported class name and custom view name are the test's choice. With
// customView left as nullopt the factory has to derive the view name from className; the paths
// name no real book, so what differs between tests is the options.
std::shared_ptr<TestBookContent> contentNamed(const std::string& className,
                                              std::optional<std::string> customView = std::nullopt) {
    TestBookOptions options;
    options.className = className;
    options.customBookViewClassName = std::move(customView);
    return std::make_shared<TestBookContent>("/nonexistent/book.testbook", "/nonexistent/cache", options);
}

// The reason of the FVBookContentException the factory raised, or "" when it made a view.
std::string factoryFailure(const std::shared_ptr<FVBookContent>& content) {
    // The view is dropped at once, as callers want only the reason. An exception that is not a
    // core::Exception escapes and fails the test, and one with another name fails the check in the
    // handler while its reason is still returned.
    try {
        FVBookView::bookViewForContent(content, {0, 0, 100, 100});
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.name(), "FVBookContentException");
        return e.reason();
    }
    return "";
}

// Writes the callbacks it logs into one list of strings, so a test can compare their order and
// arguments in a single check. The link question is answered but not logged.
class RecordingDelegate : public FVBookViewDelegate {
public:
    void bookViewDidChangeHighlights(FVBookView&) override { events.push_back("highlights"); }
    void bookViewApproximatesLoadTime(FVBookView&, double seconds) override {
        events.push_back("estimate " + core::formatDouble(seconds, "%.1f"));
    }
    void bookViewDidFailLoadWithError(FVBookView&, const core::Error& e) override {
        events.push_back("failed " + e.description);
    }
    void bookViewDidFinishLoad(FVBookView& v) override {
        // Sections count from 0 and pages from 1, so "finished 1/2" is the second page of the
        // second section.
        events.push_back("finished " + std::to_string(v.section()) + "/" + core::formatDouble(v.page(), "%.0f"));
    }
    double bookViewWillLoadReadPosition(FVBookView&, double position, int direction, bool async) override {
        // An entry reads mode, position to four decimals, direction: "sync 1.5125 1" is an
        // immediate move forwards, -1 is backwards and 0 is a jump to a target.
        events.push_back(std::string(async ? "async " : "sync ") + core::formatDouble(position, "%.4f") + " " +
                         std::to_string(direction));
        // The answer is the slide duration the view should use, so a test sets the field before
        // the move it wants animated.
        return slide;
    }
    bool bookViewShouldTraverseLink(FVBookView&, const std::optional<net::URL>&) override { return true; }

    // Hands over the events and leaves the list empty, so the next check sees only what happened
    // since this one. A call with its result ignored serves to discard events.
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
    double slide = 0.0;
};

// The display requirement sits in SetUp so that it is met before a test body builds a view. The
// tests written with plain TEST do without it: they use registry entries, failing factory calls or
// target positions, and make no view.
class BookViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
    }
};

}  // namespace

// --- factory ------------------------------------------------------------------

TEST(BookViewFactory, FailuresNameTheContentClass) {
    // With one argument the guard takes the name out of the registry; with a null constructor it
    // leaves the name registered but unable to make a view. The two states give different messages
    // below. Both guards must stay alive until the last case has run.
    auto unregistered = FVBookView::ScopedViewClass("FVMissingBookView");
    auto noConstructor = FVBookView::ScopedViewClass("FVHollowBookView", nullptr);
    struct Case {
        std::string contentClass;
        std::optional<std::string> customView;
        std::string reason;
    };
    // The first two names do not end in "BookContent", so no view name can be derived from them.
    // "FVMissingBookContent" does, giving "FVMissingBookView", which the guard above removed, and
    // "FVHollowBookContent" leads to the entry without a constructor.
    const Case cases[] = {
        {"FVTestBookThing", std::nullopt, "Cannot initialize view for: FVTestBookThing"},
        {"BookContentFV", std::nullopt, "Cannot initialize view for: BookContentFV"},
        {"FVMissingBookContent", std::nullopt, "No view type for: FVMissingBookContent"},
        {"FVHollowBookContent", std::nullopt, "No view constructor for: FVHollowBookContent"},
        // A custom name is looked up as it stands, and the message still names the content.
        {"FVPictureishBookContent", std::string("FVMissingBookView"), "No view type for: FVPictureishBookContent"},
        {"AnyName", std::string("FVHollowBookView"), "No view constructor for: AnyName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentClass);
        EXPECT_EQ(factoryFailure(contentNamed(c.contentClass, c.customView)), c.reason);
    }
    // Null content has no class name to report, so the message carries "(null)" in its place and
    // the factory still raises its usual exception.
    EXPECT_EQ(factoryFailure(nullptr), "Cannot initialize view for: (null)");
}

// Nested guards on one name show that the destructor restores the state it found, not simply
// "absent": the inner guard brings back the outer guard's entry, and the outer one brings back no
// entry. Guards for the same name therefore have to end in reverse order, as scopes ensure.
TEST(BookViewFactory, ScopedEntriesPutTheRegistryBack) {
    EXPECT_FALSE(FVBookView::isViewClassRegistered("FVScopedBookView"));
    {
        // A null constructor is enough to count as registered, since the registry check looks at
        // the name and not at whether a view can be made.
        FVBookView::ScopedViewClass added("FVScopedBookView", nullptr);
        EXPECT_TRUE(FVBookView::isViewClassRegistered("FVScopedBookView"));
        {
            FVBookView::ScopedViewClass removed("FVScopedBookView");
            EXPECT_FALSE(FVBookView::isViewClassRegistered("FVScopedBookView"));
        }
        EXPECT_TRUE(FVBookView::isViewClassRegistered("FVScopedBookView"));
    }
    EXPECT_FALSE(FVBookView::isViewClassRegistered("FVScopedBookView"));
}

TEST_F(BookViewTest, FactoryMakesTheRegisteredViewAndACustomViewWins) {
    readertest::TestBookFormat format;  // registers "TestBookView"
    auto picture = TestBookView::registerAs("FVTestPictureBookView");
    // Declared before the guard because the lambda holds a reference to it; the guard, and the
    // constructor it registered, go away first.
    int pictureViewsMade = 0;
    FVBookView::ScopedViewClass counted(
        "FVCountedPictureBookView", [&](const ui::Rect& frame, const std::shared_ptr<FVBookContent>& content) {
            ++pictureViewsMade;
            // The cast gives the lambda the base pointer type as its return type, matching what
            // the factory hands out.
            return std::static_pointer_cast<FVBookView>(std::make_shared<TestBookView>(frame, content));
        });

    auto content = contentNamed("TestBookContent");
    auto view = FVBookView::bookViewForContent(content, {0, 0, 320, 480});
    ASSERT_TRUE(view);
    EXPECT_TRUE(std::dynamic_pointer_cast<TestBookView>(view));
    EXPECT_EQ(view->bookContent(), content);
    EXPECT_EQ(view->frame(), (ui::Rect{0, 0, 320, 480}));
    // Made without a window: the page logic works on an unshown view.
    EXPECT_EQ(view->window(), nullptr);

    // The name rule would give "TestBookView"; the content's own choice is taken.
    auto custom = FVBookView::bookViewForContent(contentNamed("TestBookContent", "FVCountedPictureBookView"), {});
    EXPECT_TRUE(custom);
    // The count proves which constructor ran: the plain content before did not use the counted
    // one, and the custom name used it exactly once. Checking the type would not tell, as both
    // make a TestBookView.
    EXPECT_EQ(pictureViewsMade, 1);
    // An empty custom name counts as none.
    EXPECT_TRUE(FVBookView::bookViewForContent(contentNamed("TestBookContent", ""), {}));
    // Still 1, and yet a view was made, so the empty name went back to the name rule and reached
    // "TestBookView".
    EXPECT_EQ(pictureViewsMade, 1);
}

TEST_F(BookViewTest, AConstructorThatRaisesPassesItsReasonOn) {
    FVBookView::ScopedViewClass raising(
        "FVBrokenBookView", [](const ui::Rect&, const std::shared_ptr<FVBookContent>&) -> std::shared_ptr<FVBookView> {
            // Raised with the exception name factoryFailure expects. The reason must reach the
            // caller unchanged and not be replaced by the factory's general "Cannot initialize
            // view" text.
            throw core::Exception("FVBookContentException", "the page template is missing");
        });
    EXPECT_EQ(factoryFailure(contentNamed("FVBrokenBookContent")), "the page template is missing");
    // A constructor may also return null without raising. The factory turns that into an
    // exception, so its callers get either a view or a reason and need no null check.
    FVBookView::ScopedViewClass empty("FVEmptyBookView",
                                      [](const ui::Rect&, const std::shared_ptr<FVBookContent>&) { return nullptr; });
    EXPECT_EQ(factoryFailure(contentNamed("FVEmptyBookContent")), "Cannot initialize view for: FVEmptyBookContent");
}

// --- base answers -------------------------------------------------------------

TEST_F(BookViewTest, BaseViewAnswersNotSupported) {
    auto content = contentNamed("TestBookContent");
    // Uses FVBookView itself, so these are the answers a format's view inherits for whatever it
    // does not override. A change to one of them reaches such views.
    FVBookView view({0, 0, 200, 300}, content);
    EXPECT_EQ(view.bookContent(), content);
    EXPECT_EQ(view.delegate(), nullptr);
    EXPECT_EQ(view.capabilities(), 0u);
    EXPECT_EQ(view.section(), 0);
    EXPECT_EQ(view.navigationPoint(), nullptr);
    EXPECT_FALSE(view.loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(0.0)));
    EXPECT_FALSE(view.loadNextScreen());
    EXPECT_FALSE(view.loadPreviousScreen());
    EXPECT_FALSE(view.offsetScreen(10));
    EXPECT_FALSE(view.loading());
    // The unsupported state is still a consistent one-page book: page and end page are 1 and the
    // count is 1, so page arithmetic does not meet a zero count.
    EXPECT_DOUBLE_EQ(view.page(), 1.0);
    EXPECT_DOUBLE_EQ(view.endPage(), 1.0);
    EXPECT_EQ(view.pageCount(), 1);
    EXPECT_DOUBLE_EQ(view.readPosition(), 0.0);
    EXPECT_FALSE(view.readPositionVisible(0.0));
    EXPECT_EQ(view.bookmarkLocationForReadPosition(0.5), std::nullopt);
    // The text is a readable number, yet the base view answers 0.0, because it gives locations no
    // meaning. TestBookView does parse them, as a later test shows.
    EXPECT_DOUBLE_EQ(view.readPositionForBookmarkLocation("2.5"), 0.0);
    EXPECT_DOUBLE_EQ(view.pageOfFirstSearchResult(nullptr), 0.0);
    EXPECT_DOUBLE_EQ(view.pageOfNextSearchResult(nullptr), 0.0);
    EXPECT_FALSE(view.imageAtPoint({1, 1}, {}));
    EXPECT_EQ(view.annotationLocationForRange({0, 3}, "abc", {}), std::nullopt);
    EXPECT_EQ(view.annotationAtPoint({1, 1}, {}), nullptr);
    EXPECT_FALSE(view.didDoubleTapAtPoint({1, 1}));

    // Filled beforehand so that the check can tell a cleared token from an untouched one. A caller
    // reusing its token must not keep the previous highlight.
    std::any token = std::string("left over");
    EXPECT_EQ(view.highlight(true, {5, 5}, &token), FVBookViewObjectNone);
    EXPECT_FALSE(token.has_value());
    // The token pointer is optional, so null has to be accepted.
    EXPECT_EQ(view.highlight(false, {5, 5}, nullptr), FVBookViewObjectNone);

    // Both outputs start with values that differ from the expected ones, which proves that they
    // are written even though no text is found. Left to right is the default direction.
    bool leftToRight = false;
    core::Range range{3, 4};
    EXPECT_EQ(view.textAtPoint({5, 5}, {}, &leftToRight, &range), std::nullopt);
    EXPECT_TRUE(leftToRight);
    // The largest signed 32-bit value with length 0 stands for "no range"; location 0 could not,
    // since it is a real place in a text.
    EXPECT_EQ(range.location, 2147483647u);
    EXPECT_EQ(range.length, 0u);
    EXPECT_EQ(view.textAtPoint({5, 5}, {}, nullptr, nullptr), std::nullopt);
}

// --- target positions -----------------------------------------------------------

TEST(BookTargetPosition, InitialisersSetOneKindAndLeaveTheRestUnset) {
    auto result = std::make_shared<FVBookSearchResult>("a match here", core::Range{2, 5}, 3);
    auto annotation = std::make_shared<FVAnnotation>(7, "1.250000", "note", 0.5);
    auto point = std::make_shared<FVBookNavigationPoint>("Chapter", 0, 4);
    // The three flags say which of the shared objects a target should hold; a false flag means its
    // getter must return null.
    struct Case {
        const char* name;
        FVBookTargetPosition target;
        double readPosition;
        int section;
        double page;
        bool result, annotation, point;
    };
    // The unset values lie outside the real ones: 0.0 is a valid read position, so unset is -1.0;
    // section 0 exists, so unset is 2147483647; pages start at 1, so unset is 0.0. Code that reads
    // a target tells its kind by these, so an initialiser must not disturb the fields it does not
    // own.
    const Case cases[] = {
        {"init", FVBookTargetPosition(), -1.0, 2147483647, 0.0, false, false, false},
        {"read position", FVBookTargetPosition::initWithReadPosition(2.25), 2.25, 2147483647, 0.0, false, false, false},
        {"section and page", FVBookTargetPosition::initWithSection(3, 4.0), -1.0, 3, 4.0, false, false, false},
        {"search result", FVBookTargetPosition::initWithSearchResult(result), -1.0, 2147483647, 0.0, true, false,
         false},
        {"annotation", FVBookTargetPosition::initWithAnnotation(annotation), -1.0, 2147483647, 0.0, false, true, false},
        {"navigation point", FVBookTargetPosition::initWithNavigationPoint(point), -1.0, 2147483647, 0.0, false, false,
         true},
        {"designated", FVBookTargetPosition(0.5, 1, 2.0, result, annotation, point), 0.5, 1, 2.0, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.target.readPosition(), c.readPosition);
        EXPECT_EQ(c.target.section(), c.section);
        EXPECT_DOUBLE_EQ(c.target.page(), c.page);
        // Compares pointers, so the target must hold the same object it was given and not an equal
        // copy.
        EXPECT_EQ(c.target.searchResult(), c.result ? result : nullptr);
        EXPECT_EQ(c.target.annotation(), c.annotation ? annotation : nullptr);
        EXPECT_EQ(c.target.navigationPoint(), c.point ? point : nullptr);
    }
}

TEST_F(BookViewTest, NavigationPointOfATarget) {
    FVBookView view({}, contentNamed("TestBookContent"));
    auto own = std::make_shared<FVBookNavigationPoint>("Own", 0, 1);
    auto hit = std::make_shared<FVBookNavigationPoint>("Of the hit", 0, 2);
    auto withPoint = std::make_shared<FVBookSearchResult>("text", core::Range{0, 4}, 0);
    withPoint->setNavigationPoint(hit);
    auto markedNone = std::make_shared<FVBookSearchResult>("text", core::Range{0, 4}, 0);
    // Sets an empty pointer on purpose. A search result distinguishes "has no navigation point"
    // from "not set yet", which is the state of the next object; the base view answers null to
    // both.
    markedNone->setNavigationPoint(std::shared_ptr<FVBookNavigationPoint>());
    auto unset = std::make_shared<FVBookSearchResult>("text", core::Range{0, 4}, 0);

    EXPECT_EQ(view.navigationPointForBookTargetPosition(FVBookTargetPosition()), nullptr);
    EXPECT_EQ(view.navigationPointForBookTargetPosition(FVBookTargetPosition::initWithNavigationPoint(own)), own);
    EXPECT_EQ(view.navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSearchResult(withPoint)), hit);
    EXPECT_EQ(view.navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSearchResult(markedNone)),
              nullptr);
    EXPECT_EQ(view.navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSearchResult(unset)), nullptr);
    // When a target carries both, its own navigation point wins over the one of its search result.
    EXPECT_EQ(view.navigationPointForBookTargetPosition(FVBookTargetPosition(-1, 0, 0, withPoint, nullptr, own)), own);
    // Sections alone need a format that knows its contents.
    EXPECT_EQ(view.navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSection(0, 1)), nullptr);
}

// --- the test format's page view ---------------------------------------------------

TEST_F(BookViewTest, TestViewKeepsTheDelegateProtocol) {
    // Sections of different length make the read positions differ by section. The load estimate of
    // 3.0 shows up as "estimate 3.0" next to asynchronous loads and is absent from the synchronous
    // ones.
    TestBookOptions options;
    options.pagesPerSection = {3, 4};
    options.loadTimeEstimate = 3.0;
    auto content = std::make_shared<TestBookContent>("/nonexistent/book", "/nonexistent/cache", options);
    auto view = std::make_shared<TestBookView>(ui::Rect{0, 0, 300, 400}, content);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);

    // The first screen and every change of section come later, on the main loop.
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2)));
    EXPECT_TRUE(view->loading());
    // The announcement comes before the estimate, and nothing is finished yet. The expected
    // positions fit section + (page - 0.95) / pages for pages after the first: section 1, page 2
    // of 4 gives 1 + 1.05 / 4 = 1.2625.
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"async 1.2625 0", "estimate 3.0"}));
    // The load completes only when the main loop runs, so without this wait "finished" would not
    // arrive. The limit keeps a lost load from hanging the test.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !view->loading(); }, 5));
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"finished 1/2"}));
    EXPECT_DOUBLE_EQ(view->readPosition(), 1.2625);
    EXPECT_EQ(view->pageCount(), 4);
    EXPECT_EQ(view->navigationPoint()->label(), "Chapter 2");

    // Inside the section a move is announced and done at once, with the slide asked for.
    delegate.slide = 0.3;
    ASSERT_TRUE(view->loadNextScreen());
    // Page 3 of 4 is 1 + 2.05 / 4 = 1.5125. Both events are there without running the main loop,
    // and no estimate is sent.
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"sync 1.5125 1", "finished 1/3"}));
    EXPECT_DOUBLE_EQ(view->lastSlideDuration(), 0.3);
    ASSERT_TRUE(view->loadPreviousScreen());
    ASSERT_TRUE(view->loadPreviousScreen());
    // From page 3 back to 2 and then to 1. A first page sits exactly on the section's start, so
    // its position is 1.0000 without the small offset the other pages have.
    EXPECT_EQ(delegate.take(),
              (std::vector<std::string>{"sync 1.2625 -1", "finished 1/2", "sync 1.0000 -1", "finished 1/1"}));
    // Back over the section's start: the last page of the section before, asynchronously.
    ASSERT_TRUE(view->loadPreviousScreen());
    // The last of three pages in section 0 is 2.05 / 3 = 0.6833. The direction stays -1 although
    // the move turns into a load of another section.
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"async 0.6833 -1", "estimate 3.0"}));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !view->loading(); }, 5));
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"finished 0/3"}));

    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(0, 1)));
    // Drops the events of the jump to the first page, so that the empty check below covers only
    // the refused and shifted moves.
    delegate.take();
    EXPECT_FALSE(view->loadPreviousScreen());
    // A positive offset shifts the page right and would uncover the page before it, which the
    // first page lacks. A negative one uncovers page 2 and is accepted. Shifting alone reports
    // nothing to the delegate.
    EXPECT_FALSE(view->offsetScreen(50));
    EXPECT_TRUE(view->offsetScreen(-50));
    EXPECT_TRUE(delegate.take().empty());
    // The delegate is declared after the view and so is destroyed before it. The view has only a
    // plain pointer and must let go of it first.
    view->setDelegate(nullptr);
}

TEST_F(BookViewTest, TestViewReadPositionsAndLocations) {
    TestBookOptions options;
    options.pagesPerSection = {4, 10};
    auto content = std::make_shared<TestBookContent>("/nonexistent/book", "/nonexistent/cache", options);
    auto view = std::make_shared<TestBookView>(ui::Rect{0, 0, 300, 400}, content);
    struct Case {
        double position;
        bool accepted;
        int section, page;
    };
    // The whole part picks the section and the fraction picks the page: 0.2625 * 4 = 1.05 falls in
    // page 2, and 0.905 * 10 = 9.05 in page 10. With two sections 2.0 is already past the end, and
    // negative positions are refused as well.
    const Case cases[] = {
        {0.0, true, 0, 1},    {0.2625, true, 0, 2}, {0.7625, true, 0, 4}, {1.0, true, 1, 1},
        {1.905, true, 1, 10}, {2.0, false, 0, 0},   {-0.5, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_EQ(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(c.position)), c.accepted);
        // For refused positions the section and page in the table are only fillers and are not
        // compared.
        if (!c.accepted) continue;
        // Completes a load that is waiting for the main loop, so section and page can be read
        // straight away.
        view->finishPendingLoad();
        EXPECT_EQ(view->section(), c.section);
        EXPECT_DOUBLE_EQ(view->page(), c.page);
        EXPECT_TRUE(view->readPositionVisible(c.position));
        // The location written and read back lands on the same page.
        auto location = view->bookmarkLocationForReadPosition(view->readPosition());
        ASSERT_TRUE(location);
        EXPECT_TRUE(view->readPositionVisible(view->readPositionForBookmarkLocation(*location)));
    }
    EXPECT_EQ(view->bookmarkLocationForReadPosition(1.25), "1.250000");
    // Text that is not a number leads to the start of the book and raises nothing.
    EXPECT_DOUBLE_EQ(view->readPositionForBookmarkLocation("not a place"), 0.0);
}

TEST_F(BookViewTest, TestViewDrawsEachPageInItsColour) {
    TestBookOptions options;
    options.pagesPerSection = {2, 2};
    auto content = std::make_shared<TestBookContent>("/nonexistent/book", "/nonexistent/cache", options);
    auto view = std::make_shared<TestBookView>(ui::Rect{0, 0, 200, 100}, content);
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2)));
    view->finishPendingLoad();

    // Draws the view afresh into an image of exactly its own size, with no window involved, so
    // each call shows the current offset.
    auto pixelAt = [&](int x, int y) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
        cairo_t* cr = cairo_create(surface);
        view->drawRect(cr, view->bounds());
        cairo_destroy(cr);
        // Cairo requires a flush before the pixel memory is read directly, since drawing may still
        // be pending.
        cairo_surface_flush(surface);
        // Rows are found through the stride in bytes, which may be more than the width times four.
        // The pixel must be copied out before the surface, which owns this memory, is destroyed.
        const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        // RGB24 keeps each pixel in a native 32-bit word with red in bits 16 to 23, green in 8 to
        // 15 and blue in the lowest eight. Reading the whole word makes the shifts right on either
        // byte order.
        const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
        cairo_surface_destroy(surface);
        return gfx::Color::rgba(((px >> 16) & 0xff) / 255.0, ((px >> 8) & 0xff) / 255.0, (px & 0xff) / 255.0);
    };
    // Eight-bit channels round colours to steps of 1/255, about 0.004, so exact equality would
    // fail; 0.02 allows about five steps.
    auto near = [](const gfx::Color& a, const gfx::Color& b) {
        return std::fabs(a.red - b.red) < 0.02 && std::fabs(a.green - b.green) < 0.02 &&
               std::fabs(a.blue - b.blue) < 0.02;
    };
    EXPECT_TRUE(near(pixelAt(3, 3), TestBookView::colorForPage(1, 2)));
    // Shifted right by half its width, the page before shows on the left.
    ASSERT_TRUE(view->offsetScreen(100));
    // The view is 200 wide, so after a shift of 100 the current page starts at x = 100. Pixel 3
    // belongs to page 1 and pixel 196 to page 2.
    EXPECT_TRUE(near(pixelAt(3, 3), TestBookView::colorForPage(1, 1)));
    EXPECT_TRUE(near(pixelAt(196, 96), TestBookView::colorForPage(1, 2)));
    // Neighbouring pages never share a colour.
    EXPECT_FALSE(near(TestBookView::colorForPage(0, 1), TestBookView::colorForPage(0, 2)));
    // With two pages per section, page 2 of section 0 is directly followed by page 1 of section 1,
    // so this pair are neighbours across a section boundary.
    EXPECT_FALSE(near(TestBookView::colorForPage(0, 2), TestBookView::colorForPage(1, 1)));
}

TEST_F(BookViewTest, PreparingAContainerForASnapshotReachesThePageView) {
    // A page view that finishes drawing later waits in prepareForSnapshot; the reading
    // screen prepares the page container, and the call must reach the view inside it.
    struct LateView : TestBookView {
        using TestBookView::TestBookView;
        void prepareForSnapshot() override {
            ++prepared;
            // The base version still runs, so counting does not change what the view does.
            TestBookView::prepareForSnapshot();
        }
        int prepared = 0;
    };
    // Counts layout passes, to show that preparing the container also brings the layout of its
    // subviews up to date.
    struct Laid : ui::View {
        using ui::View::View;
        void layoutSubviews() override { ++laidOut; }
        int laidOut = 0;
    };
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 400});
    auto background = std::make_shared<Laid>(ui::Rect{0, 0, 300, 400});
    auto page = std::make_shared<LateView>(ui::Rect{0, 0, 300, 400}, contentNamed("TestBookContent"));
    container->addSubview(background);
    container->addSubview(page);
    // The first pass makes the count 1 and settles the view. Marking it again leaves one pass due,
    // which prepareForSnapshot must carry out, hence the 2 expected below.
    background->layoutIfNeeded();
    background->setNeedsLayout();
    container->prepareForSnapshot();
    EXPECT_EQ(page->prepared, 1);
    EXPECT_EQ(background->laidOut, 2);
}

TEST_F(BookViewTest, TestViewFollowsLinksTheDelegateAllows) {
    TestBookOptions options;
    options.pagesPerSection = {3, 4, 2};
    auto content = std::make_shared<TestBookContent>("/nonexistent/book", "/nonexistent/cache", options);
    auto view = std::make_shared<TestBookView>(ui::Rect{0, 0, 300, 400}, content);
    struct LinkDelegate : RecordingDelegate {
        // Notes the question before answering, so refused links are listed too; "none" stands for
        // a link without a URL.
        bool bookViewShouldTraverseLink(FVBookView&, const std::optional<net::URL>& url) override {
            asked.push_back(url ? url->absoluteString() : "none");
            return allow;
        }
        std::vector<std::string> asked;
        bool allow = true;
    } delegate;
    view->setDelegate(&delegate);
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(0, 1)));
    view->finishPendingLoad();

    EXPECT_TRUE(view->followLink(net::URL::withString("file:///books/1/section-2.html#page-2")));
    view->finishPendingLoad();
    // The number in "section-2" is used as the zero-based section, here the third and last, and
    // "#page-2" as the page counted from 1.
    EXPECT_EQ(view->section(), 2);
    EXPECT_DOUBLE_EQ(view->page(), 2);
    delegate.allow = false;
    view->traverseLinkAtPoint({1, 1}, std::string("file:///books/1/section-1.html"));
    // The refused link named section 1, so staying in section 2 shows that the delegate's answer
    // is respected.
    EXPECT_EQ(view->section(), 2);
    EXPECT_FALSE(view->followLink(std::nullopt));
    // The delegate was asked about all three links, including the one without a URL, and both ways
    // of following a link go through it.
    EXPECT_EQ(delegate.asked, (std::vector<std::string>{"file:///books/1/section-2.html#page-2",
                                                        "file:///books/1/section-1.html", "none"}));
    view->setDelegate(nullptr);
}

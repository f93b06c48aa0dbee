// The reading screen end to end under the virtual display: a real library, the test book
// format's workers and page view, the real window.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "BuildConfig.h"
#include "FVAuthenticationManager.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVBookPositionHUDView.h"
#include "FVBookScreenView.h"
#include "FVBookScreenViewLayer.h"
#include "FVBookSearcher.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "FVBookTranslator.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVColorAdditions.h"
#include "FVDownloadsController.h"
#include "FVLibrary.h"
#include "FVProgressBarView.h"
#include "FVRadialGradientView.h"
#include "FVWebBrowserController.h"
#include "FolivoDefaults.h"
#include "LoopbackServer.h"
#include "PictureSupport.h"
#include "ReaderScreenTest.h"
#include "TestBook.h"
#include "TestBookView.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using readertest::Gate;
using readertest::TestBookFormat;
using readertest::TestBookOptions;
using readertest::TestBookView;

namespace {

// The prompt: it remembers what it was asked and answers when the test says.
struct PromptSource : FVAuthenticationCredentialSource {
    // Holds each request in the order it came, as shared pointers, so a test can hand the same
    // object back to setCredential and compare it with the controller's challenge().
    std::vector<std::shared_ptr<FVAuthenticationChallenge>> asked;
    // Only the challenge is kept. No answer is given here, so the request stays open until the
    // test calls setCredential, and the state in between can be checked.
    void authenticationManagerRequestsCredentialForChallenge(
        FVAuthenticationManager&, const std::shared_ptr<FVAuthenticationChallenge>& challenge,
        const std::shared_ptr<FVAuthenticationCredential>&, bool) override {
        asked.push_back(challenge);
    }
    // A withdrawn request stays in the list, so the size of asked counts the requests made, not
    // those still open.
    void authenticationManagerCancelsChallenge(FVAuthenticationManager&,
                                               const std::shared_ptr<FVAuthenticationChallenge>&) override {}
};

// Every test gets its own empty library, database and defaults, and a controller that is not yet
// on screen. A test makes books with addBook, puts the reader in a window with show() and drives
// the main loop until the state it waits for is reached.
class ReaderTest : public ::testing::Test {
protected:
    // The order matters: the defaults and the container are emptied first, then the library is
    // made the shared one, and the controller comes last, so whatever it looks up while being made
    // is already the test's own.
    void SetUp() override {
        // A fatal failure here returns from SetUp; the test body is then skipped, while TearDown
        // still runs and copes with the pointers that were not filled.
        ASSERT_TRUE(testsupport::haveDisplay());
        core::UserDefaults::standard().resetForTesting();
        // The container root is common to all tests, so books and saved screens of an earlier test
        // would otherwise still lie there.
        core::Paths::removeAll(core::Paths::containerRoot());
        db_ = FMDatabase::databaseWithPath(dir_.file("DB.dat"));
        ASSERT_TRUE(db_->open());
        library_ = std::make_shared<FVLibrary>(db_);
        FVLibrary::setSharedLibrary(library_);
        // With no effect a page turn is complete when the key handler returns. The slide and curl
        // tests choose their own effect before they show the reader.
        defaults().setPageEffect(std::string("None"));
        // Tips bring up the touch zones and their timer; the one test that checks these turns the
        // setting on again.
        defaults().setEnableTips(false);
        format_ = std::make_unique<TestBookFormat>();
        controller_ = std::make_shared<FVBookController>();
    }
    // Takes things down from the screen inwards: the alerts, the controller, its window, and only
    // then the book format and the shared library they were using.
    void TearDown() override {
        // The list of visible alerts belongs to the AlertView class, not to a controller, so an
        // alert left open would turn up in what alerts() returns for the next test.
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        controller_.reset();
        window_.reset();
        // Gives work already queued on the main loop a moment to run while the format object still
        // exists.
        core::runMainLoopFor(0.05);
        format_.reset();
        // Only the shared pointer is cleared here; library_ itself goes with the fixture's
        // members.
        FVLibrary::setSharedLibrary(nullptr);
    }

    static FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

    // A library book that opens with options (imported from a plain copy, so the import never
    // waits at the options's gates).
    std::shared_ptr<FVBook> addBook(const TestBookOptions& options, const std::string& name = "book") {
        // The name becomes the source file's name, so a test that adds several books passes a
        // different one each time. The options reach the book in two steps: a harmless copy is
        // imported, then the library's file is written over with the real ones.
        TestBookOptions plain = options;
        plain.translationGate = plain.explosionGate = plain.sizingGate = nullptr;
        // The error, the password and the expansion belong to the opening under test. Left in the
        // copy they could already take effect during the import.
        plain.translateError.reset();
        plain.password.reset();
        plain.explodable = false;
        auto book = library_->importBookWithPath(format_->writeBook(dir_.file(name + ".testbook"), plain), true,
                                                 std::nullopt, std::nullopt, "");
        // The ASSERT macros return without a value and so cannot stand in a function that returns
        // a pointer. The failure is recorded here and null goes back to the caller.
        EXPECT_TRUE(book);
        if (!book) return nullptr;
        // Replaces the content of the library's own file. The record and its object id stay as
        // imported, but the next opening reads the real options.
        format_->writeBook(library_->pathForBook(*book, false), options);
        return book;
    }

    // window_ is empty until this call and is filled by the helper. A test that needs a hidden
    // reader first, such as the one for authentication, sets the book before calling it.
    void show() { readertest::showReader(window_, controller_); }

    // Reports a timeout as false instead of failing by itself, so the callers wrap it in
    // ASSERT_TRUE and stop at their own line.
    bool rendered(double timeout = 10) { return readertest::readerRendered(*controller_, timeout); }

    // Null while there is no view or when the view is of another class, which is why the waits ask
    // for page() before page()->loading(). The pointer is not an owner: it holds only as long as
    // the controller keeps this view.
    TestBookView* page() const { return dynamic_cast<TestBookView*>(controller_->bookView().get()); }
    // An absent status reads as an empty string, so a comparison that fails prints plain text.
    std::string status() const { return controller_->statusText().value_or(""); }

    // Joins title and message into one string an alert, for example "Error!: No pages here.".
    // Comparing the whole list checks the number of alerts as well as their texts.
    static std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->title() + ": " + a->message());
        return out;
    }

    // Members are destroyed in reverse order of declaration, so the directory goes last, after the
    // library and the database whose file lies in it.
    testsupport::TempDir dir_;
    std::shared_ptr<FMDatabase> db_;
    std::shared_ptr<FVLibrary> library_;
    std::unique_ptr<TestBookFormat> format_;
    std::shared_ptr<FVBookController> controller_;
    std::shared_ptr<ui::Window> window_;
};

// Runs each kind of failure through the same controller, one after the other. Each must replace
// the status the one before it left and must leave no page view behind.
TEST_F(ReaderTest, StatusTextsOfFailedOpenings) {
    show();
    {
        SCOPED_TRACE("no translator");
        auto book =
            library_->importBookWithPath(format_->writeBook(dir_.file("unreadable.testbook"), TestBookOptions{}), true,
                                         std::nullopt, std::nullopt, "");
        ASSERT_TRUE(book);
        // The file is spoiled only after the import, which needs a readable book. The record then
        // points at content that no translator takes.
        testsupport::writeFile(library_->pathForBook(*book, false), "no format reads this");
        controller_->setBook(book);
        // Checked without running the main loop: when no translator is found there is no worker to
        // wait for, and the text must stand when setBook returns.
        EXPECT_EQ("Unreadable Book Format", status());
        EXPECT_FALSE(controller_->bookView());
    }
    struct Case {
        const char* name;
        TestBookOptions options;
        std::string status;
        std::vector<std::string> alerts;
    };
    // The translator's own text names a file inside the library: the reader is told why in
    // plain words instead, as an import tells it.
    TestBookOptions translateFails;
    // The text carries a path and percent sequences on purpose. If it reached the alert, or were
    // used as a format string, the alert's text would differ from the plain sentence expected
    // below.
    translateFails.translateError = "Unable to read '" + library_->pathForBookObjectId(7, false, false) + "': 50% %@ %n";
    TestBookOptions noPages;
    // This reason is already written for the reader, so unlike the path text above it must arrive
    // in the alert word for word.
    noPages.translateError = FVBookTranslator::noPagesReason();
    TestBookOptions explodeFails;
    explodeFails.explodable = true;
    explodeFails.explodeError = "The archive is broken.";
    // "Error!" is the alert's title; alerts() puts the colon between it and the message. The first
    // two rows share a status and differ only in the message.
    const Case cases[] = {
        {"translation error", translateFails, "Unable to Open Book",
         {"Error!: " + core::L("The file is damaged or incomplete.")}},
        {"a PDF without pages", noPages, "Unable to Open Book", {"Error!: " + FVBookTranslator::noPagesReason()}},
        {"expansion error", explodeFails, "Unable to Expand Book", {"Error!: The archive is broken."}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives the sources the names case0, case1 and case2, so each row opens a book
        // of its own.
        controller_->setBook(addBook(c.options, "case" + std::to_string(n++)));
        // The worker's failure comes back through the main loop, so the status is awaited. The
        // alert is then expected to be up already, without a further wait.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return status() == c.status; }, 10)) << status();
        EXPECT_EQ(c.alerts, alerts());
        EXPECT_FALSE(controller_->bookView());
        // Clears the screen for the next row, since alerts() returns everything visible and not
        // just what this row caused.
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    {
        SCOPED_TRACE("the view cannot be made");
        // Replaces the maker of the view class until the end of this block. Translation succeeds
        // here, so the failure comes only when the view is built from finished content.
        FVBookView::ScopedViewClass raising(
            TestBookFormat::ViewClassName,
            [](const ui::Rect&, const std::shared_ptr<FVBookContent>&) -> std::shared_ptr<FVBookView> {
                // Of the two texts only the second, the reason, appears in the alert; the
                // exception's name does not.
                throw core::Exception("FVBookContentException", "No pages here.");
            });
        controller_->setBook(addBook(TestBookOptions{}, "raising"));
        EXPECT_TRUE(core::runMainLoopUntil([&] { return status() == "Book Display Error"; }, 10)) << status();
        EXPECT_EQ(std::vector<std::string>{"Error!: No pages here."}, alerts());
        EXPECT_FALSE(controller_->bookContent()) << "the content is dropped";
        EXPECT_FALSE(controller_->bookView());
    }
    controller_->setBook(nullptr);
    EXPECT_EQ(core::L("No Current Book"), status());
}

// A book is recognised by its object id and not by its address, so a second instance from the
// library must leave the open page alone.
TEST_F(ReaderTest, SameBookAgainChangesNothing) {
    show();
    auto book = addBook(TestBookOptions{});
    controller_->setBook(book);
    ASSERT_TRUE(rendered());
    auto* view = page();
    // The format lists the translators made so far. An equal count afterwards shows that no second
    // opening was started, even one whose view had not yet appeared.
    const int translators = static_cast<int>(format_->translators().size());
    controller_->setBook(library_->bookWithObjectId(book->objectId()));  // another instance
    EXPECT_EQ(view, page());
    EXPECT_EQ(translators, static_cast<int>(format_->translators().size()));
}

// Holds a worker of the first book at a gate, switches to the second book, then lets the worker
// finish. Its result arrives when the controller has moved on, and must change neither the page
// nor the section sizes.
TEST_F(ReaderTest, SwitchingBooksDropsTheFirstBooksLateWorkers) {
    show();
    // Exactly one flag is set in each row, so each pass stops the first book at one known stage.
    struct Case {
        const char* name;
        bool gateTranslation, gateExplosion, gateSizing;
    };
    for (const Case& c : {Case{"translation", true, false, false}, Case{"expansion", false, true, false},
                          Case{"sizing", false, false, true}}) {
        SCOPED_TRACE(c.name);
        TestBookOptions first;
        first.pagesPerSection = {3, 3};
        first.explodable = c.gateExplosion;
        auto gate = std::make_shared<Gate>();
        if (c.gateTranslation) first.translationGate = gate;
        if (c.gateExplosion) first.explosionGate = gate;
        if (c.gateSizing) first.sizingGate = gate;
        controller_->setBook(addBook(first, std::string("first-") + c.name));
        // Makes sure the worker is really standing at the gate. Without this wait the switch could
        // come before the work began, and no late result would exist to be dropped.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return gate->reached(); }, 10));

        TestBookOptions second;
        // Three sections against the first book's two, with sizes of their own, so anything taken
        // over from the first book shows in the checks below.
        second.pagesPerSection = {2, 4, 6};
        second.sectionSizes = {10, 20, 30};
        auto secondBook = addBook(second, std::string("second-") + c.name);
        // Section 1 is the second section, which has four pages; the location names page 3 of
        // these 4. Sections count from 0 and pages from 1.
        secondBook->setLocation(core::formatDouble(TestBookView::readPositionFor(1, 3, 4)));
        controller_->setBook(secondBook);
        gate->open();
        ASSERT_TRUE(rendered());
        // The second page may be up before the released worker reports. This pause gives a late
        // result time to do its damage before the state is checked.
        core::runMainLoopFor(0.2);
        EXPECT_EQ(1, controller_->section());
        EXPECT_EQ(3.0, controller_->page());
        EXPECT_EQ(3, controller_->bookContent()->sectionCount());
        // The section sizes come from a worker of their own and may follow the first page, so they
        // are waited for separately.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return controller_->bookPositionAvailable(); }, 10));
        EXPECT_EQ((std::vector<std::uint64_t>{10, 20, 30}), controller_->positionState().sectionSizes);
    }
}

// Follows one locked book through hidden, shown, cancelled and asked again. The count in
// prompt->asked tells at each step whether a request was submitted.
TEST_F(ReaderTest, AuthenticationWaitsForTheScreenAndTryAgainAsksAgain) {
    auto& manager = FVAuthenticationManager::sharedManager();
    auto prompt = std::make_shared<PromptSource>();
    manager.setCredentialSource(prompt);
    TestBookOptions locked;
    locked.password = "secret";
    controller_->setBook(addBook(locked));
    // Hidden: the challenge is made but not submitted.
    ASSERT_TRUE(controller_->challenge());
    EXPECT_TRUE(prompt->asked.empty());
    show();
    ASSERT_EQ(1u, prompt->asked.size()) << "submitted when the screen appears";
    EXPECT_EQ(controller_->challenge(), prompt->asked[0]);
    // Cancelling the prompt.
    manager.setCredential(nullptr, prompt->asked[0], false);
    // A null credential stands for a cancelled prompt. The controller learns of it through the
    // main loop, hence the wait.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return status() == "Authentication Failed:"; }, 10)) << status();
    EXPECT_EQ("Try Again?", controller_->linkText().value_or(""));
    // The old challenge is used up. Asking again has to make a new one, which is compared with the
    // second entry further down.
    EXPECT_FALSE(controller_->challenge());
    // A click within 10 points of the link label asks again; one farther away does not.
    const ui::Rect link = controller_->outlets().linkLabel->frame();
    auto& surface = *controller_->outlets().gestureView;
    // 12 points to the left of the label is outside the 10 allowed, and the 8 of the next click is
    // inside. Both lie at half the label's height, so only the horizontal distance decides.
    controller_->gestureViewDidTapAndHold(surface, false, {link.x() - 12, link.y() + link.height() / 2});
    controller_->gestureViewDidTapAndHold(surface, false, {link.x() - 8, link.y() + link.height() / 2});
    // The near click's prompt comes after anything the far one could have asked.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return prompt->asked.size() >= 2; }, 10));
    // Lets any further request arrive before the count is checked; at the first sight of two
    // entries a third could still be on its way.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    ASSERT_EQ(2u, prompt->asked.size()) << "the farther click asked nothing";
    EXPECT_EQ(controller_->challenge(), prompt->asked[1]);
    // The second request is answered too, so that none stays open in the manager, which is shared
    // and outlives this test.
    manager.setCredential(nullptr, prompt->asked[1], false);
    core::runMainLoopFor(0.05);
    // The prompt belongs to this test, so the shared manager has to let go of it.
    manager.setCredentialSource(nullptr);
}

// Two separate rules of loading: the bar appears from an estimate of 3.0 seconds on, and the
// loading state, once on, lasts at least 0.3 seconds however soon it is turned off.
TEST_F(ReaderTest, LoadProgressBarAndMinimumLoadTime) {
    show();
    struct Case {
        double estimate;
        bool bar;
    };
    // The two estimates stand on either side of the limit: 2.9 gives no bar, and 3.0 itself
    // already does.
    for (const Case& c : {Case{2.9, false}, Case{3.0, true}}) {
        SCOPED_TRACE(c.estimate);
        TestBookOptions options;
        options.loadTimeEstimate = c.estimate;
        options.loadDelay = 100;  // the test finishes it
        // A bool turned into a string gives 0 or 1, so the two books are named estimate0 and
        // estimate1.
        controller_->setBook(addBook(options, "estimate" + std::to_string(c.bar)));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return page() && page()->loading(); }, 10));
        auto bar = controller_->outlets().loadProgressView;
        EXPECT_EQ(c.bar, !bar->isHidden());
        // The timer must exist only when the bar does, since it has nothing else to move.
        EXPECT_EQ(c.bar, controller_->loadProgressTimer() != nullptr);
        if (c.bar) {
            ASSERT_TRUE(core::runMainLoopUntil([&] { return bar->progress() > 0; }, 10));
            // Steps of one fifteenth a tick (a loaded machine may have run a second tick by now).
            const double first = bar->progress() * 15.0;
            EXPECT_GE(first, 1.0 - 1e-9);
            // Progress is a count of steps divided by 15, so multiplied by 15 it must be a whole
            // number: 1 after the first tick, 2 if a second has already run.
            EXPECT_NEAR(std::round(first), first, 1e-9);
            // The timer carries the progress with it in its userInfo, and the bar must show the
            // same value.
            EXPECT_NEAR(bar->progress(), controller_->loadProgressTimer()->userInfo().numberAsDouble(), 1e-9);
            EXPECT_EQ(0.2, controller_->loadProgressTimer()->interval());
            // Half a step is added so that rounding cannot pass for a tick: with first at 1 the
            // wait ends when the value goes above 1.5, that is at 2.
            ASSERT_TRUE(core::runMainLoopUntil([&] { return bar->progress() * 15.0 > first + 0.5; }, 10));
            const double later = bar->progress() * 15.0;
            EXPECT_NEAR(std::round(later), later, 1e-9) << "one step of 1/15 a tick";
        }
        // The load would otherwise last its 100 seconds; this ends it at a moment the test
        // chooses.
        page()->finishPendingLoad();
        ASSERT_TRUE(rendered());
        EXPECT_FALSE(controller_->loadProgressTimer()) << "no progress timer is left once loading ends";
    }
    // Off 0.1 s after on: on until 0.3 s after on.
    const auto on = std::chrono::steady_clock::now();
    controller_->setLoading(true);
    core::runMainLoopFor(0.1);
    // Measured just before turning off. The requested pause is 0.1 s, and the check below is made
    // only if less than 0.25 s really passed, which leaves a margin before the 0.3 s end.
    const double offAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - on).count();
    controller_->setLoading(false);
    // A loaded machine may have let the minimum time pass already: then only the end is checked.
    if (offAfter < 0.25) EXPECT_TRUE(controller_->loading()) << "turned off " << offAfter << " s after on";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !controller_->loading(); }, 5));
    // The limit is 0.29 and not 0.3 to allow for small differences between the timer and this
    // clock.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - on).count(), 0.29);
}

// A location that is no number and a number the view refuses both have to end at the start of the
// book instead of leaving the reader without a page.
TEST_F(ReaderTest, StoredPositionsThatCannotBeUsed) {
    defaults().setEnableTips(true);
    show();
    TestBookOptions options;
    options.pagesPerSection = {3, 3};
    auto book = addBook(options, "unreadable-location");
    book->setLocation("not a location");
    controller_->setBook(book);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(0.0, controller_->readPosition());
    EXPECT_TRUE(controller_->touchZonesVisible());
    ASSERT_TRUE(controller_->touchZoneTimer());
    // The wait that follows allows 5 seconds, enough for this timer of 3 to fire and hide the
    // zones.
    EXPECT_EQ(3.0, controller_->touchZoneTimer()->interval());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !controller_->touchZonesVisible(); }, 5));

    // The options are used again with one change: the view now turns down any read position, so a
    // well-formed location fails as well.
    options.refuseReadPositions = true;
    auto refused = addBook(options, "refused");
    // Names section 1, page 2 of 3, which this book really has. The result of section 0, page 1
    // can therefore come only from the refusal.
    refused->setLocation(core::formatDouble(TestBookView::readPositionFor(1, 2, 3)));
    controller_->setBook(refused);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(0, controller_->section());
    EXPECT_EQ(1.0, controller_->page());
}

// A save returns the PNG of the screen when it wrote one and nothing otherwise. The stored values
// are read back through the library, so the test sees what was kept and not just the open
// instance.
TEST_F(ReaderTest, SavingWritesLocationPositionAndScreenImage) {
    TestBookOptions options;
    options.pagesPerSection = {2, 2, 5};
    options.sectionSizes = {100, 100, 200};
    auto book = addBook(options);
    book->setLocation("");
    // Only the path is needed now; the save further down writes the picture there.
    const std::string splash = library_->splashFileForBook(*book, false);
    controller_->setBook(book);
    EXPECT_FALSE(controller_->saveBookLocation()) << "nothing before the first screen";
    show();
    ASSERT_TRUE(rendered());
    // The place in the whole book needs the section sizes, and these arrive after the page. A save
    // made before that could not store the 0.7 expected below.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->bookPositionAvailable(); }, 10));
    // Section 2 is the third one, with five pages, and page 3 has two pages before it.
    controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(2, 3));
    ASSERT_TRUE(rendered());
    ASSERT_EQ(2, controller_->section());
    ASSERT_EQ(3.0, controller_->page());
    // The page fades in after its load; only then is its picture taken.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->pageSettled(); }, 10));
    auto png = controller_->saveBookLocation();
    ASSERT_TRUE(png);
    // Fetched anew by object id, so the comparison does not depend on fields set in the instance
    // the controller holds.
    auto stored = library_->bookWithObjectId(book->objectId());
    EXPECT_EQ(*controller_->bookView()->bookmarkLocationForReadPosition(controller_->readPosition()),
              stored->location());
    // The two sections before it make 200 of 400. Page 3 of 5 starts at (3 - 1) / 5 = 0.4 of the
    // last section, which adds 80, so the stored position is 280 / 400 = 0.7.
    EXPECT_NEAR((200 + 0.4 * 200) / 400.0, stored->bookPosition(), 1e-6);
    const gfx::Image image = gfx::Image::fromFile(splash);
    ASSERT_TRUE(image);
    const ui::Rect screen = controller_->outlets().bookContainerView->bounds();
    // The saved picture has to match the container in size, because a picture of another size
    // would show another layout.
    EXPECT_EQ(static_cast<int>(screen.width()), image.width());
    EXPECT_EQ(static_cast<int>(screen.height()), image.height());
    EXPECT_FALSE(controller_->saveBookLocation()) << "nothing changed: nothing written again";
    // Repeated because a record freed and made again may land at its old address. A comparison by
    // address could then miss a change in one round and catch it in another.
    for (int i = 0; i < 3; ++i) {
        // New highlights make a new screen image, whatever address its record gets.
        controller_->bookViewDidChangeHighlights(*controller_->bookView());
        EXPECT_TRUE(controller_->saveBookLocation()) << "save " << i << " after a change of highlights";
    }
    const std::string artifacts = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
    std::filesystem::create_directories(artifacts);
    controller_->setControlsVisible(true, false, false);
    core::runMainLoopFor(0.3);
    // The picture is there for a person to look at; the test checks only that it could be written.
    EXPECT_TRUE(window_->snapshotPNG(artifacts + "/reader-screen.png"));
}

// The picture is taken by a timer after the page has come to rest, and a save then uses what is
// there. This keeps quick turning free of snapshots.
TEST_F(ReaderTest, ASaveUsesThePictureTakenOnceThePageRested) {
    show();
    TestBookOptions options;
    options.pagesPerSection = {4};
    controller_->setBook(addBook(options));
    ASSERT_TRUE(rendered());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->pageSettled(); }, 10));
    // Quick turns take no picture: each one puts the pending picture off again.
    window_->handleKey(ui::Key::Right);
    window_->handleKey(ui::Key::Right);
    ASSERT_EQ(3.0, controller_->page());
    // The turns have left a timer waiting, so the missing picture is only put off and not
    // forgotten.
    ASSERT_TRUE(controller_->screenImageTimer());
    auto stale = controller_->orientedScreenImage();
    // There may be no picture at all or one of an earlier page; either is accepted, as long as it
    // is not claimed for the position now shown.
    EXPECT_FALSE(stale && stale->readPosition() == controller_->readPosition()) << "not pictured yet";
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // The picture must exist, belong to this position and have no timer waiting behind it.
            // A waiting timer could replace the picture between here and the comparisons below.
            auto image = controller_->orientedScreenImage();
            return image && image->readPosition() == controller_->readPosition() && !controller_->screenImageTimer();
        },
        10))
        << "pictured once the page has rested";
    const auto rested = controller_->orientedScreenImage();
    const gfx::Image shown = controller_->outlets().bookContainerView->snapshotImage();
    // Both images pass through the same PNG writer, so equal bytes stand for equal pixels.
    EXPECT_EQ(rested->image().pngData(), shown.pngData()) << "the picture is the page as it shows";
    // The save writes that picture and takes no new one.
    auto png = controller_->saveBookLocation();
    ASSERT_TRUE(png);
    // Compares the objects themselves: the same pointer after the save shows that no second
    // picture was taken.
    EXPECT_EQ(controller_->orientedScreenImage(), rested);
    EXPECT_EQ(*png, rested->image().pngData());
}

// No main loop runs between a key and its check, so each turn must be finished when handleKey
// returns. The keys lead over pages 1, 2, 3 and back to 2, all inside the first section of three.
TEST_F(ReaderTest, TurningByKeyWithoutEffect) {
    show();
    TestBookOptions options;
    options.pagesPerSection = {3, 2};
    controller_->setBook(addBook(options));
    ASSERT_TRUE(rendered());
    EXPECT_EQ(1.0, controller_->page());
    // The key still counts as handled although there is no page to go to, so it is not passed on.
    EXPECT_TRUE(window_->handleKey(ui::Key::Left));  // the first page: nothing
    EXPECT_EQ(0, controller_->section());
    EXPECT_EQ(1.0, controller_->page());
    window_->handleKey(ui::Key::Right);
    EXPECT_EQ(2.0, controller_->page()) << "the page changes at once";
    window_->handleKey(ui::Key::PageDown);
    EXPECT_EQ(3.0, controller_->page());
    window_->handleKey(ui::Key::PageUp);
    EXPECT_EQ(2.0, controller_->page());
}

// The page number changes as soon as the slide starts, while input stays off until the slide is
// over; a second key in between must therefore be lost and not queued.
TEST_F(ReaderTest, TurningByKeyWithSlide) {
    defaults().setPageEffect(std::string("Slide"));
    defaults().setTransitionDuration(0.3);
    show();
    TestBookOptions options;
    options.pagesPerSection = {3};
    controller_->setBook(addBook(options));
    ASSERT_TRUE(rendered());
    window_->handleKey(ui::Key::Right);
    // The duration from the defaults must reach the page view unchanged.
    EXPECT_EQ(0.3, page()->lastSlideDuration());
    EXPECT_EQ(2.0, controller_->page());
    window_->handleKey(ui::Key::Right);  // during the slide: nothing
    EXPECT_EQ(2.0, controller_->page());
    // Input being enabled again is the sign for the end of the slide. Only after it can the next
    // key be expected to turn the page.
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return controller_->outlets().gestureView->isUserInteractionEnabled(); }, 5))
        << "input comes back when the slide ends";
    window_->handleKey(ui::Key::Right);
    EXPECT_EQ(3.0, controller_->page());
}

// Checks the curl while it is running and not just its result, by reading the values the animation
// shows at the moment beside the property that changes at its end.
TEST_F(ReaderTest, TurningByKeyWithCurl) {
    defaults().setPageEffect(std::string("Curl"));
    defaults().setTransitionDuration(0.3);
    show();
    TestBookOptions options;
    options.pagesPerSection = {3};
    controller_->setBook(addBook(options));
    ASSERT_TRUE(rendered());
    // The curl starts from the settled page's picture.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 10));
    const double before = controller_->readPosition();
    window_->handleKey(ui::Key::Right);
    auto screen = controller_->outlets().bookSnapshotView;
    const double length = screen->bounds().width();
    // The limits come from the layer's own geometry at 0 and 1, so the test holds for any window
    // width.
    const double atStart = FVBookScreenViewLayer::geometry(0.0, length, false).pageLength;
    const double atEnd = FVBookScreenViewLayer::geometry(1.0, length, false).pageLength;
    // Some time into the turn: a group runs on the turn layer and the page shows a width
    // between its first and its last.
    bool group = false;
    std::optional<double> shown;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // Asked anew on every pass, since the group exists only while the turn runs. Both
            // values are kept outside the lambda so that a timeout leaves the last ones seen.
            group = screen->turnLayer()->animationForKey(FVBookScreenViewLayer::kAnimationKey) != nullptr;
            // Reads the width as it is being shown and not the value set on the layer. It is an
            // optional, so the condition below tests it before using it.
            shown = screen->turnLayer()->presentationValueForKeyPath("sublayers.imageLayer.bounds.size.width");
            // The comparison is strict at both ends, so a page still at rest or already arrived
            // does not count. The smaller and the larger limit are picked by min and max,
            // whichever end of the turn they belong to.
            return !screen->isHidden() && group && shown && std::min(atStart, atEnd) < *shown &&
                   *shown < std::max(atStart, atEnd);
        },
        10))
        << "a turn group runs on the turn layer, the page between " << atStart << " and " << atEnd;
    EXPECT_EQ(0.0f, screen->pageTurnPercent()) << "the property changes when the group ends";
    window_->handleKey(ui::Key::Right);  // during the curl: nothing
    EXPECT_EQ(2.0, controller_->page());
    // The snapshot view lies over the page only during the curl; when it is hidden the real page
    // is showing again.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return screen->isHidden(); }, 10));
    EXPECT_EQ(2.0, controller_->page());
    EXPECT_NE(before, controller_->readPosition());
}

// Watches the picture timer through a whole curl. The request that falls due during the curl must
// not be repeated by a timer; the end of the curl has to start it again.
TEST_F(ReaderTest, ThePicturePutOffByACurlIsTakenAtItsEndWithoutPolling) {
    defaults().setPageEffect(std::string("Curl"));
    defaults().setTransitionDuration(0.3);
    show();
    TestBookOptions options;
    options.pagesPerSection = {3};
    controller_->setBook(addBook(options));
    ASSERT_TRUE(rendered());
    // Waits until no timer is left from the first page, so that each timer seen later belongs to
    // the page reached by the key.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            auto image = controller_->orientedScreenImage();
            return image && image->readPosition() == controller_->readPosition() && !controller_->screenImageTimer();
        },
        10));
    window_->handleKey(ui::Key::Right);
    ASSERT_TRUE(controller_->turning());
    ASSERT_EQ(2.0, controller_->page());
    auto screen = controller_->outlets().bookSnapshotView;
    // The picture of the page reached comes due at once and finds the curl running. From then
    // until the curl ends no timer asks again; its end asks at once.
    bool putOff = false, timerAfterwards = false, askedAtEnd = false;
    // The condition doubles as a recorder: it runs on every pass of the loop, notes what it sees
    // during the curl and ends the wait on the first pass after it.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            if (controller_->turning()) {
                // The first pass without a timer marks the request as put off. From then on a
                // timer seen while still turning means that something is asking again at
                // intervals.
                if (!controller_->screenImageTimer())
                    putOff = true;
                else if (putOff)
                    timerAfterwards = true;
                return false;
            }
            // Read on the first pass after the curl, before the new timer can have done its work
            // and gone.
            askedAtEnd = controller_->screenImageTimer() != nullptr;
            return true;
        },
        10));
    EXPECT_TRUE(screen->isHidden());
    EXPECT_TRUE(putOff) << "no timer stands while the curl runs";
    EXPECT_FALSE(timerAfterwards) << "nothing polled while the curl ran";
    EXPECT_TRUE(askedAtEnd) << "the end of the curl took the picture up";
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            auto image = controller_->orientedScreenImage();
            return image && image->readPosition() == controller_->readPosition();
        },
        10))
        << "the page reached is pictured";
}

// Without the live capability the slider moves the page only on release, and a release at the old
// value must not count as a jump.
TEST_F(ReaderTest, SliderReleaseAndPreview) {
    show();
    TestBookOptions options;
    options.pagesPerSection = {10, 10, 10};
    controller_->setBook(addBook(options));
    ASSERT_TRUE(rendered());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->bookPositionAvailable(); }, 10));
    auto slider = controller_->outlets().positionControl;
    // Kept exactly as the slider reports it, so going back to it later leaves no difference that
    // could pass for a jump.
    const double start = slider->value();
    // Back to the start and released: nothing moves, nothing is pushed.
    slider->userSetValue(0.8);
    slider->userSetValue(start);
    slider->userRelease();
    ASSERT_TRUE(controller_->positionControlTimer());
    EXPECT_EQ(0.1, controller_->positionControlTimer()->interval());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !controller_->positionControlTimer(); }, 10));
    // The back stack records jumps. As the slider ended where it began, there is no place to come
    // back to.
    EXPECT_TRUE(controller_->backStack().empty());
    EXPECT_EQ(0, controller_->section());
    EXPECT_FALSE(controller_->controlsVisible()) << "release hides the controls";

    // No live capability: a preview moves nothing.
    slider->userSetValue(0.9);
    // Dragging alone starts no timer for this view; only the release that follows may.
    EXPECT_FALSE(controller_->positionControlTimer());
    slider->userRelease();
    ASSERT_TRUE(rendered());
    // The value stands for a place in the whole book, and 0.9 falls into the last of the three
    // sections.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return controller_->section() == 2; }, 10));
    // Exactly one entry: the place the reader jumped from.
    EXPECT_EQ(1u, controller_->backStack().size());
}

TEST_F(ReaderTest, SliderPreviewForLiveViews) {
    show();
    TestBookOptions options;
    options.pagesPerSection = {10, 10, 10};
    // Adds the capability to those the options already have, so the view differs from the one in
    // the test before only in this.
    options.capabilities |= FVBookViewCapabilityLivePositionControl;
    controller_->setBook(addBook(options));
    ASSERT_TRUE(rendered());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->bookPositionAvailable(); }, 10));
    auto slider = controller_->outlets().positionControl;
    slider->userSetValue(0.95);
    ASSERT_TRUE(controller_->positionControlTimer());
    // The preview waits 0.75 s after a change, much longer than the 0.1 s after a release, so that
    // a moving slider does not load a page for each value.
    EXPECT_EQ(0.75, controller_->positionControlTimer()->interval());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return controller_->section() == 2; }, 10));
    EXPECT_TRUE(controller_->backStack().empty()) << "a preview pushes nothing";

    // A new change while the preview waits starts the wait again: only the last value shows.
    const double before = controller_->readPosition();
    // Counts the passes on which section 0 shows. The first value, 0.05, would lead there, while
    // 0.6 leads to the middle section, so a single count betrays a preview that should have been
    // cancelled.
    int firstShown = 0;
    slider->userSetValue(0.05);
    // Holding the timer keeps the object alive after the controller drops it, so that it can still
    // be asked whether it is valid.
    const std::shared_ptr<core::Timer> firstWait = controller_->positionControlTimer();
    ASSERT_TRUE(firstWait);
    slider->userSetValue(0.6);
    EXPECT_FALSE(firstWait->isValid()) << "the first wait is cancelled";
    ASSERT_TRUE(controller_->positionControlTimer());
    EXPECT_NE(firstWait, controller_->positionControlTimer());
    EXPECT_EQ(0.75, controller_->positionControlTimer()->interval());
    // Two conditions, because the timer is gone as soon as it fires but the position changes only
    // when the new page is there.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            if (controller_->section() == 0) ++firstShown;
            return !controller_->positionControlTimer() && controller_->readPosition() != before;
        },
        5));
    // Past the time the cancelled wait would have fired.
    ASSERT_TRUE(testsupport::waitPastTimers(0.75));
    EXPECT_NE(0, controller_->section());
    EXPECT_EQ(0, firstShown) << "the first value's preview never ran";
}

// The reader lets go of the book at once but stays on screen for a while with its message, so that
// the user sees why it closes.
TEST_F(ReaderTest, DeletingTheOpenBookClosesTheReader) {
    show();
    auto book = addBook(TestBookOptions{});
    controller_->setBook(book);
    ASSERT_TRUE(rendered());
    int dismissed = 0;
    // Counts the requests to close. With no real owner behind the target, the controller stays
    // available for the checks.
    controller_->setDismissTarget([&](FVBookController&) { ++dismissed; });
    // The deletion goes through another instance, so the reader has to recognise its book by the
    // object id.
    library_->deleteBook(library_->bookWithObjectId(book->objectId()));
    EXPECT_EQ("Deleting Book...", status());
    EXPECT_FALSE(controller_->book());
    ASSERT_TRUE(controller_->postDeleteTimer());
    EXPECT_EQ(2.5, controller_->postDeleteTimer()->interval());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return dismissed == 1; }, 5));
}

// The list is owned for as long as it is presented: both the modal screen and the controller's own
// pointer must be gone after it is dismissed.
TEST_F(ReaderTest, MoreOpensTheActionListAndClosesIt) {
    show();
    controller_->setBook(addBook(TestBookOptions{}));
    ASSERT_TRUE(rendered());
    controller_->moreActionsAction();
    ASSERT_TRUE(controller_->moreActionsController());
    ASSERT_TRUE(controller_->modalViewController());
    controller_->moreActionsController()->dismissAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !controller_->modalViewController(); }, 10));
    EXPECT_FALSE(controller_->moreActionsController());
}

// As the program shows it: the reader inside a navigation controller, which presents the list.
TEST_F(ReaderTest, AnActionChosenFromTheListInsideANavigationControllerRunsAndClosesIt) {
    // This test builds the window itself instead of calling show(), because the reader must not be
    // the root here.
    auto nav = std::make_shared<ui::NavigationController>(controller_);
    window_ = std::make_shared<ui::Window>();
    window_->setRootViewController(nav);
    window_->makeKeyAndVisible();
    controller_->setBook(addBook(TestBookOptions{}));
    ASSERT_TRUE(rendered());
    int ran = 0;
    // Puts a counter in place of the toolbar's own command, so the test sees that the choice in
    // the list reaches the same target as the button.
    controller_->outlets().bookToolbar->setTarget([&](FVBookToolbar&) { ++ran; }, FVBookToolbarItemFontSizeUp, false);
    controller_->moreActionsAction();
    auto list = controller_->moreActionsController();
    ASSERT_TRUE(list);
    // The list is presented by the navigation controller, and the reader must report the same one,
    // since other code asks the reader.
    EXPECT_EQ(nav->modalViewController(), controller_->modalViewController());
    ASSERT_TRUE(controller_->modalViewController());
    // The row is looked up by its item and not written as a number, so the order of the list can
    // change without touching this test.
    std::size_t row = 0;
    while (list->bookToolbarItemForRow(row) != FVBookToolbarItemFontSizeUp) ++row;
    list->tableView()->userSelectRow({0, row});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !nav->modalViewController(); }, 10));
    EXPECT_EQ(ran, 1) << "the chosen command runs once the list is gone";
    // The window gives up the navigation controller, and with it its hold on the reader, before
    // the fixture is taken down.
    window_->setRootViewController(nullptr);
}

// The change is made on a second instance of the record, and the label has to follow without the
// main loop running in between.
TEST_F(ReaderTest, EditingTheTitleElsewhereUpdatesTheLabel) {
    show();
    auto book = addBook(TestBookOptions{});
    controller_->setBook(book);
    ASSERT_TRUE(rendered());
    auto copy = library_->bookWithObjectId(book->objectId());
    library_->updateBook(copy, "A New Title", copy->author(), {}, {});
    EXPECT_EQ("A New Title", controller_->outlets().titleLabel->text());
}

}  // namespace

namespace {

// Goes through each kind of link in turn. The return value tells the page view whether to follow
// the link itself; false means the controller has dealt with it or refused it.
TEST_F(ReaderTest, LinksFromThePage) {
    show();
    TestBookOptions options;
    options.pagesPerSection = {3, 3};
    auto book = addBook(options);
    controller_->setBook(book);
    ASSERT_TRUE(rendered());
    const std::string folder = library_->optimizedPathForBook(*book, true);
    testsupport::writeFile(folder + "/OEBPS/next.xhtml", "inside");
    testsupport::writeFile(dir_.file("outside/secret.xhtml"), "outside");
    // A symbolic link inside the book that leads out of it. A path through it looks as if it
    // stayed in the folder; only resolving the link shows where it ends.
    std::filesystem::create_directory_symlink(dir_.file("outside"), folder + "/OEBPS/out");
    std::vector<std::string> opened;
    // Catches addresses that would go to the desktop and reports success, so nothing is really
    // opened and the list shows what was handed over.
    ui::Application::setOpenURLHookForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto& downloads = FVCatalogEntryDownloadManager::sharedManager();
    downloads.resetForTesting();
    auto& view = *controller_->bookView();

    EXPECT_TRUE(controller_->bookViewShouldTraverseLink(view, std::nullopt)) << "no URL";

    // follows is the expected return value and alert the expected title; an empty title means that
    // no alert may appear.
    struct Case {
        const char* name;
        std::string url;
        bool follows;
        std::string alert;
    };
    // %2e stands for a dot, so the escaped row holds three steps up although its raw text shows
    // only one "..". From OEBPS the first step reaches the book's folder and the other two leave
    // it.
    const Case cases[] = {
        {"mailto goes to the desktop", "mailto:reader@example.org", false, ""},
        {"another scheme is not handed on", "ftp://127.0.0.1/file.txt", false, "Invalid Link"},
        {"a file outside the book", "file://" + dir_.file("outside/secret.xhtml"), false, "Invalid Link"},
        {"climbing out with escapes", "file://" + folder + "/OEBPS/%2e%2e/%2e%2e/../outside/secret.xhtml", false,
         "Invalid Link"},
        {"climbing out through a link", "file://" + folder + "/OEBPS/out/secret.xhtml", false, "Invalid Link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.follows, controller_->bookViewShouldTraverseLink(view, net::URL::withString(c.url)));
        std::vector<std::string> expected;
        if (!c.alert.empty())
            expected.push_back(c.alert + ": Sorry, the link is invalid or leads to an external file.");
        EXPECT_EQ(expected, alerts());
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    // The hook refers to the local list of addresses, so it must not outlive this test.
    ui::Application::setOpenURLHookForTesting({});
    // The ftp address is missing here, so it was refused before it got as far as the desktop.
    EXPECT_EQ(std::vector<std::string>{"mailto:reader@example.org"}, opened);
    EXPECT_TRUE(controller_->backStack().empty());

    // A book address opens the downloads screen and queues the download, which asks the server
    // (over http for the "epub://" form too). The server holds the reply so the entry stays queued.
    testsupport::Server server;
    server.set("/plain/novel.epub", {.contentType = "application/epub+zip", .stall = true});
    server.set("/scheme/novel.epub", {.contentType = "application/epub+zip", .stall = true});
    const std::string host = server.base().substr(std::string("http").size());
    const struct {
        std::string url;
        std::string path;
    } bookLinks[] = {
        {server.base() + "/plain/novel.epub", "/plain/novel.epub"},
        {"epub" + host + "/scheme/novel.epub", "/scheme/novel.epub"},
    };
    for (const auto& link : bookLinks) {
        SCOPED_TRACE(link.url);
        EXPECT_FALSE(controller_->bookViewShouldTraverseLink(view, net::URL::withString(link.url)));
        // In a navigation controller, with "Read" on the left to go back to the page.
        auto* shown = dynamic_cast<ui::NavigationController*>(controller_->modalViewController().get());
        ASSERT_TRUE(shown);
        ASSERT_TRUE(dynamic_cast<FVDownloadsController*>(shown->topViewController().get()));
        auto read = shown->topViewController()->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(read);
        EXPECT_EQ("Read", read->title());
        // Looked at twice, before and after the request reached the server, so a download that
        // ended or was queued a second time would show.
        EXPECT_EQ(1u, downloads.incompleteEntries().size());
        // The server knows only the path. A hit for the second link therefore proves that its epub
        // scheme was turned into one the server speaks.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return server.hits(link.path) > 0; }, 10));
        EXPECT_EQ(1u, downloads.incompleteEntries().size());
        // The first pair of brackets fetches the button's action and the second runs it, as a
        // click would.
        read->action()();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->modalViewController(); }, 10));
        // Empties the queue so that the count of one is right for the next link as well.
        downloads.resetForTesting();
    }

    // Another web page opens the browser, whose "Read" comes back.
    EXPECT_FALSE(controller_->bookViewShouldTraverseLink(view, net::URL::withString("http://127.0.0.1:9/page.html")));
    auto* shown = dynamic_cast<ui::NavigationController*>(controller_->modalViewController().get());
    ASSERT_TRUE(shown);
    auto* browser = dynamic_cast<FVWebBrowserController*>(shown->topViewController().get());
    ASSERT_TRUE(browser);
    EXPECT_EQ("http://127.0.0.1:9/page.html", browser->url()->absoluteString());
    ASSERT_TRUE(browser->navigationItem().leftBarButtonItem());
    EXPECT_EQ(browser->navigationItem().leftBarButtonItem()->title(), "Read");
    browser->backAction();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->modalViewController(); }, 10));

    // A movie on the web goes to the movie player.
    EXPECT_FALSE(controller_->bookViewShouldTraverseLink(view, net::URL::withString("http://127.0.0.1:9/clip.mp4")));
    ASSERT_TRUE(controller_->moviePlayer());
    EXPECT_EQ("http://127.0.0.1:9/clip.mp4", controller_->moviePlayer()->url());
    // Stops the player by hand; what matters is that the address reached it, not whether anything
    // could be played.
    controller_->moviePlayer()->stop();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->moviePlayer(); }, 5));
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return controller_->outlets().gestureView->isUserInteractionEnabled(); }, 10));

    // A file inside: followed, the place pushed, the controls hidden; back and forward.
    controller_->setControlsVisible(true, false, false);
    const double from = controller_->readPosition();
    EXPECT_TRUE(
        controller_->bookViewShouldTraverseLink(view, net::URL::withString("file://" + folder + "/OEBPS/next.xhtml")));
    // The place left is pushed when the link is accepted, before the view has moved.
    EXPECT_EQ(std::vector<double>{from}, controller_->backStack());
    EXPECT_FALSE(controller_->controlsVisible());
    // The answer true only permits the jump. In the program the page view makes it; here the test
    // does so in its place.
    view.loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->section() == 1 && !controller_->loading(); }, 5));
    const double to = controller_->readPosition();
    controller_->backAction();
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return controller_->readPosition() == from && !controller_->loading(); }, 5));
    // Going back moves the place left onto the forward stack, so that forward can return to it.
    EXPECT_EQ(std::vector<double>{to}, controller_->forwardStack());
    controller_->forwardAction();
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return controller_->readPosition() == to && !controller_->loading(); }, 5));
    // After back and forward the stacks are again as they were after the jump: one place behind,
    // none ahead.
    EXPECT_EQ(std::vector<double>{from}, controller_->backStack());
    EXPECT_TRUE(controller_->forwardStack().empty());
}

// Input is switched off while a movie plays and comes back one second after the player ends, even
// if nothing was played.
TEST_F(ReaderTest, AMovieThatCannotPlayGivesInputBackASecondLater) {
    show();
    auto book = addBook(TestBookOptions{});
    controller_->setBook(book);
    ASSERT_TRUE(rendered());
    const std::string folder = library_->optimizedPathForBook(*book, true);
    testsupport::writeFile(folder + "/clip.mp4", "not a movie");
    EXPECT_FALSE(controller_->bookViewShouldTraverseLink(*controller_->bookView(),
                                                         net::URL::withString("file://" + folder + "/clip.mp4")));
    auto surface = controller_->outlets().gestureView;
    EXPECT_FALSE(surface->isUserInteractionEnabled());
    // The last moment the player was still seen comes before it ended; the first moment input
    // is seen back comes after it returned.
    auto lastPlaying = std::chrono::steady_clock::now();
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // Each pass notes the time as long as the player exists, so the last note is not later
            // than its end. Measured from there, the delay can only come out longer than it was,
            // not shorter.
            if (!controller_->moviePlayer()) return true;
            lastPlaying = std::chrono::steady_clock::now();
            return false;
        },
        10))
        << "the player ends";
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // The main loop has nothing more to do at this point, so input that is still off is waiting
    // for a timer.
    EXPECT_FALSE(surface->isUserInteractionEnabled()) << "input does not return at once";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return surface->isUserInteractionEnabled(); }, 10));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - lastPlaying).count(), 0.99)
        << "input returns 1.0 s later, not before";
}

// A saved screen may cover the load only if neither the style nor the book's last access is newer
// than the file. It is deleted whether used or not, so it serves one opening at most.
TEST_F(ReaderTest, SplashFreshness) {
    show();
    struct Case {
        const char* name;
        double styleChange;  // seconds relative to the file's time
        double lastAccess;
        bool shown;
    };
    // The numbers are added to the file's time: -100 makes an event older than the picture and
    // +100 newer. A last access at exactly the file's time still counts as fresh.
    const Case cases[] = {
        {"newer than both", -100, -100, true},
        {"as old as the last access", -100, 0, true},
        {"older than the style change", +100, -100, false},
        {"older than the last access", -100, +100, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBookOptions options;
        options.loadDelay = 100;  // the splash stays up until the test finishes the load
        auto book = addBook(options, "splash" + std::to_string(n++));
        const std::string splash = library_->splashFileForBook(*book, true);
        // A saved screen of the screen's own size (one of another size shows another layout).
        const ui::Size screen = controller_->outlets().bookContainerView->bounds().size;
        gfx::Image::blank(static_cast<int>(screen.width), static_cast<int>(screen.height)).writePNG(splash);
        // The time is read back from the file and not from a clock, so the offsets hold exactly,
        // the case of equal times included.
        const double fileTime = core::Paths::modificationTime(splash);
        defaults().setLastBookStyleChangeTime(fileTime + c.styleChange);
        book->setLastAccessTime(fileTime + c.lastAccess);
        controller_->setBook(book);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return page() && page()->loading(); }, 10));
        // The view has to be visible and to hold an image; being visible with nothing in it does
        // not count as shown.
        EXPECT_EQ(c.shown, !controller_->outlets().splashImageView->isHidden() &&
                               !!controller_->outlets().splashImageView->image());
        if (c.shown) {
            // The cached screen keeps the file's time, fraction and all, not the time it was read.
            ASSERT_TRUE(controller_->orientedScreenImage());
            EXPECT_EQ(fileTime, controller_->orientedScreenImage()->time());
            EXPECT_NE(fileTime, std::floor(fileTime)) << "the file time has its fraction";
        }
        EXPECT_FALSE(core::Paths::exists(splash)) << "deleted in every case";
        page()->finishPendingLoad();
        ASSERT_TRUE(rendered());
    }
    {
        SCOPED_TRACE("garbage bytes");
        auto book = addBook(TestBookOptions{}, "garbage");
        const std::string splash = library_->splashFileForBook(*book, true);
        // The bytes begin like a PNG but hold no picture, so a look at the start alone would take
        // them for one.
        testsupport::writeFile(splash, "\x89PNG but not really");
        // With both times at 0 the file is newer than either, so only its content can be the
        // reason for not showing it.
        defaults().setLastBookStyleChangeTime(0);
        book->setLastAccessTime(0);
        controller_->setBook(book);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return page() != nullptr; }, 10));
        EXPECT_TRUE(controller_->outlets().splashImageView->isHidden());
        EXPECT_FALSE(core::Paths::exists(splash));
        ASSERT_TRUE(rendered());
    }
}

// A save has two parts, the location in the library and the picture of the screen. A search stops
// only the picture; a book that has not shown a page yet stops both.
TEST_F(ReaderTest, SavingWithSearchTermsAndClosingEarly) {
    show();
    TestBookOptions options;
    options.pagesPerSection = {3, 3};
    auto book = addBook(options);
    controller_->setBook(book);
    ASSERT_TRUE(rendered());
    controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
    ASSERT_TRUE(rendered());
    // The searcher works on the content already open, and giving it to the controller is what
    // marks the page as searched.
    auto searcher = std::make_shared<FVBookSearcher>(controller_->bookContent());
    searcher->searchForTerms(std::string("lantern"), nullptr, 0);
    controller_->setSearcher(searcher);
    EXPECT_FALSE(controller_->saveBookLocation()) << "no screen image while a search marks the page";
    auto stored = library_->bookWithObjectId(book->objectId());
    // Although the save returned nothing, the location did reach the library: the missing return
    // value speaks only of the picture.
    EXPECT_EQ(*controller_->bookView()->bookmarkLocationForReadPosition(controller_->readPosition()),
              stored->location());
    EXPECT_FALSE(core::Paths::exists(library_->splashFileForBook(*book, false)));

    // Closing while the next book expands, or before its first screen, writes nothing.
    for (bool expanding : {true, false}) {
        SCOPED_TRACE(expanding ? "expanding" : "first load");
        TestBookOptions slow;
        auto gate = std::make_shared<Gate>();
        if (expanding) {
            slow.explodable = true;
            slow.explosionGate = gate;
        } else {
            slow.loadDelay = 100;
        }
        auto other = addBook(slow, expanding ? "expanding" : "loading");
        other->setLocation(core::formatDouble(TestBookView::readPositionFor(0, 2, 5)));
        // Stores a known location and a position of 0.25 first, so that a save of an unopened book
        // at its beginning would overwrite something visible.
        library_->accessBook(other, other->location(), 0.25);
        // Taken before the book is set, because opening it might itself change the record.
        auto before = library_->bookWithObjectId(other->objectId());
        controller_->setBook(other);
        if (expanding) {
            ASSERT_TRUE(core::runMainLoopUntil([&] { return gate->reached(); }, 10));
            EXPECT_EQ("Expanding Compressed Book...", status());
        } else {
            ASSERT_TRUE(core::runMainLoopUntil([&] { return page() && page()->loading(); }, 10));
        }
        window_->setRootViewController(nullptr);  // the reader leaves the screen
        // Asks for a save directly as well, after the reader has left the screen, so both ways of
        // closing are covered.
        controller_->saveBookLocation();
        auto after = library_->bookWithObjectId(other->objectId());
        EXPECT_EQ(before->location(), after->location());
        EXPECT_EQ(before->bookPosition(), after->bookPosition());
        EXPECT_EQ(before->lastAccessTime(), after->lastAccessTime());
        // Opened in both passes; when the book was only loading, no worker stands at this gate and
        // opening it has no effect.
        gate->open();
        show();
    }
}

// Sizes that are all zero would make the position 0 / 0, and two sizes cannot describe three
// sections. In both cases the reader must go on without a position.
TEST_F(ReaderTest, SizesThatCannotBeUsedLeaveCalculatingPosition) {
    show();
    for (auto sizes : {std::vector<std::uint64_t>{0, 0, 0}, std::vector<std::uint64_t>{100, 200}}) {
        TestBookOptions options;
        options.pagesPerSection = {2, 2, 2};
        options.sectionSizes = sizes;
        auto book = addBook(options, "sizes" + std::to_string(sizes.size()));
        controller_->setBook(book);
        ASSERT_TRUE(rendered());
        // Gives the sizing worker time to deliver, so that the missing position means its result
        // was turned down and not that it was late.
        core::runMainLoopFor(0.3);
        EXPECT_FALSE(controller_->bookPositionAvailable());
        EXPECT_EQ(core::L("Calculating Position..."), controller_->outlets().positionHUDView->bookPositionText());
        controller_->saveBookLocation();
        const double stored = library_->bookWithObjectId(book->objectId())->bookPosition();
        // A stored value that is not a number would mean that the division by the zero total had
        // been carried out.
        EXPECT_FALSE(std::isnan(stored));
    }
}

}  // namespace

namespace {

// Repeats the layout's arithmetic with the widths of the fonts in use and compares it with the
// frames, for texts that fit and texts that must be cut.
TEST_F(ReaderTest, StatusLabelsStandTogetherAboveTheIndicator) {
    show();
    const auto& o = controller_->outlets();
    const ui::Rect area = o.statusLabelView->bounds();
    const ui::Rect indicator = o.loadIndicator->frame();
    const std::string word = "Wide ";
    // Makes a text of any length: repeat(2) gives "Wide Wide end". The spaces keep the width
    // growing evenly with the count.
    auto repeat = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += word;
        return s + "end";
    };
    // Widths measured here, so the table holds across fonts: each row says how much of the line the
    // texts want; the layout's arithmetic is what is checked.
    struct Case {
        const char* name;
        std::string status;
        std::string link;
    };
    const Case cases[] = {
        {"both fit", "Authentication Failed:", "Try Again?"},
        {"a long status", repeat(60), "Try Again?"},
        {"both long", repeat(40), repeat(30)},
        {"no link", "Unable to Open Book", ""},
        {"no link, too wide", repeat(80), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty link in the table becomes an absent one. The handler does nothing, as only the
        // layout is looked at.
        controller_->setStatusText(c.status, c.link.empty() ? std::nullopt : std::optional<std::string>(c.link), [] {});
        const ui::Size s = o.statusLabel->sizeThatFits({area.width(), area.height()});
        const ui::Rect sf = o.statusLabel->frame();
        const double y = indicator.y() - 10 - sf.height();
        EXPECT_DOUBLE_EQ(y, sf.y()) << "10 points above the indicator";
        if (c.link.empty()) {
            EXPECT_TRUE(o.linkLabel->isHidden());
            // Without a link the status may take the whole line less 10 points on each side, and
            // is then centred on its own.
            const double sw = std::min(std::floor(s.width), area.width() - 20);
            EXPECT_DOUBLE_EQ(sw, sf.width());
            EXPECT_DOUBLE_EQ(std::floor((area.width() - sw) / 2), sf.x());
            continue;
        }
        const ui::Size l = o.linkLabel->sizeThatFits({area.width(), area.height()});
        const ui::Rect lf = o.linkLabel->frame();
        EXPECT_FALSE(o.linkLabel->isHidden());
        double sw = std::floor(s.width), lw = std::floor(l.width);
        // What is too much is taken from both in proportion. In an area of 320 with widths 300 and
        // 100: 405 - 300 is 105 over; the status loses 78.75 and the link 26.25, giving 221 and
        // 73, together 299 with the gap.
        const double excess = sw + 5 + lw - (area.width() - 20);
        if (excess > 0) {
            const double total = sw + lw;
            sw = std::floor(sw - excess * sw / total);
            lw = std::floor(lw - excess * lw / total);
        }
        EXPECT_DOUBLE_EQ(sw, sf.width());
        EXPECT_DOUBLE_EQ(lw, lf.width());
        EXPECT_LE(sf.width() + 5 + lf.width(), area.width() - 20) << "the line keeps its margins";
        EXPECT_DOUBLE_EQ(sf.y(), lf.y()) << "one line";
        EXPECT_DOUBLE_EQ(sf.x() + sf.width() + 5, lf.x()) << "5 points apart";
        const double left = sf.x(), right = area.width() - (lf.x() + lf.width());
        // Rounding down leaves up to a point over, so the two sides may differ by that much.
        EXPECT_LE(std::abs(left - right), 1.0) << "centred";
    }
    controller_->setStatusText(std::nullopt);
}

}  // namespace

namespace {

// Every change of size starts the delay afresh, so a window being dragged causes one reload, made
// after the last change and at the position held before the first.
TEST_F(ReaderTest, ResizingReloadsOnceAtTheReadPosition) {
    show();
    TestBookOptions options;
    options.pagesPerSection = {3, 3};
    controller_->setBook(addBook(options));
    ASSERT_TRUE(rendered());
    window_->handleKey(ui::Key::Right);
    ASSERT_EQ(2.0, controller_->page());
    const double position = controller_->readPosition();
    auto* view = page();
    ASSERT_TRUE(view);
    // The opening itself must not count as a reload, or the count of one further down would prove
    // nothing.
    ASSERT_TRUE(view->reloads().empty());

    // Quick changes of the container's size, closer together than the delay.
    auto root = controller_->view();
    const ui::Rect start = root->frame();
    std::chrono::steady_clock::time_point last;
    // Each size is taken from the starting frame: 40, 80 and 120 points narrower and 30, 60 and 90
    // lower. All three differ, so each one is a real change.
    for (int i = 1; i <= 3; ++i) {
        // Taken before the change: the delay starts inside it, and a slow layout must not
        // count against the delay.
        last = std::chrono::steady_clock::now();
        root->setFrame({start.origin, {start.width() - 40.0 * i, start.height() - 30.0 * i}});
        // Lays out at once, so the change is noticed inside this pass and not together with the
        // next one.
        root->layoutIfNeeded();
        // 0.05 s is well within the delay of 0.2 s. There is no pause after the third change, so
        // the check that follows still falls inside the delay.
        if (i < 3) core::runMainLoopFor(0.05);
    }
    EXPECT_TRUE(view->reloads().empty()) << "nothing while the size still changes";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !view->reloads().empty(); }, 10));
    EXPECT_GE(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(190)) << "0.2 s after the last";
    // Past the reload delay once more: a second reload would have come by then.
    ASSERT_TRUE(testsupport::waitPastTimers(0.2));
    ASSERT_EQ(1u, view->reloads().size()) << "one reload for the burst";
    // The reload must use the position from before the burst, not one worked out while the sizes
    // were changing.
    EXPECT_EQ(position, view->reloads().front());
    EXPECT_TRUE(rendered());
    EXPECT_EQ(0, controller_->section());
    EXPECT_EQ(2.0, controller_->page()) << "the reader stays on its page";

    // Setting the same size again reloads nothing.
    root->setFrame(root->frame());
    // The layout runs although nothing changed, which shows that it is the size that counts and
    // not the layout pass.
    root->layoutIfNeeded();
    ASSERT_TRUE(testsupport::waitPastTimers(0.2));
    EXPECT_EQ(1u, view->reloads().size());
}

}  // namespace

namespace {

// The desktop's idle inhibit is held while the reader is shown, unless the reader may let the
// screen dim ("dimScreenWhenIdle").
// The controls hide a while after the first page shows, however long that page took: the
// reader shown first and its book opened later (as from a list), and a first page held back by
// its translation well past the appearance.
TEST_F(ReaderTest, ControlsHideAfterTheFirstPageHoweverLongItTook) {
    // The first pass opens the book on a reader already shown; the second holds its translation
    // back beyond the time after which the controls usually go.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "first page held back" : "book opened on the shown reader");
        // Each pass needs a reader that has not appeared yet, so the one from SetUp or from the
        // pass before is replaced.
        controller_ = std::make_shared<FVBookController>();
        show();
        ASSERT_TRUE(controller_->controlsVisible());
        TestBookOptions options;
        // The written book shares this gate with the local options, so opening it here releases
        // the worker.
        if (held) options.translationGate = std::make_shared<Gate>();
        controller_->setBook(addBook(options, held ? "held" : "later"));
        if (held) {
            ASSERT_TRUE(core::runMainLoopUntil([&] { return options.translationGate->reached(); }, 5));
            // Past the time the controls would have gone after the appearance (1.2 s).
            ASSERT_TRUE(testsupport::waitPastTimers(1.2));
            EXPECT_TRUE(controller_->controlsVisible()) << "no page yet: the controls stay";
            options.translationGate->open();
        }
        ASSERT_TRUE(rendered());
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !controller_->controlsVisible(); }, 5))
            << "the controls went after the first page showed";
        window_.reset();
        controller_.reset();
        core::runMainLoopFor(0.05);
    }
    // Leaves the fixture with a controller, as SetUp did.
    controller_ = std::make_shared<FVBookController>();
}

TEST_F(ReaderTest, IdleInhibitWhileShown) {
    // The inhibit belongs to the application object, which the fixture does not make, so this test
    // brings its own and checks that it is the shared one.
    ui::Application app(ui::Application::Options{"app.folivo.Test.readerIdle", false});
    ASSERT_EQ(&app, ui::Application::shared());
    for (const bool allowSleep : {false, true}) {
        SCOPED_TRACE(allowSleep ? "dimScreenWhenIdle on" : "dimScreenWhenIdle off");
        // Set before the reader is made and shown, so that it finds the setting in place when it
        // appears.
        defaults().setAllowSleep(allowSleep);
        controller_ = std::make_shared<FVBookController>();
        EXPECT_FALSE(app.isIdleInhibited()) << "not before the reader is shown";
        show();
        EXPECT_EQ(!allowSleep, app.isIdleInhibited());
        // Another screen takes the window: the reader is no longer shown.
        window_->setRootViewController(std::make_shared<ui::ViewController>());
        // Holds in both passes: the inhibit must be given up where it was taken and must not
        // appear where it was not.
        EXPECT_FALSE(app.isIdleInhibited());
        window_.reset();
        controller_.reset();
        core::runMainLoopFor(0.05);
    }
    defaults().setAllowSleep(false);
    controller_ = std::make_shared<FVBookController>();
}

}  // namespace

namespace {

// A plain picture of one colour, as PNG bytes.
core::Data plainPNG(double red, double green, double blue) {
    // The size does not matter to the test, because the picture is a single colour and only one
    // pixel of the page is looked at.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The image is made after the context is gone but while the surface is still held; the
    // surface's reference is given back only afterwards.
    const gfx::Image image = gfx::Image::fromSurface(surface);
    cairo_surface_destroy(surface);
    return image.pngData();
}

}  // namespace

// Each row changes the defaults under an open book and then looks at two things: the colour behind
// the page and the colours and fonts of the views laid over it.
TEST_F(ReaderTest, ThemeColoursAndPageBackground) {
    // Each case changes the settings while the book is open: the style notification applies
    // them and reloads the page.
    defaults().setBackgroundColorName(std::string("#FFFFFF"));
    defaults().setInvertTheme(false);
    show();
    controller_->setBook(addBook(TestBookOptions{}));
    ASSERT_TRUE(rendered());
    const auto& o = controller_->outlets();
    const gfx::Image texture = gfx::Image::fromFile(*core::Bundle::main().pathForResource("welcome-thumb", "png"));
    ASSERT_TRUE(texture);
    struct Case {
        const char* name;
        bool invert;
        std::string background, inverseBackground;
        std::optional<core::Data> image, inverseImage;  // nothing: no picture file
        float opacity, inverseOpacity;
        int red, green, blue;  // the page background at (20, 200); -1: the texture's own pixel
        bool dark;             // light text: a dark screen
    };
    // In the half-opacity row red lies over white: red stays 255, while green and blue become 0.5
    // x 0 + 0.5 x 255 = 127.5, hence 128. The other picture is blue, so a mix-up of day and night
    // would show.
    const Case cases[] = {
        {"plain colour", false, "#336699", "#101010", std::nullopt, std::nullopt, 0.3f, 0.3f, 0x33, 0x66, 0x99, false},
        {"night colour", true, "#336699", "#202830", std::nullopt, std::nullopt, 0.3f, 0.3f, 0x20, 0x28, 0x30, true},
        {"day picture at half opacity", false, "#FFFFFF", "#000000", plainPNG(1, 0, 0), plainPNG(0, 0, 1), 0.5f, 1.0f,
         255, 128, 128, false},
        {"night picture, day picture left alone", true, "#FFFFFF", "#000000", plainPNG(1, 0, 0), plainPNG(0, 0, 1),
         0.5f, 1.0f, 0, 0, 255, true},
        {"no picture files", true, "#FFFFFF", "#404040", core::Data{}, core::Data{}, 1.0f, 1.0f, 0x40, 0x40, 0x40,
         true},
        {"texture named by the colour", false, "welcome-thumb", "#000000", core::Data{}, core::Data{}, 1.0f, 1.0f, -1,
         -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the setters below may cause a reload of its own, so the test asks for more
        // reloads than before and not for an exact number.
        const std::size_t reloads = page()->reloads().size();
        defaults().setBackgroundColorName(c.background);
        defaults().setInverseBackgroundColorName(c.inverseBackground);
        // An absent value leaves the setting as it is, while empty data replaces it. The order of
        // the rows matters: the first two run before any picture is set, and the later ones must
        // clear the pictures of the rows before them.
        if (c.image) defaults().setBackgroundImageData(c.image);
        if (c.inverseImage) defaults().setInverseBackgroundImageData(c.inverseImage);
        defaults().setBackgroundImageOpacity(c.opacity);
        defaults().setInverseBackgroundImageOpacity(c.inverseOpacity);
        defaults().setInvertTheme(c.invert);
        EXPECT_GT(page()->reloads().size(), reloads) << "the page is reloaded in the new style";
        ASSERT_TRUE(rendered());

        // What the page lies on: the container without its page view, once a frame shows it.
        controller_->bookView()->setHidden(true);
        testsupport::Pixel pixel;
        // A container not drawn yet gives a transparent pixel, so the wait goes on until one is
        // opaque. If none comes, the last pixel read fails the colour check below.
        core::runMainLoopUntil(
            [&] {
                pixel = testsupport::pixelAt(o.bookContainerView->snapshotImage(), 20, 200);
                return pixel.alpha == 255;
            },
            5);
        controller_->bookView()->setHidden(false);
        if (c.red >= 0) {
            EXPECT_TRUE(testsupport::looksLike(pixel, c.red, c.green, c.blue, 4)) << testsupport::describe(pixel);
        } else {
            // The texture is repeated from the top left corner, so the pixel to compare is found
            // by the remainder: with a tile 64 points square, (20, 200) would show its pixel (20,
            // 8).
            const testsupport::Pixel tile = testsupport::pixelAt(texture, 20 % texture.width(), 200 % texture.height());
            EXPECT_TRUE(testsupport::looksLike(pixel, tile.red, tile.green, tile.blue, 6))
                << testsupport::describe(pixel) << " against " << testsupport::describe(tile);
        }

        // The overlay follows the text colour of the theme.
        const std::string foreground =
            (c.invert ? defaults().inverseForegroundColorName() : defaults().foregroundColorName()).value_or("");
        const gfx::Color text = *FVColorAdditions::colorWithHexString(foreground);
        // Dark is judged by the text colour: light text means a dark screen, and the indicator's
        // style and the overlay's colour change with it.
        EXPECT_EQ(c.dark, o.bookSnapshotView->darkScreenColor());
        EXPECT_EQ(c.dark ? ui::ActivityIndicatorViewStyle::White : ui::ActivityIndicatorViewStyle::Gray,
                  o.loadIndicator->activityIndicatorViewStyle());
        EXPECT_EQ(c.dark ? gfx::Color::rgba(0, 0, 0, 0.3) : gfx::Color::clear(), o.controlOverlayView->innerColor());
        EXPECT_EQ(text, o.statusLabel->textColor());
        // The night theme keeps the day's typeface.
        EXPECT_EQ(defaults().fontFace().value_or(""), o.statusLabel->fontFamily());
        EXPECT_EQ(15.0 * defaults().fontScale(), o.statusLabel->fontSize());
        EXPECT_EQ(*FVColorAdditions::colorWithHexString(
                      (c.invert ? defaults().inverseLinkColorName() : defaults().linkColorName()).value_or("")),
                  o.linkLabel->textColor());
        // The progress colour is the text colour at 0.3 opacity, so it follows the theme without a
        // setting of its own.
        EXPECT_EQ(gfx::Color::rgba(text.red, text.green, text.blue, 0.3), o.bookPositionView->progressColor());
        // A texture's name is no hex colour and gives nothing, so black is expected in that row.
        // The fallback on the other side is clear, so a missing screen colour cannot pass for
        // black.
        const auto pageColor = FVColorAdditions::colorWithHexString(c.invert ? c.inverseBackground : c.background);
        EXPECT_EQ(pageColor.value_or(gfx::Color::black()),
                  o.bookSnapshotView->screenColor().value_or(gfx::Color::clear()))
            << "the turning page's colour is the page colour";
    }
    const std::string artifacts = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
    std::filesystem::create_directories(artifacts);
    // The last row was in the day theme, so the night theme is turned on again for the picture.
    defaults().setInvertTheme(true);
    ASSERT_TRUE(rendered());
    controller_->setControlsVisible(true, false, false);
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(window_->snapshotPNG(artifacts + "/reader-night-theme.png"));
}

// Comparing each state with c.invert tests both themes in one line: what must have happened at
// once on the dark page must still be under way on the light one.
TEST_F(ReaderTest, DarkScreenModeShowsAndHidesAtOnce) {
    // Under light text (a dark page) the loading cover comes and goes without the fade, so
    // no light frame flashes between the dark screens.
    show();
    const struct {
        const char* name;
        bool invert;
    } cases[] = {{"dark page", true}, {"light page", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setInvertTheme(c.invert);
        TestBookOptions options;
        options.loadDelay = 100;  // the cover stays until the test finishes the load
        auto book = addBook(options, "dark" + std::to_string(n++));
        const std::string splash = library_->splashFileForBook(*book, true);
        // A saved screen of the screen's own size (one of another size shows another layout).
        const ui::Size screen = controller_->outlets().bookContainerView->bounds().size;
        gfx::Image::blank(static_cast<int>(screen.width), static_cast<int>(screen.height)).writePNG(splash);
        const double fileTime = core::Paths::modificationTime(splash);
        // Both times are set 100 seconds before the picture's, so it counts as fresh and covers
        // the load.
        defaults().setLastBookStyleChangeTime(fileTime - 100);
        book->setLastAccessTime(fileTime - 100);
        controller_->setBook(book);
        const auto& o = controller_->outlets();
        ASSERT_EQ(c.invert, o.bookSnapshotView->darkScreenColor());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return page() && page()->loading(); }, 10));
        ASSERT_FALSE(o.splashImageView->isHidden()) << "the saved screen covers the load";
        // The loading state lasts at least 0.3 s. After 0.4 s the finished load ends it
        // immediately, which the next check relies on as it does not run the main loop.
        core::runMainLoopFor(0.4);  // past the shortest load
        page()->finishPendingLoad();
        ASSERT_FALSE(controller_->loading());
        EXPECT_EQ(c.invert, o.splashImageView->isHidden()) << "the cover goes at once only on a dark screen";
        // On the dark page the new page is fully opaque straight away; on the light one the fade
        // has begun and must not have reached 1.0 yet.
        EXPECT_EQ(c.invert, controller_->bookView()->presentationAlpha() == 1.0);
        // On the light page this waits for the end of the fade, so the next part starts from the
        // same state in both themes.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return o.splashImageView->isHidden(); }, 10));

        controller_->setLoading(true);
        EXPECT_EQ(c.invert, controller_->bookView()->presentationAlpha() == 0.0)
            << "the page fades out over 0.2 s on a light screen, and goes at once on a dark one";
        EXPECT_TRUE(core::runMainLoopUntil([&] { return controller_->bookView()->presentationAlpha() == 0.0; }, 10));
        // Ends the loading state begun above. Its shortest time may still be running, so the test
        // waits for the page before it takes the next theme.
        controller_->setLoading(false);
        ASSERT_TRUE(rendered());
    }
}

// PDF books in the reading screen from end to end: dropped into the shared folder,
// imported, opened, turned, slid, moved by the slider, left and reopened; a locked copy
// through the real credential prompt.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>

#include "BuildConfig.h"
#include "FVAuthenticationManager.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVBookPosition.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVModalAuthenticationCredentialSource.h"
#include "FVModalAuthenticationCredentialSourceBasicController.h"
#include "FVPDFBookView.h"
#include "FVPDFPageView.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "PdfLockedCopy.h"
#include "PdfTestWriter.h"
#include "Settling.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/sec/FileKeychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own library, database and keychain in a temporary directory, plus a new
// reading controller that has no window until show() is called. The waiting helpers run the main
// loop until a condition holds and return false or null on timeout, so a test has to assert on
// what they return.
class PdfReading : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        core::UserDefaults::standard().resetForTesting();
        core::Paths::removeAll(core::Paths::containerRoot());
        // The keychain is replaced by a file in the test's own directory, so a password kept by
        // one test cannot open a book in another.
        sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir.file("kc.plist")));
        db = FMDatabase::databaseWithPath(dir.file("DB.dat"));
        db->setBusyRetryTimeout(50000);
        ASSERT_TRUE(db->open());
        library = std::make_shared<FVLibrary>(db);
        FVLibrary::setSharedLibrary(library);
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        // Without an effect a page turn has no animation to wait for; the sliding part of the
        // first test switches one on for itself.
        defaults().setPageEffect(std::string("None"));
        defaults().setEnableTips(false);
        defaults().setRestoreBook(true);
        source = std::make_shared<FVModalAuthenticationCredentialSource>();
        // The manager is shared by the whole process, while the fixture keeps its own pointer to
        // the source so that tests can read and fill in the prompt. TearDown takes the source out
        // again.
        FVAuthenticationManager::sharedManager().setCredentialSource(source);
        controller = std::make_shared<FVBookController>();
    }
    void TearDown() override {
        // Open alerts are dismissed while the controller and the window still exist.
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        FVAuthenticationManager::sharedManager().setCredentialSource(nullptr);
        controller.reset();
        window.reset();
        // Work still queued when the controller and window are released gets its turn here, before
        // the shared library and keychain are taken away.
        core::runMainLoopFor(0.05);
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        FVLibrary::setSharedLibrary(nullptr);
        sec::Keychain::setSharedForTesting(nullptr);
    }
    static FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

    // Returns once the GTK window is mapped and the controller counts itself visible. A failed
    // assertion here leaves this helper but not the calling test, as with any fatal gtest
    // assertion in a subroutine.
    void show() {
        window = std::make_shared<ui::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtkWindow())) && controller->visible(); }, 10));
    }
    // Both the controller and its book view must have finished loading. The view is checked for
    // null first, because there may be none while a book is being opened or after it was closed.
    bool rendered(double timeout = 20) {
        return core::runMainLoopUntil(
            [&] {
                return controller->contentRendered() && !controller->loading() && controller->bookView() &&
                       !controller->bookView()->loading();
            },
            timeout);
    }
    // The exact comparison of doubles suits whole page numbers; a position between two pages never
    // matches and runs into the timeout.
    bool onPage(double page) {
        return core::runMainLoopUntil([&] { return controller->page() == page && !controller->loading(); }, 15);
    }
    // Null when there is no book view or when it is of another kind, so tests assert on it before
    // going through it.
    FVPDFBookView* pdfView() const { return dynamic_cast<FVPDFBookView*>(controller->bookView().get()); }
    // Asks for the text of section 0, the same section the tests use for PDF targets. A missing
    // text becomes an empty string, so the comparison fails with a readable message instead of
    // throwing.
    std::string pageString() const {
        return FVBookPosition::pageStringForSection(controller->positionState(), 0, controller->page(), false)
            .value_or("");
    }
    // Drops a file into the shared folder and waits until the library has a book titled title.
    std::shared_ptr<FVBook> importShared(const std::string& name, const std::string& bytes, const std::string& title) {
        const std::string shared = FVStringAdditions::stringWithImportExportPath();
        fs::create_directories(shared);
        testsupport::writeFile(shared + "/" + name, bytes);
        // Younger files are taken for files still being copied in.
        fs::last_write_time(shared + "/" + name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        // The book is looked for in the library afterwards instead of being returned by this call,
        // so the main loop has to run until it turns up.
        library->importFileSystemBooks();
        std::shared_ptr<FVBook> book;
        core::runMainLoopUntil(
            [&] {
                // The book is found by its title and not by its file name, so the title must have
                // been read from the document. If several match, the first is taken; if none
                // appears within the 60 seconds, the caller gets null.
                auto books = library->booksWithValue(title, FVLibrary::PropertyTitle, 0);
                if (!books.empty()) book = books.front();
                return static_cast<bool>(book);
            },
            60);
        return book;
    }
    FVModalAuthenticationCredentialSourceBasicController& form() { return source->basicController(); }
    bool asking() {
        return core::runMainLoopUntil([&] { return source->isAsking(); }, 15);
    }
    // Emits GTK's own signal on the item's widget, so the handler connected to the button runs as
    // it would for a real click.
    static void press(const std::shared_ptr<ui::BarButtonItem>& item) {
        g_signal_emit_by_name(item->widget(), "clicked");
    }

    // Declared first and therefore destroyed last, after the database and the library whose files
    // lie in it.
    testsupport::TempDir dir;
    std::shared_ptr<FMDatabase> db;
    std::shared_ptr<FVLibrary> library;
    std::shared_ptr<FVModalAuthenticationCredentialSource> source;
    std::shared_ptr<FVBookController> controller;
    std::shared_ptr<ui::Window> window;
};

std::string artifact(const std::string& name) {
    const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
    fs::create_directories(folder);
    return folder + "/" + name;
}

}  // namespace

TEST_F(PdfReading, ImportedReadTurnedSlidAndReopened) {
    // The title is split into two literals because a \x escape takes in every hex digit that
    // follows: "b" and "e" would be read as part of \x9C. The author's name below needs no split,
    // since "r" is not a hex digit.
    auto book = importShared("sample.pdf", PdfFixtures::sampleBook(),
                             "\xC3\x9C"
                             "ber");
    ASSERT_TRUE(book) << "the dropped PDF was not imported";
    EXPECT_EQ(book->author(), "Ann \xC3\x84rger");
    const gfx::Image cover = gfx::Image::fromFile(library->imageFileForBook(*book, false));
    ASSERT_TRUE(cover) << "no cover";

    show();
    controller->setBook(book);
    ASSERT_TRUE(rendered());
    ASSERT_TRUE(pdfView());
    EXPECT_EQ(controller->page(), 1.0);
    EXPECT_EQ(pageString(), "Page 1/12");
    controller->setControlsVisible(true, false, false);
    // Gives the bars time to be drawn before the picture is taken.
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(window->snapshotPNG(artifact("pdf-reading-page1.png")));

    ASSERT_TRUE(controller->bookView()->loadNextScreen());
    ASSERT_TRUE(onPage(2));
    EXPECT_EQ(pageString(), "Page 2/12");

    // Sliding: the neighbour keeps the old page while both move, and ends hidden.
    defaults().setPageEffect(std::string("Slide"));
    // Long enough for the two checks right after the turn to meet the slide while it is still
    // under way; the main loop does not run between them.
    defaults().setTransitionDuration(0.3);
    ASSERT_TRUE(controller->bookView()->loadNextScreen());
    EXPECT_FALSE(pdfView()->offsetPageView().isHidden());
    // The presentation frame is where the page is drawn at this moment of the animation, so it is
    // not yet at x = 0.
    EXPECT_NE(pdfView()->pageView().presentationFrame().x(), 0.0);
    // The neighbour being hidden again marks the end of the slide; only then must the page fill
    // the view exactly.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return pdfView()->offsetPageView().isHidden(); }, 5));
    EXPECT_EQ(pdfView()->pageView().frame(), pdfView()->bounds());
    EXPECT_EQ(controller->page(), 3.0);
    defaults().setPageEffect(std::string("None"));

    // The slider released five elevenths of the way (page 1 at the start, page 12 at the end)
    // shows page 6 of 12.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller->bookPositionAvailable(); }, 10));
    auto slider = controller->outlets().positionControl;
    // Twelve pages make eleven steps, so the value stands for 1 + 5/11 × 11 = 6. The value is set
    // before the release, in the order of a real drag.
    slider->userSetValue(5.0 / 11.0);
    slider->userRelease();
    ASSERT_TRUE(onPage(6));
    EXPECT_EQ(pageString(), "Page 6/12");

    // Left on page 7, reopened on page 7.
    ASSERT_TRUE(controller->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(0, 7)));
    ASSERT_TRUE(onPage(7));
    core::runMainLoopFor(0.2);
    // Saved while the book is still open, because the next line takes it away from the controller.
    controller->saveBookLocation();
    controller->setBook(nullptr);
    core::runMainLoopFor(0.1);
    // The book is looked up again by its id, so page 7 has to be found from the library's book and
    // not from the pointer held since the import.
    controller->setBook(library->bookWithObjectId(book->objectId()));
    ASSERT_TRUE(rendered());
    EXPECT_EQ(controller->page(), 7.0);
}

TEST_F(PdfReading, LockedCopyAsksThroughThePrompt) {
    testsupport::writeFile(dir.file("plain.pdf"), PdfFixtures::sampleBook());
    ASSERT_TRUE(PdfFixtures::lockedCopy(dir.file("plain.pdf"), dir.file("locked.pdf"), "secret"));
    // The plain file is imported first and then overwritten with the locked copy. The import thus
    // never meets the password, and the prompt checked below comes from opening the book.
    auto book = library->importBookWithPath(dir.file("plain.pdf"), true, std::nullopt, std::nullopt, "");
    ASSERT_TRUE(book);
    // Without overwrite_existing, copy_file reports an error when the target is already there.
    fs::copy_file(dir.file("locked.pdf"), library->pathForBook(*book, false), fs::copy_options::overwrite_existing);

    show();
    controller->setBook(book);
    ASSERT_TRUE(asking());
    EXPECT_EQ(form().promptLabel()->text(), "Enter document password:");
    EXPECT_EQ(form().reason(),
              "This PDF file is encrypted with a password. In order to read the book, you must enter the correct "
              "password.");
    form().passField()->setText("wrong");
    press(form().submitControl());
    // isAsking() may still be true from the first prompt, so the changed label is what proves that
    // the wrong password was tried and refused.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return source->isAsking() && form().promptLabel()->text() == "File unlock failed.  Please try again:"; },
        15))
        << form().promptLabel()->text();
    form().passField()->setText("secret");
    press(form().submitControl());
    ASSERT_TRUE(rendered());
    EXPECT_EQ(pageString(), "Page 1/12");

    // Opened again: the password kept in the keyring opens it without asking.
    controller->setBook(nullptr);
    core::runMainLoopFor(0.1);
    controller->setBook(library->bookWithObjectId(book->objectId()));
    ASSERT_TRUE(rendered());
    // Checked after the page has rendered, so the book is already open and no prompt is left
    // standing.
    EXPECT_FALSE(source->isAsking());

    // Cancelled: the book's file, now locked with another password, asks again; the screen
    // says so and the prompt stays away until "Try Again?".
    controller->setBook(nullptr);
    // The old file is let go before it is replaced below.
    core::runMainLoopFor(0.1);
    ASSERT_TRUE(PdfFixtures::lockedCopy(dir.file("plain.pdf"), dir.file("other.pdf"), "other"));
    fs::copy_file(dir.file("other.pdf"), library->pathForBook(*book, false), fs::copy_options::overwrite_existing);
    controller->setBook(library->bookWithObjectId(book->objectId()));
    ASSERT_TRUE(asking());
    press(form().cancelControl());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller->statusText() == "Authentication Failed:"; }, 10));
    EXPECT_EQ(controller->linkText(), "Try Again?");
    // A prompt that was still on its way would have appeared by the time the loop is idle, so the
    // next check means that none is coming.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(source->isAsking());
    EXPECT_FALSE(controller->challenge());

    // A click on "Try Again?" (through the gesture surface, as the mouse reaches it) asks
    // again, and the password then opens the book.
    auto surface = controller->outlets().gestureView;
    auto label = controller->outlets().linkLabel;
    const ui::Rect link = ui::PopoverController::rectInWindow(*label, label->bounds());
    const ui::Rect origin = ui::PopoverController::rectInWindow(*surface, surface->bounds());
    // Both rectangles are in window coordinates, so subtracting the surface's origin gives the
    // link's centre within the surface. A link at (300, 400) of 100 × 20 and a surface at (0, 40)
    // give (350, 370).
    const ui::Point at{link.x() + link.width() / 2 - origin.x(), link.y() + link.height() / 2 - origin.y()};
    // The touch begins and ends at the same point, so it has no movement that could make it a
    // drag.
    surface->touchesBegan({{1, at, at, 1}});
    surface->touchesEnded({{1, at, at, 1}});
    ASSERT_TRUE(asking()) << "the prompt comes back";
    // The first wording, not the one for a failed unlock: the retry starts a new round of asking.
    EXPECT_EQ(form().promptLabel()->text(), "Enter document password:");
    form().passField()->setText("other");
    press(form().submitControl());
    ASSERT_TRUE(rendered());
    EXPECT_EQ(pageString(), "Page 1/12");
    // No status text and an empty one are both accepted; what matters is that the failure message
    // is gone.
    EXPECT_TRUE(controller->statusText().value_or("").empty());
}

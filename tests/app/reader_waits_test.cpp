// The reading screen changed while it waits: a page script's answer, the page's size or a
// picture of the page is waited for on the main loop, and what comes due meanwhile (a book
// handed over by a second launch, an import's end, a timer) must not take the book or its page
// view away from under the call that waits. Each kind of wait meets each kind of change; the
// change comes once the wait has ended, and the page view the wait began with lives until then.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "EPUBTestBook.h"
#include "FVBookController.h"
#include "FVEPUBBookView.h"
#include "FVEPUBPageHost.h"
#include "FVGestureView.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "platform/core/Dates.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Strings.h"
#include "platform/core/WaitScope.h"

using testsupport::SimulatedRun;

namespace {

namespace fs = std::filesystem;

FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

// A book of a long first chapter (several pages) and a short second one, under a title of its own.
std::string writeBook(testsupport::TempDir& dir, const std::string& title) {
    std::string paragraphs;
    for (int i = 0; i < 80; ++i)
        paragraphs += "<p>Call me Ishmael. Some years ago, never mind how long precisely, having little or no money "
                      "in my purse, paragraph " +
                      std::to_string(i) + ".</p>";
    const std::string folder = dir.file(title);
    epubtest::writeBook(folder, {{"one.xhtml", paragraphs, ""}, {"two.xhtml", "<p>The end.</p>", ""}});
    const std::string opf = folder + "/OPS/content.opf";
    std::string text = testsupport::readFile(opf);
    text = core::replaceAll(text, "<dc:title>Test Book</dc:title>", "<dc:title>" + title + "</dc:title>");
    text = core::replaceAll(text, ">test-book<", ">" + title + "<");
    testsupport::writeFile(opf, text);
    const std::string file = dir.file(title + ".epub");
    epubtest::packBook(folder, file);
    return file;
}

bool rendered(const FVBookController& reader, double timeout = 60) {
    return core::runMainLoopUntil(
        [&] {
            return reader.contentRendered() && !reader.loading() && reader.bookView() &&
                   !reader.bookView()->loading();
        },
        timeout);
}

// Runs the change once, on the first turn of the main loop that comes inside a wait: first of
// what is due then, so that an answer that is already in does not end the wait before it.
class InsideTheWait {
public:
    explicit InsideTheWait(std::function<void()> change) : change_(std::move(change)) {
        source_ = g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<InsideTheWait*>(data);
                if (!core::WaitScope::active()) return G_SOURCE_CONTINUE;
                self->source_ = 0;
                self->ran_ = true;
                self->change_();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    ~InsideTheWait() {
        if (source_) g_source_remove(source_);
    }
    bool ran() const { return ran_; }

private:
    std::function<void()> change_;
    guint source_ = 0;
    bool ran_ = false;
};

TEST(ReaderWaits, ABookHandedOverAnImportEndedOrATimerFiredInsideAWaitComesAfterIt) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::startAfresh();
    testsupport::TempDir dir;
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    auto* library = FVLibrary::sharedLibrary();
    ASSERT_TRUE(library);
    auto reader = run.delegate->bookController();
    ASSERT_TRUE(reader);

    const std::string firstFile = writeBook(dir, "First Book");
    auto second = library->importBookWithPath(writeBook(dir, "Second Book"), true, std::nullopt, std::nullopt, "");
    ASSERT_TRUE(second);

    enum class Change { HandedOver, ImportEnded, TimerFired };
    struct Wait {
        const char* name;
        std::function<void(FVBookController&, FVEPUBBookView&)> enter;
    } waits[] = {
        {"script evaluation in moveToPercent",
         [](FVBookController&, FVEPUBBookView& page) { page.moveToPercent(0.6, false); }},
        {"applyLayout", [](FVBookController&, FVEPUBBookView& page) { page.applyLayout(); }},
        {"waitForLayoutSize",
         [](FVBookController&, FVEPUBBookView& page) { page.host().waitForLayoutSize(); }},
        {"annotationLocationForRange",
         [](FVBookController&, FVEPUBBookView& page) {
             page.annotationLocationForRange({0, 4}, "Call me Ishmael.", {});
         }},
        {"the backward curl's start",
         [](FVBookController& reader, FVEPUBBookView&) { reader.previousScreenImage(); }},
        {"the forward slide start",
         [](FVBookController& reader, FVEPUBBookView&) {
             // A curl going forward pictures the page it leaves as it starts, then moves the
             // page view aside. The picture kept of the page is made older than the last change
             // of looks, so that the start takes it anew.
             defaults().setPageEffect(std::string("Curl"));
             defaults().setLastBookStyleChangeTime(core::timeIntervalSinceReferenceDate());
             // A press while the controls show only hides them; a book just shown has them up
             // for a moment.
             reader.setControlsVisible(false, false, false);
             FVGestureView& surface = *reader.outlets().gestureView;
             const double width = surface.bounds().width(), y = surface.bounds().height() / 2;
             surface.pointerFeed().pointerPressed({width * 0.75, y});
             surface.pointerFeed().pointerMoved({width * 0.5, y});
             EXPECT_EQ(12, reader.sliding()) << "no forward slide started";
             surface.pointerFeed().pointerReleased({width * 0.25, y});
             defaults().setPageEffect(std::string("None"));
             defaults().setLastBookStyleChangeTime(0.0);
         }},
    };
    const struct {
        const char* name;
        Change change;
    } changes[] = {
        {"a book handed over", Change::HandedOver},
        {"an import ended", Change::ImportEnded},
        {"a timer fired", Change::TimerFired},
    };

    int imports = 0;
    for (const auto& wait : waits) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.name) + " inside " + wait.name);
            // The first book on the reading screen, on a page in the middle of its first chapter.
            auto shelved = library->booksWithValue(std::string("First Book"), FVLibrary::PropertyTitle, 0);
            auto first = !shelved.empty() ? shelved.front()
                                          : library->importBookWithPath(firstFile, true, std::nullopt, std::nullopt, "");
            ASSERT_TRUE(first);
            run.delegate->presentBook(first, false);
            ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->book() && reader->book()->isEqual(*first); }, 30));
            ASSERT_TRUE(rendered(*reader));
            reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(0.5));
            ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->page() > 1 && reader->section() == 0; }, 30));
            ASSERT_TRUE(rendered(*reader));
            // The last row's turn has ended and the page takes input again.
            ASSERT_TRUE(core::runMainLoopUntil(
                [&] { return reader->sliding() == 0 && reader->outlets().gestureView->isUserInteractionEnabled(); }, 10));

            // Only the reader holds the page view: the check keeps no hold of its own on it.
            auto* page = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
            ASSERT_TRUE(page) << "the EPUB page view shows the book";
            std::weak_ptr<FVBookView> began = reader->bookView();

            std::shared_ptr<FVBook> expected;
            std::unique_ptr<InsideTheWait> inside;
            std::shared_ptr<core::Timer> timer;
            switch (change.change) {
                case Change::HandedOver:
                    expected = second;
                    inside = std::make_unique<InsideTheWait>([&] { run.delegate->presentBook(second, false); });
                    break;
                case Change::ImportEnded: {
                    // A book handed over from the desktop is imported, and shown once its import
                    // has ended: the whole import runs inside the wait.
                    const std::string title = "Imported Book " + std::to_string(++imports);
                    const std::string file = writeBook(dir, title);
                    inside = std::make_unique<InsideTheWait>([&, title, file] {
                        bool ended = false;
                        auto observer = core::NotificationCenter::defaultCenter().addObserver(
                            FVCatalogEntryDownloadManager::StatusChangeNotification, nullptr,
                            [&](const core::Notification& n) {
                                auto* entry = std::any_cast<std::shared_ptr<FVCatalogEntry>>(&n.payload);
                                if (entry && FVCatalogEntryDownloadManager::sharedManager().downloadStatusForEntry(
                                                 *entry) == FVCatalogEntryDownloadManager::StatusImported)
                                    ended = true;
                            });
                        run.delegate->applicationHandleOpenURL(run.app, "file://" + file);
                        EXPECT_TRUE(core::runMainLoopUntil([&] { return ended; }, 60)) << "the import never ended";
                        observer.reset();
                        EXPECT_TRUE(core::WaitScope::active());
                        auto books = library->booksWithValue(title, FVLibrary::PropertyTitle, 0);
                        if (!books.empty()) expected = books.front();
                    });
                    break;
                }
                case Change::TimerFired:
                    // The open book deleted by a timer's work: the reader lets it go.
                    inside = std::make_unique<InsideTheWait>([&] {
                        timer = core::Timer::scheduled(0.0, false, [&](core::Timer&) { library->deleteBook(first); });
                        EXPECT_TRUE(core::runMainLoopUntil([&] { return !timer->isValid(); }, 10));
                    });
                    break;
            }

            wait.enter(*reader, *page);
            EXPECT_TRUE(inside->ran()) << "no wait ran the change";
            EXPECT_EQ(reader->bookView().get(), page) << "the page view changed inside the wait";
            EXPECT_TRUE(reader->book() && reader->book()->isEqual(*first)) << "the book changed inside the wait";

            // The change comes after the wait: the other book shows, or none.
            if (expected) {
                EXPECT_TRUE(core::runMainLoopUntil(
                    [&] { return reader->book() && reader->book()->isEqual(*expected) && reader->contentRendered(); },
                    60))
                    << "the book handed over never showed";
            } else {
                EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader->book(); }, 30)) << "the deleted book stayed";
            }
            EXPECT_TRUE(core::runMainLoopUntil([&] { return began.expired(); }, 10))
                << "the page view that waited was never let go of";
        }
    }
    run.terminate();
}

}  // namespace

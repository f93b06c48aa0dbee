// The book download pipeline against a server on 127.0.0.1, real files and a real library
// with the shell's own cover scaling: the queue, every stage and status, failures, logins,
// cancels, and the shared-folder files.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "CatalogTestSupport.h"
#include "FVAuthenticationManager.h"
#include "FVBasicAuthenticationChallenge.h"
#include "FVBasicAuthenticationCredential.h"
#include "FVBook.h"
#include "FVBookContent.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FolivoAppDelegate.h"
#include "PictureSupport.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/gfx/Image.h"

namespace {

using catalogtest::Reply;
using Manager = FVCatalogEntryDownloadManager;

using catalogtest::AnsweringSource;

// Every status an entry was announced with, repeats folded.
struct StatusLog {
    // Keyed by the entry's address, which serves as identity and is never followed. Tests hold
    // their entries for as long as the log, so an address is not used again for another entry.
    std::map<const void*, std::vector<int>> seen;
    // Called from inside the announcement, after the status has been noted, and for repeats too. A
    // test can therefore act on the manager at the very moment a stage begins.
    std::function<void(const std::shared_ptr<FVCatalogEntry>&, int)> onChange;
    // The observer captures this, so a StatusLog must stay where it was made and not be copied.
    // The token is the last member and so is destroyed first, before the map and the callback that
    // the observer uses.
    core::ObserverToken token = core::NotificationCenter::defaultCenter().addObserver(
        Manager::StatusChangeNotification, {}, [this](const core::Notification& n) {
            // This form of any_cast throws if the payload is of another type, so a status change
            // announced without its entry does not pass unseen.
            auto entry = std::any_cast<std::shared_ptr<FVCatalogEntry>>(n.payload);
            // The status comes from the manager at the time of the announcement, not from the
            // notification. Announcements reading 2, 2, 3 are kept as 2, 3.
            int status = Manager::sharedManager().downloadStatusForEntry(entry);
            auto& list = seen[entry.get()];
            if (list.empty() || list.back() != status) list.push_back(status);
            if (onChange) onChange(entry, status);
        });
    // An entry that was never announced gives an empty list, which the lookup also adds to the
    // map.
    std::vector<int> of(const std::shared_ptr<FVCatalogEntry>& e) { return seen[e.get()]; }
};

// The side of a picture file, "WxH".
std::string sideOf(const std::string& path) {
    int width = 0, height = 0;
    // GdkPixbuf reads just enough of the file to learn its format and size. A missing file and one
    // that is no picture give the same text, so a failed comparison shows a readable word instead
    // of 0x0.
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return "(no picture)";
    return std::to_string(width) + "x" + std::to_string(height);
}

// The library sits behind a pointer so that a test can call SetUp again between the cases of a
// loop and get an empty one. Entries are made by entry(), started through the manager, and
// followed with waitFor, which runs the main loop.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new library for every case, and the shell's scaling, as the program runs them.
        manager().resetForTesting();
        // The old library is destroyed before the new one is built. Assigning alone would build
        // the new one first, and the two would exist side by side for a moment. The manager is
        // reset on both sides, so it carries nothing from one library to the other.
        library_.reset();
        library_ = std::make_unique<testsupport::TemporaryLibrary>();
        manager().resetForTesting();
        manager().setImageScalingTarget(&FolivoAppDelegate::getScaledImageData);
    }
    void TearDown() override {
        // The manager is stopped first and the library goes last. The credential source and the
        // failure injector belong to the whole process, and an injector may refer to locals of the
        // test that set it, so neither may stay for the next test.
        manager().resetForTesting();
        manager().setImageScalingTarget(nullptr);
        FVAuthenticationManager::sharedManager().setCredentialSource(nullptr);
        FVLibrary::setFileFailureInjectorForTesting(nullptr);
        library_.reset();
    }
    static Manager& manager() { return Manager::sharedManager(); }
    FVLibrary& library() { return library_->library(); }
    std::shared_ptr<FVBook> bookTitled(const std::string& title) {
        // A query without a result is treated as an empty album. Of several books with the same
        // title the first is returned, and null if there is none.
        for (const auto& book : library().booksInAlbum(*library().allAlbum()).value_or(FVLibrary::Books()))
            if (book->title() == title) return book;
        return nullptr;
    }

    // Without an address the location stays unset, which is how a test makes an entry that has
    // nowhere to download from. The manager does not know the entry until it is started.
    std::shared_ptr<FVCatalogEntry> entry(const std::optional<net::URL>& url, const std::string& title) {
        auto e = std::make_shared<FVCatalogEntry>();
        if (url) e->setLocation(url->absoluteString());
        e->setTitle(title);
        return e;
    }
    bool waitFor(const std::shared_ptr<FVCatalogEntry>& e, int status) {
        // Returns false after 60 seconds, also when the entry has long since ended in some other
        // status.
        return core::runMainLoopUntil([&] { return manager().downloadStatusForEntry(e) == status; }, 60);
    }
    // Nothing of finished downloads is left in the downloads folder.
    bool downloadsFolderEmpty() {
        return !core::Paths::exists(manager().downloadsDirectory()) ||
               core::Paths::isEmptyDirectory(manager().downloadsDirectory());
    }

    std::unique_ptr<testsupport::TemporaryLibrary> library_;
};

}  // namespace

TEST_F(DownloadTest, ImportsOneAtATimeWithCoverAndThumbnail) {
    catalogtest::Server server;
    server.set("/books/first.epub", Reply{.contentType = "application/epub+zip", .body = catalogtest::epub("First", "Ann")});
    server.set("/books/second.epub", Reply{.contentType = "application/epub+zip", .body = catalogtest::epub("Second", "Bo")});
    const std::string cover = catalogtest::png(1000);
    // Guards the fixture: the check on the thumbnail further down holds for covers above 20000
    // bytes, so a picture that packed smaller would test another case.
    ASSERT_GT(cover.size(), 20000u);
    server.set("/img/cover.png", Reply{.contentType = "image/png", .body = cover});
    const std::string thumb = catalogtest::png(8);
    server.set("/img/thumb.png", Reply{.contentType = "image/png", .body = thumb});

    StatusLog log;
    // Every edit the library announces names its book.
    std::vector<std::string> edited;
    auto editedToken = core::NotificationCenter::defaultCenter().addObserver(
        FVLibrary::EditedBookNotification, {}, [&](const core::Notification& n) {
            // The pointer form of any_cast gives null for a payload of another kind instead of
            // throwing. An edit without a book is thus recorded as "(no book)" and fails the last
            // check of this test.
            auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload);
            edited.push_back(book && *book ? (*book)->title() : "(no book)");
        });
    auto first = entry(std::nullopt, "First");
    // The locations are relative and resolved against this base. From /books/, "first.epub"
    // becomes /books/first.epub and "../img/cover.png" becomes /img/cover.png, the paths the
    // server counts hits for.
    first->setBaseURL(server.url("/books/"));
    first->setLocation("first.epub");
    first->setAuthor("Ann");
    first->setContent("<p>About</p>");
    first->setContentImageLocation("../img/cover.png");
    first->setThumbnailLocation("../img/thumb.png");
    auto second = entry(server.url("/books/second.epub"), "Second");

    ASSERT_TRUE(manager().startDownloadEntry(first));
    ASSERT_TRUE(manager().startDownloadEntry(second));
    EXPECT_FALSE(manager().startDownloadEntry(second)) << "a queued entry is not started twice";
    // The main loop has not run since the two starts, so these are the states the starts
    // themselves left: the first entry has the only slot and the second waits.
    EXPECT_EQ(manager().downloadStatusForEntry(first), Manager::StatusDownloading);
    EXPECT_EQ(manager().downloadStatusForEntry(second), Manager::StatusQueued);
    EXPECT_EQ(manager().incompleteEntries().size(), 2u);

    ASSERT_TRUE(waitFor(first, Manager::StatusImported));
    ASSERT_TRUE(waitFor(second, Manager::StatusImported));
    // In order, 1 is queued, 2 downloading, 3 importing and 4 imported. The first entry finds the
    // slot free and is never announced as queued; the second has to wait and shows the full row.
    EXPECT_EQ(log.of(first), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(log.of(second), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(server.hits("/img/cover.png"), 1);
    EXPECT_EQ(server.hits("/img/thumb.png"), 1) << "a cover over 20000 bytes brings its thumbnail too";

    EXPECT_EQ(library_->bookCount(), 2);
    auto imported = bookTitled("First");
    ASSERT_TRUE(imported);
    EXPECT_EQ(library().sourceForBook(*imported), server.base() + "/books/first.epub");
    // No id was set on the entry, so its resolved address serves as the id of the book.
    EXPECT_EQ(imported->UUID(), server.base() + "/books/first.epub");
    EXPECT_EQ(imported->author(), "Ann");
    EXPECT_EQ(library().descriptionForBook(*imported), "<p>About</p>");
    // The cover scaled by the shell, the small thumbnail kept as it came.
    EXPECT_EQ(sideOf(library().imageFileForBook(*imported, false)), "720x720");
    // Compared byte for byte: a thumbnail of 8 by 8 that had been decoded and written again could
    // have the right size and still differ.
    EXPECT_EQ(testsupport::readFile(library().thumbnailFileForBook(*imported, false)), thumb);
    auto secondBook = bookTitled("Second");
    ASSERT_TRUE(secondBook);
    EXPECT_FALSE(core::Paths::exists(library().imageFileForBook(*secondBook, false))) << "a book without a cover";
    // The downloaded file moved into the library; nothing is left behind.
    for (const auto& book : {imported, secondBook}) {
        const std::string file = library().pathForBook(*book, false);
        EXPECT_TRUE(core::Paths::exists(file)) << file;
    }
    EXPECT_TRUE(manager().incompleteEntries().empty());
    EXPECT_TRUE(downloadsFolderEmpty());
    EXPECT_NE(std::find(edited.begin(), edited.end(), "First"), edited.end()) << "the description's edit";
    EXPECT_EQ(std::find(edited.begin(), edited.end(), "(no book)"), edited.end());
}

TEST_F(DownloadTest, CoversAreScaledOffTheMainThreadAndRefusedOnesLeaveNoCover) {
    catalogtest::Server server;
    server.set("/a.epub", Reply{.contentType = "application/epub+zip", .body = catalogtest::epub("Wide", "A")});
    server.set("/b.epub", Reply{.contentType = "application/epub+zip", .body = catalogtest::epub("Bomb", "B")});
    // The sides expected below follow from this one. 1440 by 960 halved is 720x480; at a width of
    // 125 the height is 960 * 125 / 1440 = 83.3, stored as 83. No thumbnail address is given, so
    // the thumbnail is made from the cover.
    const auto wide = testsupport::monochromePNG(1440, 960, true);
    const auto bomb = testsupport::monochromePNG(20000, 20000, true);  // a few kB that claim 1.6 GB of pixels
    server.set("/wide.png", Reply{.contentType = "image/png", .body = std::string(wide.begin(), wide.end())});
    server.set("/bomb.png", Reply{.contentType = "image/png", .body = std::string(bomb.begin(), bomb.end())});
    // Counted on whichever thread does the scaling and read on the main one, hence atomic.
    std::atomic<int> calls{0}, onMain{0};
    // The shell's own scaling, watched for the thread it runs on.
    manager().setImageScalingTarget([&](std::optional<core::Data>& image, const std::optional<core::Data>& raw,
                                        std::optional<core::Data>& thumb, const std::optional<core::Data>& rawThumb) {
        ++calls;
        if (core::isMainThread()) ++onMain;
        // The real scaling still runs, so the files checked below are those the shell would
        // produce.
        FolivoAppDelegate::getScaledImageData(image, raw, thumb, rawThumb);
    });
    auto a = entry(server.url("/a.epub"), "Wide");
    a->setContentImageLocation(server.url("/wide.png").absoluteString());
    auto b = entry(server.url("/b.epub"), "Bomb");
    b->setContentImageLocation(server.url("/bomb.png").absoluteString());
    ASSERT_TRUE(manager().startDownloadEntry(a));
    ASSERT_TRUE(manager().startDownloadEntry(b));
    ASSERT_TRUE(waitFor(a, Manager::StatusImported));
    ASSERT_TRUE(waitFor(b, Manager::StatusImported)) << "a refused cover does not stop the import";
    // One call for each book: the oversized picture does reach the scaler and is turned down
    // there, not dropped on the way.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(onMain, 0);

    auto wideBook = bookTitled("Wide");
    auto bombBook = bookTitled("Bomb");
    ASSERT_TRUE(wideBook && bombBook);
    EXPECT_EQ(sideOf(library().imageFileForBook(*wideBook, false)), "720x480");
    EXPECT_EQ(sideOf(library().thumbnailFileForBook(*wideBook, false)), "125x83");
    EXPECT_FALSE(core::Paths::exists(library().imageFileForBook(*bombBook, false)));
    EXPECT_FALSE(core::Paths::exists(library().thumbnailFileForBook(*bombBook, false)));
}

TEST_F(DownloadTest, DeadCoverLinksNeverFailTheBook) {
    catalogtest::Server server;
    server.set("/book.epub", Reply{.contentType = "application/epub+zip", .body = catalogtest::epub("Covered", "C")});
    server.set("/gone.png", Reply{.status = 404, .contentType = "text/html", .body = "<h1>Not Found</h1>"});
    server.set("/page.png", Reply{.contentType = "text/html", .body = "<html><body>no picture here</body></html>"});
    // Both oversized covers exceed what is accepted, in two ways: this one is 41,943,040 bytes and
    // then ends, the next never does. The second has to be cut off while it is still arriving.
    server.set("/huge.png", Reply{.contentType = "image/png", .body = std::string(40u << 20, 'x')});
    server.set("/huge-unsized.png",
               Reply{.contentType = "image/png", .body = std::string(1u << 20, 'x'), .endless = true});
    server.set("/thumb.png", Reply{.contentType = "image/png", .body = catalogtest::png(8)});
    server.set("/broken-thumb.png", Reply{.status = 500});

    struct Case {
        std::string name;
        std::string cover, thumbnail;  // paths on the server; "" for none
        std::string thumbnailSide;     // the stored thumbnail's side, "" for none (the placeholder)
    };
    const std::vector<Case> cases = {
        {"a cover that answers 404", "/gone.png", "", ""},
        {"a cover that is a web page", "/page.png", "", ""},
        {"a cover of 40 MB", "/huge.png", "", ""},
        {"a cover that never ends", "/huge-unsized.png", "", ""},
        {"a dead cover with a good thumbnail", "/gone.png", "/thumb.png", "8x8"},
        {"a dead thumbnail alone", "", "/broken-thumb.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one book address and one title. Without a new library and a reset
        // manager, a later case could find the book that an earlier one imported and pass on it.
        SetUp();
        auto e = entry(server.url("/book.epub"), "Covered");
        if (!c.cover.empty()) e->setContentImageLocation(server.url(c.cover).absoluteString());
        if (!c.thumbnail.empty()) e->setThumbnailLocation(server.url(c.thumbnail).absoluteString());
        ASSERT_TRUE(manager().startDownloadEntry(e));
        // Waits for either ending, so that a case which fails does so at once and with the
        // manager's own error text, not after a silent minute.
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                const int status = manager().downloadStatusForEntry(e);
                return status == Manager::StatusImported || status == Manager::StatusFailed;
            },
            60));
        EXPECT_EQ(manager().downloadStatusForEntry(e), Manager::StatusImported)
            << manager().downloadErrorForEntry(e).value_or("");
        auto book = bookTitled("Covered");
        ASSERT_TRUE(book) << "the book is in the library";
        EXPECT_TRUE(core::Paths::exists(library().pathForBook(*book, false)));
        if (c.thumbnailSide.empty()) {
            EXPECT_FALSE(core::Paths::exists(library().imageFileForBook(*book, false))) << "the placeholder cover";
            EXPECT_FALSE(core::Paths::exists(library().thumbnailFileForBook(*book, false)))
                << "the placeholder thumbnail";
        } else {
            // Here only the thumbnail is checked: it has to survive the loss of the cover it came
            // with.
            EXPECT_EQ(sideOf(library().thumbnailFileForBook(*book, false)), c.thumbnailSide);
        }
        EXPECT_TRUE(downloadsFolderEmpty());
    }
}

TEST_F(DownloadTest, FailuresEndInStatusFiveAndFreeTheSlot) {
    catalogtest::Server server;
    // Sends 1000 bytes of a body announced as 100000, then stops, so the connection ends well
    // before the promised length.
    catalogtest::TruncatingServer truncating(std::string(1000, 'x'), 100000);
    const std::string book = catalogtest::epub("Good", "G");
    server.set("/good.epub", Reply{.contentType = "application/epub+zip", .body = book});
    server.set("/told.epub", Reply{.status = 404, .headers = {{"Folivo-Error-Message", "This book is no longer sold."}}});
    server.set("/broken.epub", Reply{.status = 500, .contentType = "text/html", .body = "<p>oops</p>"});
    server.set("/stall.epub", Reply{.stall = true});
    server.set("/text.epub", Reply{.contentType = "text/plain", .body = "just some text, not a book"});
    server.set("/away.epub", Reply{.redirect = "ftp://127.0.0.1:9/book.epub"});

    struct Case {
        std::string name;
        std::optional<net::URL> url;
        std::string error;  // empty: any text
        std::function<void(FVCatalogEntry&)> prepare;
    };
    const std::vector<Case> cases = {
        {"a 404 that says why", server.url("/told.epub"), "This book is no longer sold."},
        {"a 500", server.url("/broken.epub"), "Error: 500"},
        {"a server that stalls", server.url("/stall.epub"), "",
         [](FVCatalogEntry& e) {
             // The request gets a timeout of half a second, so the stalled case ends well inside
             // the minute that waitFor allows.
             e.setRequest(net::URLRequest(*e.URL(), net::CachePolicy::UseProtocolCachePolicy, 0.5));
         }},
        {"a truncated body", truncating.url("/short.epub"), ""},
        {"a body that is no book", server.url("/text.epub"),
         "Unknown file format for 'Title': This kind of file is not a book Folivo can read."},
        {"a redirect to another scheme", server.url("/away.epub"), ""},
        {"an ftp address", net::URL::withString("ftp://127.0.0.1:9/b.epub"),
         "FTP addresses cannot be downloaded: Folivo has no FTP client."},
        {"a missing file", net::URL::withString("file:///nonexistent/b.epub"),
         "The file '/nonexistent/b.epub' cannot be read."},
        {"no address", std::nullopt, "URL did not exist", [](FVCatalogEntry& e) { e.setUUID("urn:no-address"); }},
        {"a library that refuses", server.url("/good.epub"), "Unable to move", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The library fails once the book has gone in: what it had placed must come back.
        std::vector<std::string> placedBeforeFailure;
        if (c.name == "a library that refuses")
            FVLibrary::setFileFailureInjectorForTesting([&](const std::string& step, const std::string&) {
                if (step != "place cache") return false;
                placedBeforeFailure = library_->libraryFiles();
                return true;
            });
        auto failing = entry(c.url, "Title");
        if (c.prepare) c.prepare(*failing);
        auto next = entry(server.url("/good.epub"), "Next");
        // The last case uses /good.epub for both entries. As the address stands in for a missing
        // id, the two would otherwise count as one entry.
        next->setUUID("urn:next:" + c.name);
        // The failing entry is started first so that it holds the slot. The other can then move
        // only if the failure gives the slot back.
        ASSERT_TRUE(manager().startDownloadEntry(failing));
        ASSERT_TRUE(manager().startDownloadEntry(next));
        ASSERT_TRUE(waitFor(failing, Manager::StatusFailed));
        const std::string error = manager().downloadErrorForEntry(failing).value_or("");
        if (c.error.empty())
            EXPECT_FALSE(error.empty());
        else if (c.name == "a library that refuses")
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        else
            EXPECT_EQ(error, c.error);
        // In that one case the injector is still in place when the second entry is imported, so it
        // fails too. Reaching StatusFailed still shows that it was given the slot.
        const int expected = c.name == "a library that refuses" ? Manager::StatusFailed : Manager::StatusImported;
        EXPECT_TRUE(waitFor(next, expected)) << "the next queued entry gets the slot";
        // Cleared before the round ends, since the injector writes to a list that lives only for
        // this round.
        FVLibrary::setFileFailureInjectorForTesting(nullptr);
        if (c.name == "a library that refuses") {
            // Without this, the empty library checked next would also fit a book that had never
            // been placed.
            EXPECT_FALSE(placedBeforeFailure.empty()) << "the book had been placed";
            EXPECT_EQ(library_->libraryFiles(), std::vector<std::string>{}) << "and was taken back out";
            EXPECT_EQ(library_->bookCount(), 0);
        }
        EXPECT_TRUE(downloadsFolderEmpty());
    }
}

TEST_F(DownloadTest, SecureDownloads) {
    auto source = std::make_shared<AnsweringSource>();
    FVAuthenticationManager::sharedManager().setCredentialSource(source);
    const std::string book = catalogtest::epub("Secret", "S");
    {
        catalogtest::Server server;
        server.set("/secure/b.epub", Reply{.contentType = "application/epub+zip", .body = book});
        // The source answers the login question with this pair. The titles it collects are
        // compared as a whole list below, so being asked twice would fail the test just as not
        // being asked would.
        source->login = std::make_pair("reader", "secret");
        auto e = entry(server.url("/secure/b.epub"), "Secret");
        ASSERT_TRUE(manager().startDownloadEntry(e));
        ASSERT_TRUE(waitFor(e, Manager::StatusImported));
        EXPECT_EQ(source->titles, std::vector<std::string>{"Secure Download"});
    }
    {
        catalogtest::Server server;
        server.set("/secure/b.epub", Reply{.contentType = "application/epub+zip", .body = book});
        // With no login set, the source answers as a user who closes the prompt. That counts as a
        // failed download with its own message, unlike cancelDownloadEntry, which sets an entry
        // back to StatusUnknown.
        source->login.reset();
        auto e = entry(server.url("/secure/b.epub"), "Secret");
        ASSERT_TRUE(manager().startDownloadEntry(e));
        ASSERT_TRUE(waitFor(e, Manager::StatusFailed));
        EXPECT_EQ(manager().downloadErrorForEntry(e).value_or(""), "The login was cancelled.");
    }
}

TEST_F(DownloadTest, CancelInEveryStage) {
    catalogtest::Server server;
    server.set("/good.epub", Reply{.contentType = "application/epub+zip", .body = catalogtest::epub("Good", "G")});
    server.set("/stall.epub", Reply{.stall = true});
    enum Stage { Queued, Downloading, Importing };
    for (Stage stage : {Queued, Downloading, Importing}) {
        SCOPED_TRACE(stage);
        SetUp();
        StatusLog log;
        // Only the downloading stage uses the stalled address: a real book could arrive before the
        // cancel and leave nothing to interrupt. The other two stages need a download that
        // completes.
        auto running = entry(server.url(stage == Downloading ? "/stall.epub" : "/good.epub"), "Running");
        running->setUUID("urn:running");
        // When a queued entry is cancelled, the target is a second entry behind the running one;
        // otherwise it is the running one itself. The query makes the address distinct while the
        // server still answers with the same book.
        auto target = stage == Queued ? entry(server.url("/good.epub?queued"), "Queued") : running;
        if (stage == Queued) target->setUUID("urn:queued");
        auto next = entry(server.url("/good.epub?next"), "Next");
        next->setUUID("urn:next");
        bool cancelled = false;
        if (stage == Importing) {
            // The moment it reaches status 3, from inside the announcement.
            log.onChange = [&](const std::shared_ptr<FVCatalogEntry>& e, int status) {
                // The manager is cancelled from within its own announcement, so it must cope with
                // losing the entry while it is still telling observers about it. The flag keeps a
                // repeated announcement from cancelling twice.
                if (e == target && status == Manager::StatusImporting && !cancelled)
                    cancelled = manager().cancelDownloadEntry(target);
            };
        }
        ASSERT_TRUE(manager().startDownloadEntry(running));
        if (stage == Queued) {
            ASSERT_TRUE(manager().startDownloadEntry(target));
        }
        ASSERT_TRUE(manager().startDownloadEntry(next));
        if (stage == Queued) cancelled = manager().cancelDownloadEntry(target);
        if (stage == Downloading) {
            // Waits until the server has seen the request, so that the cancel meets a transfer
            // under way and not one that has yet to connect.
            ASSERT_TRUE(core::runMainLoopUntil([&] { return server.hits("/stall.epub") > 0; }, 30));
            cancelled = manager().cancelDownloadEntry(target);
        }
        // For the importing stage the cancel happens inside the main loop, so it has to run until
        // then. In the other two stages the flag is already set and this passes at once.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return cancelled; }, 30));
        EXPECT_EQ(manager().downloadStatusForEntry(target), Manager::StatusUnknown);
        EXPECT_FALSE(manager().cancelDownloadEntry(target)) << "nothing left to cancel";
        ASSERT_TRUE(waitFor(next, Manager::StatusImported));
        // The slot came back exactly once: a new entry starts at once, and another queues.
        auto after = entry(server.url("/good.epub?after"), "After");
        after->setUUID("urn:after");
        auto queued = entry(server.url("/good.epub?queued-after"), "Queued after");
        queued->setUUID("urn:queued-after");
        // The slot must be free before the next start. In the queued stage the running entry was
        // left alone and has to finish; in the other two it is the cancelled target and is already
        // unknown.
        ASSERT_TRUE(waitFor(running, stage == Queued ? Manager::StatusImported : Manager::StatusUnknown));
        ASSERT_TRUE(manager().startDownloadEntry(after));
        ASSERT_TRUE(manager().startDownloadEntry(queued));
        // The pair of states shows the count is right. Had the slot never come back, both entries
        // would be queued; had it come back twice, both would be downloading.
        EXPECT_EQ(manager().downloadStatusForEntry(after), Manager::StatusDownloading);
        EXPECT_EQ(manager().downloadStatusForEntry(queued), Manager::StatusQueued);
        ASSERT_TRUE(waitFor(queued, Manager::StatusImported));
        ASSERT_TRUE(waitFor(after, Manager::StatusImported));
        EXPECT_NE(std::find(manager().incompleteEntries().begin(), manager().incompleteEntries().end(), target),
                  manager().incompleteEntries().end())
            << "a cancelled entry stays listed";
        EXPECT_TRUE(downloadsFolderEmpty());
    }
}

TEST_F(DownloadTest, BareAddressesAreNamedAndReused) {
    struct Case {
        std::string url;
        std::string author;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:9/b/Jane_Doe_-_Some_Book.epub", "Jane_Doe", "Some_Book"},
        {"http://127.0.0.1:9/b/Jane%20Doe%20-%20Some%20Book.epub#frag", "Jane Doe", "Some Book"},
        {"http://127.0.0.1:9/book.epub?x=1", "", "book"},
        {"http://www.books.invalid/", "", "books.invalid"},
    };
    for (const auto& c : cases) {
        auto e = manager().downloadEntryWithURL(net::URL::withString(c.url));
        ASSERT_TRUE(e) << c.url;
        EXPECT_EQ(e->author(), c.author) << c.url;
        EXPECT_EQ(e->title(), c.title) << c.url;
        // Each call starts a download, so it is cancelled before the next address is tried.
        manager().cancelDownloadEntry(e);
    }
    EXPECT_FALSE(manager().downloadEntryWithURL(std::nullopt));

    // A failed address asked for again is the same entry, started again.
    manager().resetForTesting();
    auto failed = manager().downloadEntryWithURL(net::URL::withString("http://127.0.0.1:9/x.epub"));
    ASSERT_TRUE(waitFor(failed, Manager::StatusFailed));
    auto again = manager().downloadEntryWithURL(net::URL::withString("http://127.0.0.1:9/x.epub"));
    // The very same object comes back and the list does not grow, so asking again for a failed
    // address does not pile up entries.
    EXPECT_EQ(again, failed);
    EXPECT_EQ(manager().incompleteEntries().size(), 1u);
    // Both are allowed because a refused connection on the loopback address can end before the
    // status is read.
    EXPECT_TRUE(manager().downloadStatusForEntry(again) == Manager::StatusDownloading ||
                manager().downloadStatusForEntry(again) == Manager::StatusFailed);
    EXPECT_TRUE(waitFor(again, Manager::StatusFailed));
}

TEST_F(DownloadTest, SharedFolderFilesAreImportedOrReturned) {
    namespace fs = std::filesystem;
    // A file's place decides how it is treated. Those under FolivoImports are taken as having come
    // from the shared folder: they are used up by an import and handed back after a failure.
    const std::string pass = core::Paths::join(core::Paths::temporary(), "FolivoImports/pass-1");
    const std::string shared = FVStringAdditions::stringWithImportExportPath();
    testsupport::writeFile(pass + "/good.epub", catalogtest::epub("Good", "G"));
    testsupport::writeFile(pass + "/bad.epub", "not a book");
    // Takes the name that the failed file would return to, so the hand-back has to choose another,
    // "bad 2.epub", and leave this one as it is.
    testsupport::writeFile(shared + "/bad.epub", "the user's other file");
    auto fileURL = [](const std::string& path) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        auto url = net::URL::withString(uri);
        g_free(uri);
        return url;
    };
    auto good = manager().downloadEntryWithURL(fileURL(pass + "/good.epub"));
    auto bad = manager().downloadEntryWithURL(fileURL(pass + "/bad.epub"));
    ASSERT_TRUE(waitFor(good, Manager::StatusImported));
    ASSERT_TRUE(waitFor(bad, Manager::StatusFailed));
    EXPECT_FALSE(core::Paths::exists(pass + "/good.epub")) << "an imported file goes";
    EXPECT_EQ(testsupport::readFile(shared + "/bad.epub"), "the user's other file");
    EXPECT_EQ(testsupport::readFile(shared + "/bad 2.epub"), "not a book") << "a failed file comes back beside it";
    // The record has to hold the name the file was given on its return. Under its former name the
    // next pass would not recognise it and would try it again.
    EXPECT_NE(testsupport::readFile(shared + "/.Folivo/FailedImports.plist").find("bad 2.epub"), std::string::npos)
        << "the library passes over it until it changes";
    EXPECT_FALSE(core::Paths::exists(pass)) << "the emptied pass folder goes";

    // A file of anyone else is read, never moved or removed.
    const std::string own = core::Paths::join(core::Paths::temporary(), "elsewhere/own.epub");
    testsupport::writeFile(own, catalogtest::epub("Own", "O"));
    auto mine = manager().downloadEntryWithURL(fileURL(own));
    ASSERT_TRUE(waitFor(mine, Manager::StatusImported));
    EXPECT_TRUE(core::Paths::exists(own));
    // Both files are cleared away so that a later pass over the shared folder does not pick them
    // up.
    fs::remove_all(shared + "/bad.epub");
    fs::remove_all(shared + "/bad 2.epub");
}

TEST_F(DownloadTest, ALocalFileCancelledWhileItIsCopiedLeavesNothingBehind) {
    // The copy of a local file into the downloads folder is made off the main thread: a cancel while it is under way
    // waits for it, so that nothing it writes outlives the cancel.
    const std::string own = core::Paths::join(core::Paths::temporary(), "elsewhere/large.epub");
    // 16 << 20 is 16,777,216 bytes, large enough for the copy to be met while it is under way. The
    // content is no book, which does not matter as the entry is cancelled.
    const std::string bytes(16 << 20, 'x');
    testsupport::writeFile(own, bytes);
    auto fileURL = [](const std::string& path) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        auto url = net::URL::withString(uri);
        g_free(uri);
        return url;
    };
    auto large = manager().downloadEntryWithURL(fileURL(own));
    ASSERT_TRUE(large);
    // Once the copy has begun (its file is there), or the download is over.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // The second half ends the wait if the entry has already moved on, so a very quick
            // copy does not use up the ten seconds.
            return !downloadsFolderEmpty() ||
                   manager().downloadStatusForEntry(large) != Manager::StatusDownloading;
        },
        10));
    EXPECT_TRUE(manager().cancelDownloadEntry(large));
    EXPECT_EQ(manager().downloadStatusForEntry(large), Manager::StatusUnknown);
    // A book after it goes all the way: by then anything the cancelled copy left would be there.
    const std::string next = core::Paths::join(core::Paths::temporary(), "elsewhere/next.epub");
    testsupport::writeFile(next, catalogtest::epub("Next", "N"));
    auto after = manager().downloadEntryWithURL(fileURL(next));
    // This import is also the delay before the folder is looked at: a copy that went on after its
    // cancel would have had the time to write its file.
    ASSERT_TRUE(waitFor(after, Manager::StatusImported));
    EXPECT_TRUE(downloadsFolderEmpty());
    EXPECT_TRUE(bookTitled("Next"));
    EXPECT_EQ(testsupport::readFile(own).size(), bytes.size()) << "the user's file is read, never changed";
}

TEST_F(DownloadTest, PositionsFollowTheLibrary) {
    // The entry is never started. The manager can link it to the book below only through the id
    // they share, urn:known.
    auto e = entry(net::URL::withString("http://127.0.0.1:9/known.epub"), "Known");
    e->setUUID("urn:known");
    std::vector<std::string> posted;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        Manager::PostStatusChangeNotification, {},
        [&](const core::Notification& n) { posted.push_back(n.object.string().value_or("(all)")); });
    auto book = std::make_shared<FVBook>(7, "Known", "K", "urn:known", "", 0.25, 0, 0, 0);
    // The book goes along twice: its bare address is the object, and the payload holds the shared
    // pointer that observers take it from.
    core::Notification edited{Manager::LibraryEditedBookNotification, core::NotificationObject(book.get()), {}, book};
    core::NotificationCenter::defaultCenter().post(edited);
    // Read straight after the post, with no run of the main loop between, so the manager has to
    // have taken in the change while it was being posted.
    EXPECT_EQ(manager().downloadStatusForEntry(e), Manager::StatusImported);
    EXPECT_DOUBLE_EQ(manager().bookPositionForEntry(e), 0.25);
    // Deleted (and, with no library open, nothing is left): the entry is unknown again.
    core::Notification deleted{Manager::LibraryDeletedBookNotification, core::NotificationObject(book.get()), {}, book};
    core::NotificationCenter::defaultCenter().post(deleted);
    EXPECT_EQ(manager().downloadStatusForEntry(e), Manager::StatusUnknown);
    // A change of many books at once reloads every position.
    core::NotificationCenter::defaultCenter().post(Manager::LibraryEditedBookNotification);
    // One announcement for each of the three posts, in their order: the edit and the deletion name
    // the entry, the bulk change names none.
    EXPECT_EQ(posted, (std::vector<std::string>{"urn:known", "urn:known", "(all)"}));
}

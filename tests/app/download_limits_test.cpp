// What a download or a dropped book cannot do: take more than the cap of disk, memory out
// of proportion, or files of the user named by a feed from the network. Each memory check
// reads the process's own peak resident size.
#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogTestSupport.h"
#include "FVBookExploder.h"
#include "FVCatalog.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FolivoAppDelegate.h"
#include "PeakMemory.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace fs = std::filesystem;

namespace {

using catalogtest::Reply;
using Manager = FVCatalogEntryDownloadManager;
// 1u << 20 is 1,048,576, kept in 64 bits like the file sizes it is compared with. The memory
// budget below comes to 200 times that, 209,715,200 bytes.
constexpr std::uint64_t MiB = 1u << 20;
// What a download or an import may add to the program's peak resident size.
constexpr std::int64_t kMemoryBudget = 200 * MiB;

// A book of one small section and one of spaces of the given size.
std::string bookWithSpaces(const std::string& title, std::uint64_t spaces) {
    const char* xhtml = "application/xhtml+xml";
    // The EPUB container format wants mimetype as the first entry of the archive, so it has to
    // stay at the head of this list. The section of spaces compresses to almost nothing, which
    // gives a small file with a large unpacked size.
    return ziptest::build(
        {{"mimetype", "application/epub+zip", 0},
         {"META-INF/container.xml",
          "<?xml version=\"1.0\"?><container version=\"1.0\" "
          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"OPS/c.opf\" "
          "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
         {"OPS/c.opf", ziptest::opf("<dc:title>" + title + "</dc:title><dc:creator>Nobody</dc:creator>",
                                    {{"a", "a.xhtml", xhtml}, {"b", "b.xhtml", xhtml}}, {"a", "b"})},
         {"OPS/a.xhtml",
          "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>a</title>"
          "</head><body><p>Spaces follow.</p></body></html>"},
         ziptest::spaces("OPS/b.xhtml", spaces)});
}

// GLib escapes what a URI cannot hold, a space becoming %20, and wants an absolute path: for a
// relative one it returns null. The string it returns belongs to the caller, so it is copied and
// then released with g_free.
std::string fileURL(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri;
    g_free(uri);
    return out;
}

// GoogleTest builds a new fixture for each test, so library_ is there before SetUp runs and goes
// only after TearDown. The download manager is one shared object that outlives both, which is why
// it is reset at either end.
class DownloadLimits : public ::testing::Test {
protected:
    void SetUp() override {
        manager().resetForTesting();
        manager().setImageScalingTarget(&FolivoAppDelegate::getScaledImageData);
        shared_ = FVStringAdditions::stringWithImportExportPath();
        fs::create_directories(shared_);
    }
    void TearDown() override {
        // The manager lets go of its entries while library_ is still alive, as members are
        // destroyed only after TearDown returns.
        manager().resetForTesting();
        manager().setImageScalingTarget(nullptr);
    }
    static Manager& manager() { return Manager::sharedManager(); }
    // Runs the main loop until the entry has exactly this status. An entry that ends in another
    // status is not noticed early: the wait uses up its seconds and returns false.
    bool waitFor(const std::shared_ptr<FVCatalogEntry>& e, int status, double seconds = 120) {
        return core::runMainLoopUntil([&] { return manager().downloadStatusForEntry(e) == status; }, seconds);
    }
    // Drops a file into the shared folder, settled, and runs the library's pass over it.
    std::shared_ptr<FVCatalogEntry> drop(const std::string& name, const std::string& bytes) {
        const std::string path = shared_ + "/" + name;
        testsupport::writeFile(path, bytes);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        library_.library().importFileSystemBooks();
        // The count is read straight after the pass, before the main loop runs again, so the entry
        // cannot have finished and left the list. Exactly one is expected, so a test should call
        // this on a fresh manager. With an empty list the caller gets null and has to check for
        // it.
        EXPECT_EQ(manager().incompleteEntries().size(), 1u);
        return manager().incompleteEntries().empty() ? nullptr : manager().incompleteEntries().back();
    }
    bool downloadsFolderEmpty() {
        // The folder may not have been created yet, or may have gone again, and that counts as
        // empty.
        return !core::Paths::exists(manager().downloadsDirectory()) ||
               core::Paths::isEmptyDirectory(manager().downloadsDirectory());
    }

    testsupport::TemporaryLibrary library_;
    std::string shared_;
};

}  // namespace

TEST_F(DownloadLimits, AnEndlessBodyStopsAtTheCapWithItsFileRemovedInFlatMemory) {
    catalogtest::Server server;
    server.set("/endless.epub",
               Reply{.contentType = "application/epub+zip", .body = std::string(MiB, 'x'), .endless = true});
    // Measured from here, after the server's one MiB body has been built, so that the fixture's
    // own data is not charged to the download.
    testsupport::PeakMemory memory;
    auto entry = manager().downloadEntryWithURL(server.url("/endless.epub"));
    ASSERT_TRUE(entry);
    // The body has to run through more than two gigabytes before the download fails, hence a
    // longer wait than the default 120 seconds.
    ASSERT_TRUE(waitFor(entry, Manager::StatusFailed, 280));
    EXPECT_EQ(manager().downloadErrorForEntry(entry), "This book is larger than 2 GB and cannot be downloaded.");
    // A lower bound on what was sent shows that the size ended the download. A connection that
    // broke early would also end in StatusFailed.
    EXPECT_GE(server.endlessBytesSent(), FVBookExploder::MaxUnpackedSize) << "it ran to the cap";
    EXPECT_TRUE(downloadsFolderEmpty()) << "the partial file is gone";
    EXPECT_EQ(library_.bookCount(), 0);
    EXPECT_LT(memory.growth(), kMemoryBudget);
}

TEST_F(DownloadLimits, ADroppedBookThatUnpacksPastTheCapIsRefusedAndHandedBack) {
    // One section alone is a MiB past the cap, so the book is over the limit whatever its small
    // files add.
    const std::string bomb = bookWithSpaces("Bomb", FVBookExploder::MaxUnpackedSize + MiB);
    // The archive itself stays tiny. This keeps the test about the unpacked size: a check on the
    // size of the dropped file could not be what refuses it.
    ASSERT_LT(bomb.size(), 4 * MiB) << "a few megabytes";
    auto entry = drop("Bomb.epub", bomb);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(waitFor(entry, Manager::StatusFailed));
    EXPECT_EQ(manager().downloadErrorForEntry(entry),
              "Unable to expand 'Bomb' for import: This book unpacks to more than 2 GB.");
    ASSERT_TRUE(fs::exists(shared_ + "/Bomb.epub")) << "handed back";
    EXPECT_EQ(testsupport::readFile(shared_ + "/Bomb.epub"), bomb);
    EXPECT_EQ(library_.bookCount(), 0);
    // Neither a row nor a file may remain: a refusal halfway through unpacking has to take its
    // output with it.
    EXPECT_EQ(library_.libraryFiles(), std::vector<std::string>{});
    EXPECT_TRUE(downloadsFolderEmpty());
}

TEST_F(DownloadLimits, ADroppedBookWithAGigabyteSectionIsImportedInFlatMemory) {
    const std::uint64_t section = 1024 * MiB;
    const std::string book = bookWithSpaces("Gigabyte", section);
    // Taken after the archive has been built in memory, so only the import counts. Holding the
    // section in memory whole would add 1024 MiB against a budget of 200.
    testsupport::PeakMemory memory;
    auto entry = drop("Gigabyte.epub", book);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(waitFor(entry, Manager::StatusImported, 280)) << manager().downloadErrorForEntry(entry).value_or("");
    EXPECT_LT(memory.growth(), kMemoryBudget);
    EXPECT_EQ(library_.bookCount(), 1);
    EXPECT_FALSE(fs::exists(shared_ + "/Gigabyte.epub"));
    // The section is in the library's unpacked copy, whole.
    bool found = false;
    // The listed paths are relative to the container root, so they are joined to it before the
    // size is read. The folder of the unpacked book is not known here, hence the search by suffix.
    for (const auto& file : library_.libraryFiles()) {
        if (!core::hasSuffix(file, "/OPS/b.xhtml")) continue;
        found = true;
        EXPECT_EQ(fs::file_size(core::Paths::join(core::Paths::containerRoot(), file)), section);
    }
    // Without this check a library that kept no unpacked section would pass, as the loop would
    // have compared nothing.
    EXPECT_TRUE(found);
}

TEST_F(DownloadLimits, FileLinksAreFollowedOnlyForFilesTheUserOpened) {
    catalogtest::Server server;
    testsupport::TempDir dir;
    const std::string local = dir.file("Private.epub");
    testsupport::writeFile(local, catalogtest::epub("Private", "Me"));
    const std::string cover = dir.file("cover.png");
    testsupport::writeFile(cover, catalogtest::png(40));
    // Link relations are built from the reader's one OPDS namespace constant.
    const std::string acquisition = std::string(FVCatalog::OPDSNamespace) + "acquisition";
    const std::string image = std::string(FVCatalog::OPDSNamespace) + "image";
    // Two entries tell the two kinds of link apart. "Private" has a file address for the book
    // itself, "Pictured" has one for its cover only and gets its book from the server.
    const std::string feed =
        "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title><entry><title>Private"
        "</title><id>urn:private</id><link rel=\"" +
        acquisition + "\" type=\"application/epub+zip\" href=\"" + fileURL(local) +
        "\"/></entry><entry><title>Pictured</title><id>urn:pictured</id><link rel=\"" + image +
        "\" type=\"image/png\" href=\"" + fileURL(cover) + "\"/><link rel=\"" + acquisition +
        "\" type=\"application/epub+zip\" href=\"" + server.base() + "/book.epub\"/></entry></feed>";
    server.set("/feed.xml", Reply{.body = feed});
    server.set("/book.epub", Reply{.contentType = "application/epub+zip", .body = catalogtest::epub("Pictured", "P")});

    auto entryNamed = [](FVCatalog& catalog, const std::string& title) -> std::shared_ptr<FVCatalogEntry> {
        for (const auto& e : catalog.entries())
            if (e->title() == title) return std::dynamic_pointer_cast<FVCatalogEntry>(e);
        return nullptr;
    };

    // A feed fetched from the network.
    auto remote = FVCatalog::catalogWithURL(server.url("/feed.xml"));
    bool loaded = false;
    ASSERT_TRUE(remote->loadDataWithTarget([&](FVCatalog&) { loaded = true; }));
    // The load ends in a callback on the main loop, which sets the flag. Waiting for it also keeps
    // the captured local alive until the callback has run.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return loaded; }, 30));
    auto privateEntry = entryNamed(*remote, "Private");
    ASSERT_TRUE(privateEntry);
    ASSERT_TRUE(manager().startDownloadEntry(privateEntry));
    ASSERT_TRUE(waitFor(privateEntry, Manager::StatusFailed));
    EXPECT_EQ(manager().downloadErrorForEntry(privateEntry), "Invalid Link");
    // Its book link is followed, its local picture is not read.
    auto pictured = entryNamed(*remote, "Pictured");
    ASSERT_TRUE(pictured);
    ASSERT_TRUE(manager().startDownloadEntry(pictured));
    // A file link for the cover is left out without failing the entry, while the same kind of link
    // for the book, just above, ends in StatusFailed.
    ASSERT_TRUE(waitFor(pictured, Manager::StatusImported));
    EXPECT_EQ(library_.bookCount(), 1);
    auto book = manager().importedBookForEntry(pictured);
    ASSERT_TRUE(book);
    EXPECT_FALSE(core::Paths::exists(library_.library().imageFileForBook(*book, false)));
    EXPECT_TRUE(fs::exists(local)) << "the user's file is untouched";

    // The same feed read from a local file, and the file given to the program itself.
    auto localCatalog = FVCatalog::catalogWithData(feed, net::URL::withString(fileURL(dir.file("feed.xml"))));
    auto fromLocalFeed = entryNamed(*localCatalog, "Private");
    ASSERT_TRUE(fromLocalFeed);
    // The feed gives this entry the id urn:private again, under which the manager already holds a
    // failed download. An id of its own keeps the two apart.
    fromLocalFeed->setUUID("urn:private:local");
    ASSERT_TRUE(manager().startDownloadEntry(fromLocalFeed));
    ASSERT_TRUE(waitFor(fromLocalFeed, Manager::StatusImported))
        << manager().downloadErrorForEntry(fromLocalFeed).value_or("");
    auto opened = manager().downloadEntryWithURL(net::URL::withString(fileURL(local)));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(waitFor(opened, Manager::StatusImported)) << manager().downloadErrorForEntry(opened).value_or("");
    // Three imports are counted: "Pictured" from the server, "Private" through the local feed, and
    // "Private" opened by its address. The last two read the same file but are separate entries,
    // so they make two books.
    EXPECT_EQ(library_.bookCount(), 3);
    EXPECT_TRUE(fs::exists(local)) << "copied, never moved";
}

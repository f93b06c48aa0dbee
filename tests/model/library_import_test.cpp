// Import into the library: translated books into rows and files, broken books refused,
// names from the source, failures that leave nothing behind, content replacement, and the
// shared-folder pass with a stand-in for the download pipeline.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "FVBookContent.h"
#include "Settling.h"
#include "epub/FVEPUBBookContent.h"
#include "library_files_test_support.h"
#include "platform/core/DirectoryMonitor.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"

using namespace libraryfiles;
namespace fs = std::filesystem;

namespace {

using LibraryImport = LibraryFilesFixture;

// A value that is absent or has nothing left after trimming gives the fallback, which is returned
// as it stands, untrimmed.
std::string trimmedOr(const std::optional<std::string>& v, const std::string& fallback) {
    std::string t = FVLibrary::trimmedValue(v);
    return t.empty() ? fallback : t;
}

// Writes a hidden file to the folder and waits until a watch of the test's own has seen it:
// the library's watch of the folder has been told of every change before it by then.
bool changesSoFarTakenUp(const std::string& folder) {
    // The count grows across calls, so each call waits for a file name of its own and a late event
    // about an earlier call's file cannot end the wait.
    static int count = 0;
    const std::string name = ".taken-up-" + std::to_string(++count);
    // Once set it stays set: changes of other files arriving later are or-ed in and do not clear
    // it. The callback holds a reference to this local, so the watch must not outlive the
    // function.
    bool seen = false;
    auto watch = core::DirectoryMonitor::watch(
        folder, [&](const std::string& changed, core::DirectoryMonitor::Change) { seen |= changed == name; });
    if (!watch) return false;
    // Written only after the watch exists; otherwise the change could go by unseen and the wait
    // would run into its 10 seconds. The leading dot keeps the file from starting a pass itself.
    testsupport::writeFile(folder + "/" + name, "x");
    // Seeing the file is not enough: the main loop is then run until idle, so work the same
    // changes queued elsewhere is done as well. If the file is not seen in time, the idle wait is
    // skipped and the result is false.
    const bool taken = core::runMainLoopUntil([&] { return seen; }, 10) && testsupport::waitUntilIdle();
    // The watch goes first, so removing the file is not reported to this callback.
    watch.reset();
    fs::remove(folder + "/" + name);
    return taken;
}

}  // namespace

// Each book is read twice: once directly from the corpus to get the expected values, once through
// the library. The row, the object and the files on disk are then compared with the first reading.
TEST_F(LibraryImport, EveryCorpusBookLandsWithItsTitleAuthorAndFiles) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    Notifications seen;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(corpus + "/epub")) {
        std::string name = entry.path().filename();
        SCOPED_TRACE(name);
        // What the book itself says, read from the untouched corpus file.
        FVEPUBBookContent original(entry.path().string(), "");
        // A book without a usable title is expected under its file name without the extension, so
        // "a.epub" becomes "a"; one without a creator gets "Unknown".
        std::string title = trimmedOr(original.title(), core::Paths::deletingExtension(name));
        std::string author = trimmedOr(original.creator(), "Unknown");
        auto cover = original.coverData();

        // Importing moves the file away, so the library is given a copy and the corpus stays whole
        // for later runs.
        std::string copy = work_.file(name);
        fs::copy_file(entry.path(), copy);
        // The same bytes serve as cover and thumbnail, so further down both picture files must
        // exist exactly when the book has a cover.
        auto book = library_->importBookWithPath(copy, false, cover, cover, "urn:test:" + name);
        ASSERT_TRUE(book);
        ++count;
        EXPECT_EQ(book->title(), title);
        EXPECT_EQ(book->author(), author);
        // The helper joins the columns of a row with "|", giving for example
        // "Title|Author|urn:test:a.epub".
        EXPECT_EQ(rows("select title, author, uuidstr from book where oid = " + std::to_string(book->objectId())),
                  std::vector<std::string>{title + "|" + author + "|urn:test:" + name});
        std::string placed = library_->pathForBook(*book, false);
        EXPECT_TRUE(core::hasPrefix(placed, library_->libraryDirectory()));
        EXPECT_EQ(fs::file_size(placed), fs::file_size(entry.path()));
        EXPECT_FALSE(fs::exists(copy)) << "moved, not copied";
        EXPECT_EQ(fs::exists(library_->imageFileForBook(*book, false)), cover.has_value());
        EXPECT_EQ(fs::exists(library_->thumbnailFileForBook(*book, false)), cover.has_value());
        EXPECT_TRUE(fs::exists(library_->cacheDirectoryForBook(*book, false) + "/metadata"));
    }
    EXPECT_EQ(library_->allAlbumCount(), count);
    // Matched by prefix because the book's title follows the notification's name. Comparing with
    // the count shows one notification for each book, with none missing or sent twice.
    EXPECT_EQ(
        std::count_if(seen.lines.begin(), seen.lines.end(),
                      [](const std::string& l) { return core::hasPrefix(l, "FVLibraryImportedBookNotification"); }),
        count);
}

TEST_F(LibraryImport, UnreadableFilesAreRefusedWithTheTranslatorsError) {
    std::string good = epub(titled("Whole", "Writer"));
    struct Case {
        std::string name;
        std::string bytes;
        std::string reasonPart;
    };
    // The first two fail as archives and the reason names the file. The third is a readable
    // archive whose container.xml has no usable content, so the reason speaks of the container
    // instead.
    const std::vector<Case> cases = {
        {"truncated.epub", good.substr(0, good.size() / 2), "Unable to read book 'truncated.epub'"},
        {"text.epub", std::string(300, 'x'), "Unable to read book 'text.epub'"},
        {"nospine.epub", zip({{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", "<x/>"}}), "container"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = bookFile(c.name, c.bytes);
        try {
            library_->importBookWithPath(path, false, std::nullopt, std::nullopt, "");
            // Records a failure without leaving the test, so the checks on the row count and the
            // file still run for this case.
            ADD_FAILURE() << "imported";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.name(), "FVLibraryException");
            EXPECT_NE(e.reason().find(c.reasonPart), std::string::npos) << e.reason();
        }
        EXPECT_EQ(library_->allAlbumCount(), 0);
        EXPECT_EQ(testsupport::readFile(path), c.bytes) << "the file is left as it was";
    }
    // Checked after all cases: not even an empty folder for a refused book may remain.
    EXPECT_EQ(listing(library_->libraryDirectory()), std::vector<std::string>{}) << "nothing placed";
}

TEST_F(LibraryImport, NamesComeFromTheBookElseFromTheSource) {
    struct Case {
        std::string metadata;
        std::string source;
        std::string title;
        std::string author;
    };
    // The book's own metadata wins, with outer blanks trimmed. Without it the source's last part
    // is percent-decoded and split: "Jane%20Doe_-_My%20Book.epub" gives author "Jane Doe" and
    // title "My Book". With no separator the whole name is the title and the author is "Unknown".
    // A title that is itself a file URL is not accepted, and with an empty source it ends as
    // "Untitled".
    const std::vector<Case> cases = {
        {titled("  Spaced Title ", " Some One "), "", "Spaced Title", "Some One"},
        {"", "file:///books/Jane%20Doe_-_My%20Book.epub", "My Book", "Jane Doe"},
        {"", "https://host/Only%20A%20Title.epub", "Only A Title", "Unknown"},
        {"<dc:title>file:///x.epub</dc:title>", "", "Untitled", "Unknown"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + c.metadata);
        // The files are called b0.epub, b1.epub and so on, names that appear in no expected title,
        // so a name taken from the path instead of the source would show.
        std::string path = bookFile("b" + std::to_string(n++) + ".epub", epub(c.metadata));
        auto content = std::make_shared<FVEPUBBookContent>(path, "");
        auto book = library_->importBookWithContent(content, c.source, false, std::nullopt, std::nullopt, "", "", "");
        EXPECT_EQ(book->title(), c.title);
        EXPECT_EQ(book->author(), c.author);
    }
}

TEST_F(LibraryImport, AFailedImportLeavesNoRowNoFilesAndTheBookWhereItWas) {
    // Files left by an earlier import that was rolled back under the same id.
    std::string stale = library_->pathForBookObjectId(1, false, true) + ".img";
    testsupport::writeFile(stale, "someone else's cover");
    std::string path = bookFile("book.epub", epub(titled("T", "A")));
    const std::string bytes = testsupport::readFile(path);
    // Returning true makes the named step fail, here for any path. It stays in force until
    // cleared, so it has to be reset before the second import.
    FVLibrary::setFileFailureInjectorForTesting(
        [](const std::string& step, const std::string&) { return step == "place book"; });
    // Both pictures are passed so that the failing import has more than the book file to clean up.
    EXPECT_THROW(library_->importBookWithPath(path, false, core::Data{1, 2}, core::Data{3}, ""), core::Exception);
    FVLibrary::setFileFailureInjectorForTesting(nullptr);
    EXPECT_EQ(library_->allAlbumCount(), 0);
    EXPECT_EQ(testsupport::readFile(path), bytes);
    // The folder for id 1 must be empty, which covers this import's pictures as well as the stale
    // cover.
    EXPECT_EQ(listing(library_->libraryDirectory() + "/1"), std::vector<std::string>{});
    // The next book gets the same id and none of the old files.
    auto book = library_->importBookWithPath(path, false, std::nullopt, std::nullopt, "");
    // The failed row was rolled back, so its id is free again. This import passes no cover, so a
    // picture found under the id could only be an old one.
    EXPECT_EQ(book->objectId(), 1u);
    EXPECT_FALSE(fs::exists(library_->imageFileForBook(*book, false)));
}

TEST_F(LibraryImport, NewContentReplacesFileOptimisedCopyAndCache) {
    auto book = importEPUB("First", "Writer");
    // Gives the book a reading position, so that the reset to an empty location and 0.0 can be
    // seen afterwards.
    library_->accessBook(book, std::string("3.5"), 0.4);
    // As if the reader had unpacked it and cached its metadata.
    std::string optimized = library_->optimizedPathForBook(*book, true);
    testsupport::writeFile(optimized + "/OEBPS/old.xhtml", "old");
    std::string cache = library_->cacheDirectoryForBook(*book, true);
    testsupport::writeFile(cache + "/metadata", "old metadata");
    testsupport::writeFile(cache + "/section-sizes", "old sizes");

    Notifications seen;
    std::string replacement = bookFile("second.epub", epub(titled("Second", "Writer"), "new text"));
    ASSERT_TRUE(library_->updateContentOfBook(book, replacement, true));
    EXPECT_EQ(testsupport::readFile(library_->pathForBook(*book, false)), testsupport::readFile(replacement));
    EXPECT_FALSE(fs::exists(optimized)) << "a stale unpacked copy would open instead";
    EXPECT_FALSE(fs::exists(cache + "/section-sizes"));
    EXPECT_NE(testsupport::readFile(cache + "/metadata"), "old metadata");
    EXPECT_EQ(rows("select location, book_position from book"), std::vector<std::string>{"|0.0"});
    EXPECT_EQ(book->location(), "");
    // The title is still "First" although the new file calls itself "Second": replacing the
    // content leaves the book's title alone, and one edit notification goes out.
    EXPECT_EQ(seen.lines, std::vector<std::string>{"FVLibraryEditedBookNotifcation:First"});
    EXPECT_TRUE(fs::exists(replacement)) << "copied";

    // A failure on the way keeps the old content.
    std::string before = testsupport::readFile(library_->pathForBook(*book, false));
    // This step belongs to replacing content; the import's own step is "place book". A failure
    // here must leave the old file readable and the cached metadata present.
    FVLibrary::setFileFailureInjectorForTesting(
        [](const std::string& step, const std::string&) { return step == "install book"; });
    EXPECT_THROW(library_->updateContentOfBook(book, bookFile("third.epub", epub(titled("Third", "W"))), true),
                 core::Exception);
    EXPECT_EQ(testsupport::readFile(library_->pathForBook(*book, false)), before);
    EXPECT_TRUE(fs::exists(cache + "/metadata"));
    // And an unreadable replacement changes nothing.
    FVLibrary::setFileFailureInjectorForTesting(nullptr);
    // Two kinds of failure reach the caller differently: a failing file step throws, while a
    // replacement that cannot be read returns false.
    EXPECT_FALSE(library_->updateContentOfBook(book, bookFile("junk.epub", "junk"), true));
    EXPECT_EQ(testsupport::readFile(library_->pathForBook(*book, false)), before);
}

TEST_F(LibraryImport, TheSharedFolderPassHandsOverNewFilesOnly) {
    std::vector<std::string> handed;
    library_->setSharedFileHandler([&](const std::string& url) { handed.push_back(url); });
    const std::string shared = sharedFolder();
    // A file just written counts as still being copied and is passed over; age() makes it old
    // enough to be taken at once.
    auto put = [&](const std::string& name, bool settled = true) {
        testsupport::writeFile(shared + "/" + name, epub(titled(name, "W")));
        if (settled) age(shared + "/" + name);
    };
    put("Jane Doe - A Book.epub");
    put("notes.txt");
    put(".hidden.epub");
    put(FVLibrary::LocalizedStringsFileName);
    put("copying.epub", false);  // still being copied in
    // A folder and a symbolic link, both with a book's extension: neither is a regular file, so
    // both stay. The extension does not decide, since notes.txt is handed over.
    core::Paths::createDirectories(shared + "/folder.epub");
    fs::create_symlink(shared + "/notes.txt", shared + "/link.epub");
    put("failed-before.epub");
    library_->recordFailedImportFile(shared + "/failed-before.epub");
    // An exported copy of a library book.
    FolivoDefaults::sharedDefaults().setExportBooks(true);
    auto book = importEPUB("Exported", "Writer");
    ASSERT_TRUE(fs::exists(shared + "/Writer - Exported.epub"));

    library_->importFileSystemBooks();
    std::vector<std::string> names;
    for (const auto& url : handed) {
        ASSERT_TRUE(core::hasPrefix(url, "file://")) << url;
        // The URL is percent-encoded, so spaces in a name come back only through this call. It
        // returns null on a bad URL, and otherwise a string the caller must free.
        gchar* local = g_filename_from_uri(url.c_str(), nullptr, nullptr);
        ASSERT_TRUE(local);
        std::string path = local;
        g_free(local);
        EXPECT_TRUE(fs::is_regular_file(path));
        // FolivoImports/<pass>/<name>
        EXPECT_EQ(
            core::Paths::lastComponent(core::Paths::deletingLastComponent(core::Paths::deletingLastComponent(path))),
            "FolivoImports");
        names.push_back(core::Paths::lastComponent(path));
    }
    // Sorted because the order in which files are handed over is not promised.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Jane Doe - A Book.epub", "notes.txt"}));
    // The two files handed over are gone from the folder: a pass moves them into its own folder
    // before calling the handler.
    EXPECT_EQ(listing(shared), (std::vector<std::string>{".Folivo", ".hidden.epub", FVLibrary::LocalizedStringsFileName,
                                                         "Writer - Exported.epub", "copying.epub", "failed-before.epub",
                                                         "folder.epub", "link.epub"}));

    // A failed file that changed is tried again; one that did not stays.
    handed.clear();
    testsupport::writeFile(shared + "/failed-before.epub", "changed since");
    // Ageing has to follow the write, which gives the file a new date.
    age(shared + "/failed-before.epub");
    library_->importFileSystemBooks();
    // Still one file, because copying.epub is too new for this pass as well.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(core::hasSuffix(handed[0], "/failed-before.epub"));
}

TEST_F(LibraryImport, LeftoversOfAnUnfinishedPassGoBackWithoutOverwriting) {
    const std::string imports = core::Paths::temporary() + "/FolivoImports/pass-1";
    testsupport::writeFile(imports + "/book.epub", "left over");
    testsupport::writeFile(sharedFolder() + "/book.epub", "the user's new file");
    // Old enough for this pass to take, unlike the file that is being returned to the folder.
    age(sharedFolder() + "/book.epub");
    std::vector<std::string> handed;
    library_->setSharedFileHandler([&](const std::string& url) { handed.push_back(url); });
    library_->importFileSystemBooks();
    EXPECT_FALSE(fs::exists(core::Paths::temporary() + "/FolivoImports/pass-1"));
    EXPECT_EQ(handed.size(), 1u) << "the user's file; the returned one is too new to take yet";
    // The name was taken, so the returned file got a number before its extension: "book.epub"
    // became "book 2.epub".
    EXPECT_EQ(testsupport::readFile(sharedFolder() + "/book 2.epub"), "left over");
}

namespace {

// The pass folder (FolivoImports/<pass>) of each file handed over, by file name.
std::map<std::string, std::string> passesOf(const std::vector<std::string>& urls) {
    // Keyed by file name, so two files of one name would share an entry, and a URL that cannot be
    // converted is left out. Comparing the map's size with the number of URLs shows either case.
    std::map<std::string, std::string> passes;
    for (const auto& url : urls) {
        gchar* local = g_filename_from_uri(url.c_str(), nullptr, nullptr);
        if (!local) continue;
        std::string path = local;
        g_free(local);
        passes[core::Paths::lastComponent(path)] = core::Paths::deletingLastComponent(path);
    }
    return passes;
}

// The size of the result is the number of passes that handed files over.
std::set<std::string> distinct(const std::map<std::string, std::string>& passes) {
    std::set<std::string> folders;
    for (const auto& [name, folder] : passes) folders.insert(folder);
    return folders;
}

}  // namespace

TEST_F(LibraryImport, FilesStillBeingCopiedGetTheirPassOnceSettled) {
    std::vector<std::string> handed;
    library_->setSharedFileHandler([&](const std::string& url) { handed.push_back(url); });
    const std::string shared = sharedFolder();
    testsupport::writeFile(shared + "/copying.epub", "just written");
    // Dated an hour ahead by another machine's clock: it settles by what the program saw.
    testsupport::writeFile(shared + "/from the future.epub", "dated ahead");
    // Judged by its date alone, this file would stay too new for over an hour, far beyond the 30
    // seconds allowed below.
    fs::last_write_time(shared + "/from the future.epub", fs::file_time_type::clock::now() + std::chrono::hours(1));

    // This call hands over nothing, but it notes the unsettled files and schedules the pass that
    // the main loop then runs.
    library_->importFileSystemBooks();
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(library_->sharedFolderPassPending()) << "a pass waits for them";
    // No activation, no other call: the pass comes by itself.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return handed.size() == 2; }, 30)) << handed.size();
    auto passes = passesOf(handed);
    EXPECT_EQ(passes.size(), 2u);
    EXPECT_EQ(distinct(passes).size(), 1u) << "both in one pass";
    EXPECT_FALSE(library_->sharedFolderPassPending());
}

TEST_F(LibraryImport, WatchingTheFolderGivesOnePassPerBurst) {
    std::vector<std::string> handed;
    library_->setSharedFileHandler([&](const std::string& url) { handed.push_back(url); });
    const std::string shared = sharedFolder();
    library_->startWatchingSharedFolder();
    ASSERT_TRUE(library_->watchingSharedFolder());
    for (const char* name : {"one.epub", "two.epub", "three.epub"}) {
        testsupport::writeFile(shared + "/" + name, name);
        // Running the loop between the writes lets the watch report each file by itself, so the
        // changes have to be gathered into one pass across several events.
        core::runMainLoopFor(0.3);
    }
    // Changes of hidden files (the library's own folder) bring no pass of their own.
    testsupport::writeFile(shared + "/.Folivo/scratch", "x");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return handed.size() == 3; }, 30)) << handed.size();
    EXPECT_EQ(distinct(passesOf(handed)).size(), 1u) << "the burst went in one pass";
    // The files the pass took away start no pass either.
    ASSERT_TRUE(changesSoFarTakenUp(shared));
    // Moving the three files out changed the folder too; those changes must not leave another pass
    // waiting.
    EXPECT_FALSE(library_->sharedFolderPassPending());

    // A later copy gets a pass of its own; none once the watch has stopped.
    testsupport::writeFile(shared + "/four.epub", "four");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return handed.size() == 4; }, 30));
    library_->stopWatchingSharedFolder();
    testsupport::writeFile(shared + "/five.epub", "five");
    // The helper uses a watch of its own, so it works although the library's has stopped, and a
    // change the library still listened to would have arrived by now.
    ASSERT_TRUE(changesSoFarTakenUp(shared));
    EXPECT_FALSE(library_->sharedFolderPassPending());
}

TEST_F(LibraryImport, PassesAskedForDuringAnotherRunAfterIt) {
    ASSERT_TRUE(testsupport::haveDisplay());
    std::vector<std::string> handed;
    library_->setSharedFileHandler([&](const std::string& url) { handed.push_back(url); });
    const std::string shared = sharedFolder();
    FolivoDefaults::sharedDefaults().setExportBooks(true);
    importEPUB("Kept", "W");
    ASSERT_TRUE(fs::exists(shared + "/W - Kept.epub"));

    // An export pass runs (its end reaches the main loop only when the loop runs).
    library_->exportBooks(true);
    ASSERT_TRUE(library_->exporting());
    testsupport::writeFile(shared + "/dropped.epub", "x");
    age(shared + "/dropped.epub");
    // Refused for now but remembered: the file stays where it is and the pass is left pending.
    library_->importFileSystemBooks();
    EXPECT_TRUE(handed.empty()) << "import and export exclude each other";
    EXPECT_TRUE(library_->sharedFolderPassPending());
    // The setting goes off again during the pass: the pass that follows removes the exports.
    FolivoDefaults::sharedDefaults().setExportBooks(false);
    // Asked for while the first export pass still runs, so it is also kept for later instead of
    // being dropped.
    library_->exportBooks(true);

    // All three conditions are needed, since the file can be handed over while another pass is
    // still running or waiting.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return handed.size() == 1 && !library_->exporting() && !library_->sharedFolderPassPending(); }, 30));
    EXPECT_TRUE(core::hasSuffix(handed[0], "/dropped.epub"));
    // Waited for separately, as the condition above may already hold before the second export pass
    // has removed the link.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !fs::exists(shared + "/W - Kept.epub"); }, 30))
        << "the second export pass ran";
    // The link can vanish before its pass has ended, so the end is awaited too and no pass is left
    // running after the test.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !library_->exporting(); }, 30));
}

// Editing the library: collections, membership, subjects, bookmarks, annotations, texts,
// reading access, book edits and deletion, book sources, cache trimming and opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FVBookContent.h"
#include "FVBookTranslator.h"
#include "FVStringAdditions.h"
#include "library_files_test_support.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

using namespace libraryfiles;
namespace fs = std::filesystem;

namespace {

using LibraryEditing = LibraryFilesFixture;

}  // namespace

// Checks the library by reading its tables with plain SQL through `rows` and by comparing the log
// of posted notifications, so both the stored state and what listeners hear are pinned. The steps
// build on each other: each expected ord depends on the moves before it.
TEST_F(LibraryEditing, CollectionsKeepTheirOrderAndAnnounceTheirChanges) {
    Notifications seen;
    std::vector<std::shared_ptr<FVAlbum>> albums;
    for (const char* name : {" One ", "Two", "Three", "Four"})
        albums.push_back(library_->createUserAlbumWithName(name));
    // A name of spaces only is refused with null. The log compared at the end holds four creation
    // lines for five calls, so the refusal posts nothing either.
    EXPECT_EQ(library_->createUserAlbumWithName("   "), nullptr);
    EXPECT_EQ(albums[0]->name(), "One");
    // Moving from 0 to 2 shifts only what lies between: Two goes from 1 to 0, Three from 2 to 1,
    // and Four stays at 3. Rows are read by oid, so creation order stays visible beside the new
    // ord.
    library_->moveUserAlbum(*albums[0], 0, 2);
    EXPECT_EQ(rows("select name, ord from album order by oid"),
              (std::vector<std::string>{"One|2", "Two|0", "Three|1", "Four|3"}));
    // The move back restores One 0, Two 1, Three 2, Four 3, which the numbers after the deletion
    // below rely on. Neither move shows up in the notification log.
    library_->moveUserAlbum(*albums[0], 2, 0);
    library_->updateUserAlbum(albums[1], "Two");  // unchanged: nothing posted
    library_->updateUserAlbum(albums[1], "Second");
    auto book = importEPUB("Member", "W");
    library_->addBook(book, *albums[1]);
    // The second add leaves the single membership row as it is, yet still posts an edit: the log
    // below holds two edited lines for Member.
    library_->addBook(book, *albums[1]);
    EXPECT_EQ(rows("select count(*) from album_books"), std::vector<std::string>{"1"});
    // Deleting Two, by now called Second, at ord 1 closes the gap, so Three goes from 2 to 1 and
    // Four from 3 to 2. Its membership rows go with it.
    library_->deleteUserAlbum(albums[1]);
    EXPECT_EQ(rows("select name, ord from album order by ord"),
              (std::vector<std::string>{"One|0", "Three|1", "Four|2"}));
    EXPECT_EQ(rows("select count(*) from album_books"), std::vector<std::string>{"0"});
    EXPECT_EQ(seen.lines, (std::vector<std::string>{
                              "FVLibraryCreatedUserAlbumNotification", "FVLibraryCreatedUserAlbumNotification",
                              "FVLibraryCreatedUserAlbumNotification", "FVLibraryCreatedUserAlbumNotification",
                              "FVLibraryEditedUserAlbumNotifcation", "FVLibraryImportedBookNotification:Member",
                              "FVLibraryEditedBookNotifcation:Member", "FVLibraryEditedBookNotifcation:Member",
                              "FVLibraryDeletedUserAlbumNotification"}));
    // Sorts are remembered per collection.
    library_->updateAlbum(*albums[0], FVLibrary::SortAuthor);
    library_->updateAlbum(*library_->allAlbum(), FVLibrary::SortImported);
    // The collection is fetched again by its id instead of asking `albums[0]`, so the sort has to
    // come from what the library kept, not from the object passed to the update.
    EXPECT_EQ(library_->userAlbumWithObjectId(albums[0]->objectId())->sort(), FVLibrary::SortAuthor);
    EXPECT_EQ(library_->sortForBuiltinAlbumWithType(FVLibrary::BuiltinAllBooks, 0, 1), FVLibrary::SortImported);
}

TEST_F(LibraryEditing, BookEditsMembershipSubjectsAndOrder) {
    auto a = importEPUB("A", "W"), b = importEPUB("B", "W"), c = importEPUB("C", "W");
    auto shelf = library_->createUserAlbumWithName("Shelf");
    auto other = library_->createUserAlbumWithName("Other");
    // Created after the imports and the new collections, so the log starts with the first edit and
    // the list compared below needs no lines for the setup.
    Notifications seen;
    // One call writes title, author, memberships and subjects together, and posts a single
    // notification for them. That notification already carries the new, trimmed title.
    library_->updateBook(a, "  New A ", " New W ", {shelf, other}, {" sea stories", "", "sea stories"});
    EXPECT_EQ(a->title(), "New A");
    // Trimmed, capitalised, empty ones dropped, and once each: a second row would list the book twice.
    EXPECT_EQ(library_->subjectsForBook(*a), (std::vector<std::string>{"Sea Stories"}));
    EXPECT_EQ(library_->userAlbumsWithBook(*a).size(), 2u);
    // The lists passed in replace the old ones instead of adding to them: Shelf is left out, so
    // the book leaves it, and the empty subject list clears the subjects.
    library_->updateBook(a, "New A", "New W", {other}, {});
    EXPECT_EQ(library_->userAlbumsWithBook(*a).size(), 1u);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"FVLibraryEditedBookNotifcation:New A",
                                                    "FVLibraryEditedBookNotifcation:New A"}));
    // A is already in Other from the edits above, so B and C land behind it at 1 and 2. Moving C
    // from 2 to 0 then gives C, A, B.
    for (const auto& book : {b, c}) library_->addBook(book, *other);
    library_->moveBook(*c, 2, 0, *other);
    auto inOther = library_->booksInAlbum(*other, FVLibrary::SortNatural).value();
    EXPECT_EQ(inOther[0]->title(), "C");
    // The order of the collection of all books is kept in the ord column of the book table itself.
    // Moving A from 0 to 2 pulls B down to 0 and C to 1.
    library_->moveBook(*a, 0, 2, *library_->allAlbum());
    EXPECT_EQ(rows("select title, ord from book order by ord"), (std::vector<std::string>{"B|0", "C|1", "New A|2"}));
    library_->replaceBookValue(std::string("Sea stories"), std::string("ocean tales"), FVLibrary::PropertySubject);
    EXPECT_EQ(rows("select count(*) from book_subjects where subject = 'Ocean Tales'"), std::vector<std::string>{"0"})
        << "no subject was 'Sea stories' exactly";
    // Gives B a subject that matches the next replacement letter for letter. The replacement value
    // is capitalised on its way in, so "ocean tales" is stored as "Ocean Tales".
    library_->setSubjects({"Sea Stories"}, *b, false);
    library_->replaceBookValue(std::string("Sea Stories"), std::string("ocean tales"), FVLibrary::PropertySubject);
    EXPECT_EQ(rows("select count(*) from book_subjects where subject = 'Ocean Tales'"), std::vector<std::string>{"1"});
}

// Capitalising raises the first letter of a word and leaves the rest as written. Lowering the rest
// would turn "Charles II" into "Charles Ii" and "McCarthy" into "Mccarthy".
TEST_F(LibraryEditing, NamesAndSubjectsKeepTheCapitalsTheyWereWrittenWith) {
    auto book = importEPUB("Kings", "W");
    const std::pair<const char*, const char*> cases[] = {
        {"Charles II", "Charles II"},
        {" E. T. A. Hoffmann ", "E. T. A. Hoffmann"},
        {"McCarthy", "McCarthy"},
        {"the age of mcCarthy", "The Age Of McCarthy"},
    };
    for (const auto& [written, stored] : cases) {
        SCOPED_TRACE(written);
        // Each spelling goes through three entry points that must agree: creating a bookmark,
        // renaming it and setting subjects. The first is checked on the returned object, the
        // second in the table.
        auto mark = library_->createBookmarkWithName(written, "1", 0.1, 1, *book);
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->name(), stored);
        library_->updateBookmark(*mark, written);
        EXPECT_EQ(rows("select name from book_bookmarks where oid = " + std::to_string(mark->objectId())),
                  std::vector<std::string>{stored});
        // Setting subjects replaces the previous ones, so each round finds exactly its own value
        // and nothing left over from the round before.
        library_->setSubjects({written}, *book, false);
        EXPECT_EQ(library_->subjectsForBook(*book), std::vector<std::string>{stored});
    }
    // Relies on the last entry of `cases` having left "The Age Of McCarthy" as the book's subject.
    // The new value is capitalised too: "charles II" becomes "Charles II".
    library_->replaceBookValue(std::string("The Age Of McCarthy"), std::string("charles II"), FVLibrary::PropertySubject);
    EXPECT_EQ(library_->subjectsForBook(*book), std::vector<std::string>{"Charles II"});
}

TEST_F(LibraryEditing, BookmarksAnnotationsTextsAndReadingAccess) {
    auto book = importEPUB("Read", "W");
    auto mark = library_->createBookmarkWithName("  a place ", "2.5", 0.3, 2.5, *book);
    EXPECT_EQ(mark->name(), "A Place");
    // At this point the fraction 0.3 is stored as the position, not the 2.5 passed as the last
    // number. The check on 5.5 further down is the counterpart.
    EXPECT_DOUBLE_EQ(mark->bookPosition(), 0.3);
    library_->updateBookmark(*mark, "other place");
    EXPECT_EQ(library_->bookmarksInBook(*book)[0]->name(), "Other Place");
    // Bookmarks from the old section-based format store read positions from then on.
    db_->executeUpdate(
        "insert into book_bookmarks (book_oid, name, location, book_position, book_section) values "
        "(?, 'Old', '4.2', 4.2, 0)",
        {book->objectId()});
    // With the row above in the table, the same kind of call keeps the last number, 5.5, where the
    // first bookmark kept its fraction. The book's existing bookmarks therefore decide which scale
    // a new one uses.
    EXPECT_DOUBLE_EQ(library_->createBookmarkWithName("n", "5.5", 0.6, 5.5, *book)->bookPosition(), 5.5);
    auto note = library_->createAnnotationWithLocation("1.2", " remember ", 0.1, 1.2, *book);
    // Notes are trimmed but, unlike bookmark names, not capitalised: " changed " is read back as
    // "changed".
    library_->updateAnnotation(*note, std::string(" changed "));
    EXPECT_EQ(library_->annotationsInBook(*book)[0]->note(), "changed");
    library_->deleteAnnotation(*note);
    library_->deleteBookmark(*mark);
    EXPECT_EQ(library_->annotationsInBook(*book).size(), 0u);
    // Two remain after `mark` is deleted: the row inserted by hand and the bookmark named "n".
    EXPECT_EQ(library_->bookmarksInBook(*book).size(), 2u);

    Notifications seen;
    library_->setDescription(std::string("About it"), book);
    EXPECT_EQ(library_->descriptionForBook(*book), "About it");
    EXPECT_TRUE(core::hasPrefix(library_->sourceForBook(*book).value_or(""), "file://"));
    // `now_` is the clock the library reads, so the test decides the access time. The fraction is
    // cut off, not rounded: 800000123.75 is stored as 800000123.
    now_ = 800000123.75;
    library_->accessBook(book, std::string("3.25"), 0.5);
    EXPECT_EQ(rows("select location, book_position, last_access from book"),
              std::vector<std::string>{"3.25|0.5|800000123"});
    EXPECT_EQ(library_->latestAccessAlbumBooks().size(), 1u);
    EXPECT_EQ(seen.lines.size(), 2u);
}

TEST_F(LibraryEditing, ReplacingValuesBindsEverything) {
    // Both books share a title but differ in identifier, so a title replacement must reach both
    // rows while one by identifier reaches just the first.
    auto a = importEPUB("Same", "W", "urn:a");
    auto b = importEPUB("Same", "V", "urn:b");
    // Only the second book gets an expiration; the first stays at 0. A condition that matched too
    // much would therefore show up in the first row.
    db_->executeUpdate("update book set expiration = 500 where oid = ?", {b->objectId()});
    Notifications seen;
    // The new value is trimmed before it is compared with the old one, so " Same " counts as
    // equal. The trimmed value is returned and nothing is posted.
    EXPECT_EQ(library_->replaceBookValue(std::string("Same"), std::string(" Same "), FVLibrary::PropertyTitle), "Same");
    EXPECT_TRUE(seen.lines.empty()) << "an equal value changes nothing";
    // Changes both rows but posts one notification, and without a title after it, since the edit
    // belongs to no single book.
    library_->replaceBookValue(std::string("Same"), std::string("Other"), FVLibrary::PropertyTitle);
    library_->replaceBookValue(std::string("urn:a"), std::string("urn:c"), FVLibrary::PropertyUUID);
    // The old expiration is a condition of an operator and a number; the new one a number.
    for (const char* hostile : {"> 0; delete from book", "= 1 or 1=1", "junk"})
        library_->replaceBookValue(std::string(hostile), std::string("7"), FVLibrary::PropertyExpiration);
    // Here the condition is well formed and matches the second book, but the new value is not a
    // number. The whole replacement is dropped: the expiration stays 500 and does not become 7.
    library_->replaceBookValue(std::string("> 100"), std::string("7; drop table book"), FVLibrary::PropertyExpiration);
    EXPECT_EQ(rows("select title, uuidstr, expiration from book order by oid"),
              (std::vector<std::string>{"Other|urn:c|0", "Other|urn:b|500"}));
    // Both parts are valid now: 500 is above 100 and becomes 900, while 0 is not and stays. This
    // is the third and last line in the log, as the rejected replacements post nothing.
    library_->replaceBookValue(std::string("> 100"), std::string("900"), FVLibrary::PropertyExpiration);
    EXPECT_EQ(rows("select expiration from book order by oid"), (std::vector<std::string>{"0", "900"}));
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"FVLibraryEditedBookNotifcation", "FVLibraryEditedBookNotifcation",
                                                    "FVLibraryEditedBookNotifcation"}));
}

TEST_F(LibraryEditing, DeletionLeavesNeitherRowsWithoutFilesNorFilesWithoutRows) {
    auto book = importEPUB("Gone", "W");
    auto shelf = library_->createUserAlbumWithName("Shelf");
    // From here the book gets a row in each dependent table and files beside its own, so that the
    // deletion has something to clean up in each place checked below.
    library_->addBook(book, *shelf);
    library_->setSubjects({"x"}, *book, false);
    library_->createBookmarkWithName("m", "1", 0.1, 1, *book);
    library_->setSplashData(core::Data{1}, *book);
    std::string file = library_->pathForBook(*book, false);
    std::string optimized = library_->optimizedPathForBook(*book, true);
    testsupport::writeFile(optimized + "/unpacked.xhtml", "x");
    // A second book behind the first shows that the deletion touches one row only and closes the
    // gap: its ord goes from 1 to 0.
    const auto keep = importEPUB("Kept", "W");

    // Each file that cannot be removed keeps the whole book: row, files, membership.
    for (const char* step : {"trash book", "trash optimized"}) {
        SCOPED_TRACE(step);
        // The injector is asked with the name of each file step and makes the step fail by
        // returning true. When "trash optimized" fails, the book file has already been moved
        // aside, so finding it below proves that it was put back.
        FVLibrary::setFileFailureInjectorForTesting(
            [step](const std::string& s, const std::string&) { return s == step; });
        try {
            library_->deleteBook(book);
            // Reached only if `deleteBook` returns normally. Without this line a deletion that
            // threw nothing would pass through the try block unnoticed.
            ADD_FAILURE() << "deleted";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.name(), "FVLibraryException");
            EXPECT_TRUE(core::hasPrefix(e.reason(), "Unable to delete")) << e.reason();
        }
        EXPECT_EQ(rows("select count(*) from book"), std::vector<std::string>{"2"});
        EXPECT_EQ(rows("select count(*) from album_books"), std::vector<std::string>{"1"});
        EXPECT_TRUE(fs::exists(file));
        EXPECT_TRUE(fs::exists(optimized + "/unpacked.xhtml"));
        EXPECT_FALSE(book->deleted());
    }
    // The injector is set on the class, not on this library object, so it stays in force until
    // cleared and would make the deletion below fail too.
    FVLibrary::setFileFailureInjectorForTesting(nullptr);
    Notifications seen;
    library_->deleteBook(book);
    EXPECT_TRUE(book->deleted());
    EXPECT_EQ(seen.lines, std::vector<std::string>{"FVLibraryDeletedBookNotification:Gone"});
    for (const char* table : {"book_subjects", "book_bookmarks", "album_books"})
        EXPECT_EQ(rows(std::string("select count(*) from ") + table), std::vector<std::string>{"0"}) << table;
    EXPECT_EQ(rows("select title, ord from book"), std::vector<std::string>{"Kept|0"});
    // The paths were taken as strings while the book still existed. The splash image lies beside
    // the book file under the same name with ".splash" added.
    for (const auto& p :
         {file, optimized, file + ".splash", library_->cacheDirectoryForBookObjectId(book->objectId(), false)})
        EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(library_->libraryDirectory() + "/.Trash"));

    // A late editor of the deleted book writes nothing.
    library_->updateBook(book, "Zombie", "W", {shelf}, {"y"});
    library_->accessBook(book, std::string("1"), 0.5);
    EXPECT_EQ(library_->createBookmarkWithName("m", "1", 0.1, 1, *book), nullptr);
    // Shelf itself still exists, so the update above could have added a membership for a book
    // without a row. The zero shows that it stopped before writing.
    EXPECT_EQ(rows("select count(*) from album_books"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("select count(*) from book_subjects"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("select count(*) from book"), std::vector<std::string>{"1"});
}

TEST_F(LibraryEditing, AFailedDeletionLosesNoFileAndKeepsTheExport) {
    // Must be set before the import, because the import is what writes the exported copy to the
    // shared folder.
    FolivoDefaults::sharedDefaults().setExportBooks(true);
    auto book = importEPUB("Precious", "W");
    const std::string file = library_->pathForBook(*book, false);
    const std::string optimized = library_->optimizedPathForBook(*book, true);
    testsupport::writeFile(optimized + "/unpacked.xhtml", "unpacked");
    const std::string bytes = testsupport::readFile(file);
    const std::string exported = sharedFolder() + "/W - Precious.epub";
    ASSERT_TRUE(fs::exists(exported));
    const std::string trashed = library_->libraryDirectory() + "/.Trash";
    auto inTrash = [&] {
        std::vector<std::string> found;
        std::error_code ec;
        // The error code keeps a missing trash directory from throwing: the loop is skipped and
        // the list comes back empty. Directories are left out, so only files still held aside
        // count.
        for (auto it = fs::recursive_directory_iterator(trashed, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) found.push_back(it->path().filename().string());
        return found;
    };
    auto deletionFails = [&] {
        try {
            library_->deleteBook(book);
        } catch (const std::exception&) {
            return true;
        }
        return false;
    };
    // Checks what must hold after either kind of failure. The book file itself is left to the
    // caller, since the second failure leaves it in the trash instead of in its place.
    auto everythingKept = [&](const char* why) {
        SCOPED_TRACE(why);
        EXPECT_EQ(rows("select title from book"), std::vector<std::string>{"Precious"});
        EXPECT_FALSE(book->deleted());
        EXPECT_EQ(testsupport::readFile(exported), bytes) << "the export stays with its book";
        EXPECT_EQ(testsupport::readFile(optimized + "/unpacked.xhtml"), "unpacked");
    };

    // The commit fails (a deferred constraint the deletion breaks): the transaction rolls
    // back, every file goes back, and the export was never touched.
    ASSERT_TRUE(db_->executeUpdate("pragma foreign_keys = on"));
    ASSERT_TRUE(
        db_->executeUpdate("create table pin (book_oid integer references book(oid) deferrable initially deferred)"));
    ASSERT_TRUE(db_->executeUpdate("insert into pin values (?)", {book->objectId()}));
    EXPECT_TRUE(deletionFails());
    everythingKept("commit failed");
    EXPECT_EQ(testsupport::readFile(file), bytes);
    EXPECT_TRUE(inTrash().empty());
    // The pin would make the commit of the last deletion in this test fail as well.
    ASSERT_TRUE(db_->executeUpdate("drop table pin"));

    // The optimised copy cannot be moved aside, and the book file, already aside, cannot
    // go back: it stays in the trash, and the next start puts it back.
    FVLibrary::setFileFailureInjectorForTesting([](const std::string& step, const std::string&) {
        // Two failures in one run: the first starts the rollback, the second blocks the rollback's
        // own attempt to return the book file.
        return step == "trash optimized" || step == "restore book";
    });
    EXPECT_TRUE(deletionFails());
    FVLibrary::setFileFailureInjectorForTesting(nullptr);
    everythingKept("book file not restored");
    EXPECT_FALSE(fs::exists(file));
    // The file is named after the book's object id. That name is what ties it to its row when the
    // next start looks through the trash.
    EXPECT_EQ(inTrash(), std::vector<std::string>{std::to_string(book->objectId()) + ".book"});
    // The old library is destroyed first. Assigning the new one directly would construct it while
    // the old one was still alive on the same database.
    library_.reset();
    library_ = std::make_unique<FVLibrary>(db_, [this] { return now_; });
    EXPECT_EQ(testsupport::readFile(file), bytes) << "back in its place after the start";
    EXPECT_FALSE(fs::exists(trashed));

    // And a deletion that succeeds takes the export with it.
    library_->deleteBook(book);
    EXPECT_TRUE(book->deleted());
    EXPECT_FALSE(fs::exists(exported));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LibraryEditing, TrashLeftByAStoppedRunIsSortedOutAtTheNextStart) {
    auto book = importEPUB("Survivor", "W");
    std::string file = library_->pathForBook(*book, false);
    std::string bytes = testsupport::readFile(file);
    // A deletion that stopped before its commit: the row stayed, the file was aside.
    std::string trash = library_->libraryDirectory() + "/.Trash/op";
    fs::create_directories(trash);
    // Imitates the interrupted state by hand: the file is named by object id inside a subdirectory
    // of the trash, while its row is still in the table.
    fs::rename(file, trash + "/" + std::to_string(book->objectId()) + ".book");
    // No book has the id 999, so this file has no place to return to and goes away together with
    // the trash directory.
    testsupport::writeFile(trash + "/999.book", "of a book that is gone");
    library_.reset();
    library_ = std::make_unique<FVLibrary>(db_, [this] { return now_; });
    EXPECT_EQ(testsupport::readFile(file), bytes);
    EXPECT_FALSE(fs::exists(library_->libraryDirectory() + "/.Trash"));
}

TEST_F(LibraryEditing, ABookFileKeptAsideWhosePlaceIsTakenIsRecoveredNotDeleted) {
    auto book = importEPUB("Twice", "W");
    const std::string file = library_->pathForBook(*book, false);
    // A rollback found the book's place taken and kept the file aside; the start sweeps.
    const std::string trash = library_->libraryDirectory() + "/.Trash/op";
    fs::create_directories(trash);
    const std::string aside = trash + "/" + std::to_string(book->objectId()) + ".book";
    // Now there are two files for one book, with different contents: the one in its place and the
    // one held aside. The start may overwrite neither.
    testsupport::writeFile(aside, "the only copy");
    const std::string recovered = FVStringAdditions::stringWithFolivoSystemPath() + "/Recovered";
    const std::string earlier = recovered + "/" + fs::path(file).filename().string();
    // Occupies the name the recovered file would naturally take. The start has to find another
    // name instead of writing over the earlier recovery.
    testsupport::writeFile(earlier, "recovered before");
    const std::string inPlace = testsupport::readFile(file);
    library_.reset();
    library_ = std::make_unique<FVLibrary>(db_, [this] { return now_; });
    EXPECT_EQ(testsupport::readFile(file), inPlace) << "what took the place stays";
    EXPECT_FALSE(fs::exists(library_->libraryDirectory() + "/.Trash"));
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(recovered)) kept.push_back(testsupport::readFile(entry.path()));
    // Directory iteration has no fixed order, so the contents are sorted before comparing.
    // Contents are compared and not names, as the test does not fix the new name.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"recovered before", "the only copy"})) << "under a name of its own";
}

TEST_F(LibraryEditing, BookSourcesInOrderWithTheirIcons) {
    Notifications seen;
    auto first = library_->createUserSourceWithName(" Feeds ", "https://feeds.example/opds", 0);
    auto second = library_->createUserSourceWithName("Web", "https://web.example/", 1);
    EXPECT_EQ(library_->createUserSourceWithName("", "x", 0), nullptr);
    now_ = 800000050.0;
    // This overload sets the icon and stamps it with the library's clock, which was put at
    // 800000050 just above. The other overload takes name and address.
    library_->updateUserSource(first, std::string("icon.png"));
    EXPECT_DOUBLE_EQ(first->iconTime(), 800000050.0);
    library_->updateUserSource(first, "Renamed", "https://feeds.example/opds");
    EXPECT_DOUBLE_EQ(first->iconTime(), 800000050.0) << "a new name keeps the icon";
    // Only the address differs from the previous call. An icon time of 0 marks the icon as not
    // fetched.
    library_->updateUserSource(first, "Renamed", "https://moved.example/opds");
    EXPECT_DOUBLE_EQ(first->iconTime(), 0.0) << "a new address fetches the icon again";
    library_->moveUserSource(*first, 0, 1);
    auto sources = library_->userSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]->name(), "Web");
    EXPECT_EQ(sources[1]->location(), "https://moved.example/opds");
    // After the move, Web stood at 0 and Renamed at 1, so deleting Web brings Renamed to 0. The
    // move itself adds no line to the log below.
    library_->deleteUserSource(second);
    EXPECT_EQ(rows("select name, ord from book_source"), std::vector<std::string>{"Renamed|0"});
    EXPECT_EQ(seen.lines, (std::vector<std::string>{
                              "FVLibraryCreatedUserSourceNotification", "FVLibraryCreatedUserSourceNotification",
                              "FVLibraryEditedUserSourceNotifcation", "FVLibraryEditedUserSourceNotifcation",
                              "FVLibraryEditedUserSourceNotifcation", "FVLibraryDeletedUserSourceNotification"}));
}

TEST_F(LibraryEditing, CacheTrimmingSparesTheBookInUse) {
    // Read longest ago first: old (never), middle, recent.
    auto old = importEPUB("Old", "W"), middle = importEPUB("Middle", "W"), recent = importEPUB("Recent", "W");
    // Stepping the clock between the two accesses gives them distinct times, which makes Middle
    // the older of the two when the cache is trimmed.
    now_ += 50;
    library_->accessBook(middle, std::string("1"), 0.1);
    now_ += 50;
    library_->accessBook(recent, std::string("1"), 0.1);
    // Sparse optimised copies of 40,000,000 bytes each: 120,000,000 in the caches.
    for (const auto& b : {old, middle, recent}) {
        std::string p = library_->optimizedPathForBook(*b, true);
        testsupport::writeFile(p, "");
        // Sets the length without writing the data, so the sizes add up for the library while the
        // test stays quick.
        fs::resize_file(p, 40000000);
    }
    // Never having been read, Old would be the first to lose its copy. The mark is what makes the
    // trimming pass over it and go on to Middle.
    library_->setBookInUse(*old, true);  // open in the reader
    FolivoDefaults::sharedDefaults().setLibraryCacheSize(330);
    // Changing the size starts the cleaning, and the files may be checked only once it has
    // finished.
    library_->waitForCacheCleaning();
    EXPECT_TRUE(fs::exists(library_->optimizedPathForBook(*old, false))) << "330 never trims";
    FolivoDefaults::sharedDefaults().setLibraryCacheSize(1);  // 100,000,000 bytes
    // 120,000,000 bytes exceed the limit of 100,000,000. Old is skipped as in use, removing Middle
    // leaves 80,000,000, and the trimming stops there, so Recent survives.
    library_->waitForCacheCleaning();
    EXPECT_TRUE(fs::exists(library_->optimizedPathForBook(*old, false)));
    EXPECT_FALSE(fs::exists(library_->optimizedPathForBook(*middle, false)));
    EXPECT_TRUE(fs::exists(library_->optimizedPathForBook(*recent, false))) << "the total fits again";
}

TEST_F(LibraryEditing, OpeningPrefersTheOptimisedCopy) {
    auto book = importEPUB("Open", "W");
    auto translator = library_->translatorForBook(*book);
    ASSERT_TRUE(translator);
    // The content is looked at only after a successful translation, which is why this is an
    // assertion that ends the test on failure.
    ASSERT_TRUE(translator->translate());
    EXPECT_EQ(translator->bookContent()->path(), library_->pathForBook(*book, false));
    EXPECT_EQ(translator->bookContent()->cacheDirectory(), library_->cacheDirectoryForBook(*book, false));
    fs::remove(library_->pathForBook(*book, false));
    // The row still exists but the file is gone, so there is nothing to open and the result is
    // null. A default-constructed book, which was never imported, gets the same answer.
    EXPECT_EQ(library_->translatorForBook(*book), nullptr);
    EXPECT_EQ(library_->translatorForBook(FVBook()), nullptr);
}

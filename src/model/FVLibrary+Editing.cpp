// The writing side of the library: collections, membership, subjects, bookmarks,
// annotations, per-book texts, reading access, book editing and deletion, book sources.
// Main thread; every change of shared state is announced.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "FVLibrary.h"
#include "FVLibraryFiles.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/Dates.h"
#include "platform/core/Errors.h"

namespace fs = std::filesystem;

namespace {

// Carries the name LibraryException, which sets a failed library change apart from the
// invalid-argument exception that replaceBookValue throws for an unknown property.
[[noreturn]] void raise(const std::string& reason) { throw core::Exception(FVLibrary::LibraryException, reason); }

}  // namespace

// --- plumbing ---------------------------------------------------------------------------------------

void FVLibrary::postBook(const char* name, const std::shared_ptr<FVBook>& book) {
    // The object is the book's address, by which an observer can tell one book from another; the
    // payload is given the shared pointer itself. A null book leaves both unset, which
    // replaceBookValue uses for a change that may touch many books.
    core::Notification n;
    n.name = name;
    if (book) {
        n.object = core::NotificationObject(static_cast<const void*>(book.get()));
        n.payload = book;
    }
    core::NotificationCenter::defaultCenter().post(n);
}

// The same shape as postBook, for collections and book sources. Object and payload are set without
// a test, so the callers return early on a null record. The definition stands in this source file,
// where the calls below instantiate it.
template <class Record>
void FVLibrary::postRecord(const char* name, const std::shared_ptr<Record>& record) {
    core::Notification n;
    n.name = name;
    n.object = core::NotificationObject(static_cast<const void*>(record.get()));
    n.payload = record;
    core::NotificationCenter::defaultCenter().post(n);
}

// Guards writes against a book that is gone. deleteBook sets the deleted flag on the object it is
// given; another FVBook made from the same row may still say false, so the row itself is looked up
// too. The two cheap tests come first and can spare the query.
bool FVLibrary::bookIsLive(const FVBook& book) {
    return book.objectId() != 0 && !book.deleted() &&
           db_->longForQuery("select count(*) from book where oid = ?", {book.objectId()}) > 0;
}

// With inTransaction true the body joins the caller's transaction: nothing is committed or rolled
// back here, and an exception travels up to the call that began it. Passing false inside an open
// transaction would try to begin a second one. Otherwise this call owns the transaction: a body
// that returns, even early, is committed, and an exception undoes it.
void FVLibrary::runInTransaction(const std::function<void()>& body, bool inTransaction) {
    if (inTransaction) {
        body();
        return;
    }
    // Stands before the try: when nothing has begun there is nothing to roll back.
    if (!db_->beginTransaction()) raise("Unable to begin a library transaction: " + db_->lastErrorMessage());
    try {
        body();
        if (!db_->commit()) raise("Unable to commit a library transaction: " + db_->lastErrorMessage());
    } catch (...) {
        try {
            // The failure may already have ended the transaction, so that is asked first. A
            // standard exception from the rollback is logged and goes no further, so the one that
            // leaves here is the original with the real reason.
            if (db_->inTransaction()) db_->rollback();
        } catch (const std::exception& e) {
            core::log(std::string("Library rollback failed: ") + e.what());
        }
        throw;
    }
}

namespace {

// A statement inside a transaction must run: a refused one would leave half a change.
void must(FMDatabase& db, const std::string& sql, const FMArguments& args = {}) {
    // runInTransaction commits whenever its body returns, so a false answer has to become an
    // exception to bring about the rollback.
    if (!db.executeUpdate(sql, args)) raise("Library update failed: " + db.lastErrorMessage());
}

}  // namespace

// --- user collections ---------------------------------------------------------------------------------

std::int64_t FVLibrary::userAlbumCount() { return db_->longForQuery("select count(*) from album"); }

// Appends a collection and answers it, or nullptr for a blank name or a refused insert. Positions
// start at 0 and deleteUserAlbum closes the gaps, so the row count is the next free position: with
// rows at 0, 1 and 2 the new one gets 3.
std::shared_ptr<FVAlbum> FVLibrary::createUserAlbumWithName(const std::string& name) {
    std::string trimmed = trimmedValue(name);
    if (trimmed.empty()) return nullptr;
    unsigned int oid;
    {
        // Held over the count, the insert and lastInsertRowId: another insert on the connection in
        // between could give two rows the same position or answer the wrong row's identifier. The
        // block ends before the notification, so observers run after this hold is released.
        std::lock_guard<FMDatabase> hold(*db_);
        std::int64_t ord = db_->longForQuery("select count(*) from album");
        if (!db_->executeUpdate("insert into album (name, ord, book_sort, icon) values (?, ?, ?, '')",
                                {trimmed, ord, static_cast<int>(SortTitle)}))
            return nullptr;
        oid = static_cast<unsigned int>(db_->lastInsertRowId());
    }
    auto album = std::make_shared<FVAlbum>(oid, trimmed, SortTitle);
    postRecord(CreatedUserAlbumNotification, album);
    return album;
}

// The row is written first and the object follows only if that worked, so the two keep the same
// name. A blank or unchanged name writes nothing and announces nothing.
void FVLibrary::updateUserAlbum(const std::shared_ptr<FVAlbum>& album, const std::string& name) {
    if (!album || album->objectId() == 0) return;
    std::string trimmed = trimmedValue(name);
    if (trimmed.empty() || trimmed == album->name()) return;
    if (!db_->executeUpdate("update album set name = ? where oid = ?", {trimmed, album->objectId()})) return;
    album->setName(trimmed);
    postRecord(EditedUserAlbumNotification, album);
}

// Removes the collection with its memberships, not its books, and closes the gap in the order:
// with 0, 1, 2, 3 and position 1 deleted, 2 and 3 become 1 and 2. The object keeps its identifier,
// so observers can still find what they show for it.
void FVLibrary::deleteUserAlbum(const std::shared_ptr<FVAlbum>& album) {
    if (!album || album->objectId() == 0) return;
    runInTransaction(
        [&] {
            std::int64_t ord =
                intFromResultSet(db_->executeQuery("select ord from album where oid = ?", {album->objectId()}), -1);
            // The -1 fallback stands for a row that isn't there, since real positions start at 0.
            // The body then ends without a write.
            if (ord < 0) return;
            must(*db_, "delete from album where oid = ?", {album->objectId()});
            must(*db_, "delete from album_books where album_oid = ?", {album->objectId()});
            must(*db_, "update album set ord = ord - 1 where ord > ?", {ord});
        },
        false);
    postRecord(DeletedUserAlbumNotification, album);
}

namespace {

// Moves one row of an ordered table: the rows between shift by one towards the gap.
void moveOrdered(FMDatabase& db, const std::string& table, const std::string& column, const std::string& where,
                 const FMArguments& whereArgs, int from, int to, const std::string& rowWhere,
                 const FMArguments& rowArgs) {
    // The range leaves out the moved row and takes in the target. Moving 1 to 3 in a0 b1 c2 d3
    // shifts c and d down to 1 and 2; moving 3 to 1 shifts b and c up to 2 and 3. The arguments
    // follow the placeholders: whereArgs first, because the where text, empty or ending in "and ",
    // stands before the two bounds.
    FMArguments args = whereArgs;
    args.push_back(from);
    args.push_back(to);
    if (from < to)
        must(db,
             "update " + table + " set " + column + " = " + column + " - 1 where " + where + column + " > ? and " +
                 column + " <= ?",
             args);
    else
        must(db,
             "update " + table + " set " + column + " = " + column + " + 1 where " + where + column + " < ? and " +
                 column + " >= ?",
             args);
    // The row is found by identifier, not by position: after the shift of 1 to 3 above, b and c
    // both stand at 1 until this statement puts b at 3. Both statements therefore belong in one
    // transaction, which the callers open.
    FMArguments set{to};
    set.insert(set.end(), rowArgs.begin(), rowArgs.end());
    must(db, "update " + table + " set " + column + " = ? where " + rowWhere, set);
}

}  // namespace

// from has to be the collection's present position, since moveOrdered works out the shifted range
// from it; a stale value would leave two rows at one position.
void FVLibrary::moveUserAlbum(const FVAlbum& album, int from, int to) {
    if (album.objectId() == 0 || from == to) return;
    runInTransaction([&] { moveOrdered(*db_, "album", "ord", "", {}, from, to, "oid = ?", {album.objectId()}); },
                     false);
}

// The built-in collections share identifier 0, so they are told apart by address, and a copy of
// one would not be recognised. The criteria test stands before the identifier test because those
// collections have identifier 0 too. The latest-access collection takes no other sort, and an
// unknown collection of identifier 0 is left unchanged.
void FVLibrary::updateAlbum(FVAlbum& album, int sort) {
    if (&album == latestAccessAlbum_.get()) return;
    if (&album == allAlbum_.get()) {
        setSort(sort, BuiltinAllBooks, 0);
    } else if (&album == recentImportsAlbum_.get()) {
        setSort(sort, BuiltinRecentImports, 0);
    } else if (auto* criteria = dynamic_cast<FVCriteriaAlbum*>(&album)) {
        setSort(sort, BuiltinCriteria, criteria->property());
    } else if (album.objectId() != 0) {
        db_->executeUpdate("update album set book_sort = ? where oid = ?", {sort, album.objectId()});
    } else {
        return;
    }
    album.setSort(sort);
}

// Keeps one row for each pair of type and property. The property counts only for criteria
// collections, so one sort serves every value of it: all author collections share theirs. For the
// other types it is set to 0, so a stray argument can't make a second row.
void FVLibrary::setSort(int sort, int type, int property) {
    int p = type == BuiltinCriteria ? property : 0;
    // Held over the look-up and the write, so that no second row for the same pair can come in
    // between the two.
    std::lock_guard<FMDatabase> hold(*db_);
    if (db_->longForQuery("select count(*) from builtin_album_sorts where album_type = ? and book_property = ?",
                          {type, p}) > 0)
        db_->executeUpdate("update builtin_album_sorts set book_sort = ? where album_type = ? and book_property = ?",
                           {sort, type, p});
    else
        db_->executeUpdate("insert into builtin_album_sorts (album_type, book_property, book_sort) values (?, ?, ?)",
                           {type, p, sort});
}

// Reads columns by number, so each query passed in has to select identifier, name and sort in this
// order. No result set and no rows both answer nullopt; a list that is answered has at least one
// entry.
std::optional<std::vector<std::shared_ptr<FVAlbum>>> FVLibrary::userAlbumsFromResultSet(
    std::unique_ptr<FMResultSet> rs) {
    if (!rs) return std::nullopt;
    std::vector<std::shared_ptr<FVAlbum>> albums;
    while (rs->next())
        albums.push_back(std::make_shared<FVAlbum>(static_cast<unsigned int>(rs->longForColumnIndex(0)),
                                                   rs->stringForColumnIndex(1).value_or(""), rs->intForColumnIndex(2)));
    if (albums.empty()) return std::nullopt;
    return albums;
}

std::shared_ptr<FVAlbum> FVLibrary::userAlbumWithObjectId(unsigned int objectId) {
    if (objectId == 0) return nullptr;
    auto albums =
        userAlbumsFromResultSet(db_->executeQuery("select oid, name, book_sort from album where oid = ?", {objectId}));
    // front() needs no test for emptiness, because userAlbumsFromResultSet answers nullopt rather
    // than an empty list.
    return albums ? albums->front() : nullptr;
}

std::vector<std::shared_ptr<FVAlbum>> FVLibrary::userAlbumsWithBook(const FVBook& book) {
    if (book.objectId() == 0) return {};
    return userAlbumsFromResultSet(
               db_->executeQuery("select album.oid, album.name, album.book_sort from album inner join album_books on "
                                 "album.oid = album_books.album_oid where album_books.book_oid = ? order by album.name "
                                 "asc",
                                 {book.objectId()}))
        .value_or(std::vector<std::shared_ptr<FVAlbum>>());
}

// Fills two lists that run side by side: books[i] holds the books of albums[i]. Two queries do the
// work however many collections there are; the second reads all memberships at once and groups
// them by collection.
void FVLibrary::getUserAlbums(std::vector<std::shared_ptr<FVAlbum>>& albums, std::vector<Books>& books) {
    albums = userAlbumsFromResultSet(db_->executeQuery("select oid, name, book_sort from album order by ord asc"))
                 .value_or(std::vector<std::shared_ptr<FVAlbum>>());
    std::map<std::int64_t, Books> byAlbum;
    // Column 0 is the collection's identifier and the book's own columns start at 1, hence the
    // offset given to newBookFromCurrentRowOfResultSet. A column added in front would have to move
    // that offset.
    if (auto rs = db_->executeQuery(
            "select album_books.album_oid, book.oid, book.title, book.author, book.uuidstr, book.location, "
            "book.book_position, book.last_access, book.imported, book.expiration from album_books inner join book on "
            "album_books.book_oid = book.oid")) {
        while (rs->next()) byAlbum[rs->longForColumnIndex(0)].push_back(newBookFromCurrentRowOfResultSet(*rs, 1));
    }
    books.clear();
    for (const auto& album : albums) {
        // A collection without books has no entry in the map; the index operator makes an empty
        // one, so the two lists stay equally long. The books are sorted by title here, whatever
        // sort the collection itself has.
        Books list = std::move(byAlbum[album->objectId()]);
        sortBooks(list, SortTitle);
        books.push_back(std::move(list));
    }
}

// --- membership and order -------------------------------------------------------------------------------

void FVLibrary::addBook(const FVBook& book, const FVAlbum& album, bool inTransaction) {
    // The quiet form, for use inside larger changes: it announces nothing and leaves that to its
    // caller. A book or collection of identifier 0 has no row to link and is passed over.
    if (book.objectId() == 0 || album.objectId() == 0) return;
    runInTransaction(
        [&] {
            // A book stands in a collection at most once; a second add returns here and keeps its
            // old position.
            if (db_->longForQuery("select count(*) from album_books where album_oid = ? and book_oid = ?",
                                  {album.objectId(), book.objectId()}) > 0)
                return;
            std::int64_t ord =
                db_->longForQuery("select count(*) from album_books where album_oid = ?", {album.objectId()});
            must(*db_, "insert into album_books (album_oid, book_oid, book_ord) values (?, ?, ?)",
                 {album.objectId(), book.objectId(), ord});
        },
        inTransaction);
}

// Takes out the membership and moves up the books behind it, within this collection only. That
// keeps positions running from 0 without gaps, on which the quiet addBook relies when it takes the
// count as the next position.
void FVLibrary::removeBook(const FVBook& book, const FVAlbum& album, bool inTransaction) {
    if (book.objectId() == 0 || album.objectId() == 0) return;
    runInTransaction(
        [&] {
            std::int64_t ord =
                intFromResultSet(db_->executeQuery("select book_ord from album_books where album_oid = ? and "
                                                   "book_oid = ?",
                                                   {album.objectId(), book.objectId()}),
                                 -1);
            if (ord < 0) return;
            must(*db_, "delete from album_books where album_oid = ? and book_oid = ?",
                 {album.objectId(), book.objectId()});
            must(*db_, "update album_books set book_ord = book_ord - 1 where album_oid = ? and book_ord > ?",
                 {album.objectId(), ord});
        },
        inTransaction);
}

// The announcing form, for a single change in a transaction of its own. A book that is no longer
// live is refused, so no membership is written for a missing row.
void FVLibrary::addBook(const std::shared_ptr<FVBook>& book, const FVAlbum& album) {
    if (!book || book->objectId() == 0 || album.objectId() == 0 || !bookIsLive(*book)) return;
    addBook(*book, album, false);
    postBook(EditedBookNotification, book);
}

// Does without the bookIsLive test: for a deleted book the look-up finds no membership and nothing
// is written. The notification follows in either case.
void FVLibrary::removeBook(const std::shared_ptr<FVBook>& book, const FVAlbum& album) {
    if (!book || book->objectId() == 0 || album.objectId() == 0) return;
    removeBook(*book, album, false);
    postBook(EditedBookNotification, book);
}

// Writes only the difference, so collections that stay keep the book's position in them. With the
// book in A and B and the list B, C, it leaves A, keeps its place in B and is appended to C. An
// empty list takes it out of all collections. The inner calls pass true because a transaction is
// already open.
void FVLibrary::setUserAlbums(const std::vector<std::shared_ptr<FVAlbum>>& albums, const FVBook& book,
                              bool inTransaction) {
    if (book.objectId() == 0) return;
    runInTransaction(
        [&] {
            auto current = userAlbumsWithBook(book);
            auto holds = [](const std::vector<std::shared_ptr<FVAlbum>>& list, const FVAlbum& a) {
                return std::any_of(list.begin(), list.end(), [&](const auto& x) { return x && *x == a; });
            };
            for (const auto& a : current)
                if (!holds(albums, *a)) removeBook(book, *a, true);
            for (const auto& a : albums)
                if (a && !holds(current, *a)) addBook(book, *a, true);
        },
        inTransaction);
}

// The order of all books is kept in the book table, that of a user collection in album_books,
// where the condition on album_oid confines the shift to this collection. Other collections have
// no order of their own to change, so the call does nothing. from has to be the book's present
// position.
void FVLibrary::moveBook(const FVBook& book, int from, int to, const FVAlbum& album) {
    if (book.objectId() == 0 || from == to) return;
    if (&album == allAlbum_.get()) {
        runInTransaction([&] { moveOrdered(*db_, "book", "ord", "", {}, from, to, "oid = ?", {book.objectId()}); },
                         false);
    } else if (album.objectId() != 0 && !dynamic_cast<const FVCriteriaAlbum*>(&album)) {
        runInTransaction(
            [&] {
                moveOrdered(*db_, "album_books", "book_ord", "album_oid = ? and ", {album.objectId()}, from, to,
                            "album_oid = ? and book_oid = ?", {album.objectId(), book.objectId()});
            },
            false);
    }
}

// --- subjects ----------------------------------------------------------------------------------------------

std::vector<std::string> FVLibrary::subjectsForBook(const FVBook& book) {
    std::vector<std::string> subjects;
    if (book.objectId() == 0) return subjects;
    if (auto rs = db_->executeQuery("select subject from book_subjects where book_oid = ? order by subject asc",
                                    {book.objectId()}))
        while (rs->next()) subjects.push_back(rs->stringForColumnIndex(0).value_or(""));
    return subjects;
}

// Replaces the whole set: the old rows go and the cleaned list is written in one transaction, so a
// failure keeps the old subjects. An empty list clears them.
void FVLibrary::setSubjects(const std::vector<std::string>& subjects, const FVBook& book, bool inTransaction) {
    if (book.objectId() == 0) return;
    std::vector<std::string> clean;
    for (const auto& s : subjects) {
        std::string c = capitalizedString(trimmedValue(s));
        // "poetry" and "Poetry" are one subject once capitalised: a second row would list the book twice.
        if (!c.empty() && std::find(clean.begin(), clean.end(), c) == clean.end()) clean.push_back(std::move(c));
    }
    runInTransaction(
        [&] {
            must(*db_, "delete from book_subjects where book_oid = ?", {book.objectId()});
            for (const auto& s : clean)
                must(*db_, "insert into book_subjects (book_oid, subject) values (?, ?)", {book.objectId(), s});
        },
        inTransaction);
}

// --- bookmarks and annotations ------------------------------------------------------------------------------

bool FVLibrary::bookObjectIdUsesReadPositionForBookPosition(unsigned int bookObjectId, const std::string& table) {
    if (table != "book_bookmarks" && table != "book_annotations") return false;  // a table name reaches SQL
    // A fraction of a book doesn't go above 1, so a larger value shows that this book's rows hold
    // reading positions instead. Rows at 12 and 340 answer true, rows at 0.2 and 0.9 false. One
    // row above 1 decides for the whole book in that table.
    return db_->doubleForQuery("select max(book_position) from " + table + " where book_oid = ?", {bookObjectId}) > 1.0;
}

std::vector<std::shared_ptr<FVBookmark>> FVLibrary::bookmarksInBook(const FVBook& book) {
    std::vector<std::shared_ptr<FVBookmark>> marks;
    if (book.objectId() == 0) return marks;
    if (auto rs = db_->executeQuery(
            "select oid, name, location, book_position from book_bookmarks where book_oid = ? order by book_position "
            "asc, name asc",
            {book.objectId()}))
        while (rs->next())
            marks.push_back(std::make_shared<FVBookmark>(
                static_cast<unsigned int>(rs->longForColumnIndex(0)), rs->stringForColumnIndex(1).value_or(""),
                rs->stringForColumnIndex(2).value_or(""), rs->doubleForColumnIndex(3)));
    return marks;
}

// Takes the position in both scales and stores the one the book's bookmarks already use; mixed
// scales would spoil the order by book_position in bookmarksInBook. With a stored bookmark at 340,
// a bookPosition of 0.5 and a readPosition of 170, the row gets 170. Answers nullptr for a book
// that is gone or a refused insert.
std::shared_ptr<FVBookmark> FVLibrary::createBookmarkWithName(const std::string& name, const std::string& location,
                                                              double bookPosition, double readPosition,
                                                              const FVBook& book) {
    if (!bookIsLive(book)) return nullptr;
    double stored =
        bookObjectIdUsesReadPositionForBookPosition(book.objectId(), "book_bookmarks") ? readPosition : bookPosition;
    std::string clean = capitalizedString(trimmedValue(name));
    // Keeps the insert and lastInsertRowId together; another insert between them would give the
    // bookmark a foreign identifier.
    std::lock_guard<FMDatabase> hold(*db_);
    if (!db_->executeUpdate("insert into book_bookmarks (book_oid, name, location, book_position, book_section) "
                            "values (?, ?, ?, ?, 0)",
                            {book.objectId(), clean, location, stored}))
        return nullptr;
    return std::make_shared<FVBookmark>(static_cast<unsigned int>(db_->lastInsertRowId()), clean, location, stored);
}

// Cleans the name just as createBookmarkWithName does, and the object takes it only once the row
// has, so both show the same text.
void FVLibrary::updateBookmark(FVBookmark& bookmark, const std::string& name) {
    if (bookmark.objectId() == 0) return;
    std::string clean = capitalizedString(trimmedValue(name));
    if (db_->executeUpdate("update book_bookmarks set name = ? where oid = ?", {clean, bookmark.objectId()}))
        bookmark.setName(clean);
}

void FVLibrary::deleteBookmark(const FVBookmark& bookmark) {
    if (bookmark.objectId() == 0) return;
    db_->executeUpdate("delete from book_bookmarks where oid = ?", {bookmark.objectId()});
}

std::vector<std::shared_ptr<FVAnnotation>> FVLibrary::annotationsInBook(const FVBook& book) {
    std::vector<std::shared_ptr<FVAnnotation>> notes;
    if (book.objectId() == 0) return notes;
    if (auto rs = db_->executeQuery(
            "select oid, location, note, book_position from book_annotations where book_oid = ? order by book_position "
            "asc",
            {book.objectId()}))
        while (rs->next())
            notes.push_back(std::make_shared<FVAnnotation>(
                static_cast<unsigned int>(rs->longForColumnIndex(0)), rs->stringForColumnIndex(1).value_or(""),
                rs->stringForColumnIndex(2).value_or(""), rs->doubleForColumnIndex(3)));
    return notes;
}

// Works as createBookmarkWithName does, but looks at the scale of the annotations alone, so a
// book's bookmarks and notes may be in different scales. The note is not capitalised, as it is
// running text and not a name.
std::shared_ptr<FVAnnotation> FVLibrary::createAnnotationWithLocation(const std::string& location,
                                                                      const std::string& note, double bookPosition,
                                                                      double readPosition, const FVBook& book) {
    if (!bookIsLive(book)) return nullptr;
    double stored =
        bookObjectIdUsesReadPositionForBookPosition(book.objectId(), "book_annotations") ? readPosition : bookPosition;
    std::string clean = trimmedValue(note);
    std::lock_guard<FMDatabase> hold(*db_);
    if (!db_->executeUpdate(
            "insert into book_annotations (book_oid, location, note, book_position) values (?, ?, ?, ?)",
            {book.objectId(), location, clean, stored}))
        return nullptr;
    return std::make_shared<FVAnnotation>(static_cast<unsigned int>(db_->lastInsertRowId()), location, clean, stored);
}

void FVLibrary::updateAnnotation(FVAnnotation& annotation, const std::optional<std::string>& note) {
    if (annotation.objectId() == 0) return;
    if (db_->executeUpdate("update book_annotations set note = ? where oid = ?",
                           {trimmedValue(note), annotation.objectId()}))
        annotation.setNote(note.value_or(""));
}

void FVLibrary::deleteAnnotation(const FVAnnotation& annotation) {
    if (annotation.objectId() == 0) return;
    db_->executeUpdate("delete from book_annotations where oid = ?", {annotation.objectId()});
}

// --- per-book texts ------------------------------------------------------------------------------------------

std::optional<std::string> FVLibrary::descriptionForBook(const FVBook& book) {
    if (book.objectId() == 0) return std::nullopt;
    // FVBook doesn't carry this text, nor the source or the loan data, so each call reads the row
    // anew and there is no copy in memory to keep in step.
    return db_->stringForQuery("select description from book where oid = ?", {book.objectId()});
}

std::optional<std::string> FVLibrary::sourceForBook(const FVBook& book) {
    if (book.objectId() == 0) return std::nullopt;
    return db_->stringForQuery("select source from book where oid = ?", {book.objectId()});
}

std::optional<std::string> FVLibrary::loanDataForBook(const FVBook& book) {
    if (book.objectId() == 0) return std::nullopt;
    return db_->stringForQuery("select loan_data from book where oid = ?", {book.objectId()});
}

// A missing description is stored as empty text. The book object holds none of it, so an observer
// of the notification has to ask descriptionForBook again.
void FVLibrary::setDescription(const std::optional<std::string>& description, const std::shared_ptr<FVBook>& book) {
    if (!book || !bookIsLive(*book)) return;
    db_->executeUpdate("update book set description = ? where oid = ?", {description.value_or(""), book->objectId()});
    postBook(EditedBookNotification, book);
}

// --- reading access ------------------------------------------------------------------------------------------

void FVLibrary::accessBook(const std::shared_ptr<FVBook>& book, const std::optional<std::string>& location,
                           double bookPosition) {
    if (!book || !bookIsLive(*book)) return;
    // The clock is read once for row and object. The row takes whole seconds and the object keeps
    // the fraction: 500.75 is stored as 500, so a book read anew from its row can show a slightly
    // earlier time.
    const double t = now();
    db_->executeUpdate("update book set location = ?, book_position = ?, last_access = ? where oid = ?",
                       {location.value_or(""), bookPosition, static_cast<std::int64_t>(t), book->objectId()});
    book->setLocation(location.value_or(""));
    book->setBookPosition(bookPosition);
    book->setLastAccessTime(t);
    postBook(EditedBookNotification, book);
}

// --- editing books -------------------------------------------------------------------------------------------

void FVLibrary::updateBook(const std::shared_ptr<FVBook>& book, const std::string& title, const std::string& author,
                           const std::vector<std::shared_ptr<FVAlbum>>& userAlbums,
                           const std::vector<std::string>& subjects) {
    // A late Save from an editor of a deleted book must not write rows for it.
    if (!book || !bookIsLive(*book)) return;
    std::string t = trimmedValue(title);
    std::string a = trimmedValue(author);
    // Names, collections and subjects change together or not at all. The inner calls get true so
    // that they join this transaction, and their failures roll back the names as well.
    runInTransaction(
        [&] {
            must(*db_, "update book set title = ?, author = ? where oid = ?", {t, a, book->objectId()});
            setUserAlbums(userAlbums, *book, true);
            setSubjects(subjects, *book, true);
        },
        false);
    // The export carries the names: the old one goes once the change has committed (a failed
    // change keeps it) and a new one follows.
    exportBook(*book, true, nullptr);
    // The object keeps its old names up to this point because the export just removed is tied to
    // them. Setting them earlier would make that call look for a copy under the new name.
    book->setTitle(t);
    book->setAuthor(a);
    exportBook(*book, false, nullptr);
    postBook(EditedBookNotification, book);
}

// Gives every book that has the old value the new one, and answers the value in its cleaned form,
// so the caller can go on showing the collection under it. Values that are the same once cleaned
// change and announce nothing.
std::string FVLibrary::replaceBookValue(const std::optional<std::string>& oldValue,
                                        const std::optional<std::string>& newValue, int property) {
    std::string from = trimmedValue(oldValue);
    std::string to = trimmedValue(newValue);
    if (from == to) return to;
    switch (property) {
        case PropertyTitle:
        case PropertyAuthor: {
            // The column name can't be a bound argument, so it is picked from two fixed words. The
            // books are gathered before the update: afterwards no row has the old value and they
            // could not be found.
            const char* column = property == PropertyTitle ? "title" : "author";
            // The renamed books' exports follow them once the change has committed: the old
            // copies go and new ones are made under the new names. A failed change keeps them.
            auto books = booksWithValue(from, property, SortNatural);
            if (!db_->executeUpdate(std::string("update book set ") + column + " = ? where " + column + " = ?",
                                    {to, from}))
                break;
            // These objects were read before the update and still have the old name, so the first
            // export call removes the old copy. The new name is then set for the second.
            for (const auto& b : books) {
                exportBook(*b, true, nullptr);
                if (property == PropertyTitle)
                    b->setTitle(to);
                else
                    b->setAuthor(to);
                exportBook(*b, false, nullptr);
            }
            break;
        }
        case PropertySubject:
            // Subjects are stored capitalised, as setSubjects does, and the caller gets this form
            // back.
            to = capitalizedString(to);
            db_->executeUpdate("update book_subjects set subject = ? where subject = ?", {to, from});
            break;
        case PropertyUUID:
            db_->executeUpdate("update book set uuidstr = ? where uuidstr = ?", {to, from});
            break;
        case PropertyExpiration: {
            // Only an operator and a bound number reach the statement; both values must be
            // what the queries accept, or nothing changes.
            auto condition = expirationCondition(from);
            std::int64_t value = 0;
            auto [ptr, ec] = std::from_chars(to.data(), to.data() + to.size(), value);
            // The new value has to be a whole number from end to end: "12x" and "12.5" stop early
            // and too large a number sets ec. With "> 100" replaced by "0", every book whose
            // expiration is above 100 gets 0, which means no expiry. A refusal returns before the
            // notification.
            if (!condition || to.empty() || ec != std::errc() || ptr != to.data() + to.size()) return to;
            db_->executeUpdate("update book set expiration = ? where expiration " + condition->op + " ?",
                               {value, condition->value});
            break;
        }
        default:
            throw core::Exception("NSInvalidArgumentException", std::to_string(property));
    }
    // No single book is named, since any number of rows may have changed; an observer has to take
    // this as a change to any book.
    postBook(EditedBookNotification, nullptr);
    return to;
}

// Deletes in a fixed order: paths and file identity are taken first, rows and files go inside the
// transaction, and exports, trash and the remaining files follow only after the commit. Up to the
// commit the deletion can still be undone. A book whose row is already gone returns early, without
// a notification.
void FVLibrary::deleteBook(const std::shared_ptr<FVBook>& book) {
    if (!book || book->objectId() == 0) return;
    const unsigned int oid = book->objectId();
    std::lock_guard lock(libraryMutex_);
    if (db_->longForQuery("select count(*) from book where oid = ?", {oid}) == 0) return;
    migrateFilesForBook(*book);
    const std::string bookFile = pathForBookObjectId(oid, false, false);
    const std::string optimized = pathForBookObjectId(oid, true, false);
    // The exported copies are found by the book file's identity, taken now: after the
    // commit the file is in the trash. They go only once the deletion has happened, so a
    // failed one keeps them.
    const auto exported = exportedIdentityOfFile(bookFile);
    // Declared outside the transaction because it has to outlast it: the files set aside may be
    // given up only when the rows are gone for good.
    FVLibraryFiles::Trash trash(*this);
    runInTransaction(
        [&] {
            std::int64_t ord = intFromResultSet(db_->executeQuery("select ord from book where oid = ?", {oid}), 0);
            // Goes through removeBook, one collection at a time, because that also closes the gap
            // in each collection's order. The rows must still be there, as userAlbumsWithBook
            // finds the collections through them.
            for (const auto& album : userAlbumsWithBook(*book)) removeBook(*book, *album, true);
            must(*db_, "delete from book_subjects where book_oid = ?", {oid});
            must(*db_, "delete from book_bookmarks where book_oid = ?", {oid});
            must(*db_, "delete from book_annotations where book_oid = ?", {oid});
            must(*db_, "delete from book where oid = ?", {oid});
            // Closes the gap in the order of all books. The position was read at the start of the
            // body, since the row that held it is now deleted.
            must(*db_, "update book set ord = ord - 1 where ord > ?", {ord});
            // The files go aside inside the transaction; a failure puts them back and the
            // rollback keeps the row.
            std::string why;
            if (!trash.put(bookFile, oid, "book", false, why))
                raise("Unable to delete book at '" + bookFile + "': " + why);
            if (!trash.put(optimized, oid, "optimized", true, why)) {
                // By now the book file is already aside. It is brought back before the exception
                // undoes the rows, so that row and file return together.
                trash.rollback();
                raise("Unable to delete optimized path for book at '" + optimized + "': " + why);
            }
        },
        false);
    // Whatever the setting: a copy left behind would come back as a new book.
    if (exported) removeExportsWithIdentity(*exported);
    // Reached only after the database has committed; an exception from the transaction skips it,
    // along with the removal of the other files.
    trash.commit();
    removeFilesForBookObjectId(oid);
    // Tells everyone who shares this object that the book is gone: bookIsLive then refuses it
    // without a query. The identifier stays, so observers can still match the book to what they
    // show.
    book->setDeleted(true);
    postBook(DeletedBookNotification, book);
}

// --- user book sources ----------------------------------------------------------------------------------------

std::int64_t FVLibrary::userSourceCount() { return db_->longForQuery("select count(*) from book_source"); }

// Reads six columns by number, so the query has to select identifier, name, location, type, icon
// and icon time in this order. As with collections, nullopt stands for no result set as well as
// for no rows.
std::optional<std::vector<std::shared_ptr<FVBookSource>>> FVLibrary::userSourcesFromResultSet(
    std::unique_ptr<FMResultSet> rs) {
    if (!rs) return std::nullopt;
    std::vector<std::shared_ptr<FVBookSource>> sources;
    while (rs->next()) {
        auto s = std::make_shared<FVBookSource>(static_cast<unsigned int>(rs->longForColumnIndex(0)),
                                                rs->stringForColumnIndex(1).value_or(""),
                                                rs->stringForColumnIndex(2).value_or(""), rs->intForColumnIndex(3));
        s->setIcon(rs->stringForColumnIndex(4).value_or(""));
        s->setIconTime(rs->doubleForColumnIndex(5));
        sources.push_back(std::move(s));
    }
    if (sources.empty()) return std::nullopt;
    return sources;
}

std::vector<std::shared_ptr<FVBookSource>> FVLibrary::userSources() {
    return userSourcesFromResultSet(
               db_->executeQuery("select oid, name, location, type, icon, icon_time from book_source order by ord asc"))
        .value_or(std::vector<std::shared_ptr<FVBookSource>>());
}

// Appends a source at the position given by the row count, which is free because deleteUserSource
// closes gaps. Only the name is trimmed and tested; the location is stored as given. Answers
// nullptr for a blank name or a refused insert.
std::shared_ptr<FVBookSource> FVLibrary::createUserSourceWithName(const std::string& name, const std::string& location,
                                                                  int type) {
    std::string trimmed = trimmedValue(name);
    if (trimmed.empty()) return nullptr;
    unsigned int oid;
    {
        // Keeps the count, the insert and lastInsertRowId together, for the same reason as in
        // createUserAlbumWithName, and ends before observers are told.
        std::lock_guard<FMDatabase> hold(*db_);
        std::int64_t ord = db_->longForQuery("select count(*) from book_source");
        if (!db_->executeUpdate("insert into book_source (name, location, icon, type, ord) values (?, ?, '', ?, ?)",
                                {trimmed, location, type, ord}))
            return nullptr;
        oid = static_cast<unsigned int>(db_->lastInsertRowId());
    }
    auto source = std::make_shared<FVBookSource>(oid, trimmed, location, type);
    postRecord(CreatedUserSourceNotification, source);
    return source;
}

void FVLibrary::updateUserSource(const std::shared_ptr<FVBookSource>& source, const std::string& name,
                                 const std::string& location) {
    if (!source || source->objectId() == 0) return;
    std::string n = trimmedValue(name);
    std::string l = trimmedValue(location);
    if (n.empty() || l.empty()) return;
    if (n == source->name() && l == source->location()) return;
    // A mere renaming leaves the icon time alone. A new location sets it to 0 in row and object,
    // because the time belonged to an icon fetched for the old place; the icon itself stays until
    // a new one is given.
    if (l == source->location()) {
        if (!db_->executeUpdate("update book_source set name = ? where oid = ?", {n, source->objectId()})) return;
        source->setName(n);
    } else {
        if (!db_->executeUpdate("update book_source set name = ?, location = ?, icon_time = 0 where oid = ?",
                                {n, l, source->objectId()}))
            return;
        source->setName(n);
        source->setLocation(l);
        source->setIconTime(0);
    }
    postRecord(EditedUserSourceNotification, source);
}

void FVLibrary::updateUserSource(const std::shared_ptr<FVBookSource>& source, const std::optional<std::string>& icon) {
    if (!source || source->objectId() == 0) return;
    std::string i = trimmedValue(icon);
    // Rounded down before use, so that row and object hold the same whole second: 812.9 becomes
    // 812 in both. The time is stored even when the icon comes out empty, so it marks the latest
    // attempt and not only a success.
    const double t = std::floor(now());
    if (!db_->executeUpdate("update book_source set icon = ?, icon_time = ? where oid = ?",
                            {i, static_cast<std::int64_t>(t), source->objectId()}))
        return;
    source->setIcon(i);
    source->setIconTime(t);
    postRecord(EditedUserSourceNotification, source);
}

// Removes the source and moves up those behind it, so positions stay without gaps for
// createUserSourceWithName. If the row is already gone nothing is written, and the notification
// still goes out.
void FVLibrary::deleteUserSource(const std::shared_ptr<FVBookSource>& source) {
    if (!source || source->objectId() == 0) return;
    runInTransaction(
        [&] {
            std::int64_t ord = intFromResultSet(
                db_->executeQuery("select ord from book_source where oid = ?", {source->objectId()}), -1);
            if (ord < 0) return;
            must(*db_, "delete from book_source where oid = ?", {source->objectId()});
            must(*db_, "update book_source set ord = ord - 1 where ord > ?", {ord});
        },
        false);
    postRecord(DeletedUserSourceNotification, source);
}

// Shifts the sources in between as moveUserAlbum does for collections, and likewise needs from to
// be the present position. It posts no notification, so the caller has to refresh what it shows.
void FVLibrary::moveUserSource(const FVBookSource& source, int from, int to) {
    if (source.objectId() == 0 || from == to) return;
    runInTransaction([&] { moveOrdered(*db_, "book_source", "ord", "", {}, from, to, "oid = ?", {source.objectId()}); },
                     false);
}

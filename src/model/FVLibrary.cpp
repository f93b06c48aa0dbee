/*
 * Keeps the book library in an SQLite database: it upgrades the schema and answers queries for
 * albums, property values and single books. Construction opens the way for all queries, since it
 * runs the migration first and then builds the built-in albums, whose sort codes come from a
 * migrated table. A query usually goes from an album or property to SQL text, gets an order
 * clause, is read into book objects, and is sorted again in memory for title and author. The
 * connection takes one statement at a time, so result sets are read out and released before the
 * next statement runs.
 */
#include "FVLibrary.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "FVBookTypeRecognizer.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "db/FVSchemaVersion.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"
#include "platform/core/DirectoryMonitor.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace {

const char* const kDatabaseException = "FVDatabaseException";

// The nine columns a book is read from, plain and with the table prefix.
const std::string kBookColumns =
    "oid, title, author, uuidstr, location, book_position, last_access, imported, expiration";
const std::string kBookColumnsPrefixed =
    "book.oid, book.title, book.author, book.uuidstr, book.location, book.book_position, book.last_access, "
    "book.imported, book.expiration";

// The holder is allocated once and not freed, so no static destructor runs for it at exit, and the
// library in it ends only when setSharedLibrary replaces it.
std::shared_ptr<FVLibrary>& shared() {
    static auto* library = new std::shared_ptr<FVLibrary>();
    return *library;
}

// Guards the observer below, which is one for the whole process and not one per database or
// migration.
std::mutex& migrationObserverMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::function<void(const std::string&)>& migrationObserver() {
    static auto* o = new std::function<void(const std::string&)>();
    return *o;
}

// A number as its shortest decimal text that reads back the same ("2.25", "3").
std::string decimalText(double value) {
    // The shortest form of a double needs at most 24 characters, so 64 leaves ample room. to_chars
    // ignores the locale, so the decimal sign is a point wherever the program runs.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return core::formatDouble(value, "%.17g");
    return std::string(buffer, end);
}

}  // namespace

// --- the schema -------------------------------------------------------------------------------

namespace {

// These statements give the tables their newest form. An older file reaches the same columns
// through the alter steps in Migration, so a new column has to be added in both places, or new and
// upgraded files will differ.
const char* const kCreateAlbum =
    "create table album (oid integer primary key autoincrement, name text not null, ord integer not null, "
    "book_sort integer not null, icon text not null default '')";
const char* const kCreateAlbumBooks =
    "create table album_books (album_oid integer not null, book_oid integer not null, book_ord integer not null)";
const char* const kCreateBookSubjects = "create table book_subjects (book_oid integer not null, subject text not null)";
// With autoincrement SQLite does not give a deleted book's oid to a later one, so rows in other
// tables that still name the old oid cannot attach themselves to a new book. Numbering starts at
// 1, which leaves 0 free to mean "no book".
const char* const kCreateBook =
    "create table book (oid integer primary key autoincrement, title text not null, author text not null, "
    "last_access integer not null default 0, imported integer not null, uuidstr text not null, location text not "
    "null default '', book_position real not null default 0, ord integer not null, source text not null default "
    "'', description text not null default '', expiration integer not null default 0, loan_data text not null "
    "default '')";
const char* const kCreateBookIndexes[] = {"create index book_title_idx on book (title)",
                                          "create index book_author_idx on book (author)",
                                          "create index book_uuidstr on book (uuidstr)"};
const char* const kCreateBookmarks =
    "create table book_bookmarks (oid integer primary key autoincrement, book_oid integer not null, name text not "
    "null, location text not null, book_position real not null, book_section integer not null)";
const char* const kCreateBuiltinAlbumSorts =
    "create table builtin_album_sorts (album_type integer not null, book_property integer not null, book_sort "
    "integer not null)";
const char* const kCreateBookSource =
    "create table book_source (oid integer primary key autoincrement, name text not null, location text not null, "
    "icon text not null default '', icon_time integer not null default 0, type integer not null, ord integer not "
    "null)";
const char* const kCreateBookAnnotations =
    "create table book_annotations (oid integer primary key autoincrement, book_oid integer not null, location text "
    "not null, note text not null, book_position real not null)";

// Runs the migration steps on the connection. A statement that fails to prepare (a column
// that is already there) is logged by the connection and passed over; an error while
// running one raises and abandons the whole migration. Loops read all the rows they need
// first: no statement may run while a result set is open.
class Migration {
public:
    // Holds only a reference, so the connection must outlive this object. The caller opens the
    // transaction around run and commits it.
    explicit Migration(FMDatabase& db) : db_(db) {}

    // Takes the stored version and does two things in order: alters the tables that version
    // already had, then creates those it lacked. Versions above 10 fall to the default case and
    // match none of the table tests, so for them only the final notice is sent.
    void run(unsigned int stored) {
        using Step = void (Migration::*)();
        // Pairs a step with the name reported to the observer, so the lists below can be read as
        // names and each step is announced by runAll in one place.
        struct Named {
            const char* name;
            Step step;
        };
        const Named albumSort{"album sort", &Migration::albumSort};
        const Named albumIcon{"album icon", &Migration::albumIcon};
        const Named albumBookOrder{"album book order", &Migration::albumBookOrder};
        const Named bookUUID{"book UUID", &Migration::bookUUID};
        const Named bookOrder{"book order", &Migration::bookOrder};
        const Named bookSource{"book source", &Migration::bookSource};
        const Named bookPosition{"book position", &Migration::bookPosition};
        const Named bookLocation{"book location", &Migration::bookLocation};
        const Named bookLoan{"book loan", &Migration::bookLoan};
        const Named bookmarkLocation{"bookmark location", &Migration::bookmarkLocation};
        const Named sourceType{"source type", &Migration::sourceType};
        const Named sourceIcon{"source icon", &Migration::sourceIcon};
        const Named sourceIconTime{"source icon time", &Migration::sourceIconTime};
        // Runs the steps strictly in the order listed and reports each one after it has finished,
        // so an observer that throws stops the migration between two steps.
        auto runAll = [&](std::initializer_list<Named> steps) {
            for (const auto& s : steps) {
                (this->*s.step)();
                notify(s.name);
            }
        };

        // Each case lists the steps its version still needs. Most steps only add columns, but some
        // also rewrite rows, so adding a step to a case where it has already been done can
        // overwrite data.
        switch (stored) {
            case 0:
                version0(albumSort, albumIcon, albumBookOrder, bookUUID, bookOrder, bookSource, bookPosition,
                         bookLocation, bookLoan, runAll);
                break;
            case 1:
                runAll({bookUUID, bookOrder, bookSource, bookPosition, bookLocation, bookLoan, albumSort, albumIcon,
                        albumBookOrder});
                break;
            case 2:
                runAll({bookOrder, bookSource, bookPosition, bookLocation, bookLoan, albumSort, albumIcon,
                        albumBookOrder});
                break;
            case 3:
                runAll({bookOrder, bookSource, bookPosition, bookLocation, bookLoan, albumSort, albumIcon,
                        albumBookOrder, bookmarkLocation});
                break;
            case 4:
                // Album sort and book order are left out from here on. Running them again would
                // set every album's sort back to 1 and renumber all books by import time, losing
                // any order set since.
                runAll({bookSource, bookPosition, bookLocation, bookLoan, albumIcon, bookmarkLocation});
                break;
            case 5:
                runAll({albumIcon, bookPosition, bookLocation, bookLoan, bookmarkLocation});
                break;
            case 6:
                // The source table exists from this version on, so its missing columns are added
                // by steps. Files at version 5 or below get the whole table from the create
                // statement further down and need none of the three.
                runAll({sourceType, sourceIcon, sourceIconTime, albumIcon, bookPosition, bookLocation, bookLoan,
                        bookmarkLocation});
                break;
            case 7:
                runAll({albumIcon, sourceIcon, sourceIconTime, bookPosition, bookLocation, bookLoan, bookmarkLocation});
                break;
            case 8:
                runAll({bookLocation, bookmarkLocation, bookLoan, sourceIconTime});
                break;
            case 9:
                runAll({bookLocation, bookLoan, bookmarkLocation, sourceIconTime});
                break;
            case 10:
                runAll({bookLoan});
                break;
            default:
                break;
        }

        // The tables that older versions did not have at all.
        if (stored <= 2) update(kCreateBookmarks);
        // The tests add up: version 2 gets all four tables, version 4 gets only the sources and
        // the annotations, and version 9 gets none.
        if (stored <= 3) update(kCreateBuiltinAlbumSorts);
        if (stored <= 5) update(kCreateBookSource);
        if (stored <= 8) update(kCreateBookAnnotations);
        notify("tables");
    }

private:
    // A template because Named is a local type of run and the runner is a lambda, neither of which
    // can be named here. Each table is tested on its own, so a file holding only some of them gets
    // the rest created and the present ones altered.
    template <class Named, class RunAll>
    void version0(const Named& albumSort, const Named& albumIcon, const Named& albumBookOrder, const Named& bookUUID,
                  const Named& bookOrder, const Named& bookSource, const Named& bookPosition, const Named& bookLocation,
                  const Named& bookLoan, RunAll& runAll) {
        // A file without a version: empty, or tables from before versions were kept.
        if (!db_.tableExists("album")) {
            update(kCreateAlbum);
        } else {
            runAll({albumSort, albumIcon});
        }
        if (!db_.tableExists("album_books")) {
            update(kCreateAlbumBooks);
        } else {
            runAll({albumBookOrder});
        }
        if (!db_.tableExists("book_subjects")) {
            update(kCreateBookSubjects);
        } else {
            // Readers turn a null into an empty string, but in SQL a null does not match "= ''".
            // Without this such rows could be listed yet not found by value.
            update("update book_subjects set subject = '' where subject is null");
            notify("subjects not null");
        }
        if (!db_.tableExists("book")) {
            update(kCreateBook);
            // The indexes name columns of the new table, so they can only be made after it. An
            // older file gets the one on uuidstr from the book UUID step instead.
            for (const char* index : kCreateBookIndexes) update(index);
        } else {
            update("update book set author = '' where author is null");
            notify("authors not null");
            runAll({bookUUID, bookOrder, bookSource, bookPosition, bookLocation, bookLoan});
        }
    }

    bool update(const std::string& sql, const FMArguments& args = {}) { return db_.executeUpdate(sql, args); }

    // Reads the first column of every row into memory and lets go of the result set before
    // returning, so the caller can run updates while it loops over the answer. A failed query and
    // one without rows both give an empty list.
    std::vector<std::int64_t> ids(const std::string& sql, const FMArguments& args = {}) {
        return FVLibrary::objectIdsFromResultSet(db_.executeQuery(sql, args)).value_or(std::vector<std::int64_t>());
    }

    static void notify(const std::string& step) {
        // The observer is copied under the lock and called after the lock is released. Called
        // inside it, an observer that replaced itself through the setter would block on the same
        // mutex for ever.
        std::function<void(const std::string&)> observer;
        {
            std::lock_guard<std::mutex> l(migrationObserverMutex());
            observer = migrationObserver();
        }
        if (observer) observer(step);
    }

    void albumSort() {
        // SQLite accepts a new "not null" column only with a default that is not null, which is
        // why the alter statements here carry one even where the create statement has none.
        update("alter table album add column book_sort integer not null default 0");
        // Albums already in the file get 1, a code for which addBookSort writes no order clause,
        // and not the column's default of 0.
        update("update album set book_sort = ?", {1});
    }

    void albumIcon() { update("alter table album add column icon text not null default ''"); }

    void albumBookOrder() {
        update("alter table album_books add column book_ord integer not null default 0");
        // Numbers the books of each album from 0 by import time: three books imported at times 50,
        // 20 and 90 get the positions 1, 0 and 2. The join leaves out entries whose book no longer
        // exists, and these keep the default 0.
        for (std::int64_t album : ids("select oid from album")) {
            auto books =
                ids("select album_books.book_oid from album_books inner join book on album_books.book_oid = book.oid "
                    "where album_books.album_oid = ? order by book.imported asc",
                    {album});
            for (std::size_t i = 0; i < books.size(); ++i)
                update("update album_books set book_ord = ? where album_oid = ? and book_oid = ?",
                       {static_cast<std::int64_t>(i), album, books[i]});
        }
    }

    void bookUUID() {
        update("alter table book add column uuidstr text not null default ''");
        // Has to follow the alter statement, since the index needs the column. The name is the
        // same as in the create list, so a file ends up with one such index by either path.
        update("create index book_uuidstr on book (uuidstr)");
    }

    void bookOrder() {
        update("alter table book add column ord integer not null default 0");
        // Gives the whole library a running number from 0, oldest import first. The album of all
        // books uses this number as its natural order.
        auto books = ids("select oid from book order by imported asc");
        for (std::size_t i = 0; i < books.size(); ++i)
            update("update book set ord = ? where oid = ?", {static_cast<std::int64_t>(i), books[i]});
    }

    void bookSource() {
        update("alter table book add column source text not null default ''");
        update("alter table book add column description text not null default ''");
    }

    void bookPosition() { update("alter table book add column book_position real not null default 0"); }

    // Writes the old numeric read_position as text into location, so 2.25 becomes "2.25". If the
    // table has no read_position column the query yields no result set and the locations stay as
    // they are.
    void bookLocation() {
        update("alter table book add column location text not null default ''");
        std::vector<std::pair<std::int64_t, double>> rows;
        // The scope of the if ends the result set before the updates start, which is why the rows
        // are collected first and written in a second loop.
        if (auto rs = db_.executeQuery("select oid, read_position from book")) {
            while (rs->next()) rows.emplace_back(rs->longForColumnIndex(0), rs->doubleForColumnIndex(1));
        }
        for (const auto& [oid, position] : rows)
            update("update book set location = ? where oid = ?", {decimalText(position), oid});
    }

    void bookLoan() {
        update("alter table book add column expiration integer not null default 0");
        update("alter table book add column loan_data text not null default ''");
    }

    void bookmarkLocation() {
        update("alter table book_bookmarks add column location text not null default ''");
        // Only bookmarks without a location are converted, so the section is never added
        // to a position twice, whatever state an earlier program left the file in.
        struct Row {
            std::int64_t oid;
            double position;
        };
        std::vector<Row> rows;
        // Section and position within it are added into one number: section 3 with position 0.25
        // gives the location "3.25" and the position 3.25. Once written, the location is no longer
        // empty, so a second run skips the row.
        if (auto rs =
                db_.executeQuery("select oid, book_section, book_position from book_bookmarks where location = ''")) {
            while (rs->next())
                rows.push_back({rs->longForColumnIndex(0),
                                static_cast<double>(rs->longForColumnIndex(1)) + rs->doubleForColumnIndex(2)});
        }
        for (const auto& row : rows)
            update("update book_bookmarks set location = ?, book_position = ? where oid = ?",
                   {decimalText(row.position), row.position, row.oid});
    }

    void sourceType() { update("alter table book_source add column type integer not null default 0"); }
    void sourceIcon() { update("alter table book_source add column icon text not null default ''"); }
    void sourceIconTime() { update("alter table book_source add column icon_time integer not null default 0"); }

    FMDatabase& db_;
};

}  // namespace

// Stays in force for every later migration in the process. An empty function turns the notices off
// again.
void FVLibrary::setMigrationStepObserverForTesting(std::function<void(const std::string& step)> observer) {
    std::lock_guard<std::mutex> l(migrationObserverMutex());
    migrationObserver() = std::move(observer);
}

// Brings the file up to SchemaVersion or throws, and must run before anything else queries the
// tables. On an error the transaction is rolled back, so the file keeps its old tables and old
// version and the upgrade can be tried again at the next start.
void FVLibrary::prepareDatabaseSchema(const std::shared_ptr<FMDatabase>& db) {
    // A write-ahead log with normal syncing: an import commits without waiting for the disk
    // twice on the main thread, and a crash of the program still loses no committed change
    // (only a power cut may drop the last few, never corrupt the file). Refused (a read-only
    // or in-memory file), the default journal stays.
    // The answer's statement must be closed before the next one runs: the connection takes one
    // statement at a time, and refuses (with a log line) any other while a result set is open.
    bool wal = false;
    if (auto mode = db->executeQuery("PRAGMA journal_mode=WAL")) {
        wal = mode->next() && mode->stringForColumnIndex(0).value_or("") == "wal";
        mode->close();
    }
    if (wal) db->executeUpdate("PRAGMA synchronous=NORMAL");
    // The version is read inside the transaction: the steps, the new tables and the version
    // write land together or not at all.
    if (!db->beginTransaction())
        throw core::Exception(kDatabaseException, "Unable to prepare the library database: " + db->lastErrorMessage());
    try {
        FVSchemaVersion schema(db, VersionTable, VersionColumn);
        unsigned int stored = schema.version();
        if (stored < SchemaVersion) {
            Migration(*db).run(stored);
            // Never lower the version: a file from a newer program keeps its own.
            schema.setVersion(std::max(stored, SchemaVersion));
            // A fresh object reads the number back, so it cannot answer from anything the first
            // one remembers. If the write did not take, the throw undoes the steps too; otherwise
            // they would run again on tables already changed.
            if (FVSchemaVersion(db, VersionTable, VersionColumn).readVersion() != SchemaVersion)
                throw core::Exception(kDatabaseException,
                                      "Unable to write the library database version: " + db->lastErrorMessage());
        }
        if (!db->commit())
            throw core::Exception(kDatabaseException,
                                  "Unable to upgrade the library database: " + db->lastErrorMessage());
    } catch (...) {
        // A failing rollback is only logged. Were it to leave this block, it would replace the
        // first error, which is the one that tells why the upgrade failed.
        try {
            if (db->inTransaction()) db->rollback();
        } catch (const std::exception& e) {
            core::log(std::string("Library database rollback failed: ") + e.what());
        }
        throw;
    }
}

// --- creation ---------------------------------------------------------------------------------

FVLibrary::FVLibrary(std::shared_ptr<FMDatabase> db, Clock clock) : db_(std::move(db)), clock_(std::move(clock)) {
    // Set before anything else, because now() is called further down in this constructor and
    // calling an empty function would throw.
    if (!clock_) clock_ = [] { return core::timeIntervalSinceReferenceDate(); };
    if (!db_) throw core::Exception(kDatabaseException, "No library database");
    prepareDatabaseSchema(db_);
    prepareStorageDirectoryForCache(false);
    prepareStorageDirectoryForCache(true);
    // The built-in albums all have the object id 0 and are recognised by their address, so the
    // query methods must be given these very objects and not copies. The sort lookup reads a table
    // that the migration above may just have created.
    allAlbum_ =
        std::make_shared<FVAlbum>(0, core::L("Titles"), sortForBuiltinAlbumWithType(BuiltinAllBooks, 0, SortTitle));
    latestAccessAlbum_ = std::make_shared<FVAlbum>(0, core::L("Latest Reads"), SortNatural);
    recentImportsAlbum_ = std::make_shared<FVTimedAlbum>(
        0, core::L("Downloads"), sortForBuiltinAlbumWithType(BuiltinRecentImports, 0, SortNatural));
    // The album shows books imported within a window that ends at its access time, so it needs a
    // time before the first query.
    recentImportsAlbum_->setAccessTime(now());
    primarySource_ =
        std::make_shared<FVBookSource>(0, core::L("Mireloft Catalog"), std::string(), FVBookSource::TypeCatalog);
    recognizer_ = std::make_unique<FVBookTypeRecognizer>();
    // What a deletion or a content change was doing when the program last stopped.
    sweepTrash();
    // Registered last, when all members the callback might reach are in place. The callback holds
    // a bare pointer to this library, so the registration must not outlive it.
    defaultsObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        FolivoDefaults::ChangedNotification, nullptr, [this](const core::Notification& n) { defaultsDidChange(n); });
}

FVLibrary::~FVLibrary() {
    // Goes first so that no change notice can call into a library that is being taken apart.
    defaultsObserver_.reset();
    *alive_ = false;
    sharedFolderMonitor_.reset();
    if (sharedFolderPassTimer_) sharedFolderPassTimer_->invalidate();
    // The workers read this library: they end before it goes (jthread asks them to stop).
    if (exportThread_.joinable()) {
        // Both workers are stopped here and not left to the member destructors, which would run
        // only after this body and in an order set by the declarations. The stop request comes
        // before the join, as a join alone would wait for the whole job to finish.
        exportThread_.request_stop();
        exportThread_.join();
    }
    if (cacheThread_.joinable()) {
        cacheThread_.request_stop();
        cacheThread_.join();
    }
}

// Hands out a bare pointer without ownership: null until a library is set, and good only as long
// as that library is kept.
FVLibrary* FVLibrary::sharedLibrary() { return shared().get(); }

void FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary> library) { shared() = std::move(library); }

double FVLibrary::now() const { return clock_(); }

// An empty clock brings back the system time, so now() can always call clock_ without a check.
void FVLibrary::setClock(Clock clock) {
    clock_ = clock ? std::move(clock) : Clock([] { return core::timeIntervalSinceReferenceDate(); });
}

const std::string& FVLibrary::primarySourceLocation() const { return primarySource_->location(); }

void FVLibrary::setPrimarySourceLocation(const std::string& location) { primarySource_->setLocation(location); }

std::shared_ptr<FVTimedAlbum> FVLibrary::recentImportsAlbum() {
    // Each call moves the end of the window to the present. Lists and counts made afterwards use
    // this stored time, so they cover the same window until the album is asked for again.
    recentImportsAlbum_->setAccessTime(now());
    return recentImportsAlbum_;
}

std::int64_t FVLibrary::minRecentImportTime() const {
    // The access time is in seconds and the window in minutes: with access time 100000 and 30
    // minutes the limit is 98200, and only books imported later than that count as recent.
    return static_cast<std::int64_t>(recentImportsAlbum_->accessTime() - recentImportsMinutes_ * 60.0);
}

// --- values -----------------------------------------------------------------------------------

std::string FVLibrary::trimmedValue(const std::optional<std::string>& value) {
    if (!value) return std::string();
    // White space and line breaks at both ends, Unicode's included; bytes that are not
    // UTF-8 stop the trimming.
    const auto* s = reinterpret_cast<const std::uint8_t*>(value->data());
    auto length = static_cast<int32_t>(value->size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        // Moves next past one whole character and gives a negative c for malformed bytes. begin
        // follows only after the character has proved to be white space, so the first one kept is
        // not cut.
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // Steps back one whole character but not beyond begin, so the two ends cannot cross and
        // the length passed to substr is not negative.
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return value->substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Raises the first character after the start or after white space: "science fiction" becomes
// "Science Fiction". Only white space starts a word, so "sci-fi" becomes "Sci-fi", and in
// "(poetry" the bracket uses up the word start and the p stays small.
std::string FVLibrary::capitalizedString(std::string_view s) {
    std::u16string in = core::toUtf16(s);
    std::u16string out;
    out.reserve(in.size());
    bool wordStart = true;
    for (std::size_t i = 0; i < in.size();) {
        UChar32 c;
        // Takes a surrogate pair as one character and moves i past it, which is why the loop
        // header does not advance i.
        U16_NEXT(in.data(), i, in.size(), c);
        UChar32 mapped;
        if (u_isUWhiteSpace(c)) {
            mapped = c;
            wordStart = true;
        } else {
            // Only the first letter is raised: the rest stays as written, so "Charles II",
            // "McCarthy" and "E. T. A. Hoffmann" keep their capitals.
            mapped = wordStart ? u_totitle(c) : c;
            wordStart = false;
        }
        // Characters above U+FFFF do not fit in one UTF-16 unit and are written back as a pair.
        if (U_IS_BMP(mapped)) {
            out.push_back(static_cast<char16_t>(mapped));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(mapped)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(mapped)));
        }
    }
    return core::fromUtf16(out);
}

// Splits a text such as " >= +86400 " into the operator ">=" and the number 86400. It gives
// nothing when the operator is missing, the number is missing or too large for 64 bits, or other
// text follows it.
std::optional<FVLibrary::ExpirationCondition> FVLibrary::expirationCondition(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    // The two-character operators come first because the first match wins. With "<" ahead of "<=",
    // the text "<=5" would leave "=5" as the number and be refused.
    static const char* const kOperators[] = {"<=", ">=", "<>", "!=", "=", "<", ">"};
    std::string op;
    for (const char* candidate : kOperators) {
        if (text.substr(i).starts_with(candidate)) {
            op = candidate;
            break;
        }
    }
    if (op.empty()) return std::nullopt;
    i += op.size();
    while (i < text.size() && isBlank(text[i])) ++i;
    std::size_t end = text.size();
    while (end > i && isBlank(text[end - 1])) --end;
    std::string_view number = text.substr(i, end - i);
    // from_chars reads a minus sign but no plus, so one plus is taken off here. A second one is
    // refused on the next line.
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    if (number.empty() || number[0] == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The pointer test refuses a number with something after it: in "5d" reading succeeds but
    // stops at the d.
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
    return ExpirationCondition{op, value};
}

// --- property queries ---------------------------------------------------------------------------

struct FVLibrary::PropertyQuery {
    // books and count must keep the same condition and the same placeholders, since both are run
    // with the one list of args and should agree on the number of books.
    std::string books;
    std::string count;
    std::string prefix;
    FMArguments args;
    bool matchesNothing = false;
};

// Trims the value and builds the matching pair of statements without running them. An unknown
// property throws; an expiration text that cannot be read sets matchesNothing and leaves both
// statements empty, so callers have to test that flag first.
FVLibrary::PropertyQuery FVLibrary::queryForProperty(const std::optional<std::string>& value, int property) const {
    PropertyQuery q;
    std::string v = trimmedValue(value);
    switch (property) {
        case PropertyTitle:
            q.books = "select " + kBookColumns + " from book where title = ?";
            q.count = "select count(*) from book where title = ?";
            q.args = {v};
            break;
        case PropertyAuthor:
            q.books = "select " + kBookColumns + " from book where author = ?";
            q.count = "select count(*) from book where author = ?";
            q.args = {v};
            break;
        case PropertySubject:
            q.books = "select " + kBookColumnsPrefixed +
                      " from book inner join book_subjects on book.oid = book_subjects.book_oid where "
                      "book_subjects.subject = ?";
            q.count =
                "select count(book.oid) from book inner join book_subjects on book.oid = book_subjects.book_oid where "
                "book_subjects.subject = ?";
            q.prefix = "book.";
            // Subjects are matched exactly and in capitalised form, so "science fiction" and
            // "Science Fiction" find the same rows, those holding the latter.
            q.args = {capitalizedString(v)};
            break;
        case PropertyUUID:
            q.books = "select " + kBookColumns + " from book where uuidstr = ?";
            q.count = "select count(*) from book where uuidstr = ?";
            q.args = {v};
            break;
        case PropertyExpiration: {
            // Only an operator reaches the statement; the number is bound.
            auto condition = expirationCondition(v);
            if (!condition) {
                q.matchesNothing = true;
                break;
            }
            q.books = "select " + kBookColumns + " from book where expiration " + condition->op + " ?";
            q.count = "select count(*) from book where expiration " + condition->op + " ?";
            q.args = {condition->value};
            break;
        }
        default:
            throw core::Exception("NSInvalidArgumentException", std::to_string(property));
    }
    return q;
}

// --- sorting ------------------------------------------------------------------------------------

std::string FVLibrary::addBookSort(int sort, const std::string& query, const std::string& naturalSort,
                                   const std::string& prefix) {
    std::string clause;
    switch (sort) {
        case SortNatural:
            clause = naturalSort;
            break;
        case SortAuthor:
            // Ordering by title here is the first half of the author sort. sortBooks then sorts by
            // author and keeps equal entries in place, so the books of one author stay in title
            // order.
            clause = "lower(" + prefix + "title) asc";
            break;
        case SortLastAccess:
            // With two arguments max works on each row and is not an aggregate. A book imported at
            // 900 and last read at 500 counts as 900, so a new and unread book still comes near
            // the top.
            clause = "max(" + prefix + "last_access, " + prefix + "imported) desc";
            break;
        case SortUUID:
            clause = "lower(" + prefix + "uuidstr) asc";
            break;
        case SortImported:
            clause = prefix + "imported desc";
            break;
        case SortExpiration:
            clause = prefix + "expiration asc";
            break;
        default:  // 1 and unknown codes: no clause
            break;
    }
    return clause.empty() ? query : query + " order by " + clause;
}

// Does the title and author orders in memory, since they depend on the comparison keys of FVBook,
// which SQL does not have. Other sort codes return at once and keep the order the database gave.
void FVLibrary::sortBooks(Books& books, int sort) {
    if ((sort != SortTitle && sort != SortAuthor) || books.size() < 2) return;
    // Each key is made once, not once per comparison, and the sort moves small indices.
    std::vector<std::string> keys;
    keys.reserve(books.size());
    for (const auto& book : books)
        keys.push_back(sort == SortTitle ? book->comparisonTitle() : book->comparisonAuthor());
    std::vector<std::uint32_t> order(books.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stability matters: books with equal keys keep the order of the query, which addBookSort
    // relies on for the author sort.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return FVBook::compareStrings(keys[a], keys[b]) < 0; });
    Books sorted;
    sorted.reserve(books.size());
    // Empties the old list entry by entry. Each index occurs once in order, so no book is moved
    // twice.
    for (std::uint32_t i : order) sorted.push_back(std::move(books[i]));
    books.swap(sorted);
}

// --- row readers ----------------------------------------------------------------------------------

std::shared_ptr<FVBook> FVLibrary::newBookFromCurrentRowOfResultSet(FMResultSet& rs, int start) {
    // The reads follow the order of kBookColumns, so a change to that list must be made here as
    // well. start is the column where the book begins: 1 in the subject query, which puts the
    // subject before it.
    return std::make_shared<FVBook>(
        static_cast<unsigned int>(rs.longForColumnIndex(start)), rs.stringForColumnIndex(start + 1).value_or(""),
        rs.stringForColumnIndex(start + 2).value_or(""), rs.stringForColumnIndex(start + 3).value_or(""),
        rs.stringForColumnIndex(start + 4).value_or(""), rs.doubleForColumnIndex(start + 5),
        rs.doubleForColumnIndex(start + 6), rs.doubleForColumnIndex(start + 7), rs.doubleForColumnIndex(start + 8));
}

// Takes over the result set and releases it on return, so the caller can run another statement at
// once. A failed query gives an empty list, the same as one that found nothing.
FVLibrary::Books FVLibrary::booksFromResultSet(std::unique_ptr<FMResultSet> rs) {
    Books books;
    if (!rs) return books;
    while (rs->next()) books.push_back(newBookFromCurrentRowOfResultSet(*rs, 0));
    return books;
}

// The default covers both a failed query and an answer without rows.
std::int64_t FVLibrary::intFromResultSet(std::unique_ptr<FMResultSet> rs, std::int64_t defaultValue) {
    if (!rs || !rs->next()) return defaultValue;
    std::int64_t value = rs->longForColumnIndex(0);
    rs->close();
    return value;
}

// Gives nullopt for no rows as well as for a failed query, so a list that is returned has at least
// one id.
std::optional<std::vector<std::int64_t>> FVLibrary::objectIdsFromResultSet(std::unique_ptr<FMResultSet> rs) {
    if (!rs) return std::nullopt;
    std::vector<std::int64_t> ids;
    while (rs->next()) ids.push_back(rs->longForColumnIndex(0));
    if (ids.empty()) return std::nullopt;
    return ids;
}

// --- collections ----------------------------------------------------------------------------------

std::optional<FVLibrary::Books> FVLibrary::booksInAlbum(const FVAlbum& album) {
    return booksInAlbum(album, album.sort());
}

std::optional<FVLibrary::Books> FVLibrary::booksInAlbum(const FVAlbum& album, int sort) {
    // Built-in albums are told apart by address, as all of them have the id 0. These tests must
    // come before the id check at the end, which would otherwise answer nullopt for them.
    if (&album == allAlbum_.get()) {
        auto books = booksFromResultSet(
            db_->executeQuery(addBookSort(sort, "select " + kBookColumns + " from book", "ord asc", "")));
        sortBooks(books, sort);
        return books;
    }
    if (&album == latestAccessAlbum_.get()) {
        // This album ignores the requested sort and stays in order of reading, newest first. The
        // limit is kept at 0 or more because SQLite takes a negative limit to mean none at all.
        return booksFromResultSet(db_->executeQuery("select " + kBookColumns +
                                                    " from book where last_access > 0 order by last_access desc" +
                                                    core::format(" limit %d", std::max(latestAccessCount_, 0))));
    }
    if (&album == recentImportsAlbum_.get()) {
        return booksFromResultSet(db_->executeQuery(
            addBookSort(sort, "select " + kBookColumns + " from book where imported > ?", "imported desc", ""),
            {minRecentImportTime()}));
    }
    // Tested before the id, so a criteria album gets its books by value whatever id it carries.
    if (const auto* criteria = dynamic_cast<const FVCriteriaAlbum*>(&album))
        return booksWithValue(criteria->bookValue(), criteria->property(), sort);
    // An id of 0 that belongs to none of the albums above means there is nothing stored to look
    // up. The caller can tell this nullopt from an album that is merely empty.
    if (album.objectId() == 0) return std::nullopt;
    auto books = booksFromResultSet(
        db_->executeQuery(addBookSort(sort,
                                      "select " + kBookColumnsPrefixed +
                                          " from book inner join album_books on book.oid = album_books.book_oid where "
                                          "album_books.album_oid = ?",
                                      "album_books.book_ord asc", "book."),
                          {album.objectId()}));
    sortBooks(books, sort);
    return books;
}

// Follows the same order of tests as booksInAlbum but counts in the database without making book
// objects. An album it does not know counts as 0.
std::int64_t FVLibrary::countForAlbum(const FVAlbum& album) {
    if (&album == allAlbum_.get()) return db_->longForQuery("select count(*) from book");
    // Applies the same limit as the list: with a limit of 10, 37 books that have been read count
    // as 10, and 4 count as 4.
    if (&album == latestAccessAlbum_.get())
        return std::min<std::int64_t>(db_->longForQuery("select count(*) from book where last_access > 0"),
                                      std::max(latestAccessCount_, 0));
    if (&album == recentImportsAlbum_.get())
        return db_->longForQuery("select count(*) from book where imported > ?", {minRecentImportTime()});
    if (const auto* criteria = dynamic_cast<const FVCriteriaAlbum*>(&album))
        return countBooksWithValue(criteria->bookValue(), criteria->property());
    if (album.objectId() != 0)
        return db_->longForQuery("select count(*) from album_books where album_oid = ?", {album.objectId()});
    return 0;
}

FVLibrary::Books FVLibrary::booksWithValue(const std::optional<std::string>& value, int property, int sort) {
    PropertyQuery q = queryForProperty(value, property);
    if (q.matchesNothing) return Books();
    // A search by value has no stored order of its own, so a natural sort falls back to the title.
    // This happens before the clause is built, so that query and sortBooks both see the same code.
    if (sort == SortNatural) sort = SortTitle;
    auto books = booksFromResultSet(db_->executeQuery(addBookSort(sort, q.books, "", q.prefix), q.args));
    sortBooks(books, sort);
    return books;
}

std::int64_t FVLibrary::countBooksWithValue(const std::optional<std::string>& value, int property) {
    PropertyQuery q = queryForProperty(value, property);
    if (q.matchesNothing) return 0;
    return db_->longForQuery(q.count, q.args);
}

// Builds the album in memory and writes no row. The value is kept as given and is trimmed only
// when the album's books are queried; a missing one becomes an empty string.
std::shared_ptr<FVCriteriaAlbum> FVLibrary::createTransientAlbumWithBookValue(const std::optional<std::string>& value,
                                                                              int property, int defaultSort) {
    return std::make_shared<FVCriteriaAlbum>(value.value_or(std::string()), property,
                                             sortForBuiltinAlbumWithType(BuiltinCriteria, property, defaultSort));
}

// Only criteria albums have a sort for each property. For the other types the property is looked
// up as 0 whatever was passed, and the default applies when no row is stored.
int FVLibrary::sortForBuiltinAlbumWithType(int type, int property, int defaultSort) {
    return static_cast<int>(intFromResultSet(
        db_->executeQuery("select book_sort from builtin_album_sorts where album_type = ? and book_property = ?",
                          {type, type == BuiltinCriteria ? property : 0}),
        defaultSort));
}

// --- grouping -------------------------------------------------------------------------------------

namespace {

// A hashable text for the kinds of value the library groups by (nullopt for others).
std::optional<std::string> groupKey(const core::Value& v) {
    // The leading letter keeps the kinds apart: the integer 5 gives "i5" and the text "5" gives
    // "s5", so they do not end up in one group.
    if (v.isString()) return "s" + v.string();
    if (v.isDate()) return "d" + core::formatDouble(v.date().seconds, "%.17g");
    if (v.isInteger()) return "i" + std::to_string(v.integer());
    return std::nullopt;
}

}  // namespace

// Splits books into groups with equal values; values[i] belongs to lists[i]. Groups come in order
// of first appearance, so books by A, B and A give the values A, B and lists of two and one, and a
// sorted input gives sorted groups. With no books both outputs are left untouched.
void FVLibrary::groupBooks(const Books& books, std::vector<core::Value>& values, std::vector<Books>& lists,
                           const ValueSelector& selector, const std::optional<core::Value>& defaultValue) {
    if (books.empty()) return;
    std::vector<core::Value> outValues;
    std::vector<Books> outLists;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& book : books) {
        std::optional<core::Value> value = selector(*book);
        if (!value || value->isNull()) value = defaultValue;
        // A book with neither a value nor a default is left out of all groups.
        if (!value || value->isNull()) continue;
        // Starts as the index a new group would get. If the value is known, at becomes the index
        // of its group; if it still equals the size afterwards, a new group is opened.
        std::size_t at = outValues.size();
        if (auto key = groupKey(*value)) {
            auto [it, inserted] = index.emplace(*key, at);
            if (!inserted) at = it->second;
        } else {
            // Values that have no text key are searched for one by one. When none matches, the
            // distance to the end is again the size, which means a new group.
            auto found = std::find(outValues.begin(), outValues.end(), *value);
            at = static_cast<std::size_t>(found - outValues.begin());
        }
        if (at == outValues.size()) {
            outValues.push_back(*value);
            outLists.emplace_back();
        }
        outLists[at].push_back(book);
    }
    values = std::move(outValues);
    lists = std::move(outLists);
}

void FVLibrary::getBookValues(std::vector<core::Value>& values, std::vector<Books>& books, int property) {
    // Reads the whole library in the order of the property, so that groupBooks yields the groups
    // in that order too.
    auto grouped = [&](int sort, ValueSelector selector, std::optional<core::Value> defaultValue) {
        auto all = booksInAlbum(*allAlbum_, sort).value_or(Books());
        groupBooks(all, values, books, selector, defaultValue);
    };
    switch (property) {
        case PropertyTitle:
            grouped(
                SortTitle, [](const FVBook& b) { return core::Value(b.title()); }, core::Value(""));
            break;
        case PropertyAuthor:
            grouped(
                SortAuthor, [](const FVBook& b) { return core::Value(b.author()); }, core::Value(""));
            break;
        case PropertyUUID:
            grouped(
                SortUUID, [](const FVBook& b) { return core::Value(b.UUID()); }, core::Value(""));
            break;
        case PropertyExpiration:
            // No default is given here, so books without an expiration date do not appear, unlike
            // books without a title or author, which are gathered under the empty text.
            grouped(
                SortExpiration,
                [](const FVBook& b) -> std::optional<core::Value> {
                    if (auto date = b.expirationDate()) return core::Value(*date);
                    return std::nullopt;
                },
                std::nullopt);
            break;
        case PropertySubject: {
            std::vector<core::Value> subjects;
            // The first query fixes the order of the subjects. Its result set ends with the if, so
            // the next query can run.
            if (auto rs = db_->executeQuery("select distinct subject from book_subjects order by subject asc")) {
                while (rs->next()) subjects.emplace_back(rs->stringForColumnIndex(0).value_or(""));
            }
            if (subjects.empty()) return;
            std::unordered_map<std::string, Books> bySubject;
            // One joined query fetches the books of all subjects instead of one query for each. A
            // book with two subjects comes back as two rows and therefore as two separate objects.
            if (auto rs =
                    db_->executeQuery("select book_subjects.subject, " + kBookColumnsPrefixed +
                                      " from book_subjects inner join book on book_subjects.book_oid = book.oid")) {
                while (rs->next())
                    bySubject[rs->stringForColumnIndex(0).value_or("")].push_back(
                        newBookFromCurrentRowOfResultSet(*rs, 1));
            }
            std::vector<Books> lists;
            lists.reserve(subjects.size());
            for (const auto& subject : subjects) {
                // A subject whose books are all gone has no entry in the map; the lookup then
                // makes an empty list, so both outputs keep the same length.
                Books list = std::move(bySubject[subject.string()]);
                sortBooks(list, SortTitle);
                lists.push_back(std::move(list));
            }
            values = std::move(subjects);
            books = std::move(lists);
            break;
        }
        default:
            throw core::Exception("NSInvalidArgumentException", std::to_string(property));
    }
}

// --- single books -----------------------------------------------------------------------------------

std::shared_ptr<FVBook> FVLibrary::bookWithObjectId(unsigned int objectId) {
    // 0 means "no book", so it is answered without a query. Otherwise each call builds a new
    // object from the row, and null means the id was not found.
    if (objectId == 0) return nullptr;
    auto books =
        booksFromResultSet(db_->executeQuery("select " + kBookColumns + " from book where oid = ?", {objectId}));
    return books.empty() ? nullptr : books.front();
}

// Both values are trimmed and then compared exactly, capitals included, so "emma" does not find
// "Emma". A missing author matches only books whose author is empty.
bool FVLibrary::hasBookWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& author) {
    return db_->longForQuery("select count(*) from book where title = ? and author = ?",
                             {trimmedValue(title), trimmedValue(author)}) > 0;
}


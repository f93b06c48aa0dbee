// Library files of every older schema version are brought to version 11 with every row
// kept and every position converted exactly once, also when a migration stops halfway.
//
// The older schemas are derived from the migration steps: a version lacks exactly what its
// steps add, and the tables that are created for it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "FVLibrary.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "db/FVSchemaVersion.h"
#include "library_test_support.h"
#include "platform/core/Errors.h"

using librarytest::DatabaseFile;
using librarytest::LogCapture;
using librarytest::rows;

namespace {

// The first version that has each column or table; older versions lack it.
enum : unsigned {
    // These numbers serve both sides of a comparison: makeOldLibrary leaves out what its version
    // is too low for, and expectMigrated then expects the value a migration fills in instead of
    // the one the fixture wrote. Constants that share a number, such as the three for version 4,
    // arrive together in one version.
    kHasVersionTable = 1,
    kHasBookUUID = 2,
    kHasBookmarks = 3,
    kHasBookOrder = 4,
    kHasAlbumSort = 4,
    kHasAlbumBookOrder = 4,
    kHasBuiltinSorts = 4,
    kHasBookSource = 5,
    kHasSourceTable = 6,
    kHasSourceType = 7,
    kHasBookPosition = 8,
    kHasAlbumIcon = 8,
    kHasSourceIcon = 8,
    kHasAnnotations = 9,
    kHasBookLocation = 10,
    kHasBookmarkLocation = 10,
    kHasSourceIconTime = 10,
};

// A file of the given version with rows in every table. Version 0 is the oldest layout,
// without a version table, whose authors and subjects may be NULL.
void makeOldLibrary(FMDatabase& db, unsigned v) {
    // ASSERT_TRUE returns from the enclosing function, which here is this lambda. A failing
    // statement is therefore recorded as a fatal failure, with its SQL, while makeOldLibrary
    // itself runs on to the next statement.
    auto exec = [&](const std::string& sql, const FMArguments& args = {}) {
        ASSERT_TRUE(db.executeUpdate(sql, args)) << sql;
    };
    // SQLite keeps this setting per connection and not in the file, so a test that reopens the
    // file starts without it.
    exec("pragma synchronous = off");  // a fixture, not the library's own connection
    // Yields the text from the given version on and an empty string below it, so a column drops
    // out of the SQL with its leading comma. For v = 3, with(4, ", book_sort integer not null")
    // adds nothing and the album table ends up with oid, name and ord.
    auto with = [&](unsigned since, const std::string& text) { return v >= since ? text : std::string(); };

    exec("create table album (oid integer primary key autoincrement, name text not null, ord integer not null" +
         with(kHasAlbumSort, ", book_sort integer not null") + with(kHasAlbumIcon, ", icon text not null default ''") +
         ")");
    exec("create table album_books (album_oid integer not null, book_oid integer not null" +
         with(kHasAlbumBookOrder, ", book_ord integer not null") + ")");
    // Version 0 leaves out "not null" here and for the author below, because the NULL rows
    // inserted further down would be refused otherwise.
    exec(std::string("create table book_subjects (book_oid integer not null, subject text") + (v ? " not null" : "") +
         ")");
    // read_position is in each of these older layouts but not in version 11. For a file below
    // version 10 it is the source from which the migration has to produce the location text, 2.5
    // becoming '2.5'.
    exec(std::string("create table book (oid integer primary key autoincrement, title text not null, author text") +
         (v ? " not null" : "") +
         ", last_access integer not null default 0, imported integer not null, read_position real not null default 0" +
         with(kHasBookUUID, ", uuidstr text not null") + with(kHasBookLocation, ", location text not null default ''") +
         with(kHasBookPosition, ", book_position real not null default 0") +
         with(kHasBookOrder, ", ord integer not null") +
         with(kHasBookSource, ", source text not null default '', description text not null default ''") + ")");
    exec("create index book_title_idx on book (title)");
    exec("create index book_author_idx on book (author)");
    if (v >= kHasBookUUID) exec("create index book_uuidstr on book (uuidstr)");
    // Up to version 9 a bookmark keeps its section and the position inside it apart; from version
    // 10 on, location and book_position both hold their sum. The rows inserted below follow the
    // same split.
    if (v >= kHasBookmarks)
        exec(
            "create table book_bookmarks (oid integer primary key autoincrement, book_oid integer not null, name text "
            "not null" +
            with(kHasBookmarkLocation, ", location text not null") +
            ", book_position real not null, book_section integer not null)");
    if (v >= kHasBuiltinSorts)
        exec(
            "create table builtin_album_sorts (album_type integer not null, book_property integer not null, book_sort "
            "integer not null)");
    if (v >= kHasSourceTable)
        exec(
            "create table book_source (oid integer primary key autoincrement, name text not null, location text not "
            "null" +
            with(kHasSourceIcon, ", icon text not null default ''") +
            with(kHasSourceIconTime, ", icon_time integer not null default 0") +
            with(kHasSourceType, ", type integer not null") + ", ord integer not null)");
    if (v >= kHasAnnotations)
        exec(
            "create table book_annotations (oid integer primary key autoincrement, book_oid integer not null, "
            "location text not null, note text not null, book_position real not null)");
    // A version 0 file gets no version table at all, so its version has to be concluded from the
    // table's absence.
    if (v >= kHasVersionTable) {
        exec("create table library_versn (versn integer not null)");
        exec("insert into library_versn (versn) values (?)", {v});
    }

    // Books inserted out of import order, so the order columns have something to do.
    struct Book {
        const char* title;
        // Empty stands for an SQL NULL, which the column accepts in version 0 alone.
        std::optional<std::string> author;
        int imported;
        // Written to read_position. The three values 2.5, 0 and 7.125 are exact in binary, so
        // their text form can be compared without rounding.
        double readPosition;
        // Stored from version 8 on. It is unrelated to readPosition here, which shows that neither
        // column is filled from the other when both are present.
        double bookPosition;
        // The rank by import time, counted from 0: Alice (100) is 0, Emma (200) is 1 and The
        // Hobbit (300) is 2. The migration must arrive at these same numbers for files below
        // version 4, which have no order column.
        int ord;
    };
    const Book books[] = {{"The Hobbit", "J. R. R. Tolkien", 300, 2.5, 0.5, 2},
                          {"Alice", v ? std::optional<std::string>("Lewis Carroll") : std::nullopt, 100, 0.0, 0.0, 0},
                          {"Emma", "Jane Austen", 200, 7.125, 0.75, 1}};
    // Counts from 1 and so equals the oid that autoincrement gives in a new table. The uuid, the
    // source and last_access are built from it, which ties each value to its row: book 2 has "u-2"
    // and 20.
    int n = 0;
    for (const auto& b : books) {
        ++n;
        std::string columns = "title, author, imported, last_access, read_position";
        // These five values belong to columns that are present in each version made here, in the
        // order of the names in the string above.
        FMArguments args = {b.title, b.author, b.imported, 10 * n, b.readPosition};
        // Adds the column name and its value in one step, so names and arguments cannot get out of
        // line. Below the given version it adds neither, and the insert does not mention a column
        // the table lacks.
        auto add = [&](unsigned since, const char* column, FMValue value) {
            if (v < since) return;
            columns += std::string(", ") + column;
            args.push_back(std::move(value));
        };
        add(kHasBookUUID, "uuidstr", "u-" + std::to_string(n));
        // The text must be what the migration makes of read_position, because expectMigrated
        // expects one location for a book whether it was stored in version 10 or converted from an
        // older file. Zero is written "0", not "0.0".
        add(kHasBookLocation, "location", FMValue(b.readPosition == 0 ? "0" : b.readPosition == 2.5 ? "2.5" : "7.125"));
        add(kHasBookPosition, "book_position", b.bookPosition);
        add(kHasBookOrder, "ord", b.ord);
        add(kHasBookSource, "source", "http://s/" + std::to_string(n));
        add(kHasBookSource, "description", "d" + std::to_string(n));
        std::string marks;
        // One placeholder per argument: version 0 has five, version 10 has eleven, since six more
        // columns were added by then.
        for (std::size_t i = 0; i < args.size(); ++i) marks += i ? ", ?" : "?";
        exec("insert into book (" + columns + ") values (" + marks + ")", args);
    }

    // Sort 3 and the icon 'star' differ from what a migration fills in, 1 and an empty text, so a
    // value that was kept can be told from one that was newly made.
    exec("insert into album (name, ord" + with(kHasAlbumSort, ", book_sort") + with(kHasAlbumIcon, ", icon") +
         ") values ('Favourites', 0" + with(kHasAlbumSort, ", 3") + with(kHasAlbumIcon, ", 'star'") + ")");
    // A collection without books, so that a step which works through the members of collections is
    // also seen to keep one that has none.
    exec("insert into album (name, ord" + with(kHasAlbumSort, ", book_sort") + with(kHasAlbumIcon, ", icon") +
         ") values ('Empty', 1" + with(kHasAlbumSort, ", 3") + with(kHasAlbumIcon, ", 'star'") + ")");
    // Indexed by book number less one and equal to the books' ranks by import time. From version 4
    // on the numbers are stored; below it the migration has to work them out, and the result must
    // be the same.
    const int bookOrd[] = {2, 0, 1};
    for (int book = 1; book <= 3; ++book) {
        if (v >= kHasAlbumBookOrder)
            exec("insert into album_books (album_oid, book_oid, book_ord) values (1, ?, ?)", {book, bookOrd[book - 1]});
        else
            exec("insert into album_books (album_oid, book_oid) values (1, ?)", {book});
    }
    exec("insert into book_subjects (book_oid, subject) values (1, 'Fantasy')");
    // The NULL subject of version 0 has to become an empty text, since version 11 is expected to
    // keep the row and not drop it.
    exec("insert into book_subjects (book_oid, subject) values (2, ?)", {v ? FMValue("Classic") : FMValue(nullptr)});
    exec("insert into book_subjects (book_oid, subject) values (3, 'Classic')");
    if (v >= kHasBookmarks) {
        // Version 10 rows are written in converted form already, 2 + 0.25 = 2.25, and must come
        // through untouched.
        if (v >= kHasBookmarkLocation) {
            exec(
                "insert into book_bookmarks (book_oid, name, location, book_position, book_section) values (1, "
                "'Chapter', '2.25', 2.25, 2)");
            exec(
                "insert into book_bookmarks (book_oid, name, location, book_position, book_section) values (3, "
                "'Start', '0.5', 0.5, 0)");
        } else {
            // Still to be converted: section 2 and position 0.25 must become 2.25. A second
            // conversion would add the section again and give 4.25, so this row reveals a step
            // that runs twice.
            exec(
                "insert into book_bookmarks (book_oid, name, book_position, book_section) values (1, 'Chapter', 0.25, "
                "2)");
            // Section 0 adds nothing, so the position stays 0.5 and what changes is the location
            // text it gains.
            exec(
                "insert into book_bookmarks (book_oid, name, book_position, book_section) values (3, 'Start', 0.5, 0)");
        }
    }
    if (v >= kHasBuiltinSorts) {
        exec("insert into builtin_album_sorts (album_type, book_property, book_sort) values (0, 0, 2)");
        exec("insert into builtin_album_sorts (album_type, book_property, book_sort) values (3, 1, 5)");
    }
    // Icon 'i', time 5 and type 1 are again different from the values a migration fills in, which
    // expectMigrated gives as empty, 0 and 0.
    if (v >= kHasSourceTable)
        exec("insert into book_source (name, location" + with(kHasSourceIcon, ", icon") +
             with(kHasSourceIconTime, ", icon_time") + with(kHasSourceType, ", type") +
             ", ord) values ('Cat', 'http://cat/'" + with(kHasSourceIcon, ", 'i'") + with(kHasSourceIconTime, ", 5") +
             with(kHasSourceType, ", 1") + ", 0)");
    if (v >= kHasAnnotations)
        exec("insert into book_annotations (book_oid, location, note, book_position) values (1, '0.3', 'note', 0.3)");
}

// Everything a library file holds, table by table, for before/after comparisons.
std::map<std::string, std::vector<std::string>> dump(FMDatabase& db) {
    std::map<std::string, std::vector<std::string>> out;
    // The stored SQL of tables and indexes is part of the dump, so a column or index left behind
    // by a stopped migration shows up even when no row differs. SQLite's internal tables, such as
    // the autoincrement counters, are left out.
    out["schema"] = rows(db, "select type, name, sql from sqlite_master where name not like 'sqlite_%' order by name");
    // Reads the table names from the file itself, so the dump fits an old layout as well as a new
    // one. Sorting by rowid makes two dumps of unchanged tables equal as text.
    for (const auto& line :
         rows(db, "select name from sqlite_master where type = 'table' and name not like 'sqlite_%'"))
        out[line] = rows(db, "select * from " + line + " order by rowid");
    return out;
}

// Gives 0 for a file without the version table; the test over the older versions depends on that
// for its first round.
unsigned storedVersion(const std::shared_ptr<FMDatabase>& db) {
    return FVSchemaVersion(db, FVLibrary::VersionTable, FVLibrary::VersionColumn).readVersion();
}

// What every migrated file holds, given the version it came from.
void expectMigrated(FMDatabase& db, unsigned from) {
    // Adds the starting version to the message of a failure below, since the same expectations run
    // for many versions.
    SCOPED_TRACE("migrated from version " + std::to_string(from));
    // Files below version 8 had no book_position, so the value filled in is 0.0. The fixture's 0.5
    // and 0.75 are expected from version 8 on.
    const std::string position8 = from >= kHasBookPosition ? "0.5" : "0.0";
    const std::string position8b = from >= kHasBookPosition ? "0.75" : "0.0";
    auto uuid = [&](int n) { return from >= kHasBookUUID ? "u-" + std::to_string(n) : std::string(); };
    // Source and description are two neighbouring columns in the select, and rows() joins columns
    // with a bar. Two empty ones therefore read as "|".
    auto source = [&](int n) {
        return from >= kHasBookSource ? "http://s/" + std::to_string(n) + "|d" + std::to_string(n) : std::string("|");
    };
    // From version 3 the first row reads "1|The Hobbit|J. R. R.
    // Tolkien|u-1|2.5|0.0|2|||0||300|10": a stored uuid, a location converted from read_position,
    // a position filled in with 0.0, a computed order, then empty texts and a zero expiration.
    // Import and access times come from the old file unchanged.
    EXPECT_EQ(rows(db,
                   "select oid, title, author, uuidstr, location, book_position, ord, source, description, "
                   "expiration, loan_data, imported, last_access from book order by oid"),
              (std::vector<std::string>{
                  "1|The Hobbit|J. R. R. Tolkien|" + uuid(1) + "|2.5|" + position8 + "|2|" + source(1) + "|0||300|10",
                  "2|Alice|" + std::string(from ? "Lewis Carroll" : "") + "|" + uuid(2) + "|0|0.0|0|" + source(2) +
                      "|0||100|20",
                  "3|Emma|Jane Austen|" + uuid(3) + "|7.125|" + position8b + "|1|" + source(3) + "|0||200|30"}));
    // A collection from before version 4 gets sort 1, not the 3 that the fixture writes later on.
    const std::string albumSort = from >= kHasAlbumSort ? "3" : "1";
    const std::string albumIcon = from >= kHasAlbumIcon ? "star" : "";
    EXPECT_EQ(rows(db, "select oid, name, ord, book_sort, icon from album order by oid"),
              (std::vector<std::string>{"1|Favourites|0|" + albumSort + "|" + albumIcon,
                                        "2|Empty|1|" + albumSort + "|" + albumIcon}));
    // The expectation does not depend on the starting version: stored and computed orders must
    // agree.
    EXPECT_EQ(rows(db, "select album_oid, book_oid, book_ord from album_books order by book_oid"),
              (std::vector<std::string>{"1|1|2", "1|2|0", "1|3|1"}))
        << "books in a collection in import order";
    EXPECT_EQ(rows(db, "select book_oid, subject from book_subjects order by rowid"),
              (std::vector<std::string>{"1|Fantasy", std::string("2|") + (from ? "Classic" : ""), "3|Classic"}));
    // From version 10 the values were stored this way, from 3 to 9 they were converted. The
    // section column keeps its 2 after conversion, so it cannot serve as a sign that a row was
    // already done.
    if (from >= kHasBookmarks)
        EXPECT_EQ(rows(db, "select oid, book_oid, name, location, book_position, book_section from book_bookmarks"),
                  (std::vector<std::string>{"1|1|Chapter|2.25|2.25|2", "2|3|Start|0.5|0.5|0"}))
            << "section plus position, once";
    else
        EXPECT_TRUE(rows(db, "select * from book_bookmarks").empty());
    if (from >= kHasBuiltinSorts)
        EXPECT_EQ(rows(db, "select album_type, book_property, book_sort from builtin_album_sorts"),
                  (std::vector<std::string>{"0|0|2", "3|1|5"}));
    else
        EXPECT_TRUE(rows(db, "select * from builtin_album_sorts").empty());
    if (from >= kHasSourceTable) {
        std::string icon = from >= kHasSourceIcon ? "i" : "";
        std::string iconTime = from >= kHasSourceIconTime ? "5" : "0";
        std::string type = from >= kHasSourceType ? "1" : "0";
        EXPECT_EQ(rows(db, "select oid, name, location, icon, icon_time, type, ord from book_source"),
                  (std::vector<std::string>{"1|Cat|http://cat/|" + icon + "|" + iconTime + "|" + type + "|0"}));
    } else {
        EXPECT_TRUE(rows(db, "select * from book_source").empty());
    }
    if (from >= kHasAnnotations)
        EXPECT_EQ(rows(db, "select oid, book_oid, location, note, book_position from book_annotations"),
                  (std::vector<std::string>{"1|1|0.3|note|0.3"}));
    else
        EXPECT_TRUE(rows(db, "select * from book_annotations").empty());
    // The uuid index is expected for files from versions 0 and 1 too, which the fixture makes
    // without it.
    EXPECT_EQ(rows(db, "select name from sqlite_master where type = 'index' order by name"),
              (std::vector<std::string>{"book_author_idx", "book_title_idx", "book_uuidstr"}));
}

// Kept in name order, because both queries compared with it sort by name.
const std::vector<std::string> kTables = {"album",          "album_books", "book",          "book_annotations",
                                          "book_bookmarks", "book_source", "book_subjects", "builtin_album_sorts",
                                          "library_versn"};

}  // namespace

TEST(LibraryMigration, ANewFileGetsEveryTableOfVersion11) {
    DatabaseFile file;
    auto db = file.open();
    // Has to exist before the library is made, as the constructor brings the schema up to date and
    // its log lines are what the checks below search.
    LogCapture log;
    FVLibrary library(db);
    EXPECT_EQ(storedVersion(db), 11u);
    EXPECT_EQ(
        rows(*db, "select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name"),
        kTables);
    // SQLite keeps the statement as written, but for the case of its first two words.
    EXPECT_EQ(rows(*db, "select 'create table' || substr(sql, 13) from sqlite_master where name = 'book'"),
              std::vector<std::string>{
                  "create table book (oid integer primary key autoincrement, title text not null, author text not "
                  "null, last_access integer not null default 0, imported integer not null, uuidstr text not null, "
                  "location text not null default '', book_position real not null default 0, ord integer not null, "
                  "source text not null default '', description text not null default '', expiration integer not "
                  "null default 0, loan_data text not null default '')"});
    // "create index" has twelve characters, as "create table" has, and substr counts from 1, so
    // position 13 is the space after those two words.
    EXPECT_EQ(
        rows(*db, "select 'create index' || substr(sql, 13) from sqlite_master where type = 'index' order by name"),
        (std::vector<std::string>{"create index book_author_idx on book (author)",
                                  "create index book_title_idx on book (title)",
                                  "create index book_uuidstr on book (uuidstr)"}));
    EXPECT_FALSE(log.anyContains("DB Error")) << "no statement failed";
    EXPECT_FALSE(log.anyContains("currently in use")) << "no statement was refused";
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(library.allAlbumCount(), 0);
    // A write-ahead log with normal syncing (1): commits do not wait for the disk twice.
    EXPECT_EQ(rows(*db, "pragma journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(rows(*db, "pragma synchronous"), std::vector<std::string>{"1"});

    // Preparing a file that is at version 11 already must leave both schema and rows as they are.
    auto before = dump(*db);
    FVLibrary again(db);
    EXPECT_EQ(dump(*db), before) << "a second start changes nothing";
}

// Runs the full cycle for versions 0 to 10: build an old file, let the library open it, compare
// the contents with expectMigrated, then start a second library to show that nothing is converted
// again.
TEST(LibraryMigration, EveryOlderVersionKeepsEveryRow) {
    for (unsigned v = 0; v <= 10; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        DatabaseFile file;
        {
            auto db = file.open();
            makeOldLibrary(*db, v);
            // Stops here if the fixture did not get its version row in, before a wrong starting
            // version can confuse the results that follow.
            ASSERT_EQ(storedVersion(db), v);
        }
        auto db = file.open();
        LogCapture log;
        FVLibrary library(db);
        // Adding a column that the fixture already has would fail in SQLite and be logged, so this
        // also checks the fixture's layouts against the migration steps.
        EXPECT_FALSE(log.anyContains("DB Error"))
            << "every step found its table without the column it adds: " << testing::PrintToString(log.lines());
        EXPECT_EQ(storedVersion(db), 11u);
        EXPECT_EQ(
            rows(*db, "select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name"),
            kTables);
        expectMigrated(*db, v);
        EXPECT_EQ(library.allAlbumCount(), 3);

        auto before = dump(*db);
        FVLibrary again(db);
        EXPECT_EQ(dump(*db), before) << "a second start changes nothing";
    }
}

// A version above 11 must be neither lowered nor migrated. The extra column stands for something
// this library does not know; comparing dumps shows that it and the version row survive.
TEST(LibraryMigration, ANewerFileKeepsItsVersion) {
    DatabaseFile file;
    auto db = file.open();
    { FVLibrary library(db); }
    ASSERT_TRUE(db->executeUpdate("update library_versn set versn = 12"));
    ASSERT_TRUE(db->executeUpdate("alter table book add column later text"));
    auto before = dump(*db);
    FVLibrary library(db);
    EXPECT_EQ(storedVersion(db), 12u);
    EXPECT_EQ(dump(*db), before);
}

// Throws from inside a step and checks that the exception leaves the constructor, that the open
// transaction is rolled back, and that the same connection can then be used for a complete
// migration.
TEST(LibraryMigration, AFailingStepLeavesTheOldVersion) {
    DatabaseFile file;
    {
        auto db = file.open();
        makeOldLibrary(*db, 3);
    }
    auto db = file.open();
    auto before = dump(*db);
    // The observer is set on the class and not on a library object, so it stays in force for
    // libraries made later. It must be cleared before the second attempt below, or that one would
    // stop too.
    FVLibrary::setMigrationStepObserverForTesting([](const std::string& step) {
        if (step == "bookmark location") throw core::Exception("TestStop", "stopped after " + step);
    });
    try {
        FVLibrary library(db);
        ADD_FAILURE() << "the library was made";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.name(), "TestStop");
    }
    FVLibrary::setMigrationStepObserverForTesting(nullptr);
    // A transaction or result set left open here would block the retry on this connection.
    EXPECT_FALSE(db->inTransaction());
    EXPECT_FALSE(db->inUse());
    EXPECT_EQ(dump(*db), before) << "rolled back whole";
    // Starts again from the original version 3 rows. Had the converted bookmark survived the
    // rollback, section 2 would be added twice and expectMigrated would find 4.25 instead of 2.25.
    FVLibrary library(db);
    expectMigrated(*db, 3);
}

// The process stops in the middle of a migration (the child ends itself from inside a
// step); the file stays at its old version, and the next start finishes it, converting
// each position once.
TEST(LibraryMigration, AProcessStoppedHalfwayLeavesTheOldVersion) {
    // A starting version and the name of the step at which the child process ends.
    struct Case {
        unsigned version;
        const char* stopAfter;
    };
    // A step has to be one that the migration from that version really reaches; otherwise the
    // child ends with code 4 and the case fails.
    const Case cases[] = {{3, "bookmark location"}, {4, "book location"}, {8, "bookmark location"}, {9, "tables"},
                          {0, "book order"},        {6, "source icon"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("version ") + std::to_string(c.version) + ", stopped after " + c.stopAfter);
        DatabaseFile file;
        {
            auto db = file.open();
            makeOldLibrary(*db, c.version);
        }
        std::map<std::string, std::vector<std::string>> before;
        {
            // Both handles are confined to blocks that end before the fork, because an SQLite
            // connection must not be carried over into a child process.
            auto db = file.open();
            before = dump(*db);
        }
        const std::string stopAfter = c.stopAfter;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must not return into the test runner, or it would go on with the remaining
        // tests as a second process. Each path through this block ends in _exit, which runs no
        // destructors or exit handlers, so no code gets to roll the transaction back, as in a real
        // sudden stop.
        if (child == 0) {
            // Only SQLite and the library's own code run here; no logging, no GLib.
            FVLibrary::setMigrationStepObserverForTesting([&](const std::string& step) {
                if (step == stopAfter) _exit(42);
            });
            auto db = FMDatabase::databaseWithPath(file.path);
            // The exit codes tell the parent what happened: 42 is the wanted stop, 2 a file that
            // did not open, 3 an exception and 4 a migration that finished without meeting the
            // step.
            if (!db->open()) _exit(2);
            try {
                FVLibrary::prepareDatabaseSchema(db);
            } catch (...) {
                _exit(3);
            }
            _exit(4);  // the step was never reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // False if a signal ended the child; the exit code is meaningful only after a normal exit.
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 42) << "the child stopped inside the migration";

        // Opening the file again lets SQLite discard what the child had not committed, so version
        // and contents must match the dump taken before the fork.
        auto db = file.open();
        EXPECT_EQ(storedVersion(db), c.version);
        EXPECT_EQ(dump(*db), before) << "nothing of the stopped run remains";
        LogCapture log;
        FVLibrary library(db);
        EXPECT_FALSE(log.anyContains("DB Error"));
        expectMigrated(*db, c.version);
    }
}

// A file that an older program left half-migrated (bookmark locations added and partly
// filled, version not written): the bookmarks that have a location are not converted again.
TEST(LibraryMigration, BookmarksWithALocationAreNotConvertedAgain) {
    DatabaseFile file;
    auto db = file.open();
    makeOldLibrary(*db, 9);
    // Bookmark 1 is put in its converted state while its section stays 2, and bookmark 2 keeps the
    // empty default. A location that is not empty is thus the sign of a finished row: the first
    // must stay 2.25 and not become 4.25, the second still has to get '0.5'.
    ASSERT_TRUE(db->executeUpdate("alter table book_bookmarks add column location text not null default ''"));
    ASSERT_TRUE(db->executeUpdate("update book_bookmarks set location = '2.25', book_position = 2.25 where oid = 1"));
    FVLibrary library(db);
    EXPECT_EQ(rows(*db, "select oid, location, book_position from book_bookmarks order by oid"),
              (std::vector<std::string>{"1|2.25|2.25", "2|0.5|0.5"}));
}

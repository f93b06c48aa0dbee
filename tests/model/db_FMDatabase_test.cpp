// The SQLite access layer: statements, values, result sets, errors, transactions and the
// connection lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "db/FVSchemaVersion.h"
#include "library_test_support.h"
#include "platform/core/Errors.h"

using librarytest::DatabaseFile;
using librarytest::LogCapture;
using librarytest::rows;

namespace {

// Runs f and answers the name and reason of the core::Exception it raised ("" when none).
template <class F>
std::pair<std::string, std::string> raised(F&& f) {
    try {
        f();
    } catch (const core::Exception& e) {
        return {e.name(), e.reason()};
    }
    return {};
}

}  // namespace

TEST(DatabaseAccess, OpenFailureIsLoggedAndExplained) {
    LogCapture log;
    testsupport::TempDir dir;
    FMDatabase db(dir.file("missing/folder/DB.dat"));
    EXPECT_FALSE(db.open());
    EXPECT_TRUE(log.contains("error opening!: 14"));
    EXPECT_EQ(db.lastErrorMessage(), "unable to open database file");
    EXPECT_EQ(db.lastErrorCode(), 14);
    EXPECT_FALSE(db.goodConnection());
    EXPECT_EQ(db.executeQuery("select 1"), nullptr);
    EXPECT_FALSE(db.executeUpdate("create table t (a)"));
}

TEST(DatabaseAccess, OpensAClosedConnectionAndClosesIt) {
    DatabaseFile file;
    auto db = FMDatabase::databaseWithPath(file.path);
    EXPECT_EQ(db->sqliteHandle(), nullptr);
    EXPECT_EQ(db->databasePath(), file.path);
    ASSERT_TRUE(db->open());
    EXPECT_NE(db->sqliteHandle(), nullptr);
    EXPECT_TRUE(db->goodConnection());
    EXPECT_FALSE(db->inUse()) << "goodConnection closes its result set";
    db->close();
    EXPECT_EQ(db->sqliteHandle(), nullptr);
    EXPECT_FALSE(db->goodConnection());
    EXPECT_EQ(FMDatabase::sqliteLibVersion().rfind("3.", 0), 0u);
}

TEST(DatabaseAccess, SingleValueHelpersWithoutARow) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    const std::string sql = "select a from t";
    EXPECT_EQ(db->stringForQuery(sql), std::nullopt);
    EXPECT_EQ(db->intForQuery(sql), 0);
    EXPECT_EQ(db->longForQuery(sql), 0);
    EXPECT_FALSE(db->boolForQuery(sql));
    EXPECT_EQ(db->doubleForQuery(sql), 0.0);
    EXPECT_EQ(db->dataForQuery(sql), std::nullopt);
    EXPECT_FALSE(db->inUse()) << "the connection is free again";
    EXPECT_TRUE(db->executeUpdate("insert into t values (?)", {7}));
    EXPECT_EQ(db->intForQuery(sql), 7);
    EXPECT_EQ(db->stringForQuery(sql), "7");
    EXPECT_TRUE(db->boolForQuery(sql));
    EXPECT_FALSE(db->inUse());
}

TEST(DatabaseAccess, ValuesBindByTheirType) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (v)"));
    struct Case {
        const char* what;
        FMValue value;
        std::string type;  // typeof() in SQLite
        std::string text;  // the stored value as text
    };
    const std::vector<Case> cases = {
        {"int64", FMValue(std::int64_t{1} << 40), "integer", "1099511627776"},
        {"int", FMValue(-3), "integer", "-3"},
        {"true", FMValue(true), "integer", "1"},
        {"false", FMValue(false), "integer", "0"},
        {"double", FMValue(2.5), "real", "2.5"},
        {"text", FMValue("caf\xc3\xa9"), "text", "caf\xc3\xa9"},
        {"null", FMValue(nullptr), "null", "<null>"},
        {"nil text", FMValue(std::optional<std::string>()), "null", "<null>"},
        {"blob", FMValue(core::Data{1, 0, 2}), "blob", std::string("\x01\x00\x02", 3)},
        {"empty blob", FMValue(core::Data{}), "blob", ""},
        {"date", FMValue(core::Date{0.0}), "real", "978307200.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db->executeUpdate("delete from t"));
        ASSERT_TRUE(db->executeUpdate("insert into t (v) values (?)", {c.value}));
        EXPECT_EQ(rows(*db, "select typeof(v), v from t"), std::vector<std::string>{c.type + "|" + c.text});
    }
    // Values beyond the parameters are not read; too few is refused and logged.
    LogCapture log;
    EXPECT_TRUE(db->executeUpdate("delete from t", {"ignored"}));
    EXPECT_FALSE(db->executeUpdate("insert into t (v) values (?)"));
    EXPECT_TRUE(log.contains(
        "Error: the bind count is not correct for the # of variables (insert into t (v) values (?)) (executeUpdate)"));
    EXPECT_EQ(db->executeQuery("select v from t where v = ?"), nullptr);
    EXPECT_TRUE(log.contains("Error: the bind count is not correct for the # of variables (executeQuery)"));
    EXPECT_FALSE(db->inUse());
    EXPECT_EQ(db->longForQuery("select count(*) from t"), 0);
}

TEST(DatabaseAccess, ColumnsByIndexAndByName) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(
        db->executeUpdate("create table t (oid integer primary key, Big integer, r real, s text, b blob, n, d real)"));
    const std::int64_t big = (std::int64_t{1} << 40) + 1;
    ASSERT_TRUE(db->executeUpdate("insert into t (Big, r, s, b, n, d) values (?, ?, ?, ?, ?, ?)",
                                  {big, 0.5, "text", core::Data{9, 8}, nullptr, core::Date{100.0}}));
    LogCapture log;
    auto rs = db->executeQuery("select oid, Big, r, s, b, n, d from t");
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->columnCount(), 7);
    EXPECT_EQ(rs->longForColumnIndex(1), big) << "64 bits, not 32";
    EXPECT_EQ(rs->doubleForColumnIndex(2), 0.5);
    EXPECT_EQ(rs->stringForColumnIndex(3), "text");
    EXPECT_EQ(rs->dataForColumnIndex(4), (core::Data{9, 8}));
    EXPECT_EQ(rs->stringForColumnIndex(5), std::nullopt) << "NULL text is nil";
    EXPECT_TRUE(rs->dataForColumnIndex(5).empty()) << "NULL data is empty";
    EXPECT_DOUBLE_EQ(rs->dateForColumnIndex(6).seconds, 100.0) << "dates go through seconds since 1970";
    EXPECT_EQ(rs->columnIndexForName("OID"), 0) << "names in any case";
    EXPECT_EQ(rs->columnIndexForName("big"), 1);
    EXPECT_EQ(rs->longForColumn("BIG"), big);
    EXPECT_EQ(rs->stringForColumn("S"), "text");
    EXPECT_EQ(rs->dataForColumn("b"), (core::Data{9, 8}));
    EXPECT_DOUBLE_EQ(rs->dateForColumn("d")->seconds, 100.0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(rs->columnIndexForName("nope"), -1);
    EXPECT_TRUE(log.contains("Warning: I could not find the column named 'nope'."));
    EXPECT_EQ(rs->intForColumn("nope"), 0);
    EXPECT_EQ(rs->longForColumn("nope"), 0);
    EXPECT_EQ(rs->doubleForColumn("nope"), 0.0);
    EXPECT_FALSE(rs->boolForColumn("nope"));
    EXPECT_EQ(rs->stringForColumn("nope"), std::nullopt);
    EXPECT_EQ(rs->dataForColumn("nope"), std::nullopt);
    EXPECT_EQ(rs->dateForColumn("nope"), std::nullopt);
    std::map<std::string, std::string> keys;
    rs->kvcMagic([&](const std::string& k, const std::string& v) { keys[k] = v; });
    EXPECT_EQ(keys.count("n"), 0u) << "NULL columns are not set";
    EXPECT_EQ(keys["s"], "text");
    EXPECT_EQ(keys["Big"], std::to_string(big)) << "named as SQLite reports them";
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(db->inUse()) << "running out of rows closes the set";
}

TEST(DatabaseAccess, AnOpenResultSetRefusesOtherStatements) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
    LogCapture log;
    auto rs = db->executeQuery("select a from t");
    ASSERT_TRUE(rs);
    EXPECT_TRUE(db->inUse());
    EXPECT_EQ(db->executeQuery("select a from t"), nullptr);
    const std::string inUseLine = "The FMDatabase " + db->description() + " is currently in use.";
    EXPECT_TRUE(log.contains(inUseLine));
    EXPECT_EQ(db->description().rfind("<FMDatabase: 0x", 0), 0u);
    EXPECT_FALSE(db->executeUpdate("insert into t values (2)"));
    EXPECT_EQ(db->lastInsertRowId(), 0) << "answers 0 while a result set is open";
    db->setCrashOnErrors(true);
    EXPECT_EQ(raised([&] { db->executeQuery("select a from t"); }),
              (std::pair<std::string, std::string>{"FMDatabase in use", inUseLine}));
    db->setCrashOnErrors(false);
    rs->close();
    rs->close();  // a second close changes nothing
    EXPECT_FALSE(db->inUse());
    EXPECT_TRUE(db->executeUpdate("insert into t values (2)"));
    {
        auto open = db->executeQuery("select a from t");
        ASSERT_TRUE(open);
    }
    EXPECT_FALSE(db->inUse()) << "a result set closes in its destructor";
    EXPECT_EQ(db->longForQuery("select count(*) from t"), 2);
}

TEST(DatabaseAccess, PrepareFailuresLogAndOptionallyRaise) {
    DatabaseFile file;
    auto db = file.open(false);
    LogCapture log;
    EXPECT_FALSE(db->executeUpdate("update nope set a = 1"));
    EXPECT_TRUE(log.lines().empty()) << "errors are logged only when asked";
    db->setLogsErrors(true);
    EXPECT_EQ(db->executeQuery("select * from nope"), nullptr);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"DB Error: 1 \"no such table: nope\"", "DB Query: select * from nope"}));
    EXPECT_TRUE(db->hadError());
    EXPECT_EQ(db->lastErrorMessage(), "no such table: nope");
    db->setCrashOnErrors(true);
    EXPECT_EQ(raised([&] { db->executeUpdate("delete from nope"); }),
              (std::pair<std::string, std::string>{"FMDatabaseException", "(1) \"no such table: nope\""}));
    EXPECT_FALSE(db->inUse()) << "the flag is cleared before raising";
    db->setCrashOnErrors(false);
    EXPECT_TRUE(db->executeUpdate("create table t (a)"));
}

TEST(DatabaseAccess, StepErrorsFreeTheConnectionBeforeRaising) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a integer unique)"));
    ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
    LogCapture log;
    // Statements prepared with the v2 call report the constraint itself: an unknown code.
    EXPECT_EQ(raised([&] { db->executeUpdate("insert into t values (?)", {1}); }),
              (std::pair<std::string, std::string>{"sqlite unknown eu", "sqlite3_step"}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Unknown error calling sqlite3_step (19: UNIQUE constraint failed: t.a) eu",
                                        "DB Query: insert into t values (?)"}));
    EXPECT_FALSE(db->inUse());
    EXPECT_TRUE(db->executeUpdate("insert into t values (2)"));

    log.clear();
    EXPECT_EQ(raised([&] { db->executeUpdate("insert into t values (abs(-9223372036854775808))"); }),
              (std::pair<std::string, std::string>{"SQLITE_ERROR eu", "sqlite3_step"}));
    EXPECT_TRUE(log.contains("Error calling sqlite3_step (1: integer overflow) eu"));
    EXPECT_FALSE(db->inUse());

    log.clear();
    auto rs = db->executeQuery("select abs(-9223372036854775808)");
    ASSERT_TRUE(rs);
    EXPECT_EQ(raised([&] { rs->next(); }), (std::pair<std::string, std::string>{"SQLITE_ERROR", "sqlite3_step"}));
    EXPECT_TRUE(log.contains("Error calling sqlite3_step (1: integer overflow) rs"));
    EXPECT_FALSE(db->inUse()) << "the failing set was closed";
    EXPECT_FALSE(rs->next());
    EXPECT_EQ(db->longForQuery("select count(*) from t"), 2);
}

TEST(DatabaseAccess, StatementsWithoutWorkOrWithRows) {
    DatabaseFile file;
    auto db = file.open();
    EXPECT_TRUE(db->executeUpdate("-- nothing but a comment"));
    EXPECT_TRUE(db->executeUpdate("pragma user_version = 3"));
    EXPECT_TRUE(db->executeUpdate("pragma user_version")) << "a statement that yields a row has still run";
    EXPECT_EQ(db->intForQuery("pragma user_version"), 3);
    EXPECT_FALSE(db->inUse());
}

TEST(DatabaseAccess, TraceLogsEveryStatement) {
    DatabaseFile file;
    auto db = file.open();
    db->setTraceExecution(true);
    LogCapture log;
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    db->executeQuery("select a from t");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{db->description() + " executeUpdate: create table t (a)",
                                                     db->description() + " executeQuery: select a from t"}));
}

TEST(DatabaseAccess, TableExists) {
    DatabaseFile file;
    auto db = file.open();
    EXPECT_FALSE(db->tableExists("t"));
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    EXPECT_TRUE(db->tableExists("t"));
    EXPECT_FALSE(db->tableExists("t' or '1'='1"));
}

// --- transactions ------------------------------------------------------------------------

TEST(DatabaseTransactions, ConstraintViolationThenRollback) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a integer unique)"));
    ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->inTransaction());
    EXPECT_TRUE(db->inUse()) << "a transaction counts as in use";
    ASSERT_TRUE(db->executeUpdate("insert into t values (2)"));
    EXPECT_EQ(db->lastInsertRowId(), 2) << "inserts inside a transaction get their ids";
    EXPECT_EQ(raised([&] { db->executeUpdate("insert into t values (1)"); }).first, "sqlite unknown eu");
    EXPECT_TRUE(db->inTransaction()) << "SQLite undid only the failing statement";
    EXPECT_TRUE(db->rollback());
    EXPECT_FALSE(db->inTransaction());
    EXPECT_FALSE(db->inUse());
    EXPECT_EQ(rows(*db, "select a from t"), std::vector<std::string>{"1"}) << "no row of the transaction remains";
    EXPECT_TRUE(db->executeUpdate("insert into t values (3)"));
}

TEST(DatabaseTransactions, CommitAndDeferredBegin) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    ASSERT_TRUE(db->beginDeferredTransaction());
    ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
    ASSERT_TRUE(db->commit());
    EXPECT_FALSE(db->inTransaction());
    auto other = file.open();
    EXPECT_EQ(other->longForQuery("select count(*) from t"), 1) << "committed for every connection";
    // A transaction inside a transaction is an error of SQLite's; the outer one goes on.
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_EQ(raised([&] { db->beginTransaction(); }).first, "SQLITE_ERROR eu");
    EXPECT_TRUE(db->inTransaction());
    ASSERT_TRUE(db->executeUpdate("insert into t values (2)"));
    ASSERT_TRUE(db->commit());
    EXPECT_EQ(other->longForQuery("select count(*) from t"), 2);
}

// --- the connection lock -------------------------------------------------------------------

TEST(DatabaseLock, AnotherThreadWaitsForTheTransaction) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    ASSERT_TRUE(db->beginTransaction());
    ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
    std::atomic<bool> started{false}, done{false};
    std::int64_t seen = -1;
    std::thread other([&] {
        started = true;
        seen = db->longForQuery("select count(*) from t");
        done = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done) << "the other thread waits instead of slipping into the transaction";
    ASSERT_TRUE(db->executeUpdate("insert into t values (2)")) << "the owning thread goes on";
    ASSERT_TRUE(db->rollback());
    other.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, 0) << "it ran after the rollback";
}

TEST(DatabaseLock, AnotherThreadWaitsForAnOpenResultSet) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
    auto rs = db->executeQuery("select a from t");
    ASSERT_TRUE(rs && rs->next());
    std::atomic<bool> done{false};
    bool inserted = false;
    std::thread other([&] {
        inserted = db->executeUpdate("insert into t values (2)");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done) << "no in-use refusal for another thread: it waits";
    rs.reset();
    other.join();
    EXPECT_TRUE(inserted);
}

TEST(DatabaseLock, InsertsAndTheirIdsFromManyThreads) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("pragma synchronous = off"));
    ASSERT_TRUE(db->executeUpdate("create table t (oid integer primary key autoincrement, who integer, n integer)"));
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::vector<std::pair<std::int64_t, int>>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n) {
                std::lock_guard<FMDatabase> hold(*db);  // the insert and its id together
                if (db->executeUpdate("insert into t (who, n) values (?, ?)", {t, n}))
                    ids[static_cast<std::size_t>(t)].emplace_back(db->lastInsertRowId(), n);
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::int64_t> all;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(ids[static_cast<std::size_t>(t)].size(), static_cast<std::size_t>(kEach));
        for (const auto& [id, n] : ids[static_cast<std::size_t>(t)]) {
            all.insert(id);
            EXPECT_EQ(rows(*db, "select who, n from t where oid = ?", {id}),
                      std::vector<std::string>{std::to_string(t) + "|" + std::to_string(n)});
        }
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_FALSE(db->inUse());
}

TEST(DatabaseLock, ABusyFileGivesUpAfterTheRetryLimit) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    auto other = file.open();
    ASSERT_TRUE(other->beginTransaction());  // an exclusive lock on the file
    db->setBusyRetryTimeout(20);
    EXPECT_EQ(raised([&] { db->executeUpdate("insert into t values (1)"); }),
              (std::pair<std::string, std::string>{"FMDatabaseException", "Database too busy."}));
    EXPECT_FALSE(db->inUse()) << "freed before raising";
    std::unique_ptr<FMResultSet> rs;
    EXPECT_EQ(raised([&] {
                  rs = db->executeQuery("select a from t");  // reading waits at its first step
                  if (rs) rs->next();
              }).second,
              "Database too busy.");
    EXPECT_FALSE(db->inUse()) << "the set was closed before raising";
    ASSERT_TRUE(other->commit());
    EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
}

TEST(DatabaseLock, ClosingWithAnOpenStatementIsTooBusy) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    auto rs = db->executeQuery("select a from t");
    ASSERT_TRUE(rs);
    db->setBusyRetryTimeout(5);
    EXPECT_EQ(raised([&] { db->close(); }).second, "Database too busy.");
    rs.reset();
    db->close();
    EXPECT_EQ(db->sqliteHandle(), nullptr);
}

TEST(DatabaseLock, AnUnlockByAThreadThatDoesNotHoldTheLockIsRefused) {
    DatabaseFile file;
    auto db = file.open();
    LogCapture log;
    const std::string refused =
        "The FMDatabase " + db->description() + " was unlocked by a thread that does not hold it.";
    db->lock();
    std::thread([&] {
        db->unlock();  // not its lock
        EXPECT_FALSE(db->try_lock()) << "the owner still holds it";
    }).join();
    EXPECT_TRUE(log.contains(refused));
    db->unlock();
    std::thread([&] {
        EXPECT_TRUE(db->try_lock()) << "free once its owner let go";
        db->unlock();
    }).join();
    // A release with nobody holding the lock is refused too, and changes nothing.
    log.clear();
    db->unlock();
    EXPECT_TRUE(log.contains(refused));
    std::thread([&] {
        EXPECT_TRUE(db->try_lock());
        db->unlock();
    }).join();
    EXPECT_TRUE(db->executeUpdate("create table t (a)"));
}

TEST(DatabaseLock, ClosingWithoutARetryLimitFinalisesWhatIsStillOpen) {
    DatabaseFile file;
    auto db = file.open();
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    ASSERT_TRUE(db->executeUpdate("insert into t values (1), (2)"));
    db->setBusyRetryTimeout(0);  // retry for ever
    LogCapture log;
    auto rs = db->executeQuery("select a from t");
    ASSERT_TRUE(rs && rs->next());
    ASSERT_TRUE(db->beginDeferredTransaction() == false) << "refused: the set holds the connection";
    db->close();  // returns instead of spinning
    EXPECT_EQ(db->sqliteHandle(), nullptr);
    EXPECT_TRUE(log.anyContains("was closed with 1 open result sets; they were finalised.")) << log.lines().size();
    EXPECT_FALSE(rs->next()) << "the set answers no more rows";
    EXPECT_EQ(rs->parentDB(), nullptr);
    rs.reset();
    EXPECT_FALSE(db->inUse());
    std::thread([&] {
        EXPECT_TRUE(db->try_lock()) << "the set's hold of the lock went with it";
        db->unlock();
    }).join();
    ASSERT_TRUE(db->open());
    EXPECT_EQ(rows(*db, "select count(*) from t"), std::vector<std::string>{"2"});

    // A transaction left open is rolled back by the close, and its hold of the lock goes.
    ASSERT_TRUE(db->beginTransaction());
    ASSERT_TRUE(db->executeUpdate("insert into t values (3)"));
    db->close();
    EXPECT_FALSE(db->inTransaction());
    std::thread([&] {
        EXPECT_TRUE(db->try_lock());
        db->unlock();
    }).join();
    ASSERT_TRUE(db->open());
    EXPECT_EQ(rows(*db, "select count(*) from t"), std::vector<std::string>{"2"});

    // A set that outlives its connection object is closed safely.
    auto other = file.open();
    other->setBusyRetryTimeout(5);  // its close gives up, the destructor still closes
    auto left = other->executeQuery("select a from t");
    ASSERT_TRUE(left && left->next());
    other.reset();
    EXPECT_FALSE(left->next());
    left.reset();
}

// --- schema version ---------------------------------------------------------------------------

TEST(DatabaseSchemaVersion, ReadOnceWrittenWhenChanged) {
    DatabaseFile file;
    auto db = file.open();
    FVSchemaVersion version(db, "library_versn", "versn");
    EXPECT_EQ(version.version(), 0u) << "a new database";
    EXPECT_FALSE(db->tableExists("library_versn"));
    version.setVersion(3);
    EXPECT_EQ(rows(*db, "select versn from library_versn"), std::vector<std::string>{"3"});
    db->setTraceExecution(true);
    LogCapture log;
    version.setVersion(3);
    EXPECT_TRUE(log.lines().empty()) << "the kept value is not written again";
    db->setTraceExecution(false);
    version.setVersion(11);
    EXPECT_EQ(rows(*db, "select versn from library_versn"), std::vector<std::string>{"11"}) << "one row, updated";
    EXPECT_EQ(FVSchemaVersion(db, "library_versn", "versn").version(), 11u);
    ASSERT_TRUE(db->executeUpdate("update library_versn set versn = 4"));
    EXPECT_EQ(version.version(), 11u) << "kept after the first read";
    EXPECT_EQ(version.readVersion(), 4u);
}

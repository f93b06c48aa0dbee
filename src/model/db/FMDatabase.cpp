#include "db/FMDatabase.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

#include "db/FMResultSet.h"
#include "platform/core/Dates.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

namespace {

const char* const kDatabaseException = "FMDatabaseException";
const char* const kTooBusy = "Database too busy.";

std::mutex& logObserverMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::function<void(const std::string&)>& logObserver() {
    static auto* o = new std::function<void(const std::string&)>();
    return *o;
}

// Runs its function when the scope ends, however it ends.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

}  // namespace

FMDatabase::FMDatabase(std::string path) : databasePath_(std::move(path)) {}

std::shared_ptr<FMDatabase> FMDatabase::databaseWithPath(std::string path) {
    return std::make_shared<FMDatabase>(std::move(path));
}

FMDatabase::~FMDatabase() {
    try {
        close();
    } catch (const std::exception& e) {
        logLine(std::string("error closing!: ") + e.what());
    } catch (...) {
        logLine("error closing!: unknown exception");
    }
    // Still open (too busy): the result sets must not reach a connection that is gone.
    if (db_) {
        std::lock_guard<FMDatabase> hold(*this);
        finalizeOpenStatements();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void FMDatabase::setLogObserverForTesting(std::function<void(const std::string&)> observer) {
    std::lock_guard<std::mutex> l(logObserverMutex());
    logObserver() = std::move(observer);
}

void FMDatabase::logLine(const std::string& line) {
    core::log(line);
    std::lock_guard<std::mutex> l(logObserverMutex());
    if (logObserver()) logObserver()(line);
}

std::string FMDatabase::description() const { return core::format("<FMDatabase: %p>", static_cast<const void*>(this)); }

std::string FMDatabase::sqliteLibVersion() { return sqlite3_libversion(); }

// --- the connection lock ----------------------------------------------------------------

void FMDatabase::lock() {
    auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> l(lockMutex_);
    if (lockDepth_ > 0 && lockOwner_ == me) {
        ++lockDepth_;
        return;
    }
    lockFree_.wait(l, [&] { return lockDepth_ == 0; });
    lockOwner_ = me;
    lockDepth_ = 1;
}

bool FMDatabase::try_lock() {
    auto me = std::this_thread::get_id();
    std::lock_guard<std::mutex> l(lockMutex_);
    if (lockDepth_ > 0 && lockOwner_ != me) return false;
    lockOwner_ = me;
    ++lockDepth_;
    return true;
}

void FMDatabase::unlock() {
    std::unique_lock<std::mutex> l(lockMutex_);
    if (lockDepth_ == 0 || lockOwner_ != std::this_thread::get_id()) {
        // Releasing another thread's hold would let two threads into one connection.
        l.unlock();
        logLine("The FMDatabase " + description() + " was unlocked by a thread that does not hold it.");
        return;
    }
    if (--lockDepth_ == 0) {
        lockOwner_ = std::thread::id();
        l.unlock();
        lockFree_.notify_all();
    }
}

// --- open and close ---------------------------------------------------------------------

bool FMDatabase::open() {
    std::lock_guard<FMDatabase> hold(*this);
    if (db_) return true;
    sqlite3* handle = nullptr;
    int err = sqlite3_open(databasePath_.c_str(), &handle);
    if (err != SQLITE_OK) {
        openErrorCode_ = err;
        openErrorMessage_ = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(err);
        logLine(core::format("error opening!: %d", err));
        sqlite3_close(handle);
        return false;
    }
    openErrorCode_ = 0;
    openErrorMessage_.clear();
    db_ = handle;
    return true;
}

void FMDatabase::close() {
    std::lock_guard<FMDatabase> hold(*this);
    if (!db_) return;
    int retries = 0;
    int rc;
    for (;;) {
        rc = sqlite3_close(db_);
        if (rc != SQLITE_BUSY) break;
        if (busyRetryTimeout_ == 0) {
            // Only statements of this thread can be open here (another thread's result set
            // holds the lock this close waited for), and nobody finalises them while we
            // retry: without a limit the retry would never end.
            finalizeOpenStatements();
            rc = sqlite3_close(db_);
            break;
        }
        busyWait(retries);
    }
    if (rc != SQLITE_OK) {
        logLine(core::format("error closing!: %d", rc));
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    // SQLite rolled back a transaction left open; its hold of the lock goes with it.
    if (inTransaction_) {
        inTransaction_ = false;
        unlock();
    }
}

void FMDatabase::finalizeOpenStatements() {
    if (!db_) return;
    const auto sets = openResultSets_;
    for (FMResultSet* rs : sets) rs->detachFromClosingDatabase();
    int stray = 0;
    while (sqlite3_stmt* stmt = sqlite3_next_stmt(db_, nullptr)) {
        sqlite3_finalize(stmt);
        ++stray;
    }
    if (!sets.empty() || stray > 0)
        logLine(core::format("The FMDatabase %s was closed with %d open result sets; they were finalised.",
                             description().c_str(), static_cast<int>(sets.size()) + stray));
}

void FMDatabase::busyWait(int& retries) const {
    if (busyRetryTimeout_ != 0 && retries++ > busyRetryTimeout_) throw core::Exception(kDatabaseException, kTooBusy);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
}

// --- errors -------------------------------------------------------------------------------

std::string FMDatabase::lastErrorMessage() const {
    if (!db_) return openErrorMessage_.empty() ? std::string("not an error") : openErrorMessage_;
    return sqlite3_errmsg(db_);
}

int FMDatabase::lastErrorCode() const { return db_ ? sqlite3_errcode(db_) : openErrorCode_; }

void FMDatabase::compainAboutInUse() {
    std::string message = "The FMDatabase " + description() + " is currently in use.";
    logLine(message);
    if (crashOnErrors_) throw core::Exception("FMDatabase in use", message);
}

// --- statements ---------------------------------------------------------------------------

void FMDatabase::bindValue(sqlite3_stmt* stmt, int index, const FMValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                sqlite3_bind_null(stmt, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                sqlite3_bind_int64(stmt, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                sqlite3_bind_double(stmt, index, v);
            } else if constexpr (std::is_same_v<T, bool>) {
                sqlite3_bind_int(stmt, index, v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::string>) {
                sqlite3_bind_text64(stmt, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else if constexpr (std::is_same_v<T, core::Data>) {
                // An empty blob stays a blob (a null pointer would bind NULL).
                if (v.empty())
                    sqlite3_bind_zeroblob(stmt, index, 0);
                else
                    sqlite3_bind_blob64(stmt, index, v.data(), v.size(), SQLITE_TRANSIENT);
            } else if constexpr (std::is_same_v<T, core::Date>) {
                sqlite3_bind_double(stmt, index, core::unixTimeFromReference(v.seconds));
            }
        },
        value.storage());
}

// Prepares (with the busy retry) and binds. False when the statement cannot run; it is then
// already finalised and logged. A statement text with nothing in it succeeds with null.
bool FMDatabase::prepareAndBind(const std::string& sql, const FMArguments& args, const char* which,
                                sqlite3_stmt** out) {
    *out = nullptr;
    if (!db_) {
        logLine("The FMDatabase " + description() + " is not open.");
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    int retries = 0;
    int rc;
    for (;;) {
        rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
        if (rc != SQLITE_BUSY) break;
        sqlite3_finalize(stmt);
        stmt = nullptr;
        busyWait(retries);
    }
    if (rc != SQLITE_OK) {
        int code = sqlite3_errcode(db_);
        std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        if (logsErrors_) {
            logLine(core::format("DB Error: %d \"%s\"", code, message.c_str()));
            logLine("DB Query: " + sql);
        }
        if (crashOnErrors_)
            throw core::Exception(kDatabaseException, core::format("(%d) \"%s\"", code, message.c_str()));
        return false;
    }
    if (!stmt) return true;
    int count = sqlite3_bind_parameter_count(stmt);
    if (static_cast<int>(args.size()) < count) {
        if (std::string_view(which) == "executeQuery")
            logLine("Error: the bind count is not correct for the # of variables (executeQuery)");
        else
            logLine("Error: the bind count is not correct for the # of variables (" + sql + ") (executeUpdate)");
        sqlite3_finalize(stmt);
        return false;
    }
    // Values beyond the parameter count are not read.
    for (int i = 0; i < count; ++i) bindValue(stmt, i + 1, args[static_cast<std::size_t>(i)]);
    *out = stmt;
    return true;
}

std::unique_ptr<FMResultSet> FMDatabase::executeQuery(const std::string& sql, const FMArguments& args) {
    std::lock_guard<FMDatabase> hold(*this);
    if (inUse_) {
        compainAboutInUse();
        return nullptr;
    }
    inUse_ = true;
    sqlite3_stmt* stmt = nullptr;
    bool handedOver = false;
    // Whatever raises from here on, the statement is finalised and the flag cleared first.
    ScopeExit guard([&] {
        if (handedOver) return;
        if (stmt) sqlite3_finalize(stmt);
        inUse_ = false;
    });
    if (traceExecution_) logLine(description() + " executeQuery: " + sql);
    if (!prepareAndBind(sql, args, "executeQuery", &stmt) || !stmt) return nullptr;
    auto rs = FMResultSet::resultSetWithStatement(stmt, this, sql);
    handedOver = true;
    return rs;
}

bool FMDatabase::executeUpdate(const std::string& sql, const FMArguments& args) {
    std::lock_guard<FMDatabase> hold(*this);
    if (inUse_) {
        compainAboutInUse();
        return false;
    }
    inUse_ = true;
    sqlite3_stmt* stmt = nullptr;
    ScopeExit guard([&] {
        if (stmt) sqlite3_finalize(stmt);
        inUse_ = false;
    });
    if (traceExecution_) logLine(description() + " executeUpdate: " + sql);
    if (!prepareAndBind(sql, args, "executeUpdate", &stmt)) return false;
    if (!stmt) return true;  // nothing but blanks or comments: nothing to run

    int retries = 0;
    int rc;
    for (;;) {
        rc = sqlite3_step(stmt);
        if (rc != SQLITE_BUSY) break;
        busyWait(retries);
    }
    // A statement that yields rows (a pragma, say) has run: its rows are not read.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::string message = sqlite3_errmsg(db_);
        std::string name;
        if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE) {
            logLine(core::format("Error calling sqlite3_step (%d: %s) eu", rc, message.c_str()));
            name = rc == SQLITE_ERROR ? "SQLITE_ERROR eu" : "SQLITE_MISUSE eu";
        } else {
            logLine(core::format("Unknown error calling sqlite3_step (%d: %s) eu", rc, message.c_str()));
            name = "sqlite unknown eu";
        }
        logLine("DB Query: " + sql);
        throw core::Exception(name, "sqlite3_step");  // the guard finalises and frees first
    }
    int finalized = sqlite3_finalize(stmt);
    stmt = nullptr;
    return finalized == SQLITE_OK;
}

// --- transactions ---------------------------------------------------------------------------

// The transaction keeps one hold of the connection lock from BEGIN to its end, so another
// thread's statements wait for the whole transaction instead of slipping into it.
static bool beginWith(FMDatabase& db, const char* sql, std::atomic<bool>& inTransaction) {
    db.lock();
    bool ok = false;
    try {
        ok = db.executeUpdate(sql);
    } catch (...) {
        db.unlock();
        throw;
    }
    if (ok && !inTransaction) {
        inTransaction = true;
    } else {
        db.unlock();
    }
    return ok;
}

bool FMDatabase::beginTransaction() { return beginWith(*this, "BEGIN EXCLUSIVE TRANSACTION;", inTransaction_); }

bool FMDatabase::beginDeferredTransaction() { return beginWith(*this, "BEGIN DEFERRED TRANSACTION;", inTransaction_); }

void FMDatabase::endTransactionIfOver() {
    if (inTransaction_ && (!db_ || sqlite3_get_autocommit(db_))) {
        inTransaction_ = false;
        unlock();
    }
}

// A failed COMMIT or ROLLBACK may still have ended the transaction (SQLite rolls back by itself
// after some errors): the hold of the lock goes as soon as no transaction is open.
bool FMDatabase::endTransactionWith(const char* sql) {
    bool ok;
    try {
        ok = executeUpdate(sql);
    } catch (...) {
        endTransactionIfOver();
        throw;
    }
    if (ok && inTransaction_) {
        inTransaction_ = false;
        unlock();
    } else {
        endTransactionIfOver();
    }
    return ok;
}

bool FMDatabase::commit() {
    std::lock_guard<FMDatabase> hold(*this);
    return endTransactionWith("COMMIT TRANSACTION;");
}

bool FMDatabase::rollback() {
    std::lock_guard<FMDatabase> hold(*this);
    // SQLite may already have ended the transaction itself (after a full disk or an I/O
    // error): there is nothing left to roll back, and the transaction is over.
    if (inTransaction_ && db_ && sqlite3_get_autocommit(db_)) {
        endTransactionIfOver();
        return true;
    }
    return endTransactionWith("ROLLBACK TRANSACTION;");
}

// --- small helpers ----------------------------------------------------------------------------

std::int64_t FMDatabase::lastInsertRowId() {
    std::lock_guard<FMDatabase> hold(*this);
    // Only a statement or result set in progress makes the answer unsafe; an open
    // transaction does not (inserts inside one need their ids).
    if (inUse_) {
        compainAboutInUse();
        return 0;
    }
    inUse_ = true;
    std::int64_t id = db_ ? sqlite3_last_insert_rowid(db_) : 0;
    inUse_ = false;
    return id;
}

bool FMDatabase::goodConnection() {
    if (!db_) return false;
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    if (!rs) return false;
    rs->close();
    return true;
}

std::optional<std::string> FMDatabase::stringForQuery(const std::string& sql, const FMArguments& args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next()) return std::nullopt;
    auto value = rs->stringForColumnIndex(0);
    rs->close();
    return value;
}

int FMDatabase::intForQuery(const std::string& sql, const FMArguments& args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next()) return 0;
    int value = rs->intForColumnIndex(0);
    rs->close();
    return value;
}

std::int64_t FMDatabase::longForQuery(const std::string& sql, const FMArguments& args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next()) return 0;
    std::int64_t value = rs->longForColumnIndex(0);
    rs->close();
    return value;
}

bool FMDatabase::boolForQuery(const std::string& sql, const FMArguments& args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next()) return false;
    bool value = rs->boolForColumnIndex(0);
    rs->close();
    return value;
}

double FMDatabase::doubleForQuery(const std::string& sql, const FMArguments& args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next()) return 0.0;
    double value = rs->doubleForColumnIndex(0);
    rs->close();
    return value;
}

std::optional<core::Data> FMDatabase::dataForQuery(const std::string& sql, const FMArguments& args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next()) return std::nullopt;
    core::Data value = rs->dataForColumnIndex(0);
    rs->close();
    return value;
}

bool FMDatabase::tableExists(const std::string& tableName) {
    return longForQuery("select count(*) from sqlite_master where type = 'table' and name = ?", {tableName}) > 0;
}

#pragma once
// One connection to an SQLite database file. Every call prepares, binds, steps and
// finalises its own statement; parameters are "?" placeholders filled from a typed value
// list. Only this class and FMResultSet talk to libsqlite3.
//
// Threads: one owner-aware lock guards the connection. It is held for each statement, for
// the life of each result set and from BEGIN to COMMIT or ROLLBACK. Another thread waits
// for it; the thread that holds it passes through to the in-use check, so a second
// statement while a result set is open is refused (and logged), never deadlocked. A caller
// that needs several statements to stay together (an insert and its lastInsertRowId) holds
// the connection itself: FMDatabase is Lockable (std::lock_guard<FMDatabase>). Never wait
// for the main thread while holding it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/core/Value.h"

struct sqlite3;
struct sqlite3_stmt;
class FMResultSet;

// A value bound to one "?" parameter: null, integer, double, boolean (1 or 0), text,
// blob or date (bound as seconds since 1970).
class FMValue {
public:
    using Storage = std::variant<std::nullptr_t, std::int64_t, double, bool, std::string, core::Data, core::Date>;

    FMValue() : v_(nullptr) {}
    FMValue(std::nullptr_t) : v_(nullptr) {}
    FMValue(bool b) : v_(b) {}
    FMValue(int i) : v_(static_cast<std::int64_t>(i)) {}
    FMValue(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    FMValue(long i) : v_(static_cast<std::int64_t>(i)) {}
    FMValue(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    FMValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
    FMValue(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    FMValue(double d) : v_(d) {}
    FMValue(float d) : v_(static_cast<double>(d)) {}
    FMValue(const char* s) : v_(s ? Storage(std::string(s)) : Storage(nullptr)) {}
    FMValue(std::string s) : v_(std::move(s)) {}
    FMValue(std::string_view s) : v_(std::string(s)) {}
    FMValue(const std::optional<std::string>& s) : v_(s ? Storage(*s) : Storage(nullptr)) {}
    FMValue(core::Data d) : v_(std::move(d)) {}
    FMValue(core::Date d) : v_(d) {}

    const Storage& storage() const { return v_; }

private:
    Storage v_;
};

using FMArguments = std::vector<FMValue>;

class FMDatabase {
public:
    explicit FMDatabase(std::string path);
    static std::shared_ptr<FMDatabase> databaseWithPath(std::string path);
    // Closes; a failure is logged here, never thrown out of a destructor.
    ~FMDatabase();
    FMDatabase(const FMDatabase&) = delete;
    FMDatabase& operator=(const FMDatabase&) = delete;

    bool open();
    // Closes the connection with the busy retry; raises "FMDatabaseException" when a
    // finite busyRetryTimeout runs out. With no limit (0), result sets still open on the
    // closing thread would keep it busy for ever: they are finalised (and logged) instead,
    // and answer no more rows.
    void close();

    // A result set over the rows, or null (in use, prepare failure, bind count). The set
    // holds the connection until it is closed or destroyed; it must not outlive this object.
    std::unique_ptr<FMResultSet> executeQuery(const std::string& sql, const FMArguments& args = {});
    // True when the statement ran and was finalised. Step errors raise, after the statement
    // was finalised and the connection freed.
    bool executeUpdate(const std::string& sql, const FMArguments& args = {});

    bool beginTransaction();
    bool beginDeferredTransaction();
    bool commit();
    bool rollback();

    // The statement flag or an open transaction.
    bool inUse() const { return inUse_ || inTransaction_; }
    // The flag alone.
    void setInUse(bool value) { inUse_ = value; }
    bool inTransaction() const { return inTransaction_; }
    void setInTransaction(bool value) { inTransaction_ = value; }

    std::string lastErrorMessage() const;
    int lastErrorCode() const;
    bool hadError() const { return lastErrorCode() != 0; }
    // Row id of the last insert; 0 (and the in-use complaint) while a statement or result
    // set holds the connection. Hold the connection across the insert and this read.
    std::int64_t lastInsertRowId();
    bool goodConnection();
    void compainAboutInUse();
    static std::string sqliteLibVersion();

    sqlite3* sqliteHandle() const { return db_; }
    const std::string& databasePath() const { return databasePath_; }
    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool v) { logsErrors_ = v; }
    bool crashOnErrors() const { return crashOnErrors_; }
    void setCrashOnErrors(bool v) { crashOnErrors_ = v; }
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool v) { traceExecution_ = v; }
    bool checkedOut() const { return checkedOut_; }
    void setCheckedOut(bool v) { checkedOut_ = v; }
    // Retries a busy database gets before "Database too busy."; 0 retries without limit.
    int busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(int v) { busyRetryTimeout_ = v; }

    // "<FMDatabase: 0x...>", as the log lines name the connection.
    std::string description() const;

    // The connection lock (owner-aware: the holding thread may take it again). An unlock
    // by a thread that does not hold the lock is refused and logged.
    void lock();
    void unlock();
    bool try_lock();

    // Additions: run the query and answer the first column of the first row, or
    // nullopt / 0 / false when there is none. The connection is free again afterwards.
    std::optional<std::string> stringForQuery(const std::string& sql, const FMArguments& args = {});
    int intForQuery(const std::string& sql, const FMArguments& args = {});
    std::int64_t longForQuery(const std::string& sql, const FMArguments& args = {});
    bool boolForQuery(const std::string& sql, const FMArguments& args = {});
    double doubleForQuery(const std::string& sql, const FMArguments& args = {});
    std::optional<core::Data> dataForQuery(const std::string& sql, const FMArguments& args = {});
    bool tableExists(const std::string& tableName);

    // Every line this layer logs also goes to this observer (tests read the exact texts).
    static void setLogObserverForTesting(std::function<void(const std::string&)> observer);

private:
    friend class FMResultSet;

    // Logs a line to the program's log (and the test observer).
    static void logLine(const std::string& line);
    // Waits while SQLite answers SQLITE_BUSY; raises after too many retries.
    void busyWait(int& retries) const;
    // Prepares and binds; false (logged, finalised) when the statement cannot run.
    bool prepareAndBind(const std::string& sql, const FMArguments& args, const char* which, sqlite3_stmt** out);
    void bindValue(sqlite3_stmt* stmt, int index, const FMValue& value);
    void endTransactionIfOver();
    bool endTransactionWith(const char* sql);
    // Finalises every statement still open (result sets are told); caller holds the lock.
    void finalizeOpenStatements();

    sqlite3* db_ = nullptr;
    std::string databasePath_;
    bool logsErrors_ = false;
    bool crashOnErrors_ = false;
    std::atomic<bool> inUse_{false};
    std::atomic<bool> inTransaction_{false};
    bool traceExecution_ = false;
    bool checkedOut_ = false;
    int busyRetryTimeout_ = 0;
    // What a failed open said, kept because the handle is gone.
    int openErrorCode_ = 0;
    std::string openErrorMessage_;

    // The owner-aware connection lock.
    std::mutex lockMutex_;
    std::condition_variable lockFree_;
    std::thread::id lockOwner_;
    int lockDepth_ = 0;
    // The result sets that hold the connection (read and changed under the lock).
    std::vector<FMResultSet*> openResultSets_;
};

/*
 * Walks the rows of one prepared SQLite statement and reads their columns by index or by name.
 * FMDatabase hands over a statement with its values already bound, and the set then owns it
 * together with one hold of the connection lock. Each call to next steps the statement; the
 * getters read the row it stopped on. Reaching the end, a step error or destruction goes through
 * close, which finalises the statement and frees the connection for other work.
 */
#include "db/FMResultSet.h"

#include <sqlite3.h>

#include "db/FMDatabase.h"
#include "platform/core/Dates.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

std::unique_ptr<FMResultSet> FMResultSet::resultSetWithStatement(sqlite3_stmt* statement, FMDatabase* parentDB,
                                                                 std::string query) {
    return std::unique_ptr<FMResultSet>(new FMResultSet(statement, parentDB, std::move(query)));
}

FMResultSet::FMResultSet(sqlite3_stmt* statement, FMDatabase* parentDB, std::string query)
    : parentDB_(parentDB), pStmt_(statement), query_(std::move(query)) {
    // The set keeps its own hold of the connection until it is closed.
    if (parentDB_) {
        // Taken while executeQuery still has its own hold, so the depth goes from 1 to 2 and falls
        // back to 1 when that call returns. No other thread can slip in between.
        parentDB_->lock();
        holdsConnection_ = true;
        parentDB_->openResultSets_.push_back(this);
    }
}

FMResultSet::~FMResultSet() {
    try {
        close();
    } catch (...) {
        // A destructor must not throw; close only logs.
    }
}

// Call this on the thread that ran the query: FMDatabase::unlock refuses a thread that does not
// hold the lock.
void FMResultSet::close() {
    if (pStmt_) {
        // Finalising repeats the error of a failed step, so a query that broke in next can log
        // this line as well.
        if (sqlite3_finalize(pStmt_) != SQLITE_OK) FMDatabase::logLine("error finalizing for query: " + query_);
        pStmt_ = nullptr;
    }
    // Only the first close frees the connection: by a second one it may already serve
    // another statement.
    if (holdsConnection_) {
        holdsConnection_ = false;
        std::erase(parentDB_->openResultSets_, this);
        // The list entry and the flag must go before the unlock, or a waiting thread could wake,
        // find the flag still set and have its statement refused.
        parentDB_->setInUse(false);
        parentDB_->unlock();
    }
}

// The database loops over a copy of its list, because close removes this set from the original.
// Afterwards next answers false and the getters give their empty values.
void FMResultSet::detachFromClosingDatabase() {
    close();
    parentDB_ = nullptr;
}

bool FMResultSet::next() {
    if (!pStmt_) return false;
    int rc;
    try {
        int retries = 0;
        for (;;) {
            rc = sqlite3_step(pStmt_);
            if (rc != SQLITE_BUSY) break;
            // With a busyRetryTimeout of 2, three busy answers are waited out and the fourth
            // raises; 0 waits without limit.
            if (parentDB_)
                parentDB_->busyWait(retries);
            else
                break;
        }
    } catch (...) {
        close();
        throw;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Read before close, which finalises the statement that leads to the connection handle.
        std::string message = sqlite3_errmsg(sqlite3_db_handle(pStmt_));
        std::string name;
        if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE) {
            FMDatabase::logLine(core::format("Error calling sqlite3_step (%d: %s) rs", rc, message.c_str()));
            name = rc == SQLITE_ERROR ? "SQLITE_ERROR" : "SQLITE_MISUSE";
        } else {
            FMDatabase::logLine(core::format("Unknown error calling sqlite3_step (%d: %s) rs", rc, message.c_str()));
            name = "sqlite unknown rs";
        }
        close();  // free the connection before raising
        throw core::Exception(name, "sqlite3_step");
    }
    // Done before the close below, so names can still be looked up after a query without rows.
    setupColumnNames();
    if (rc == SQLITE_ROW) return true;
    close();
    return false;
}

void FMResultSet::setupColumnNames() {
    if (columnNamesSetup_ || !pStmt_) return;
    int count = sqlite3_column_count(pStmt_);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(pStmt_, i);
        // When names repeat, the last column wins: "id", "name", "ID" maps "id" to 2.
        if (name) columnNameToIndexMap_[core::toLower(name)] = i;
    }
    columnNamesSetup_ = true;
}

int FMResultSet::columnIndexForName(const std::string& name) {
    setupColumnNames();
    auto it = columnNameToIndexMap_.find(core::toLower(name));
    if (it != columnNameToIndexMap_.end()) return it->second;
    FMDatabase::logLine("Warning: I could not find the column named '" + name + "'.");
    return -1;
}

int FMResultSet::columnCount() const { return pStmt_ ? sqlite3_column_count(pStmt_) : 0; }

// --- by index -----------------------------------------------------------------------------

int FMResultSet::intForColumnIndex(int index) const { return pStmt_ ? sqlite3_column_int(pStmt_, index) : 0; }

std::int64_t FMResultSet::longForColumnIndex(int index) const {
    return pStmt_ ? sqlite3_column_int64(pStmt_, index) : 0;
}

double FMResultSet::doubleForColumnIndex(int index) const {
    return pStmt_ ? sqlite3_column_double(pStmt_, index) : 0.0;
}

// Goes through the integer reading, so a stored 0.5 becomes 0 and answers false.
bool FMResultSet::boolForColumnIndex(int index) const { return intForColumnIndex(index) != 0; }

std::optional<std::string> FMResultSet::stringForColumnIndex(int index) const {
    if (!pStmt_ || index < 0 || index >= sqlite3_column_count(pStmt_)) return std::nullopt;
    if (sqlite3_column_type(pStmt_, index) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(pStmt_, index));
    if (!text) return std::nullopt;
    // The size is asked after the text was fetched, so it counts the UTF-8 bytes, and zero bytes
    // inside the text are kept.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(pStmt_, index)));
}

core::Data FMResultSet::dataForColumnIndex(int index) const {
    if (!pStmt_ || index < 0 || index >= sqlite3_column_count(pStmt_)) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(pStmt_, index));
    int size = sqlite3_column_bytes(pStmt_, index);
    // NULL and an empty blob both come back as empty data.
    if (!bytes || size <= 0) return {};
    return core::Data(bytes, bytes + size);
}

// Reverses the 1970-based seconds that FMDatabase binds for a date. A NULL column reads as 0.0 and
// so gives the start of 1970.
core::Date FMResultSet::dateForColumnIndex(int index) const {
    return core::Date{core::referenceTimeFromUnix(doubleForColumnIndex(index))};
}

// --- by name ------------------------------------------------------------------------------

int FMResultSet::intForColumn(const std::string& name) {
    int i = columnIndexForName(name);
    return i < 0 ? 0 : intForColumnIndex(i);
}

std::int64_t FMResultSet::longForColumn(const std::string& name) {
    int i = columnIndexForName(name);
    return i < 0 ? 0 : longForColumnIndex(i);
}

double FMResultSet::doubleForColumn(const std::string& name) {
    int i = columnIndexForName(name);
    return i < 0 ? 0.0 : doubleForColumnIndex(i);
}

bool FMResultSet::boolForColumn(const std::string& name) {
    int i = columnIndexForName(name);
    return i < 0 ? false : boolForColumnIndex(i);
}

std::optional<std::string> FMResultSet::stringForColumn(const std::string& name) {
    int i = columnIndexForName(name);
    if (i < 0) return std::nullopt;
    return stringForColumnIndex(i);
}

// Here nullopt means only that the column name is unknown; a NULL value gives empty data.
std::optional<core::Data> FMResultSet::dataForColumn(const std::string& name) {
    int i = columnIndexForName(name);
    if (i < 0) return std::nullopt;
    return dataForColumnIndex(i);
}

std::optional<core::Date> FMResultSet::dateForColumn(const std::string& name) {
    int i = columnIndexForName(name);
    if (i < 0) return std::nullopt;
    return dateForColumnIndex(i);
}

// Passes the current row on as text, numbers included, under the column names as SQLite spells
// them. NULL columns are skipped, so the receiver keeps whatever it had for those keys.
void FMResultSet::kvcMagic(
    const std::function<void(const std::string& key, const std::string& value)>& setValueForKey) const {
    if (!pStmt_) return;
    int count = sqlite3_column_count(pStmt_);
    for (int i = 0; i < count; ++i) {
        auto text = stringForColumnIndex(i);
        if (text) setValueForKey(sqlite3_column_name(pStmt_, i), *text);
    }
}

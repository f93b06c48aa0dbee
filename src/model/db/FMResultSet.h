#pragma once
// The rows of one query. While it is open it holds its connection (the in-use flag and the
// connection lock); it closes when the rows run out, on close() and in its destructor.
// Close it on the thread that made it, and before its connection goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/core/Value.h"

struct sqlite3_stmt;
class FMDatabase;

class FMResultSet {
public:
    // A set over a prepared statement (owned from here on) of the given connection.
    static std::unique_ptr<FMResultSet> resultSetWithStatement(sqlite3_stmt* statement, FMDatabase* parentDB,
                                                               std::string query);
    ~FMResultSet();
    FMResultSet(const FMResultSet&) = delete;
    FMResultSet& operator=(const FMResultSet&) = delete;

    // Steps to the next row: true when there is one; false closes the set. Step errors
    // close the set, then raise.
    bool next();
    void close();

    // By index, from 0.
    int intForColumnIndex(int index) const;
    std::int64_t longForColumnIndex(int index) const;
    double doubleForColumnIndex(int index) const;
    bool boolForColumnIndex(int index) const;
    std::optional<std::string> stringForColumnIndex(int index) const;  // nullopt for NULL
    core::Data dataForColumnIndex(int index) const;                    // empty for NULL
    core::Date dateForColumnIndex(int index) const;                    // the column holds seconds since 1970

    // By name, any case; a missing column gives 0, false or nullopt.
    int intForColumn(const std::string& name);
    std::int64_t longForColumn(const std::string& name);
    double doubleForColumn(const std::string& name);
    bool boolForColumn(const std::string& name);
    std::optional<std::string> stringForColumn(const std::string& name);
    std::optional<core::Data> dataForColumn(const std::string& name);
    std::optional<core::Date> dateForColumn(const std::string& name);

    // -1 (and a warning) when the query has no column of that name.
    int columnIndexForName(const std::string& name);
    // Calls setValueForKey(column name, text) for every column whose text is not NULL.
    void kvcMagic(const std::function<void(const std::string& key, const std::string& value)>& setValueForKey) const;

    // Columns of the query (0 once the set is closed).
    int columnCount() const;
    FMDatabase* parentDB() const { return parentDB_; }
    sqlite3_stmt* statement() const { return pStmt_; }
    const std::string& query() const { return query_; }
    bool columnNamesSetup() const { return columnNamesSetup_; }

private:
    friend class FMDatabase;
    FMResultSet(sqlite3_stmt* statement, FMDatabase* parentDB, std::string query);
    // The connection closes under the set: the statement is finalised, the connection
    // freed and forgotten; the set answers no more rows.
    void detachFromClosingDatabase();
    void setupColumnNames();

    FMDatabase* parentDB_;  // not owned
    sqlite3_stmt* pStmt_;
    std::string query_;
    std::unordered_map<std::string, int> columnNameToIndexMap_;
    bool columnNamesSetup_ = false;
    bool holdsConnection_ = false;
};

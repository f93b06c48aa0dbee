#pragma once
// Helpers of the database and library tests: a database file in a folder of its own, and
// the lines the database layer logs.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"

namespace librarytest {

// Collects what the database layer logs while it lives.
class LogCapture {
public:
    LogCapture() {
        FMDatabase::setLogObserverForTesting([this](const std::string& line) {
            std::lock_guard<std::mutex> l(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { FMDatabase::setLogObserverForTesting(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> l(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> l(mutex_);
        lines_.clear();
    }
    bool contains(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    bool anyContains(const std::string& part) const {
        for (const auto& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// An open database file "DB.dat" in a temporary folder.
struct DatabaseFile {
    DatabaseFile() : path(dir.file("DB.dat")) {}
    std::shared_ptr<FMDatabase> open(bool logsErrors = true) const {
        auto db = FMDatabase::databaseWithPath(path);
        db->setLogsErrors(logsErrors);
        db->setBusyRetryTimeout(50000);
        EXPECT_TRUE(db->open());
        return db;
    }
    testsupport::TempDir dir;
    std::string path;
};

// Every row of a query as "a|b|c" texts (NULL written as "<null>").
inline std::vector<std::string> rows(FMDatabase& db, const std::string& sql, const FMArguments& args = {}) {
    std::vector<std::string> out;
    auto rs = db.executeQuery(sql, args);
    if (!rs) {
        ADD_FAILURE() << "query refused: " << sql;
        return out;
    }
    while (rs->next()) {
        std::string line;
        for (int i = 0; i < rs->columnCount(); ++i) {
            if (i) line += "|";
            auto text = rs->stringForColumnIndex(i);
            line += text ? *text : std::string("<null>");
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace librarytest

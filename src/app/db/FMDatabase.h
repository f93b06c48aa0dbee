#pragma once
// Placeholder until the real FMDatabase (SQLite connection wrapper) is built: it only
// creates the database file so start-up can go on.
#include <string>

class FMDatabase {
public:
    explicit FMDatabase(std::string path) : path_(std::move(path)) {}
    bool open();
    void setLogsErrors(bool logs) { logsErrors_ = logs; }
    bool logsErrors() const { return logsErrors_; }
    const std::string& lastErrorMessage() const { return lastError_; }
    const std::string& databasePath() const { return path_; }

private:
    std::string path_;
    std::string lastError_;
    bool logsErrors_ = false;
};

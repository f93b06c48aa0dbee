#pragma once
// The schema version number of a database, kept in a one-row table of one integer column.
// Read once, then kept; a write of the kept value does nothing.
#include <memory>
#include <string>

class FMDatabase;

class FVSchemaVersion {
public:
    FVSchemaVersion(std::shared_ptr<FMDatabase> db, std::string table, std::string column);

    unsigned int version();
    void setVersion(unsigned int version);

    // 0 when the table does not exist or holds no row.
    unsigned int readVersion();
    // Makes the table when it is missing, then updates its row or inserts one.
    void writeVersion(unsigned int version);

private:
    std::shared_ptr<FMDatabase> db_;
    std::string table_;
    std::string column_;
    unsigned int version_ = 0;
    bool readVersion_ = false;
};

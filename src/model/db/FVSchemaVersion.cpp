/*
 * Keeps a schema number in a database table behind a small cache. version() fills the cache on its
 * first call, and setVersion() writes to the table before it changes the cache. readVersion() and
 * writeVersion() go straight to the database and leave the cached number as it is.
 */
#include "db/FVSchemaVersion.h"

#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/Strings.h"

// The table and column names are the program's own constants, never outside text, so they
// are written into the statements (SQL cannot bind names).
FVSchemaVersion::FVSchemaVersion(std::shared_ptr<FMDatabase> db, std::string table, std::string column)
    : db_(std::move(db)), table_(std::move(table)), column_(std::move(column)) {}

unsigned int FVSchemaVersion::version() {
    if (!readVersion_) {
        version_ = readVersion();
        readVersion_ = true;
    }
    return version_;
}

void FVSchemaVersion::setVersion(unsigned int version) {
    // version_ starts at 0, so without the readVersion_ test a first setVersion(0) would be
    // skipped and no row written.
    if (readVersion_ && version_ == version) return;
    writeVersion(version);
    version_ = version;
    readVersion_ = true;
}

unsigned int FVSchemaVersion::readVersion() {
    if (!db_->tableExists(table_)) return 0;
    auto rs = db_->executeQuery("select " + column_ + " from " + table_);
    if (!rs || !rs->next()) return 0;
    // Read as 64 bits because the column is written with %u: 3000000000 would not fit an int.
    auto value = static_cast<unsigned int>(rs->longForColumnIndex(0));
    rs->close();
    return value;
}

void FVSchemaVersion::writeVersion(unsigned int version) {
    if (!db_->tableExists(table_)) db_->executeUpdate("create table " + table_ + " (" + column_ + " integer not null)");
    if (db_->longForQuery("select count(*) from " + table_) > 0)
        db_->executeUpdate("update " + table_ + " set " + column_ + core::format(" = %u", version));
    else
        db_->executeUpdate("insert into " + table_ + " (" + column_ + core::format(") values (%u)", version));
}

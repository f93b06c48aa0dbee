#pragma once
// A real library over a new database file, in this test process's own container (emptied
// first), shared as the program's library while it lives.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

class FMDatabase;
class FVLibrary;

namespace testsupport {

class TemporaryLibrary {
public:
    TemporaryLibrary();
    ~TemporaryLibrary();
    TemporaryLibrary(const TemporaryLibrary&) = delete;
    TemporaryLibrary& operator=(const TemporaryLibrary&) = delete;

    FVLibrary& library() const { return *library_; }
    const std::shared_ptr<FVLibrary>& shared() const { return library_; }
    FMDatabase& db() const { return *db_; }
    std::int64_t bookCount() const;
    // Every row of a query as "a|b|c" texts (NULL written as "<null>").
    std::vector<std::string> rows(const std::string& sql) const;
    // Every file below the library's folders (the books and their pictures, the optimised
    // copies and caches), as paths relative to the container.
    std::vector<std::string> libraryFiles() const;

private:
    TempDir dir_;
    std::shared_ptr<FMDatabase> db_;
    std::shared_ptr<FVLibrary> library_;
};

}  // namespace testsupport

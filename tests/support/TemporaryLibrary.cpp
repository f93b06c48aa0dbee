/*
 * Gives a test a library whose setup and teardown touch process-wide state: the stored settings,
 * the container and the shared library. Two of these must therefore not live at once, as the
 * second would empty the first one's container.
 */
#include "TemporaryLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FVLibrary.h"
#include "library_test_support.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

namespace fs = std::filesystem;

namespace testsupport {

TemporaryLibrary::TemporaryLibrary() {
    core::UserDefaults::standard().resetForTesting();
    core::Paths::removeAll(core::Paths::containerRoot());
    db_ = FMDatabase::databaseWithPath(dir_.file("DB.dat"));
    db_->setBusyRetryTimeout(50000);
    EXPECT_TRUE(db_->open());
    library_ = std::make_shared<FVLibrary>(db_);
    FVLibrary::setSharedLibrary(library_);
}

TemporaryLibrary::~TemporaryLibrary() {
    // The library is let go of before its database closes. The database's folder goes last,
    // because dir_ is the first member declared.
    FVLibrary::setSharedLibrary(nullptr);
    library_.reset();
    if (db_) db_->close();
}

std::int64_t TemporaryLibrary::bookCount() const {
    auto rs = db_->executeQuery("SELECT COUNT(*) FROM book");
    // -1 means the query failed, which keeps it apart from 0 for an empty table.
    return rs && rs->next() ? rs->longForColumnIndex(0) : -1;
}

std::vector<std::string> TemporaryLibrary::rows(const std::string& sql) const { return librarytest::rows(*db_, sql); }

std::vector<std::string> TemporaryLibrary::libraryFiles() const {
    std::vector<std::string> out;
    const std::string root = core::Paths::containerRoot();
    for (const std::string& folder : {library_->libraryDirectory(), library_->libraryCacheDirectory()}) {
        std::error_code ec;
        // A folder that cannot be opened sets ec and adds no files.
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            out.push_back(fs::relative(it->path(), root).string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace testsupport

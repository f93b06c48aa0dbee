#pragma once
// A real library on a temporary database with the download pipeline reset, for tests that drop
// files into the shared folder and wait for the import to take them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

namespace sharedfolder {

// Files younger than a few seconds are taken for files still being copied in.
inline void settle(const std::string& path) {
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
}

class SharedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::UserDefaults::standard().resetForTesting();
        core::Paths::removeAll(core::Paths::containerRoot());
        db = FMDatabase::databaseWithPath(dir.file("DB.dat"));
        db->setBusyRetryTimeout(50000);
        ASSERT_TRUE(db->open());
        library = std::make_shared<FVLibrary>(db);
        FVLibrary::setSharedLibrary(library);
        manager().resetForTesting();
        shared = FVStringAdditions::stringWithImportExportPath();
        std::filesystem::create_directories(shared);
    }
    void TearDown() override {
        manager().resetForTesting();
        FVLibrary::setSharedLibrary(nullptr);
    }

    static FVCatalogEntryDownloadManager& manager() { return FVCatalogEntryDownloadManager::sharedManager(); }

    std::int64_t bookCount() const {
        auto rs = db->executeQuery("SELECT COUNT(*) FROM book");
        return rs && rs->next() ? rs->longForColumnIndex(0) : -1;
    }

    // Runs the main loop until nothing is queued but failures and done() holds.
    template <typename Done>
    bool waitForImports(Done done, double seconds) {
        return core::runMainLoopUntil(
            [&] {
                for (const auto& e : manager().incompleteEntries())
                    if (manager().downloadStatusForEntry(e) != FVCatalogEntryDownloadManager::StatusFailed) return false;
                return done();
            },
            seconds);
    }

    testsupport::TempDir dir;
    std::shared_ptr<FMDatabase> db;
    std::shared_ptr<FVLibrary> library;
    std::string shared;  // the folder the user drops books into
};

}  // namespace sharedfolder

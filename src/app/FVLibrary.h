#pragma once
// Placeholder until the real FVLibrary (the library store over the database) is built.
// It keeps books in memory only, with the calls the shell makes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBook.h"
#include "platform/core/Value.h"

class FMDatabase;

class FVLibrary {
public:
    enum Property { PropertyTitle = 0, PropertyAuthor = 1, PropertySubject = 2, PropertyUUID = 3 };

    explicit FVLibrary(std::shared_ptr<FMDatabase> db);

    // The process-wide library; null until start-up made it.
    static FVLibrary* sharedLibrary();
    static void setSharedLibrary(std::shared_ptr<FVLibrary> library);

    void setMaxLatestAccessAlbumCount(std::int64_t count) { maxLatestAccessAlbumCount_ = count; }
    void setRecentImportsMinutes(std::int64_t minutes) { recentImportsMinutes_ = minutes; }
    void setPrimarySourceLocation(const std::string& location) { primarySourceLocation_ = location; }
    void setMaxPathUpgradeBookAccessTime(double t) { maxPathUpgradeBookAccessTime_ = t; }
    const std::string& primarySourceLocation() const { return primarySourceLocation_; }

    std::size_t allAlbumCount() const { return books_.size(); }
    std::vector<std::shared_ptr<FVBook>> latestAccessAlbumBooks() const { return latest_; }
    std::vector<std::shared_ptr<FVBook>> booksWithValue(const std::string& value, Property property,
                                                       int sortedBy) const;

    std::shared_ptr<FVBook> importBookWithPath(const std::string& path, bool copy,
                                               const std::optional<core::Data>& imageData,
                                               const std::optional<core::Data>& thumbnailData,
                                               const std::string& uuid);
    void setDescription(const std::string& description, FVBook& book) { book.description = description; }
    void updateContentOfBook(FVBook& book, const std::string& path, bool copy);
    void createUserSourceWithName(const std::string& name, const std::string& location, int type);
    void importFileSystemBooks() { ++importFileSystemBooksCount_; }

    // What the placeholder saw, for the start-up tests.
    int importFileSystemBooksCount_ = 0;
    int updatedContentCount_ = 0;
    std::vector<std::pair<std::string, std::string>> userSources_;
    std::vector<std::shared_ptr<FVBook>> latest_;

private:
    std::shared_ptr<FMDatabase> db_;
    std::vector<std::shared_ptr<FVBook>> books_;
    std::int64_t maxLatestAccessAlbumCount_ = 0;
    std::int64_t recentImportsMinutes_ = 0;
    std::string primarySourceLocation_;
    double maxPathUpgradeBookAccessTime_ = 0;
};

#pragma once
// The library store: the reader's books, collections, subjects, bookmarks, annotations,
// reading positions and book sources in the SQLite file "DB.dat" (schema version 11,
// migrated from any older version at creation), and every read query over them.
//
// Threads: every query runs on the caller's thread through the one connection, whose lock
// serialises statements and result sets (see FMDatabase). The main thread is the usual
// caller; background work (export, cache trimming) may read through the same object.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FVAlbum.h"
#include "FVBook.h"
#include "FVBookSource.h"
#include "FVCriteriaAlbum.h"
#include "FVTimedAlbum.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Value.h"

class FMDatabase;
class FMResultSet;

class FVLibrary {
public:
    using Books = std::vector<std::shared_ptr<FVBook>>;
    // Now, in seconds since the reference date.
    using Clock = std::function<double()>;
    // A book's value for grouping; nullopt when it has none.
    using ValueSelector = std::function<std::optional<core::Value>(const FVBook&)>;

    // Property codes: criteria collections, counts, grouping, value replacement.
    enum Property : int {
        PropertyTitle = 0,
        PropertyAuthor = 1,
        PropertySubject = 2,
        PropertyUUID = 3,
        PropertyExpiration = 4,
    };
    // Sort codes: the sort of collections and the argument of every sorted query.
    enum Sort : int {
        SortNatural = 0,     // the query's own order
        SortTitle = 1,       // by comparison title
        SortAuthor = 2,      // by comparison author, titles in each
        SortLastAccess = 3,  // most recently read or imported first
        SortUUID = 4,
        SortImported = 5,  // newest first
        SortExpiration = 6,
    };
    // The album_type of remembered sorts.
    enum BuiltinAlbumType : int { BuiltinAllBooks = 0, BuiltinRecentImports = 1, BuiltinCriteria = 3 };

    static constexpr unsigned int SchemaVersion = 11;
    static constexpr const char* VersionTable = "library_versn";
    static constexpr const char* VersionColumn = "versn";

    // A comparison on the expiration time that may reach SQL: an operator and a number.
    struct ExpirationCondition {
        std::string op;  // =, <>, !=, <, <=, >, >=
        std::int64_t value = 0;
    };

    // Brings the schema of the open database to version 11 and makes the built-in
    // collections. Raises when the schema cannot be brought up to date.
    explicit FVLibrary(std::shared_ptr<FMDatabase> db, Clock clock = {});
    ~FVLibrary();
    FVLibrary(const FVLibrary&) = delete;
    FVLibrary& operator=(const FVLibrary&) = delete;

    // The process-wide library; null until start-up installs one.
    static FVLibrary* sharedLibrary();
    static void setSharedLibrary(std::shared_ptr<FVLibrary> library);

    // Creates the tables of version 11, or migrates an older file: every step, the new
    // tables and the version write run in one transaction, so a run that stops halfway
    // leaves the file at its old version. A newer file is left as it is.
    static void prepareDatabaseSchema(const std::shared_ptr<FMDatabase>& db);
    // Called after each migration step with its name (tests stop a migration halfway).
    static void setMigrationStepObserverForTesting(std::function<void(const std::string& step)> observer);

    const std::shared_ptr<FMDatabase>& database() const { return db_; }

    // --- built-in collections and settings ---
    std::shared_ptr<FVAlbum> allAlbum() const { return allAlbum_; }
    std::shared_ptr<FVAlbum> latestAccessAlbum() const { return latestAccessAlbum_; }
    // The recent-imports collection, counted from now on.
    std::shared_ptr<FVTimedAlbum> recentImportsAlbum();
    int maxLatestAccessAlbumCount() const { return latestAccessCount_; }
    void setMaxLatestAccessAlbumCount(int count) { latestAccessCount_ = count; }
    int recentImportsMinutes() const { return recentImportsMinutes_; }
    void setRecentImportsMinutes(int minutes) { recentImportsMinutes_ = minutes; }
    std::shared_ptr<FVBookSource> primarySource() const { return primarySource_; }
    const std::string& primarySourceLocation() const;
    void setPrimarySourceLocation(const std::string& location);
    double maxPathUpgradeBookAccessTime() const { return maxPathUpgradeAccessTime_; }
    void setMaxPathUpgradeBookAccessTime(double t) { maxPathUpgradeAccessTime_ = t; }
    // Recognised MIME types by file (filled by the library files code).
    std::map<std::string, std::string>& mimeTypeCache() { return mimeTypeCache_; }
    // The recent-imports album's access time less recentImportsMinutes, whole seconds.
    std::int64_t minRecentImportTime() const;
    void setClock(Clock clock);

    // --- collections ---
    // The books of a collection in its own sort, or in the given one. nullopt for an
    // album of identifier 0 that is none of this library's built-ins.
    std::optional<Books> booksInAlbum(const FVAlbum& album);
    std::optional<Books> booksInAlbum(const FVAlbum& album, int sortedBy);
    std::int64_t countForAlbum(const FVAlbum& album);

    // The books whose property has the value (trimmed; a subject also capitalised; for the
    // expiration a condition such as "> 0"). Sort 0 acts as 1. An unknown property raises
    // "NSInvalidArgumentException" with the code as the reason.
    Books booksWithValue(const std::optional<std::string>& value, int property, int sortedBy);
    std::int64_t countBooksWithValue(const std::optional<std::string>& value, int property);
    std::shared_ptr<FVCriteriaAlbum> createTransientAlbumWithBookValue(const std::optional<std::string>& value,
                                                                       int property, int defaultSort);
    // The distinct values of a property in display order and, at the same index, the books
    // having each value (strings; dates for the expiration). Left as they were when there
    // is nothing to group.
    void getBookValues(std::vector<core::Value>& values, std::vector<Books>& books, int property);
    static void groupBooks(const Books& books, std::vector<core::Value>& values, std::vector<Books>& lists,
                           const ValueSelector& selector, const std::optional<core::Value>& defaultValue);
    // The remembered sort of a built-in collection (the property counts for type 3 only).
    int sortForBuiltinAlbumWithType(int type, int property, int defaultSort);

    std::shared_ptr<FVBook> bookWithObjectId(unsigned int objectId);
    bool hasBookWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& author);

    // --- row readers (each closes the set it is given) ---
    static Books booksFromResultSet(std::unique_ptr<FMResultSet> rs);
    // Nine columns from the start index: oid, title, author, uuidstr, location,
    // book_position, last_access, imported, expiration.
    static std::shared_ptr<FVBook> newBookFromCurrentRowOfResultSet(FMResultSet& rs, int startColumnIndex);
    static std::int64_t intFromResultSet(std::unique_ptr<FMResultSet> rs, std::int64_t defaultValue);
    // nullopt when there are no rows.
    static std::optional<std::vector<std::int64_t>> objectIdsFromResultSet(std::unique_ptr<FMResultSet> rs);

    // --- sorting ---
    // The query with the sort code's order clause ("%@ order by %@").
    static std::string addBookSort(int sort, const std::string& query, const std::string& naturalSort,
                                   const std::string& columnPrefix);
    // The in-memory part of a sort code (stable: sort 2 keeps the SQL's title order inside
    // each author).
    static void sortBooks(Books& books, int sort);

    // --- values ---
    // The one gate for expiration conditions: an operator, optional blanks and an integer
    // ("> 0"); nullopt for anything else, which then matches no book.
    static std::optional<ExpirationCondition> expirationCondition(std::string_view text);
    // Each word's first letter upper-case, the rest lower-case ("iPhone" -> "Iphone"); words
    // are separated by white space.
    static std::string capitalizedString(std::string_view s);
    // Trimmed of white space at both ends; nullopt as the empty string.
    static std::string trimmedValue(const std::optional<std::string>& value);

    // --- shortcuts for the start-up shell ---
    std::int64_t allAlbumCount() { return countForAlbum(*allAlbum_); }
    Books latestAccessAlbumBooks() { return booksInAlbum(*latestAccessAlbum_).value_or(Books()); }

    // ------------------------------------------------------------------------------------
    // PLACEHOLDERS until the library editing and library files issue builds them: they keep
    // the shell working (a sample book becomes a row, without its file being read or
    // placed), and keep what they are given in the database.
    std::shared_ptr<FVBook> importBookWithPath(const std::string& path, bool copy,
                                               const std::optional<core::Data>& imageData,
                                               const std::optional<core::Data>& thumbnailData, const std::string& uuid);
    void setDescription(const std::string& description, FVBook& book);
    std::optional<std::string> descriptionForBook(const FVBook& book);
    void updateContentOfBook(FVBook& book, const std::string& path, bool copy);
    void createUserSourceWithName(const std::string& name, const std::string& location, int type);
    void importFileSystemBooks() { ++importFileSystemBooksCount_; }
    void prepareStorageDirectoryForCache(bool cache);
    void defaultsDidChange(const core::Notification& notification);
    // What the placeholders saw, for the start-up tests.
    int importFileSystemBooksCount_ = 0;
    int updatedContentCount_ = 0;
    // ------------------------------------------------------------------------------------

private:
    struct PropertyQuery;
    PropertyQuery queryForProperty(const std::optional<std::string>& value, int property) const;
    double now() const;

    std::shared_ptr<FMDatabase> db_;
    Clock clock_;
    std::string libraryDir_;
    std::string libraryCacheDir_;
    std::shared_ptr<FVAlbum> allAlbum_;
    std::shared_ptr<FVAlbum> latestAccessAlbum_;
    int latestAccessCount_ = 5;
    std::shared_ptr<FVTimedAlbum> recentImportsAlbum_;
    int recentImportsMinutes_ = 60;
    std::shared_ptr<FVBookSource> primarySource_;
    double maxPathUpgradeAccessTime_ = 0.0;
    bool importing_ = false;
    std::map<std::string, std::string> mimeTypeCache_;
    core::ObserverToken defaultsObserver_;
};

#pragma once
// The library store: the reader's books, collections, subjects, bookmarks, annotations,
// reading positions and book sources in the SQLite file "DB.dat" (schema version 11,
// migrated from any older version at creation), and every read query over them.
//
// Threads: every query runs on the caller's thread through the one connection, whose lock
// serialises statements and result sets (see FMDatabase). The main thread is the usual
// caller; background work (export, cache trimming) may read through the same object.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FVAlbum.h"
#include "FVAnnotation.h"
#include "FVBookmark.h"
#include "FVBook.h"
#include "FVBookImport.h"
#include "FVBookSource.h"
#include "FVCriteriaAlbum.h"
#include "FVTimedAlbum.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Value.h"

class FMDatabase;
class FMResultSet;
class FVBookContent;
class FVBookTranslator;
class FVBookTypeRecognizer;
namespace FVLibraryFiles {
class Trash;
}
namespace core {
class DirectoryMonitor;
class Timer;
}  // namespace core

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

    // --- notifications (names as the rest of the program observes them) ---
    static constexpr const char* ImportedBookNotification = "FVLibraryImportedBookNotification";
    static constexpr const char* DeletedBookNotification = "FVLibraryDeletedBookNotification";
    static constexpr const char* EditedBookNotification = "FVLibraryEditedBookNotifcation";
    static constexpr const char* UpdatedBookImageNotification = "FVLibraryUpdatedBookImageNotification";
    static constexpr const char* CreatedUserAlbumNotification = "FVLibraryCreatedUserAlbumNotification";
    static constexpr const char* DeletedUserAlbumNotification = "FVLibraryDeletedUserAlbumNotification";
    static constexpr const char* EditedUserAlbumNotification = "FVLibraryEditedUserAlbumNotifcation";
    static constexpr const char* CreatedUserSourceNotification = "FVLibraryCreatedUserSourceNotification";
    static constexpr const char* DeletedUserSourceNotification = "FVLibraryDeletedUserSourceNotification";
    static constexpr const char* EditedUserSourceNotification = "FVLibraryEditedUserSourceNotifcation";
    // File and insert failures.
    static constexpr const char* LibraryException = "FVLibraryException";
    // The user's translation table in the shared folder, never imported.
    static constexpr const char* LocalizedStringsFileName = "FolivoLocalizedStrings.txt";
    // Below the temporary folder: one folder per shared-folder pass.
    static constexpr const char* ImportsFolderName = "FolivoImports";
    // In the system folder: the shared-folder files whose import failed (name, size, time).
    static constexpr const char* FailedImportsFileName = "FailedImports.plist";

    // Every notification carries its record as the object (identity) and as the payload
    // (a std::shared_ptr of the record's own class; the book for the book notifications).

    // ==== editing (main thread) =================================================================
    // Every operation on a record of identifier 0 does nothing. Names are trimmed; an
    // empty name is refused. Operations on several rows run in one transaction and raise
    // (after the rollback) when a statement fails. A book that was deleted, or whose row
    // is gone, is refused by every operation that would write rows for it.

    // --- user collections ---
    std::int64_t userAlbumCount();
    std::shared_ptr<FVAlbum> createUserAlbumWithName(const std::string& name);
    void updateUserAlbum(const std::shared_ptr<FVAlbum>& album, const std::string& name);
    void deleteUserAlbum(const std::shared_ptr<FVAlbum>& album);
    void moveUserAlbum(const FVAlbum& album, int fromIndex, int toIndex);
    // Remembers the sort of a built-in, criteria or user collection and sets it on the album.
    void updateAlbum(FVAlbum& album, int sort);
    void setSort(int sort, int builtinAlbumType, int property);
    std::shared_ptr<FVAlbum> userAlbumWithObjectId(unsigned int objectId);
    std::vector<std::shared_ptr<FVAlbum>> userAlbumsWithBook(const FVBook& book);
    // The collections in display order and, at the same index, their books by title.
    void getUserAlbums(std::vector<std::shared_ptr<FVAlbum>>& albums, std::vector<Books>& books);
    static std::optional<std::vector<std::shared_ptr<FVAlbum>>> userAlbumsFromResultSet(
        std::unique_ptr<FMResultSet> rs);

    // --- membership and order ---
    // Post "FVLibraryEditedBookNotifcation".
    void addBook(const std::shared_ptr<FVBook>& book, const FVAlbum& album);
    void removeBook(const std::shared_ptr<FVBook>& book, const FVAlbum& album);
    // Inside the caller's transaction when inTransaction; post nothing.
    void addBook(const FVBook& book, const FVAlbum& album, bool inTransaction);
    void removeBook(const FVBook& book, const FVAlbum& album, bool inTransaction);
    void setUserAlbums(const std::vector<std::shared_ptr<FVAlbum>>& albums, const FVBook& book, bool inTransaction);
    // In the all-books collection or a user collection; others keep no order.
    void moveBook(const FVBook& book, int fromIndex, int toIndex, const FVAlbum& album);

    // --- subjects ---
    std::vector<std::string> subjectsForBook(const FVBook& book);
    // Trimmed and capitalised; empty ones dropped; replaces the book's subjects.
    void setSubjects(const std::vector<std::string>& subjects, const FVBook& book, bool inTransaction);

    // --- bookmarks and annotations ---
    std::vector<std::shared_ptr<FVBookmark>> bookmarksInBook(const FVBook& book);
    std::shared_ptr<FVBookmark> createBookmarkWithName(const std::string& name, const std::string& location,
                                                       double bookPosition, double readPosition, const FVBook& book);
    void updateBookmark(FVBookmark& bookmark, const std::string& name);
    void deleteBookmark(const FVBookmark& bookmark);
    std::vector<std::shared_ptr<FVAnnotation>> annotationsInBook(const FVBook& book);
    std::shared_ptr<FVAnnotation> createAnnotationWithLocation(const std::string& location, const std::string& note,
                                                               double bookPosition, double readPosition,
                                                               const FVBook& book);
    void updateAnnotation(FVAnnotation& annotation, const std::optional<std::string>& note);
    void deleteAnnotation(const FVAnnotation& annotation);
    // Whether the book's stored positions in table (bookmarks or annotations) are read
    // positions from the old section-based format (largest above 1).
    bool bookObjectIdUsesReadPositionForBookPosition(unsigned int bookObjectId, const std::string& table);

    // --- per-book texts ---
    std::optional<std::string> descriptionForBook(const FVBook& book);
    std::optional<std::string> sourceForBook(const FVBook& book);
    std::optional<std::string> loanDataForBook(const FVBook& book);
    void setDescription(const std::optional<std::string>& description, const std::shared_ptr<FVBook>& book);

    // --- reading access ---
    // Stores the location, the position and now as the last access; the book enters the
    // latest reads. Posts "FVLibraryEditedBookNotifcation".
    void accessBook(const std::shared_ptr<FVBook>& book, const std::optional<std::string>& location,
                    double bookPosition);

    // --- editing books ---
    // New title and author (trimmed), collections and subjects; the exported copy follows.
    void updateBook(const std::shared_ptr<FVBook>& book, const std::string& title, const std::string& author,
                    const std::vector<std::shared_ptr<FVAlbum>>& userAlbums, const std::vector<std::string>& subjects);
    // Replaces a value in every book that has it; answers the new value (trimmed). For the
    // expiration both values must be integers; anything else changes nothing.
    std::string replaceBookValue(const std::optional<std::string>& oldValue, const std::optional<std::string>& newValue,
                                 int property);
    // Removes the book, its rows, files and exported copy. Raises "FVLibraryException" when
    // the book file or its optimised copy cannot be removed; then nothing has changed.
    void deleteBook(const std::shared_ptr<FVBook>& book);

    // --- user book sources ---
    std::int64_t userSourceCount();
    std::vector<std::shared_ptr<FVBookSource>> userSources();
    static std::optional<std::vector<std::shared_ptr<FVBookSource>>> userSourcesFromResultSet(
        std::unique_ptr<FMResultSet> rs);
    std::shared_ptr<FVBookSource> createUserSourceWithName(const std::string& name, const std::string& location,
                                                           int type);
    void updateUserSource(const std::shared_ptr<FVBookSource>& source, const std::string& name,
                          const std::string& location);
    void updateUserSource(const std::shared_ptr<FVBookSource>& source, const std::optional<std::string>& icon);
    void deleteUserSource(const std::shared_ptr<FVBookSource>& source);
    void moveUserSource(const FVBookSource& source, int fromIndex, int toIndex);

    // ==== files =================================================================================
    // Book 23: <library>/3/23 with 23.img, 23.thumb and 23.splash beside it; its optimised
    // copy <caches>/Library/3/23 and its cache folder <caches>/Library/3/23.cache.
    const std::string& libraryDirectory() const { return libraryDir_; }
    const std::string& libraryCacheDirectory() const { return libraryCacheDir_; }
    // Makes the library folder (NO) or the cache folder (YES); raises when it cannot.
    void prepareStorageDirectoryForCache(bool cache);

    // Empty for a book of identifier 0. The first three move older files first.
    std::string pathForBook(const FVBook& book, bool createIntermediateDirectories);
    std::string optimizedPathForBook(const FVBook& book, bool createIntermediateDirectories);
    std::string cacheDirectoryForBook(const FVBook& book, bool create);
    std::string imageFileForBook(const FVBook& book, bool createIntermediateDirectories);
    std::string thumbnailFileForBook(const FVBook& book, bool createIntermediateDirectories);
    std::string splashFileForBook(const FVBook& book, bool createIntermediateDirectories);
    std::string pathForBookObjectId(unsigned int objectId, bool optimized, bool createIntermediateDirectories);
    std::string cacheDirectoryForBookObjectId(unsigned int objectId, bool create);
    std::string parentDirectoryForBookObjectId(unsigned int objectId, bool cache, bool create);
    // Moves the files of a book of the older layout into their places.
    void migrateFilesForBook(const FVBook& book);
    // A new working folder under the temporary folder ("Library-%d").
    std::string temporaryPathCreateDirectory(bool create);

    // Cover and thumbnail (absent data removes the file); posts
    // "FVLibraryUpdatedBookImageNotification". The screen image, without a notification.
    void setImageData(const std::optional<core::Data>& imageData, const std::optional<core::Data>& thumbnailData,
                      const std::shared_ptr<FVBook>& book);
    void setSplashData(const std::optional<core::Data>& data, const FVBook& book);

    // Type recognition with the library's memory of answers. Any thread.
    std::string mimeTypeForPath(const std::string& path, const std::string& source,
                                const std::optional<core::Data>& data, std::string* extension);
    std::string mimeTypeForBook(const FVBook& book, std::string* extension);
    FVBookTypeRecognizer& typeRecognizer() { return *recognizer_; }

    // ==== import ================================================================================
    // Translates the file and imports it (copied with copy YES, else moved). Raises
    // "FVLibraryException" with the translator's error when the file cannot be read; then
    // nothing is inserted.
    std::shared_ptr<FVBook> importBookWithPath(const std::string& path, bool copy,
                                               const std::optional<core::Data>& imageData,
                                               const std::optional<core::Data>& thumbnailData, const std::string& uuid);
    // Inserts translated content and places its files, cover and thumbnail. On failure
    // nothing is left for the new book, and the content's own files are where they were.
    std::shared_ptr<FVBook> importBookWithContent(const std::shared_ptr<FVBookContent>& content,
                                                  const std::string& source, bool copy,
                                                  const std::optional<core::Data>& imageData,
                                                  const std::optional<core::Data>& thumbnailData,
                                                  const std::string& uuid, const std::string& title,
                                                  const std::string& author);
    // Imports the books in one transaction, each in a savepoint of its own: a book that fails is rolled back alone and
    // the others go in. After the commit come the exports and the import notifications, book by book, each followed
    // by settled(item); a failed book gets settled(item) at its place in the order too. With a budget (seconds), books
    // are started only while the batch has run less than it (the first always is); the rest stay untried for another
    // batch. When the commit fails, every book of the batch fails with the reason and nothing of them stays.
    void importBooksWithContent(std::vector<FVBookImport>& items, double budget = 0,
                                const std::function<void(FVBookImport&)>& settled = {});
    // Replaces a book's content; its reading position starts again.
    bool updateContentOfBook(const std::shared_ptr<FVBook>& book, const std::string& path, bool copy);
    bool updateContentOfBook(const std::shared_ptr<FVBook>& book, const std::shared_ptr<FVBookContent>& content,
                             bool copy);
    // Brings the content's files into the book's places; the old ones go only once the new
    // ones are in.
    void setContent(const std::shared_ptr<FVBookContent>& content, const FVBook& book, bool copy);

    // Hands every new file of the shared folder to the download pipeline (main thread).
    // Asked for while an import or export pass runs, it runs once that pass has ended.
    // Files left because they were still being copied get a pass of their own once they
    // have settled. Each pass that takes files says so in the log ("Importing 3 files from
    // the shared folder").
    void importFileSystemBooks();
    // Watches the shared folder while the program runs: every change of a visible file
    // starts the wait again, and one pass follows once the folder has been quiet long
    // enough for the changed files to have settled (a burst of copies gives one pass).
    void startWatchingSharedFolder();
    void stopWatchingSharedFolder();
    bool watchingSharedFolder() const { return sharedFolderMonitor_ != nullptr; }
    // Whether a pass waits for its time (files settling, a burst quietening, a request
    // made during another pass).
    bool sharedFolderPassPending() const;
    // Where the files of a pass go: the destination below unless replaced (tests).
    using SharedFileHandler = std::function<void(const std::string& fileURL)>;
    void setSharedFileHandler(SharedFileHandler handler);
    // The process's destination of the files a pass takes: the download pipeline, which
    // connects itself here when it is made. With none, a file is put back for the next pass.
    static void setSharedFileDestination(SharedFileHandler handler);
    // A shared-folder file whose import failed lies again at path: it is passed over until
    // its name, size or modification time changes.
    void recordFailedImportFile(const std::string& path);
    // A shared-folder file whose import failed for want of space or permission lies again at
    // path: the failure is not the file's, so the next pass tries it again; its own return
    // to the folder starts no pass (that would try it again at once, and again).
    void noteReturnedImportFile(const std::string& path);
    // Files of the shared folder changed less than this ago (by their modification time,
    // or since the program first saw them as they are) are still being copied (seconds).
    static constexpr double SharedFileSettleSeconds = 5.0;

    // ==== export ================================================================================
    // "author - title.ext".
    std::string suggestedFileNameForBook(const FVBook& book);
    // delete NO: links the book file into the shared folder when "exportBooks" is on (not
    // over an existing file). delete YES: removes the book's exported copies, found by
    // identity, whatever the setting. During an export pass an export waits for its end.
    bool exportBook(const FVBook& book, bool remove, std::string* error);
    // A file of the shared folder that is a hard link of a library book file.
    bool isExportedBookFile(const std::string& path);
    // The full pass after "exportBooks" changed: removes every exported copy, then exports
    // all books when the setting is on; with a progress alert whose Cancel stops it.
    // Asked for while a pass runs, it runs again once that pass has ended.
    void exportBooks(bool changed);
    bool exporting() const { return importing_; }
    // The progress title of the running pass ("Checking book 2/7...").
    const std::string& exportProgressTitle() const { return exportProgressTitle_; }
    // Background: the two halves of the pass.
    void reExportAllBooks(const std::atomic<bool>& cancel, const std::function<void(std::string)>& progress);
    void exportAllBooks(const std::atomic<bool>& cancel, const std::function<void(std::string)>& progress);

    // ==== cache and opening =====================================================================
    // Trims the optimised copies to "libraryCacheSize" on a background thread.
    void defaultsDidChange(const core::Notification& notification);
    // Synchronous form (any thread, under the library lock).
    void cleanCache();
    // Waits for a running trim to end (main thread).
    void waitForCacheCleaning();
    static std::uint64_t sizeOfPath(const std::string& path);
    // Books open in the reader: their optimised copies are never trimmed.
    void setBookInUse(const FVBook& book, bool inUse);
    bool isBookInUse(unsigned int objectId) const;
    // The translator that opens a stored book; null when it has no file.
    std::shared_ptr<FVBookTranslator> translatorForBook(const FVBook& book);

    // Test seam: consulted before each step that changes a book's files ("trash book",
    // "trash optimized", "place book", ...); answering true makes that step fail.
    using FileFailureInjector = std::function<bool(const std::string& step, const std::string& path)>;
    static void setFileFailureInjectorForTesting(FileFailureInjector injector);

    // --- shortcuts for the start-up shell ---
    std::int64_t allAlbumCount() { return countForAlbum(*allAlbum_); }
    Books latestAccessAlbumBooks() { return booksInAlbum(*latestAccessAlbum_).value_or(Books()); }

private:
    friend class FVLibraryFiles::Trash;
    struct PropertyQuery;
    PropertyQuery queryForProperty(const std::optional<std::string>& value, int property) const;
    double now() const;
    void postBook(const char* name, const std::shared_ptr<FVBook>& book);
    template <class Record>
    void postRecord(const char* name, const std::shared_ptr<Record>& record);
    // Whether the book has a row and was not deleted.
    bool bookIsLive(const FVBook& book);
    void runInTransaction(const std::function<void()>& body, bool inTransaction);
    // What an import placed, to be undone when its book does not stay.
    struct ImportUndo;
    // Inserts one book of a batch and places its files, inside the batch's transaction; the undo record follows.
    std::shared_ptr<FVBook> insertImportedBook(const FVBookImport& item, ImportUndo& undo);
    // Takes back what insertImportedBook placed: the content's own files return where they were, nothing of the id
    // stays.
    void undoImportedBook(const ImportUndo& undo);
    // Removes every file of a book id (after a failed import or a finished deletion).
    void removeFilesForBookObjectId(unsigned int objectId);
    // The (device, inode) of every library book file.
    std::set<std::pair<std::uint64_t, std::uint64_t>> libraryFileIdentities();
    void removeExportsOfFile(const std::string& bookFile);
    void finishExportPass();
    // Runs a shared-folder pass after the given delay (seconds), or later when one is
    // already due later: one pass serves every request up to its time.
    void scheduleSharedFolderPass(double delay);
    // What was asked for while another pass ran.
    void runRequestedPasses();
    void sharedFolderDidChange(const std::string& name);
    // The (device, inode) of a book file that has exports; nullopt when it has none.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> exportedIdentityOfFile(const std::string& bookFile);
    void removeExportsWithIdentity(const std::pair<std::uint64_t, std::uint64_t>& identity);
    void sweepTrash();
    void returnLeftoverImports();
    static bool injectedFailure(const std::string& step, const std::string& path);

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
    // A shared-folder import or an export pass runs; each refuses to start meanwhile.
    std::atomic<bool> importing_{false};
    bool sweptImports_ = false;
    // Passes asked for while another ran.
    bool importRequested_ = false;
    bool exportRequested_ = false;
    std::unique_ptr<core::DirectoryMonitor> sharedFolderMonitor_;
    std::shared_ptr<core::Timer> sharedFolderPassTimer_;
    std::int64_t sharedFolderPassTime_ = 0;    // monotonic microseconds of the scheduled pass
    std::int64_t sharedFolderBurstStart_ = 0;  // the first change the scheduled pass waits for
    // Files left as still being copied: how they were, and since when (monotonic microseconds).
    struct UnsettledFile {
        std::int64_t size = 0;
        std::int64_t mtime = 0;
        std::int64_t since = 0;
    };
    std::map<std::string, UnsettledFile> unsettledFiles_;
    // Files handed back to be tried again, as they were put back (by name).
    struct ReturnedFile {
        std::int64_t size = 0;
        std::int64_t mtime = 0;
    };
    std::map<std::string, ReturnedFile> returnedImportFiles_;
    std::unique_ptr<FVBookTypeRecognizer> recognizer_;
    SharedFileHandler sharedFileHandler_;
    core::ObserverToken defaultsObserver_;

    // The library lock: taken before the database lock by whatever changes or trims book
    // files, so the trimming thread and the export thread never meet a half-moved book.
    mutable std::recursive_mutex libraryMutex_;
    mutable std::mutex inUseMutex_;
    std::set<unsigned int> booksInUse_;

    // The export pass and the exports asked for while it runs.
    struct ExportPass;
    std::shared_ptr<ExportPass> exportPass_;
    std::vector<unsigned int> pendingExports_;
    std::string exportProgressTitle_;
    std::jthread exportThread_;
    std::jthread cacheThread_;
    // Lets reports from worker threads know that the library still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

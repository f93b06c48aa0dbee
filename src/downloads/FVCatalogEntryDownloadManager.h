#pragma once
// The one book download pipeline of the process. Every book that reaches the library
// from outside comes through here: catalog entries, book links of the browser and of
// books, addresses opened from outside and the files of the shared-folder import. One
// entry at a time holds the download slot (first in, first out); each runs through
// download, translation, cover and thumbnail, unpacking, scaling and import, and its
// status (see Status) is announced with StatusChangeNotification. The manager also keeps
// the reading position of every library book by UUID, so screens can show how far an
// imported entry was read.
//
// Everything runs on the main thread: connections call back on the main loop, and the
// translator and exploder report back on it from their own threads. Cancelling a
// translation or an unpacking waits on the main thread until it has stopped.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FVCatalogEntry.h"
#include "FVCatalogEntryImporter.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Value.h"
#include "platform/net/URLRequest.h"

class FVBook;
class FVCatalogEntryDownloadDelegate;

class FVCatalogEntryDownloadManager {
public:
    // Object: the entry (its pointer), payload: std::shared_ptr<FVCatalogEntry>.
    static constexpr const char* StatusChangeNotification = "FVCatalogEntryDownloadStatusChangeNotification";
    // Object: the UUID of a library book whose position the manager has just updated
    // (none when it reloaded every position).
    static constexpr const char* PostStatusChangeNotification = "FVCatalogEntryPostDownloadStatusChangeNotification";
    // Posted once a pass over the shared folder has ended (every file imported, failed or
    // cancelled) when any of its files failed; the payload says how many, and why
    // (SharedFolderFailures).
    static constexpr const char* SharedFolderFailuresNotification = "FVCatalogEntrySharedFolderFailuresNotification";
    struct SharedFolderFailures {
        int unreadable = 0;    // the files' own fault: they wait until they change
        int noSpace = 0;       // the disk was full: tried again at the next pass
        int noPermission = 0;  // the program may not use a folder or the file: tried again too
        int count() const { return unreadable + noSpace + noPermission; }
    };
    static constexpr const char* DownloadException = "FVCatalogEntryDownloadExcepion";
    // The folder below the temporary folder where the shared-folder import leaves the files
    // it hands over, one folder per pass.
    static constexpr const char* ImportsFolderName = "FolivoImports";

    enum Status {
        StatusUnknown = 0,      // never started in this run, cancelled or cleared, and not in the library
        StatusQueued = 1,       // waiting for the download slot
        StatusDownloading = 2,  // book, cover or thumbnail; translating
        StatusImporting = 3,    // unpacking and importing; the slot is given back
        StatusImported = 4,     // imported, or a library book has the entry's UUID
        StatusFailed = 5,       // downloadErrorForEntry gives the text
    };

    // Turns raw cover and thumbnail bytes into the library's: (place for the scaled cover,
    // raw cover, place for the scaled thumbnail, raw thumbnail). Called on an import's
    // worker thread, never on the main thread.
    using ImageScaler =
        std::function<void(std::optional<core::Data>& scaledImage, const std::optional<core::Data>& rawImage,
                           std::optional<core::Data>& scaledThumbnail, const std::optional<core::Data>& rawThumbnail)>;

    // Made on first use (after the library exists, so that positions can be read): the
    // downloads folder is emptied and made again; throws DownloadException when it cannot be made.
    static FVCatalogEntryDownloadManager& sharedManager();
    ~FVCatalogEntryDownloadManager();
    FVCatalogEntryDownloadManager(const FVCatalogEntryDownloadManager&) = delete;
    FVCatalogEntryDownloadManager& operator=(const FVCatalogEntryDownloadManager&) = delete;

    void setImageScalingTarget(ImageScaler scaler) { scaler_ = std::move(scaler); }
    const ImageScaler& imageScaler() const { return scaler_; }
    // Both outputs start as the raw inputs; the registered scaler then replaces them.
    void getScaledImageData(std::optional<core::Data>& scaledImage, const std::optional<core::Data>& rawImage,
                            std::optional<core::Data>& scaledThumbnail,
                            const std::optional<core::Data>& rawThumbnail) const;

    // Where finished books go (the library unless replaced). Null restores the library.
    void setImporter(std::shared_ptr<FVCatalogEntryImporter> importer);
    FVCatalogEntryImporter& importer() const { return *importer_; }

    // Downloads a bare book address that the user opened (http, https or file; ftp fails
    // with a clear error). An entry of incompleteEntries with the same address is reused (a
    // failed one starts again, as the user's own: it may name a local file even when a
    // feed from the network named it first); else a new entry named after the address is
    // started. Null for no URL.
    // A file URL inside a pass folder of the shared-folder import hands the file to the
    // manager, which owns it from then on: the file is deleted once its book is
    // imported, and moved back into the shared folder (under a free name, never over
    // another file) when its entry fails or is cancelled; an emptied pass folder is
    // removed.
    std::shared_ptr<FVCatalogEntry> downloadEntryWithURL(const std::optional<net::URL>& url,
                                                         const std::optional<net::URLRequest>& request = std::nullopt);
    // Takes a book whose bytes a download outside the pipeline (the browser's download of a
    // form's reply) left in a file of downloadsDirectory(). The new entry keeps url as its
    // address; the manager owns the file from then on and removes it like its own downloads.
    // Null, and the file left alone, when path lies outside that folder.
    std::shared_ptr<FVCatalogEntry> downloadEntryWithFile(const net::URL& url, const std::string& path);
    // The delivered file of an entry, handed over once (to the delegate that starts it).
    std::optional<std::string> takeDeliveredFile(const std::string& uuid);
    // Queues an entry; NO for null, for an entry without UUID and for one that is queued,
    // downloading or importing.
    bool startDownloadEntry(const std::shared_ptr<FVCatalogEntry>& entry);
    int downloadStatusForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const;
    std::optional<std::string> downloadErrorForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const;
    // The reading position of the library book with the entry's UUID, 0 when none.
    double bookPositionForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const;
    std::shared_ptr<FVBook> importedBookForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const;
    // Cancels a queued or running entry and forgets its download (it stays listed in
    // incompleteEntries). NO when nothing was queued or running.
    bool cancelDownloadEntry(const std::shared_ptr<FVCatalogEntry>& entry);
    // Forgets the entry's download, cancelling it when it runs. NO when it had none.
    bool clearEntry(const std::shared_ptr<FVCatalogEntry>& entry);
    // Cancels the entry and takes it off incompleteEntries.
    void removeIncompleteEntry(const std::shared_ptr<FVCatalogEntry>& entry);
    void cancelAllDownloads();

    // Entries started in this run and not yet imported or removed, in start order.
    const std::vector<std::shared_ptr<FVCatalogEntry>>& incompleteEntries() const { return incompleteEntries_; }
    const std::string& downloadsDirectory() const { return downloadsDirectory_; }
    // Whether a path lies in a pass folder of the shared-folder import.
    static bool isSharedFolderImportFile(const std::string& path);
    // True while files a pass over the shared folder handed over are still being imported:
    // the screens then show the pass's changes every PassRefreshMicroseconds rather than once
    // a change. Where GL is a software rasteriser each change is a whole window drawn on the
    // main thread (tens of ms on a busy machine): a few a second keep the count moving while
    // leaving the main loop to the books.
    bool sharedFolderImportRunning() const { return !sharedFolderImports_.empty(); }
    static constexpr std::int64_t PassRefreshMicroseconds = 250000;

    // The delegate's reports.
    void delegateBeganDownload(FVCatalogEntryDownloadDelegate& delegate);
    void delegateCompletedDownload(FVCatalogEntryDownloadDelegate& delegate, bool slotFreed);
    void delegateImportedBook(FVCatalogEntryDownloadDelegate& delegate);
    // A delegate whose book is ready for the library: the books made ready within one turn of the main loop go in
    // together, in one library transaction of at most ImportBatchSeconds of work.
    void delegateReadyToImport(const std::shared_ptr<FVCatalogEntryDownloadDelegate>& delegate);
    static constexpr double ImportBatchSeconds = 0.008;
    // A process-wide number for the next download's files.
    int nextDownloadNumber() { return downloadCounter_++; }

    // Test hooks: sets an entry's status (stopping what it was doing) and announces it;
    // forgets every entry, reloads the positions and restores the library importer.
    void setStatusForTesting(const std::shared_ptr<FVCatalogEntry>& entry, int status);
    void resetForTesting();
    // The library notifications the manager observes, as the library names them.
    static constexpr const char* LibraryEditedBookNotification = "FVLibraryEditedBookNotifcation";
    static constexpr const char* LibraryDeletedBookNotification = "FVLibraryDeletedBookNotification";

private:
    FVCatalogEntryDownloadManager();
    void prepareDownloadsDirectory();
    void loadPositions();
    void libraryDidEditBook(const core::Notification& notification);
    void libraryDidDeleteBook(const core::Notification& notification);
    void postStatusChange(const std::shared_ptr<FVCatalogEntry>& entry);
    std::shared_ptr<FVCatalogEntryDownloadDelegate> delegateForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const;
    void removeFromQueue(const std::string& uuid);
    static std::optional<std::string> sharedFolderPassOf(const FVCatalogEntry& entry);
    void notePassStarted(const FVCatalogEntry& entry);
    // failed: the file failed, for the reason fault tells (None: the file's own).
    void notePassEnded(const FVCatalogEntry& entry, bool failed, core::StorageFault fault = core::StorageFault::None);
    void importReadyBooks();

    std::map<std::string, std::shared_ptr<FVCatalogEntryDownloadDelegate>> downloads_;
    std::deque<std::string> queue_;
    int runningCount_ = 0;
    std::map<std::string, double> positions_;
    std::string downloadsDirectory_;
    ImageScaler scaler_;
    std::shared_ptr<FVCatalogEntryImporter> importer_;
    std::vector<std::shared_ptr<FVCatalogEntry>> incompleteEntries_;
    int downloadCounter_ = 0;
    std::map<std::string, std::string> deliveredFiles_;
    // Downloads of files a shared-folder pass handed over that are not done yet.
    std::set<std::string> sharedFolderImports_;
    std::vector<core::ObserverToken> observers_;
    struct SharedFolderPass {
        std::set<std::string> going;  // UUIDs of the pass's files not yet ended
        SharedFolderFailures failures;
    };
    std::map<std::string, SharedFolderPass> passes_;  // by the pass's folder
    // Delegates waiting for the next import batch, and the turn that takes them.
    std::vector<std::shared_ptr<FVCatalogEntryDownloadDelegate>> readyToImport_;
    std::shared_ptr<core::Timer> importTimer_;
};

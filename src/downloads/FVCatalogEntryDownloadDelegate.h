#pragma once
// The download of one entry, one attempt: book bytes (written to their file as they
// arrive, up to the cap), translation (with the extra download or password the format may
// ask for), cover and thumbnail, unpacking, scaling and import. Used by the download
// manager only; it reports back to it. Every callback first checks that the attempt is
// still under way, so a late answer after a cancel or a failure changes nothing. Main
// thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FVBookImport.h"
#include "FVBookWorkerThread.h"
#include "platform/core/MainLoop.h"
#include "platform/core/StorageFault.h"
#include "platform/core/Value.h"
#include "platform/net/URLConnection.h"

class FVAuthenticationChallenge;
class FVBookContent;
class FVBookExploder;
class FVBookTranslator;
class FVCatalogEntry;
class FVCatalogEntryDownloadManager;
class FVURLAuthenticationChallenge;

class FVCatalogEntryDownloadDelegate : public net::URLConnectionDelegate,
                                       public std::enable_shared_from_this<FVCatalogEntryDownloadDelegate> {
public:
    // Made queued (status 1).
    FVCatalogEntryDownloadDelegate(FVCatalogEntryDownloadManager* manager, std::shared_ptr<FVCatalogEntry> entry);
    ~FVCatalogEntryDownloadDelegate() override;
    FVCatalogEntryDownloadDelegate(const FVCatalogEntryDownloadDelegate&) = delete;
    FVCatalogEntryDownloadDelegate& operator=(const FVCatalogEntryDownloadDelegate&) = delete;

    const std::shared_ptr<FVCatalogEntry>& entry() const { return entry_; }
    int downloadStatus() const { return status_; }
    const std::optional<std::string>& downloadError() const { return error_; }
    // Why the download failed when it was for want of space or permission (None otherwise).
    core::StorageFault storageFault() const { return fault_; }

    void startDownload();
    // The book as the library is to take it, while this attempt waits for its import batch; nullopt otherwise.
    std::optional<FVBookImport> importRequest() const;
    // The library's answer for the batch's book: the download ends imported, or failed with the reason.
    void importEnded(FVBookImport& item);
    // Stops whatever runs (waiting for a translation or unpacking to stop), removes the
    // working files and tells the manager. NO when nothing was queued or under way.
    bool cancelDownload();
    // A status set by a test, with nothing running behind it.
    void setStatusForTesting(int status) {
        status_ = status;
        downloaded_ = true;  // holds no slot
    }

private:
    bool active() const { return status_ >= 1 && status_ <= 3; }
    void fail(const std::string& message);
    void failUnreadable(const FVBookTranslator* translator);
    std::string withoutWorkingPaths(const std::string& message) const;
    void begin();
    void startConnection(const net::URLRequest& request);
    void copyFile();
    // The book's body goes to its file as it arrives, up to the cap.
    bool openBookFile();
    void writeBookBytes(const core::Data& data);
    void closeBookFile();
    void writeBookData();
    // A cover or thumbnail address this entry may fetch; nil for a local file named by a
    // feed from the network.
    std::optional<net::URL> imageURL(const std::optional<net::URL>& url) const;
    // cacheMade: the translator's cache folder was made already (by the file worker).
    void makeTranslator(const core::Data& firstBytes, bool cacheMade = false);
    // Waits for the file worker's copy, so that nothing it writes comes after the working files are removed.
    void stopFileWorker();
    void askTranslatorForCredentials();
    void translate();
    void translatorDownloaded();
    void translatorAuthenticated();
    void translatorCancelled();
    void translationComplete(FVBookTranslator& translator);
    void fetchCover();
    void coverArrived();
    void pictureUnavailable(const std::string& reason);
    // Starts fetching the thumbnail; false when no request can be made for it.
    bool fetchThumbnail(const net::URL& thumbnail);
    void readyToImport();
    void explodeComplete(FVBookExploder& exploder);
    void scaleAndImport();
    void stopConnection();
    void withdrawLoginChallenge();
    void removeWorkingFiles();
    // A file handed over by the shared-folder import: deleted after its import, else
    // put back into the shared folder.
    void settleOwnedFile(bool imported);
    // Runs fn on the next turn of the main loop if this attempt is still under way then.
    void later(void (FVCatalogEntryDownloadDelegate::*fn)());

    // URL connection delegate.
    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse&) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data&) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error&) override;
    void connectionDidReceiveAuthenticationChallenge(
        net::URLConnection&, const std::shared_ptr<net::URLAuthenticationChallenge>& challenge) override;

    FVCatalogEntryDownloadManager* manager_;
    std::shared_ptr<FVCatalogEntry> entry_;
    int status_ = 1;
    std::optional<std::string> error_;
    core::StorageFault fault_ = core::StorageFault::None;
    int attempt_ = 0;  // grows with every start and every end, so late callbacks can tell
    std::string file_;
    int bookFile_ = -1;  // open while the book's body arrives
    std::uint64_t received_ = 0;
    std::optional<std::string> ownedFile_;  // the shared-folder import's file
    std::shared_ptr<FVBookTranslator> translator_;
    std::shared_ptr<FVAuthenticationChallenge> translatorChallenge_;
    std::shared_ptr<FVURLAuthenticationChallenge> loginChallenge_;
    std::shared_ptr<FVBookContent> content_;
    std::shared_ptr<FVBookExploder> exploder_;
    std::shared_ptr<net::URLConnection> connection_;
    std::optional<core::Data> data_;
    std::optional<core::Data> thumbnailData_;
    enum class Fetching { Book, Cover, Thumbnail };
    Fetching fetching_ = Fetching::Book;
    bool coverFetched_ = false;
    bool downloaded_ = false;         // the slot is given back
    FVBookWorkerThread coverWorker_;  // reads, scales and writes the cover and thumbnail
    FVBookWorkerThread fileWorker_;   // links or copies a local file into the downloads folder
    std::string imageFile_;           // the pictures it wrote, waiting for the import
    std::string thumbnailFile_;
    int importAttempt_ = -1;  // the attempt that waits for its import batch
};

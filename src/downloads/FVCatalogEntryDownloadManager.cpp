/*
 * Runs book downloads through one slot: while runningCount_ is above zero, further entries wait in
 * queue_ as UUIDs. startDownloadEntry makes a delegate per attempt and files it in downloads_
 * under the entry's UUID; the delegate then reports when it begins, gives its slot back, waits for
 * import and ends. A freed slot pulls the next entry from the queue, and finished books gather
 * into import batches on a later turn of the main loop. positions_ mirrors the library's books and
 * decides the status of an entry that has no delegate. Status changes go out as notifications,
 * whose observers may call back in, so much of the code copies or forgets things before it posts.
 */
#include "FVCatalogEntryDownloadManager.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "FVBook.h"
#include "FVCatalogEntryDownloadDelegate.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FVURLAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace {

// The library as the importer: the shared library made at start-up.
class LibraryImporter : public FVCatalogEntryImporter {
public:
    // With no library open this throws instead of returning null, so the failure comes with a
    // reason.
    std::shared_ptr<FVBook> importBookWithContent(const std::shared_ptr<FVBookContent>& content,
                                                  const std::string& source, bool copy,
                                                  const std::optional<core::Data>& imageData,
                                                  const std::optional<core::Data>& thumbnailData,
                                                  const std::string& uuid, const std::string& title,
                                                  const std::string& author) override {
        auto* library = FVLibrary::sharedLibrary();
        if (!library) throw core::Exception("FVLibraryException", core::L("The library is not open."));
        return library->importBookWithContent(content, source, copy, imageData, thumbnailData, uuid, title, author);
    }
    void importBooksWithContent(std::vector<FVBookImport>& items, double budget,
                                const std::function<void(FVBookImport&)>& settled) override {
        auto* library = FVLibrary::sharedLibrary();
        if (!library) {
            FVCatalogEntryImporter::importBooksWithContent(items, budget, settled);
            return;
        }
        library->importBooksWithContent(items, budget, settled);
    }
    void setDescription(const std::string& description, const std::shared_ptr<FVBook>& book) override {
        // Without an open library the description is dropped silently.
        if (auto* library = FVLibrary::sharedLibrary()) library->setDescription(description, book);
    }
    // A file put back without a storage fault is recorded as a failed import; one put back for
    // want of space or permission is only noted as returned, since the cause lay outside the file.
    void didReturnFileToSharedFolder(const std::string& path, core::StorageFault fault) override {
        auto* library = FVLibrary::sharedLibrary();
        if (!library) return;
        if (fault == core::StorageFault::None)
            library->recordFailedImportFile(path);
        else
            library->noteReturnedImportFile(path);
    }
};

// The book a library notification is about, when the library attached it.
std::shared_ptr<FVBook> bookOf(const core::Notification& n) {
    // The pointer form of any_cast gives null for an empty or different payload instead of
    // throwing, so a notification that names no book ends in the nullptr below.
    if (auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload)) return *book;
    return nullptr;
}

// Names from a book address: "Jane_Doe_-_Some_Book.epub" is Some_Book by Jane_Doe.
void nameEntryFromURL(FVCatalogEntry& entry, const net::URL& url) {
    std::string path = url.path();
    // Cut before the escapes are decoded, so that a '#' written as %23 stays part of the name.
    if (auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);
    path = FVURLAdditions::stringByReplacingPercentEscapes(path);
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string last = path.empty() ? std::string() : core::Paths::lastComponent(path);
    const std::string name = core::Paths::deletingExtension(last);
    // Only the exact run "_-_" is rewritten; single underscores stay. "Jane_Doe_-_Some_Book"
    // becomes "Jane_Doe - Some_Book", and a name that already holds " - " is split by the same
    // loop below. Near the end of the name compare looks at what is left, so it cannot read past
    // it.
    std::string joined;
    for (std::size_t i = 0; i < name.size();) {
        if (name.compare(i, 3, "_-_") == 0) {
            joined += " - ";
            i += 3;
        } else {
            joined += name[i++];
        }
    }
    // The last piece is pushed before the loop ends, so parts holds at least one item even for an
    // empty name.
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        std::size_t at = joined.find(" - ", from);
        parts.push_back(joined.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 3;
    }
    if (parts.size() >= 2) {
        entry.setAuthor(FVStringAdditions::stringByTrimmingWhitespace(parts[0]));
        entry.setTitle(FVStringAdditions::stringByTrimmingWhitespace(parts[1]));
    } else {
        // Without a separator the author is left alone and the whole name is the title. An address
        // with no file name, such as one whose path is only "/", takes its title from the host.
        entry.setTitle(name.empty() ? FVStringAdditions::stringByTrimmingWWW(url.host()) : name);
    }
}

// A file a pass over the shared folder handed over (it lies in the pass's own folder).
bool fromSharedFolder(const FVCatalogEntry& entry) {
    const auto& url = entry.URL();
    const auto path = url && url->isFileURL() ? url->filePath() : std::nullopt;
    return path && FVCatalogEntryDownloadManager::isSharedFolderImportFile(*path);
}

}  // namespace

FVCatalogEntryDownloadManager& FVCatalogEntryDownloadManager::sharedManager() {
    // Lives for the whole process: entries and their files outlast every screen.
    static FVCatalogEntryDownloadManager* manager = new FVCatalogEntryDownloadManager();
    return *manager;
}

// The downloads folder is emptied here, so this has to run before anything is put into it. A
// folder that cannot be made throws out of the constructor.
FVCatalogEntryDownloadManager::FVCatalogEntryDownloadManager()
    : downloadsDirectory_(core::Paths::join(core::Paths::temporary(), "Downloads")),
      importer_(std::make_shared<LibraryImporter>()) {
    prepareDownloadsDirectory();
    loadPositions();
    // The files a pass over the shared folder takes come here.
    FVLibrary::setSharedFileDestination(
        [](const std::string& fileURL) { sharedManager().downloadEntryWithURL(net::URL::withString(fileURL)); });
    auto& center = core::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(LibraryEditedBookNotification, {},
                                            [this](const core::Notification& n) { libraryDidEditBook(n); }));
    observers_.push_back(center.addObserver(LibraryDeletedBookNotification, {},
                                            [this](const core::Notification& n) { libraryDidDeleteBook(n); }));
}

// The observers go first, so no library change arrives during the teardown. The delegates hold a
// plain pointer to this manager and report through it, so they must be stopped while its tables
// still exist.
FVCatalogEntryDownloadManager::~FVCatalogEntryDownloadManager() {
    observers_.clear();
    cancelAllDownloads();
}

void FVCatalogEntryDownloadManager::prepareDownloadsDirectory() {
    // What an earlier run left behind goes.
    core::Paths::removeAll(downloadsDirectory_);
    // The call also succeeds when the folder exists already; mode 0700 keeps a new one to the user
    // alone.
    if (g_mkdir_with_parents(downloadsDirectory_.c_str(), 0700) != 0) {
        // errno is read at once, before building the message can overwrite it.
        const std::string reason = g_strerror(errno);
        throw core::Exception(DownloadException, "Unable to create downloads directory '" + downloadsDirectory_ +
                                                     "': " + reason);
    }
}

// Null puts the library importer back, so importer_ is never null.
void FVCatalogEntryDownloadManager::setImporter(std::shared_ptr<FVCatalogEntryImporter> importer) {
    importer_ = importer ? std::move(importer) : std::make_shared<LibraryImporter>();
}

void FVCatalogEntryDownloadManager::getScaledImageData(std::optional<core::Data>& scaledImage,
                                                       const std::optional<core::Data>& rawImage,
                                                       std::optional<core::Data>& scaledThumbnail,
                                                       const std::optional<core::Data>& rawThumbnail) const {
    // The raw pictures are the starting result: with no scaler set they pass through unscaled, and
    // a scaler only has to overwrite what it changes.
    scaledImage = rawImage;
    scaledThumbnail = rawThumbnail;
    if (scaler_) scaler_(scaledImage, rawImage, scaledThumbnail, rawThumbnail);
}

// Decides by the path's components alone, without looking at the disk; a relative path is taken as
// lying under the imports folder. "<imports>/7/a.epub" leaves "7" and "a.epub" and passes;
// "<imports>/a.epub" leaves one component and "<imports>/7/../a.epub" leaves three, so both are
// refused.
bool FVCatalogEntryDownloadManager::isSharedFolderImportFile(const std::string& path) {
    const std::filesystem::path imports(core::Paths::join(core::Paths::temporary(), ImportsFolderName));
    std::filesystem::path p(path);
    if (p.is_relative()) p = imports / p;
    // <imports>/<pass>/<file>: exactly one folder between, and no way out of it. Only a
    // component that is ".." leads out; dots inside a name ("Wait...epub") are a name.
    auto it = p.begin();
    for (auto base = imports.begin(); base != imports.end(); ++base, ++it)
        if (it == p.end() || *it != *base) return false;
    // A trailing slash yields an empty last component, so "<imports>/7/" leaves two components but
    // falls to the empty check below.
    std::vector<std::string> rest;
    for (; it != p.end(); ++it) rest.push_back(it->string());
    if (rest.size() != 2) return false;
    return std::none_of(rest.begin(), rest.end(),
                        [](const std::string& c) { return c.empty() || c == "." || c == ".."; });
}

// --- positions ------------------------------------------------------------------------------------

void FVCatalogEntryDownloadManager::loadPositions() {
    // Cleared before the library is looked up: with none open the table stays empty and no entry
    // counts as imported on its account.
    positions_.clear();
    auto* library = FVLibrary::sharedLibrary();
    if (!library) return;
    // A read error is only logged, because this runs in the constructor and inside notification
    // callbacks, where a throw would stop far more than the positions.
    try {
        auto books = library->booksInAlbum(*library->allAlbum(), FVLibrary::SortNatural).value_or(FVLibrary::Books());
        for (const auto& book : books)
            if (book && !book->UUID().empty()) positions_[book->UUID()] = book->bookPosition();
    } catch (const std::exception& e) {
        core::log(std::string("Reading positions failed: ") + e.what());
    }
}

void FVCatalogEntryDownloadManager::libraryDidEditBook(const core::Notification& n) {
    auto book = bookOf(n);
    if (!book) {
        // A change of many books at once (or one not named): read every position again,
        // rather than store one for a book that is not there.
        loadPositions();
        core::NotificationCenter::defaultCenter().post(PostStatusChangeNotification);
        return;
    }
    if (book->UUID().empty()) return;
    // Stored before the post, so observers that ask for the position get the new one.
    positions_[book->UUID()] = book->bookPosition();
    core::NotificationCenter::defaultCenter().post(PostStatusChangeNotification, book->UUID());
}

// Everything is read again instead of erasing one key: the notification may name no book, and a
// UUID that another book still carries has to keep its position. The post comes afterwards, so
// observers see the new table; without a book its object is empty.
void FVCatalogEntryDownloadManager::libraryDidDeleteBook(const core::Notification& n) {
    loadPositions();
    auto book = bookOf(n);
    core::NotificationCenter::defaultCenter().post(PostStatusChangeNotification,
                                                   book ? core::NotificationObject(book->UUID())
                                                        : core::NotificationObject());
}

// --- entries ------------------------------------------------------------------------------------------

void FVCatalogEntryDownloadManager::postStatusChange(const std::shared_ptr<FVCatalogEntry>& entry) {
    // The entry's address serves as the object to match on, while the payload holds a shared
    // pointer that keeps the entry alive as long as the notification.
    core::Notification n;
    n.name = StatusChangeNotification;
    n.object = core::NotificationObject(static_cast<const void*>(entry.get()));
    n.payload = entry;
    core::NotificationCenter::defaultCenter().post(n);
}

// The lookup goes by UUID, not by object, so two entry objects with the same UUID share one
// delegate and therefore one status and error.
std::shared_ptr<FVCatalogEntryDownloadDelegate> FVCatalogEntryDownloadManager::delegateForEntry(
    const std::shared_ptr<FVCatalogEntry>& entry) const {
    if (!entry || !entry->UUID()) return nullptr;
    auto it = downloads_.find(*entry->UUID());
    return it == downloads_.end() ? nullptr : it->second;
}

void FVCatalogEntryDownloadManager::removeFromQueue(const std::string& uuid) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), uuid), queue_.end());
}

// Opening an address that is already listed returns the listed entry instead of a second one. If
// its download failed, clearEntry drops the old delegate, which brings the status back to unknown
// unless the library has the book, and the download starts again; one that is queued or running is
// left as it is.
std::shared_ptr<FVCatalogEntry> FVCatalogEntryDownloadManager::downloadEntryWithURL(
    const std::optional<net::URL>& url, const std::optional<net::URLRequest>& request) {
    if (!url) return nullptr;
    for (const auto& existing : incompleteEntries_) {
        const auto& other = existing->URL();
        if (!other || other->absoluteString() != url->absoluteString()) continue;
        // A copy is needed because existing refers into incompleteEntries_, which the calls below
        // can change through their observers. The loop returns after them and does not go on
        // iterating.
        auto entry = existing;
        if (downloadStatusForEntry(entry) == StatusFailed) clearEntry(entry);
        if (downloadStatusForEntry(entry) == StatusUnknown) {
            // The address is now one the user opened, whichever feed first named it.
            entry->setFeedURL(std::nullopt);
            startDownloadEntry(entry);
        }
        return entry;
    }
    auto entry = std::make_shared<FVCatalogEntry>();
    entry->setLocation(url->absoluteString());
    entry->setURL(url);
    entry->setRequest(request);
    nameEntryFromURL(*entry, *url);
    // A book the library already has is not fetched again: its status is imported, so the new
    // entry is returned without a delegate and without being listed.
    if (downloadStatusForEntry(entry) == StatusUnknown) startDownloadEntry(entry);
    return entry;
}

// Takes over a file that already lies in the downloads folder; a path outside it is refused and
// the file left untouched. The returned entry does not prove that a download started, as a refused
// start returns it too.
std::shared_ptr<FVCatalogEntry> FVCatalogEntryDownloadManager::downloadEntryWithFile(const net::URL& url,
                                                                                     const std::string& path) {
    if (!core::Paths::isInsideFolder(path, downloadsDirectory_)) return nullptr;
    auto entry = std::make_shared<FVCatalogEntry>();
    entry->setLocation(url.absoluteString());
    entry->setURL(url);
    nameEntryFromURL(*entry, url);
    if (!entry->UUID()) return nullptr;
    // Filed before the start, because with the slot free the delegate starts inside
    // startDownloadEntry and the path must be there to take by then.
    deliveredFiles_[*entry->UUID()] = path;
    // A refused start means this UUID is already under way; nobody will take the file, so it is
    // forgotten and deleted.
    if (!startDownloadEntry(entry)) {
        deliveredFiles_.erase(*entry->UUID());
        core::Paths::removeAll(path);
    }
    return entry;
}

// Each path is handed out once, and the caller then has the file to itself. It is copied before
// the erase, which destroys the stored string.
std::optional<std::string> FVCatalogEntryDownloadManager::takeDeliveredFile(const std::string& uuid) {
    const auto found = deliveredFiles_.find(uuid);
    if (found == deliveredFiles_.end()) return std::nullopt;
    std::string path = found->second;
    deliveredFiles_.erase(found);
    return path;
}

bool FVCatalogEntryDownloadManager::startDownloadEntry(const std::shared_ptr<FVCatalogEntry>& entry) {
    // Without a UUID an entry has no place in the tables: refused.
    if (!entry || !entry->UUID()) return false;
    // Anything from queued through importing is refused, so a UUID does not get a second attempt
    // while one runs. Other states go on, and the new delegate replaces the old one in the table.
    const int status = downloadStatusForEntry(entry);
    if (status >= StatusQueued && status <= StatusImporting) return false;
    const std::string uuid = *entry->UUID();
    auto delegate = std::make_shared<FVCatalogEntryDownloadDelegate>(this, entry);
    removeFromQueue(uuid);
    // The tables are filled before startDownload runs: a download that fails at once reports back
    // during that call, and its report must find the pass and the shared-folder mark to close
    // them.
    downloads_[uuid] = delegate;
    notePassStarted(*entry);
    if (fromSharedFolder(*entry)) sharedFolderImports_.insert(uuid);
    const bool listed = std::any_of(incompleteEntries_.begin(), incompleteEntries_.end(),
                                    [&](const auto& e) { return e == entry || e->isEqual(*entry); });
    if (!listed) incompleteEntries_.push_back(entry);
    // runningCount_ rises only through delegateBeganDownload, so a queued delegate takes no slot
    // until it is started from the queue.
    if (runningCount_ > 0)
        queue_.push_back(uuid);
    else
        delegate->startDownload();
    postStatusChange(entry);
    return true;
}

// A delegate's status wins over the library's: a book that is being fetched again shows its
// download, not imported. Only without a delegate does positions_ decide.
int FVCatalogEntryDownloadManager::downloadStatusForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const {
    if (!entry || !entry->UUID()) return StatusUnknown;
    if (auto delegate = delegateForEntry(entry)) return delegate->downloadStatus();
    return positions_.count(*entry->UUID()) ? StatusImported : StatusUnknown;
}

std::optional<std::string> FVCatalogEntryDownloadManager::downloadErrorForEntry(
    const std::shared_ptr<FVCatalogEntry>& entry) const {
    auto delegate = delegateForEntry(entry);
    return delegate ? delegate->downloadError() : std::nullopt;
}

// Zero stands both for the start of a book and for a book that is not known, so a caller who must
// tell them apart has to ask for the status.
double FVCatalogEntryDownloadManager::bookPositionForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const {
    if (!entry || !entry->UUID()) return 0;
    auto it = positions_.find(*entry->UUID());
    return it == positions_.end() ? 0 : it->second;
}

std::shared_ptr<FVBook> FVCatalogEntryDownloadManager::importedBookForEntry(
    const std::shared_ptr<FVCatalogEntry>& entry) const {
    auto* library = FVLibrary::sharedLibrary();
    if (!entry || !entry->UUID() || !library) return nullptr;
    auto books = library->booksWithValue(*entry->UUID(), FVLibrary::PropertyUUID, FVLibrary::SortNatural);
    return books.empty() ? nullptr : books.front();
}

// Returns false when nothing was queued or under way. A failed delegate then stays in the table,
// and its error can still be read; clearEntry is the way to drop it.
bool FVCatalogEntryDownloadManager::cancelDownloadEntry(const std::shared_ptr<FVCatalogEntry>& entry) {
    auto delegate = delegateForEntry(entry);
    if (!delegate || !delegate->cancelDownload()) return false;
    const std::string uuid = *entry->UUID();
    // The cancel posts a status change, and an observer may have begun a new attempt under the
    // same UUID; only the cancelled delegate may be taken out.
    if (auto it = downloads_.find(uuid); it != downloads_.end() && it->second == delegate) downloads_.erase(it);
    removeFromQueue(uuid);
    return true;
}

bool FVCatalogEntryDownloadManager::clearEntry(const std::shared_ptr<FVCatalogEntry>& entry) {
    // Held across the cancel: forgetting it first must not destroy it mid-call.
    auto delegate = delegateForEntry(entry);
    if (!delegate) return false;
    const std::string uuid = *entry->UUID();
    // Forgotten before the cancel, so that observers who hear of the cancel and ask for the status
    // no longer find this delegate.
    downloads_.erase(uuid);
    removeFromQueue(uuid);
    sharedFolderImports_.erase(uuid);
    const bool cancelled = delegate->cancelDownload();
    // A cancel that stopped something has already posted the change by way of
    // delegateCompletedDownload. A delegate that had ended before, such as a failed one, stays
    // silent, so its change is posted here.
    if (!cancelled && delegate->downloadStatus() != StatusUnknown) postStatusChange(delegate->entry());
    return true;
}

void FVCatalogEntryDownloadManager::removeIncompleteEntry(const std::shared_ptr<FVCatalogEntry>& entry) {
    if (!entry) return;
    cancelDownloadEntry(entry);
    incompleteEntries_.erase(std::remove_if(incompleteEntries_.begin(), incompleteEntries_.end(),
                                            [&](const auto& e) { return e == entry || e->isEqual(*entry); }),
                             incompleteEntries_.end());
}

void FVCatalogEntryDownloadManager::cancelAllDownloads() {
    // The queue must be empty before the first cancel, or the slot it frees would start the next
    // waiting download.
    queue_.clear();
    // The delegates are copied out first, since each cancel reports back and its observers may
    // change downloads_ during the walk.
    std::vector<std::shared_ptr<FVCatalogEntryDownloadDelegate>> delegates;
    for (const auto& [uuid, delegate] : downloads_) delegates.push_back(delegate);
    for (const auto& delegate : delegates) delegate->cancelDownload();
}

// --- the delegates' reports ------------------------------------------------------------------------------

void FVCatalogEntryDownloadManager::delegateBeganDownload(FVCatalogEntryDownloadDelegate&) { ++runningCount_; }

// The end of an attempt and the freeing of its slot are separate matters: a status of failed or
// unknown closes the shared-folder records, while only slotFreed lets the queue move on. A
// download can thus give up the slot while its book is still being worked on.
void FVCatalogEntryDownloadManager::delegateCompletedDownload(FVCatalogEntryDownloadDelegate& delegate, bool slotFreed) {
    auto entry = delegate.entry();
    // A failed or cancelled file is done with before the screens hear of it.
    if (entry->UUID() && (delegate.downloadStatus() == StatusFailed || delegate.downloadStatus() == StatusUnknown))
        sharedFolderImports_.erase(*entry->UUID());
    postStatusChange(entry);
    if (delegate.downloadStatus() == StatusFailed || delegate.downloadStatus() == StatusUnknown)
        notePassEnded(*entry, delegate.downloadStatus() == StatusFailed, delegate.storageFault());
    if (!slotFreed) return;
    // The count is kept from going below zero.
    if (runningCount_ > 0) --runningCount_;
    // A loop, because a queued UUID may have lost its delegate or its queued status, and a started
    // download may end at once. With A, B and C waiting and A no longer in downloads_, A is
    // skipped, B starts and raises the count to 1, and C stays queued.
    while (runningCount_ == 0 && !queue_.empty()) {
        const std::string next = queue_.front();
        queue_.pop_front();
        auto it = downloads_.find(next);
        if (it == downloads_.end() || it->second->downloadStatus() != StatusQueued) continue;
        // Held by a pointer of its own, because the start may report an end whose observers erase
        // the table's one.
        auto starting = it->second;
        starting->startDownload();
        // Screens learn that a queued entry is under way now.
        postStatusChange(starting->entry());
    }
}

void FVCatalogEntryDownloadManager::delegateImportedBook(FVCatalogEntryDownloadDelegate& delegate) {
    auto entry = delegate.entry();
    // The delegate is still inside its own call; without this reference the erase at the end could
    // destroy it there.
    auto keep = delegateForEntry(entry);
    incompleteEntries_.erase(std::remove(incompleteEntries_.begin(), incompleteEntries_.end(), entry),
                             incompleteEntries_.end());
    if (entry->UUID()) sharedFolderImports_.erase(*entry->UUID());
    postStatusChange(entry);
    notePassEnded(*entry, false);
    if (!entry->UUID()) return;
    // Once the delegate is gone, this key is what keeps the entry's status at imported; a new book
    // begins at position 0.
    positions_[*entry->UUID()] = 0;
    // An observer of the posts above may have put another delegate under this UUID, which must
    // stay.
    if (auto it = downloads_.find(*entry->UUID()); it != downloads_.end() && it->second.get() == &delegate)
        downloads_.erase(it);
}

void FVCatalogEntryDownloadManager::delegateReadyToImport(
    const std::shared_ptr<FVCatalogEntryDownloadDelegate>& delegate) {
    readyToImport_.push_back(delegate);
    // A timer that is still waiting will take this book along, so one batch does not get two
    // timers.
    if (importTimer_ && importTimer_->isValid()) return;
    // Not inside the worker's report: every report that reaches this turn of the loop joins the batch.
    importTimer_ = core::Timer::scheduled(0, false, [this](core::Timer&) { importReadyBooks(); });
}

// Imports the waiting books as one batch within a time budget. What the budget did not reach goes
// back through delegateReadyToImport, which sets a new timer, so the main loop gets a turn between
// batches.
void FVCatalogEntryDownloadManager::importReadyBooks() {
    // Dropped first, so that a book reported during the batch can set a timer for the next one.
    importTimer_.reset();
    std::vector<std::shared_ptr<FVCatalogEntryDownloadDelegate>> owners;
    std::vector<FVBookImport> items;
    // The list is swapped for an empty one, so books added meanwhile wait for the next batch. A
    // delegate whose attempt has ended since gives no request and drops out; for the rest,
    // owners[i] belongs to items[i].
    for (auto& delegate : std::exchange(readyToImport_, {}))
        if (auto item = delegate->importRequest()) {
            owners.push_back(std::move(delegate));
            items.push_back(std::move(*item));
        }
    if (items.empty()) return;
    // Held across the batch: a delegate forgotten meanwhile (an observer clears its entry) ends here.
    auto keep = owners;
    // settled finds the owner by the item's address, so items must not grow or be reordered during
    // the batch. The index only moves forward, so the importer has to settle books in their order:
    // with 0 and 1 settled before a throw, it stands at 1 and moves on to 2 for the first book not
    // tried.
    std::size_t at = 0;
    auto settled = [&](FVBookImport& item) {
        while (at < items.size() && &items[at] != &item) ++at;
        if (at < owners.size()) owners[at]->importEnded(item);
    };
    try {
        importer_->importBooksWithContent(items, ImportBatchSeconds, settled);
    } catch (const std::exception& e) {
        // The books the batch never reached fail with the reason rather than wait for ever.
        const auto* named = dynamic_cast<const core::Exception*>(&e);
        const std::string reason = named ? named->reason() : e.what();
        for (auto& item : items)
            if (!item.tried()) {
                item.error = reason;
                settled(item);
            }
    }
    // What the batch had no time for goes into the next one.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].tried()) delegateReadyToImport(owners[i]);
}

// --- shared-folder passes -----------------------------------------------------------------------------------

// The files of one pass over the shared folder lie in a folder of their own: the pass is
// known by it.
std::optional<std::string> FVCatalogEntryDownloadManager::sharedFolderPassOf(const FVCatalogEntry& entry) {
    const auto& url = entry.URL();
    const auto path = url && url->isFileURL() ? url->filePath() : std::nullopt;
    if (!path || !isSharedFolderImportFile(*path)) return std::nullopt;
    // The folder's path is the pass's key: "<imports>/7/a.epub" and "<imports>/7/b.epub" both
    // belong to "<imports>/7".
    return core::Paths::deletingLastComponent(*path);
}

void FVCatalogEntryDownloadManager::notePassStarted(const FVCatalogEntry& entry) {
    // The first file of a pass creates its record; going holds the UUIDs that have not ended yet.
    if (const auto pass = sharedFolderPassOf(entry); pass && entry.UUID()) passes_[*pass].going.insert(*entry.UUID());
}

void FVCatalogEntryDownloadManager::notePassEnded(const FVCatalogEntry& entry, bool failed, core::StorageFault fault) {
    const auto pass = sharedFolderPassOf(entry);
    const auto it = pass ? passes_.find(*pass) : passes_.end();
    // A UUID that is no longer in going has been counted already, so a second report of the same
    // end changes nothing.
    if (it == passes_.end() || !entry.UUID() || it->second.going.erase(*entry.UUID()) == 0) return;
    auto& failures = it->second.failures;
    // Cancelled and imported files only leave going; failures alone are counted, by cause, and one
    // without a storage fault counts as unreadable.
    if (failed) {
        switch (fault) {
            case core::StorageFault::NoSpace:
                ++failures.noSpace;
                break;
            case core::StorageFault::NoPermission:
                ++failures.noPermission;
                break;
            case core::StorageFault::None:
                ++failures.unreadable;
                break;
        }
    }
    // The last file to end closes the pass. With three files, one imported, one out of space and
    // one unreadable, a single notification goes out with noSpace 1 and unreadable 1.
    if (!it->second.going.empty()) return;
    // Copied because failures refers into the record erased next. The erase comes before the post,
    // so observers find the pass already closed.
    const SharedFolderFailures ended = failures;
    passes_.erase(it);
    // Once a pass is over, the screens hear how many of its files could not be imported, and why.
    if (ended.count() > 0)
        core::NotificationCenter::defaultCenter().post(
            core::Notification{SharedFolderFailuresNotification, {}, {}, std::any(ended)});
}

// --- tests ---------------------------------------------------------------------------------------------------

void FVCatalogEntryDownloadManager::setStatusForTesting(const std::shared_ptr<FVCatalogEntry>& entry, int status) {
    if (!entry || !entry->UUID()) return;
    const std::string uuid = *entry->UUID();
    // A real download must be stopped first; it is forgotten before the cancel, as in clearEntry.
    if (auto delegate = delegateForEntry(entry)) {
        downloads_.erase(uuid);
        removeFromQueue(uuid);
        delegate->cancelDownload();
    }
    sharedFolderImports_.erase(uuid);
    // Imported needs no delegate, since a position alone gives that status. The other states get a
    // delegate that runs nothing and holds no slot, so runningCount_ stays as it is.
    if (status == StatusImported) {
        positions_[uuid] = 0;
    } else if (status != StatusUnknown) {
        auto delegate = std::make_shared<FVCatalogEntryDownloadDelegate>(this, entry);
        delegate->setStatusForTesting(status);
        downloads_[uuid] = delegate;
    }
    postStatusChange(entry);
}

void FVCatalogEntryDownloadManager::resetForTesting() {
    // Cancelled before the tables are cleared, because each cancel still reports into them; the
    // clearing then removes whatever those reports left.
    cancelAllDownloads();
    downloads_.clear();
    queue_.clear();
    incompleteEntries_.clear();
    deliveredFiles_.clear();
    passes_.clear();
    sharedFolderImports_.clear();
    readyToImport_.clear();
    // Invalidated as well as dropped, so a batch that is already scheduled cannot run after the
    // reset.
    if (importTimer_) importTimer_->invalidate();
    importTimer_.reset();
    runningCount_ = 0;
    importer_ = std::make_shared<LibraryImporter>();
    loadPositions();
    core::Paths::removeAll(downloadsDirectory_);
    g_mkdir_with_parents(downloadsDirectory_.c_str(), 0700);
}

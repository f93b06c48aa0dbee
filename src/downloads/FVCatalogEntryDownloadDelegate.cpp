#include "FVCatalogEntryDownloadDelegate.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FVAuthenticationManager.h"
#include "FVBookContent.h"
#include "FVBookExploder.h"
#include "FVBookTranslator.h"
#include "FVBookTypeRecognizer.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogLoginChallenge.h"
#include "FVNetwork.h"
#include "FVStringAdditions.h"
#include "FVURLAuthenticationChallenge.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace fs = std::filesystem;

namespace {

// A cover this large is not a thumbnail: fetch the thumbnail as well.
constexpr std::size_t kLargeCoverSize = 20000;
// Bytes of a local file handed to the translator for recognising its type.
constexpr std::size_t kSniffSize = 64 * 1024;
// A book is written to its file as it arrives, up to the size a book may unpack to: no
// real book comes near it, and an endless or hostile body stops there.
constexpr std::uint64_t kMaxBookSize = FVBookExploder::MaxUnpackedSize;
// Covers and thumbnails are held in memory until they are scaled; real ones are a few
// hundred kilobytes.
constexpr std::size_t kMaxImageSize = 32u << 20;
// The scaled cover and thumbnail, written beside the book file until the import moves them into the library.
constexpr const char* kCoverSuffix = ".cover";
constexpr const char* kThumbnailSuffix = ".thumbnail";

std::string bookTooLargeError() {
    return core::fillPlaceholders(core::L("This book is larger than %@ GB and cannot be downloaded."),
                                  {std::to_string(kMaxBookSize >> 30)});
}

// A reply that is plainly a page or text (an error page answered with 200, say) is no
// cover; an unnamed or generic type is given the benefit of the doubt and decoded.
bool isNotAPicture(const std::string& mimeType) {
    if (core::hasPrefix(mimeType, "image/")) return false;
    return core::hasPrefix(mimeType, "text/") || mimeType.find("html") != std::string::npos ||
           mimeType.find("json") != std::string::npos || mimeType.find("xml") != std::string::npos;
}

std::string fill(const std::string& pattern, std::initializer_list<std::string> values) {
    return core::fillPlaceholders(pattern, values);
}

std::string describe(const std::exception& e) {
    if (auto* ce = dynamic_cast<const core::Exception*>(&e)) return ce->reason();
    return e.what();
}

// A name in folder that no file has: "name.ext", then "name 2.ext", "name 3.ext", ...
std::string freePath(const std::string& folder, const std::string& name) {
    std::string candidate = core::Paths::join(folder, name);
    const std::string ext = core::Paths::extension(name);
    const std::string stem = core::Paths::deletingExtension(name);
    for (int n = 2; core::Paths::exists(candidate) || fs::is_symlink(candidate); ++n)
        candidate = core::Paths::join(folder, stem + " " + std::to_string(n) + (ext.empty() ? "" : "." + ext));
    return candidate;
}

}  // namespace

FVCatalogEntryDownloadDelegate::FVCatalogEntryDownloadDelegate(FVCatalogEntryDownloadManager* manager,
                                                               std::shared_ptr<FVCatalogEntry> entry)
    : manager_(manager), entry_(std::move(entry)) {
    if (const auto& url = entry_->URL(); url && url->isFileURL()) {
        if (gchar* path = g_filename_from_uri(url->absoluteString().c_str(), nullptr, nullptr)) {
            if (FVCatalogEntryDownloadManager::isSharedFolderImportFile(path)) ownedFile_ = std::string(path);
            g_free(path);
        }
    }
}

FVCatalogEntryDownloadDelegate::~FVCatalogEntryDownloadDelegate() {
    stopConnection();
    closeBookFile();
    withdrawLoginChallenge();
    if (translatorChallenge_) FVAuthenticationManager::sharedManager().cancelChallenge(translatorChallenge_);
    if (translator_ && translator_->translating()) translator_->cancelTranslate();
    if (exploder_ && exploder_->exploding()) exploder_->cancelExplode();
}

void FVCatalogEntryDownloadDelegate::later(void (FVCatalogEntryDownloadDelegate::*fn)()) {
    std::weak_ptr<FVCatalogEntryDownloadDelegate> weak = weak_from_this();
    const int attempt = attempt_;
    core::Timer::scheduled(0, false, [weak, attempt, fn](core::Timer&) {
        auto self = weak.lock();
        if (self && self->attempt_ == attempt && self->active()) ((*self).*fn)();
    });
}

// --- start --------------------------------------------------------------------------------

void FVCatalogEntryDownloadDelegate::startDownload() {
    if (active() && status_ != 1) return;
    error_.reset();
    fault_ = core::StorageFault::None;
    downloaded_ = false;
    coverFetched_ = false;
    fetching_ = Fetching::Book;
    status_ = 2;
    ++attempt_;
    auto keep = shared_from_this();
    manager_->delegateBeganDownload(*this);
    // Failures are reported on the next turn of the loop, never inside the call that
    // started the download.
    if (status_ == 2) later(&FVCatalogEntryDownloadDelegate::begin);
}

void FVCatalogEntryDownloadDelegate::begin() {
    const auto& url = entry_->URL();
    if (!url) {
        fail(core::L("URL did not exist"));
        return;
    }
    // Bytes that arrived another way are already in the downloads folder, and are ours.
    if (auto delivered = entry_->UUID() ? manager_->takeDeliveredFile(*entry_->UUID()) : std::nullopt) {
        file_ = *delivered;
        makeTranslator(FVBookTypeRecognizer::firstBytes(file_, kSniffSize));
        return;
    }
    if (url->isHTTP()) {
        if (entry_->request()) {
            startConnection(*entry_->request());
        } else if (auto request = FVNetwork::defaultNetwork().requestWithURL(
                       url, net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData)) {
            startConnection(*request);
        } else {
            fail(core::L("URL did not exist"));
        }
    } else if (url->isFileURL()) {
        // A feed from the network must not make the program import the user's own files.
        if (!entry_->mayFollowFileLinks()) {
            fail(core::L("Invalid Link"));
            return;
        }
        copyFile();
    } else if (url->scheme() == "ftp") {
        fail(core::L("FTP addresses cannot be downloaded: Folivo has no FTP client."));
    } else {
        fail(fill(core::L("Books cannot be downloaded from addresses like %@"), {url->absoluteString()}));
    }
}

void FVCatalogEntryDownloadDelegate::startConnection(const net::URLRequest& request) {
    stopConnection();
    connection_ = net::URLConnection::connectionWithRequest(request, this);
}

void FVCatalogEntryDownloadDelegate::stopConnection() { FVCatalogLoginChallenge::stopConnection(connection_); }

void FVCatalogEntryDownloadDelegate::withdrawLoginChallenge() { FVCatalogLoginChallenge::withdraw(loginChallenge_); }

// --- the connection -----------------------------------------------------------------------------

void FVCatalogEntryDownloadDelegate::connectionDidReceiveResponse(net::URLConnection& connection,
                                                                  const net::URLResponse& response) {
    if (&connection != connection_.get() || !active()) return;
    loginChallenge_.reset();
    const int status = response.statusCode();
    if (fetching_ != Fetching::Book) {
        // Catalogs often name covers that are gone or are no pictures: only the book file
        // decides whether a download succeeds.
        if (auto refusal = FVCatalogLoginChallenge::refusalText(response))
            pictureUnavailable(*refusal);
        else if (status >= 300)
            pictureUnavailable("redirected to an address that cannot be loaded");
        else if (isNotAPicture(response.mimeType()))
            pictureUnavailable("the server sent " + response.mimeType() + ", not a picture");
        else if (response.expectedContentLength() > static_cast<std::int64_t>(kMaxImageSize))
            pictureUnavailable("larger than " + std::to_string(kMaxImageSize >> 20) + " MB");
        return;
    }
    if (auto refusal = FVCatalogLoginChallenge::refusalText(response)) {
        fail(*refusal);
    } else if (status >= 300) {
        // Redirects between web addresses are followed by the connection; one that arrives
        // here leads to an address that is not to be loaded (another scheme, or none).
        fail(core::L("The server sent the download to an address that cannot be loaded."));
    } else if (fetching_ == Fetching::Book &&
               response.expectedContentLength() > static_cast<std::int64_t>(kMaxBookSize)) {
        fail(bookTooLargeError());
    }
}

void FVCatalogEntryDownloadDelegate::connectionDidReceiveData(net::URLConnection& connection, const core::Data& data) {
    if (&connection != connection_.get() || !active()) return;
    if (fetching_ == Fetching::Book) {
        writeBookBytes(data);
        return;
    }
    auto& buffer = thumbnailData_ ? thumbnailData_ : data_;
    if (!buffer) buffer.emplace();
    if (buffer->size() + data.size() > kMaxImageSize) {
        pictureUnavailable("larger than " + std::to_string(kMaxImageSize >> 20) + " MB");
        return;
    }
    buffer->insert(buffer->end(), data.begin(), data.end());
}

void FVCatalogEntryDownloadDelegate::connectionDidFinishLoading(net::URLConnection& connection) {
    if (&connection != connection_.get() || !active()) return;
    connection_->setDelegate(nullptr);
    connection_.reset();
    auto keep = shared_from_this();
    if (fetching_ == Fetching::Book)
        writeBookData();
    else
        coverArrived();
}

void FVCatalogEntryDownloadDelegate::connectionDidFailWithError(net::URLConnection& connection,
                                                                const core::Error& error) {
    if (&connection != connection_.get() || !active()) return;
    auto keep = shared_from_this();
    if (fetching_ != Fetching::Book)
        pictureUnavailable(error.description);
    else
        fail(error.description);
}

void FVCatalogEntryDownloadDelegate::connectionDidReceiveAuthenticationChallenge(
    net::URLConnection& connection, const std::shared_ptr<net::URLAuthenticationChallenge>& challenge) {
    if (&connection != connection_.get() || !active()) {
        challenge->cancel();
        return;
    }
    withdrawLoginChallenge();
    loginChallenge_ = FVCatalogLoginChallenge::challengeFor(challenge, core::L("Secure Download"), true);
    auto prompt = loginChallenge_;
    FVAuthenticationManager::sharedManager().authenticateChallenge(prompt);
}

// --- the book file ---------------------------------------------------------------------------------

void FVCatalogEntryDownloadDelegate::copyFile() {
    gchar* source = g_filename_from_uri(entry_->URL()->absoluteString().c_str(), nullptr, nullptr);
    const std::string path = source ? source : "";
    g_free(source);
    const std::string folder = manager_->downloadsDirectory();
    file_ = core::Paths::join(folder, "download-" + std::to_string(manager_->nextDownloadNumber()));
    // The file system's part goes to a worker: while books pour in, one link or folder made in the busy downloads
    // folder holds the main loop up for milliseconds (tens on a loaded disk), and a copy far longer.
    struct Copied {
        bool unreadable = false;
        std::string writeError;  // empty when the file is in place
        core::Data firstBytes;
        bool cacheMade = false;
    };
    auto copied = std::make_shared<Copied>();
    if (!fileWorker_.begin()) {
        fileWorker_.cancelAndWait();
        fileWorker_.begin();
    }
    auto work = [this, copied, path, folder, file = file_, linked = ownedFile_.has_value()] {
        std::error_code ec;
        if (path.empty() || !fs::is_regular_file(path, ec)) {
            copied->unreadable = true;
        } else {
            fs::create_directories(folder, ec);
            ec.clear();
            // A file the pipeline owns is linked (it is deleted once imported); anyone else's is
            // copied, so that the library's file never shares its data with it.
            if (linked) fs::create_hard_link(path, file, ec);
            if (!linked || ec) {
                ec.clear();
                fs::copy_file(path, file, fs::copy_options::overwrite_existing, ec);
            }
            if (ec) {
                copied->writeError = ec.message();
            } else {
                copied->firstBytes = FVBookTypeRecognizer::firstBytes(file, kSniffSize);
                // The translator's cache folder, made here for the same reason; where it fails, the main thread
                // tries again and reports why.
                copied->cacheMade = g_mkdir_with_parents((file + ".cache").c_str(), 0700) == 0;
            }
        }
        fileWorker_.end();
    };
    const int attempt = attempt_;
    fileWorker_.start(
        false, std::move(work),
        [keep = shared_from_this(), attempt, copied, path] {
            if (keep->attempt_ != attempt || !keep->active()) return;
            if (copied->unreadable)
                keep->fail(fill(core::L("The file '%@' cannot be read."),
                                {path.empty() ? keep->entry_->URL()->absoluteString() : path}));
            else if (!copied->writeError.empty())
                keep->fail(fill(core::L("Failed writing downloaded book data to: %@"), {keep->file_}) + " " +
                           copied->writeError);
            else
                keep->makeTranslator(copied->firstBytes, copied->cacheMade);
        },
        [copied](const std::string& reason) { copied->writeError = reason; });
}

void FVCatalogEntryDownloadDelegate::stopFileWorker() {
    if (fileWorker_.running()) fileWorker_.cancelAndWait();
}

bool FVCatalogEntryDownloadDelegate::openBookFile() {
    if (bookFile_ >= 0) return true;
    const std::string folder = manager_->downloadsDirectory();
    file_ = core::Paths::join(folder, "download-" + std::to_string(manager_->nextDownloadNumber()));
    g_mkdir_with_parents(folder.c_str(), 0700);
    received_ = 0;
    do {
        bookFile_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (bookFile_ < 0 && errno == EINTR);
    if (bookFile_ < 0) {
        const int code = errno;
        fail(fill(core::L("Failed writing downloaded book data to: %@"), {file_}) + " " + std::strerror(code));
        return false;
    }
    return true;
}

void FVCatalogEntryDownloadDelegate::closeBookFile() {
    if (bookFile_ < 0) return;
    ::close(bookFile_);
    bookFile_ = -1;
}

void FVCatalogEntryDownloadDelegate::writeBookBytes(const core::Data& data) {
    auto keep = shared_from_this();
    if (!openBookFile()) return;
    if (received_ + data.size() > kMaxBookSize) {
        fail(bookTooLargeError());
        return;
    }
    const unsigned char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(bookFile_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            fail(fill(core::L("Failed writing downloaded book data to: %@"), {file_}) + " " + std::strerror(code));
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    received_ += data.size();
}

void FVCatalogEntryDownloadDelegate::writeBookData() {
    // The body went to the file as it arrived; an empty one leaves an empty file.
    if (!openBookFile()) return;
    const int fd = bookFile_;
    bookFile_ = -1;
    if (::close(fd) != 0) {
        const int code = errno;
        fail(fill(core::L("Failed writing downloaded book data to: %@"), {file_}) + " " + std::strerror(code));
        return;
    }
    makeTranslator(FVBookTypeRecognizer::firstBytes(file_, kSniffSize));
}

void FVCatalogEntryDownloadDelegate::makeTranslator(const core::Data& firstBytes, bool cacheMade) {
    const std::string cache = file_ + ".cache";
    if (!cacheMade && g_mkdir_with_parents(cache.c_str(), 0700) != 0) {
        const std::string reason = g_strerror(errno);
        fail(fill(core::L("Unable to create book directory '%@': %@"), {cache, reason}));
        return;
    }
    const std::string target = file_ + ".translate";
    core::Dictionary options{
        {FVBookTranslatorData, core::Value(firstBytes)},
        {FVBookTranslatorTargetPath, core::Value(target)},
        {FVBookTranslatorCacheDirectory, core::Value(cache)},
    };
    try {
        translator_ = FVBookTranslator::translatorForPath(file_, true, options);
    } catch (const std::exception& e) {
        core::Paths::removeAll(cache);
        core::Paths::removeAll(target);
        fail(describe(e));
        return;
    }
    if (!translator_) {
        core::Paths::removeAll(cache);
        failUnreadable(nullptr);
        return;
    }
    translator_->setTitle(entry_->title());
    translator_->setUUID(entry_->UUID());
    if (translator_->authenticationRequired())
        askTranslatorForCredentials();
    else if (translator_->downloadRequired())
        translator_->downloadWithTarget([weak = weak_from_this(), attempt = attempt_](FVBookTranslator&) {
            auto self = weak.lock();
            if (self && self->attempt_ == attempt && self->active()) self->translatorDownloaded();
        });
    else
        translate();
}

void FVCatalogEntryDownloadDelegate::askTranslatorForCredentials() {
    std::weak_ptr<FVCatalogEntryDownloadDelegate> weak = weak_from_this();
    const int attempt = attempt_;
    translatorChallenge_ = translator_->authenticateWithTarget([weak, attempt](FVBookTranslator&) {
        auto self = weak.lock();
        if (self && self->attempt_ == attempt && self->active()) self->translatorAuthenticated();
    });
    if (!translatorChallenge_) {
        failUnreadable(translator_.get());
        return;
    }
    translatorChallenge_->setCancelAction([weak, attempt](FVAuthenticationChallenge&) {
        auto self = weak.lock();
        if (self && self->attempt_ == attempt && self->active()) self->translatorCancelled();
    });
    auto challenge = translatorChallenge_;
    FVAuthenticationManager::sharedManager().authenticateChallenge(challenge);
}

void FVCatalogEntryDownloadDelegate::translatorDownloaded() {
    if (auto error = translator_->translateError(); error && !error->empty()) {
        fail(*error);
        return;
    }
    if (translator_->authenticationRequired())
        askTranslatorForCredentials();
    else
        translate();
}

void FVCatalogEntryDownloadDelegate::translatorAuthenticated() {
    auto& authentication = FVAuthenticationManager::sharedManager();
    if (translator_->authenticationRequired()) {
        auto challenge = translatorChallenge_;
        authentication.authenticateChallenge(challenge);
    } else if (translator_->downloadRequired()) {
        translator_->downloadWithTarget([weak = weak_from_this(), attempt = attempt_](FVBookTranslator&) {
            auto self = weak.lock();
            if (self && self->attempt_ == attempt && self->active()) self->translatorDownloaded();
        });
    } else {
        auto challenge = std::move(translatorChallenge_);
        translatorChallenge_.reset();
        authentication.challengeAuthenticated(challenge);
        translate();
    }
}

void FVCatalogEntryDownloadDelegate::translatorCancelled() {
    translatorChallenge_.reset();
    translator_.reset();
    auto keep = shared_from_this();
    auto entry = entry_;
    manager_->cancelDownloadEntry(entry);
}

void FVCatalogEntryDownloadDelegate::translate() {
    std::weak_ptr<FVCatalogEntryDownloadDelegate> weak = weak_from_this();
    const int attempt = attempt_;
    translator_->translateInBackgroundWithCompletionTarget([weak, attempt](FVBookTranslator& translator) {
        auto self = weak.lock();
        if (self && self->attempt_ == attempt && self->active() && self->translator_.get() == &translator)
            self->translationComplete(translator);
    });
}

void FVCatalogEntryDownloadDelegate::translationComplete(FVBookTranslator& translator) {
    auto keep = shared_from_this();
    content_ = translator.bookContent();
    if (!content_) {
        failUnreadable(&translator);
        return;
    }
    // The file the content was made from, when the content lies elsewhere (a converted book).
    if (content_->path() != file_) content_->setOriginalPath(file_);
    translator_.reset();
    fetchCover();
}

void FVCatalogEntryDownloadDelegate::failUnreadable(const FVBookTranslator* translator) {
    const auto detail = translator ? translator->translateError() : std::nullopt;
    if (detail && !detail->empty()) core::log("Download of " + entry_->description() + " is unreadable: " + *detail);
    const auto local = entry_->localFileName();
    const auto& url = entry_->URL();
    const std::string name = local ? *local : url ? core::Paths::lastComponent(url->path()) : std::string();
    const std::string reason = FVBookTranslator::unreadableReason(translator, file_, name);
    // A file of the user's own was never downloaded: its reason is the whole story.
    if (local)
        fail(reason);
    else
        fail(fill(core::L("Unknown file format for '%@'"), {entry_->title()}) + ": " + reason);
}

// --- cover and thumbnail -------------------------------------------------------------------------------

std::optional<net::URL> FVCatalogEntryDownloadDelegate::imageURL(const std::optional<net::URL>& url) const {
    if (url && url->isFileURL() && !entry_->mayFollowFileLinks()) {
        core::log("Download of " + entry_->description() + ": the picture at " + url->absoluteString() +
                  " is a local file named by a feed from the network; it is not read");
        return std::nullopt;
    }
    return url;
}

void FVCatalogEntryDownloadDelegate::fetchCover() {
    const auto policy = net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData;
    if (const auto cover = imageURL(entry_->contentImageURL())) {
        fetching_ = Fetching::Cover;
        data_.emplace();
        if (auto request = FVNetwork::defaultNetwork().requestWithURL(cover, policy)) {
            startConnection(*request);
            return;
        }
    } else if (const auto thumbnail = imageURL(entry_->thumbnailURL())) {
        fetching_ = Fetching::Thumbnail;
        thumbnailData_.emplace();
        if (auto request = FVNetwork::defaultNetwork().requestWithURL(thumbnail, policy)) {
            startConnection(*request);
            return;
        }
    }
    readyToImport();
}

void FVCatalogEntryDownloadDelegate::coverArrived() {
    if (fetching_ == Fetching::Cover) {
        coverFetched_ = true;
        const auto cover = imageURL(entry_->contentImageURL());
        const auto thumbnail = imageURL(entry_->thumbnailURL());
        if (thumbnail && cover && thumbnail->absoluteString() != cover->absoluteString() && data_ &&
            data_->size() > kLargeCoverSize && fetchThumbnail(*thumbnail))
            return;
    }
    readyToImport();
}

bool FVCatalogEntryDownloadDelegate::fetchThumbnail(const net::URL& thumbnail) {
    fetching_ = Fetching::Thumbnail;
    thumbnailData_.emplace();
    auto request =
        FVNetwork::defaultNetwork().requestWithURL(thumbnail, net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    if (request) startConnection(*request);
    return request.has_value();
}

// A cover or thumbnail that cannot be had leaves the book without it: a dead cover is
// followed by the thumbnail, when there is another one, and otherwise by the book's own
// cover or the placeholder.
void FVCatalogEntryDownloadDelegate::pictureUnavailable(const std::string& reason) {
    auto keep = shared_from_this();
    const bool cover = fetching_ == Fetching::Cover;
    const auto url = imageURL(cover ? entry_->contentImageURL() : entry_->thumbnailURL());
    core::log("Download of " + entry_->description() + ": the picture at " +
              (url ? url->absoluteString() : std::string("(none)")) + " is left out: " + reason);
    stopConnection();
    withdrawLoginChallenge();
    if (cover) {
        data_.reset();
        coverFetched_ = false;
        const auto thumbnail = imageURL(entry_->thumbnailURL());
        if (thumbnail && (!url || thumbnail->absoluteString() != url->absoluteString()) && fetchThumbnail(*thumbnail))
            return;
    }
    thumbnailData_.reset();
    // Never inside the connection's own call: the next stage may end this download.
    later(&FVCatalogEntryDownloadDelegate::readyToImport);
}

// --- unpacking and import ------------------------------------------------------------------------------

void FVCatalogEntryDownloadDelegate::readyToImport() {
    auto keep = shared_from_this();
    status_ = 3;
    downloaded_ = true;
    const int attempt = attempt_;
    manager_->delegateCompletedDownload(*this, true);
    if (attempt_ != attempt || status_ != 3) return;  // an observer cancelled it
    if (!content_->exploded() && content_->explodable()) {
        exploder_ = content_->exploder();
        if (exploder_) {
            exploder_->setDirectory(content_->path() + ".explode");
            std::weak_ptr<FVCatalogEntryDownloadDelegate> weak = weak_from_this();
            exploder_->explodeInBackgroundWithCompletionTarget([weak, attempt](FVBookExploder& exploder) {
                auto self = weak.lock();
                if (self && self->attempt_ == attempt && self->active() && self->exploder_.get() == &exploder)
                    self->explodeComplete(exploder);
            });
            return;
        }
    }
    scaleAndImport();
}

void FVCatalogEntryDownloadDelegate::explodeComplete(FVBookExploder& exploder) {
    auto keep = shared_from_this();
    auto error = exploder.explodeError();
    if ((error && !error->empty()) || !content_->exploded()) {
        std::string message = fill(core::L("Unable to expand '%@' for import"), {entry_->title()});
        if (error && !error->empty())
            message += ": " + *error;
        else
            message += ".";
        fail(message);
        return;
    }
    exploder_.reset();
    scaleAndImport();
}

// Reading, decoding, scaling and encoding the cover and thumbnail take from tens to hundreds of milliseconds a book,
// and writing them waits for the disk, so all of it runs on a worker thread; the pictures wait in files beside the book
// until the library's transaction moves them into place on the main thread.
void FVCatalogEntryDownloadDelegate::scaleAndImport() {
    auto keep = shared_from_this();
    struct Pictures {
        std::optional<core::Data> cover, rawThumbnail, image, thumbnail;
        std::string imageFile, thumbnailFile;
    };
    auto pictures = std::make_shared<Pictures>();
    pictures->cover = coverFetched_ ? std::move(data_) : std::nullopt;
    pictures->rawThumbnail = std::move(thumbnailData_);
    data_.reset();
    thumbnailData_.reset();
    // A run from an attempt given up since has stopped by now or soon will; its report is dropped.
    if (!coverWorker_.begin()) {
        coverWorker_.cancelAndWait();
        coverWorker_.begin();
    }
    auto work = [this, pictures, content = content_, title = entry_->title(), scaler = manager_->imageScaler(),
                 base = file_] {
        if (!pictures->cover) {
            try {
                pictures->cover = content->coverData();
            } catch (const std::exception& e) {
                // A book whose cover cannot be read is imported without one.
                core::log("No cover for " + title + ": " + describe(e));
            }
        }
        // Both outputs start as the raw pictures; the registered scaler replaces them.
        pictures->image = pictures->cover;
        pictures->thumbnail = pictures->rawThumbnail;
        if (scaler) scaler(pictures->image, pictures->cover, pictures->thumbnail, pictures->rawThumbnail);
        // A picture that cannot be written leaves the book with the placeholder, as one that cannot be read does.
        auto write = [&](std::optional<core::Data>& data, const std::string& file, std::string& written) {
            if (!data) return;
            if (core::Paths::writeFileAtomically(file, data->data(), data->size()))
                written = file;
            else
                core::log("No cover for " + title + ": unable to write " + file + ": " + g_strerror(errno));
            data.reset();
        };
        write(pictures->image, base + kCoverSuffix, pictures->imageFile);
        write(pictures->thumbnail, base + kThumbnailSuffix, pictures->thumbnailFile);
        coverWorker_.end();
    };
    const int attempt = attempt_;
    // The report holds the delegate, and with it the worker, until it has run on the main thread.
    coverWorker_.start(
        false, std::move(work),
        [keep, attempt, pictures] {
            if (keep->attempt_ != attempt || !keep->active()) return;
            keep->imageFile_ = pictures->imageFile;
            keep->thumbnailFile_ = pictures->thumbnailFile;
            keep->importAttempt_ = attempt;
            keep->manager_->delegateReadyToImport(keep);
        },
        [pictures, title = entry_->title()](const std::string& reason) {
            // Half-scaled pictures are not stored: the book comes without a cover.
            core::log("No cover for " + title + ": " + reason);
            pictures->imageFile.clear();
            pictures->thumbnailFile.clear();
        });
}

std::optional<FVBookImport> FVCatalogEntryDownloadDelegate::importRequest() const {
    if (!active() || status_ != 3 || importAttempt_ != attempt_ || !content_) return std::nullopt;
    FVBookImport item;
    item.content = content_;
    const auto& url = entry_->URL();
    item.source = url ? url->absoluteString() : std::string();
    item.imageFile = imageFile_;
    item.thumbnailFile = thumbnailFile_;
    item.uuid = entry_->UUID().value_or("");
    item.title = entry_->title();
    item.author = entry_->author();
    return item;
}

void FVCatalogEntryDownloadDelegate::importEnded(FVBookImport& item) {
    if (importAttempt_ != attempt_ || !active()) return;
    auto keep = shared_from_this();
    if (item.error) {
        fail(*item.error);
        return;
    }
    try {
        auto& importer = manager_->importer();
        if (!item.book) throw std::runtime_error(core::L("The book could not be added to the library."));
        if (!entry_->content().empty()) importer.setDescription(entry_->content(), item.book);
    } catch (const std::exception& e) {
        fail(describe(e));
        return;
    }
    removeWorkingFiles();
    content_.reset();
    status_ = 4;
    ++attempt_;
    settleOwnedFile(true);
    manager_->delegateImportedBook(*this);
}

// --- ends -------------------------------------------------------------------------------------------

void FVCatalogEntryDownloadDelegate::removeWorkingFiles() {
    const std::string folder = manager_->downloadsDirectory() + "/";
    // Only what this download made in the downloads folder, never a file elsewhere.
    auto remove = [&](const std::string& path) {
        if (!path.empty() && core::hasPrefix(path, folder)) core::Paths::removeAll(path);
    };
    if (content_) {
        remove(content_->path());
        remove(content_->cacheDirectory());
        if (auto original = content_->originalPath()) remove(*original);
    }
    if (!file_.empty()) {
        for (const char* suffix : {"", ".translate", ".cache", ".explode", kCoverSuffix, kThumbnailSuffix})
            remove(file_ + suffix);
    }
}

void FVCatalogEntryDownloadDelegate::settleOwnedFile(bool imported) {
    if (!ownedFile_) return;
    const std::string path = *ownedFile_;
    ownedFile_.reset();
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        if (imported) {
            fs::remove(path, ec);
        } else {
            // Back where the user put it, never over another file.
            const std::string shared = FVStringAdditions::stringWithImportExportPath();
            fs::create_directories(shared, ec);
            std::string target = freePath(shared, core::Paths::lastComponent(path));
            ec.clear();
            fs::create_hard_link(path, target, ec);
            if (ec) {
                ec.clear();
                fs::copy_file(path, target, fs::copy_options::none, ec);
            }
            if (ec) {
                core::log("Cannot return " + path + " to the shared folder: " + ec.message());
                return;  // left in its pass folder rather than lost
            }
            fs::remove(path, ec);
            manager_->importer().didReturnFileToSharedFolder(target, fault_);
        }
    }
    const std::string pass = core::Paths::deletingLastComponent(path);
    if (FVCatalogEntryDownloadManager::isSharedFolderImportFile(path) && core::Paths::isEmptyDirectory(pass))
        fs::remove(pass, ec);
}

// A message may quote the working copy of a file (a converter's, an unpacker's): the user
// knows the file by its own name, and the program's folders are no business of theirs.
std::string FVCatalogEntryDownloadDelegate::withoutWorkingPaths(const std::string& message) const {
    const std::string name = entry_->localFileName().value_or(entry_->title());
    std::string out = message;
    for (std::string root : {core::Paths::temporary(), core::Paths::containerRoot()}) {
        if (root.empty() || root == "/") continue;
        for (std::size_t at = out.find(root); at != std::string::npos; at = out.find(root, at + name.size())) {
            // The path runs to the quote, the line's end or the ": " that follows it.
            std::size_t end = out.find_first_of("'\"\n", at);
            if (const std::size_t colon = out.find(": ", at); colon < end) end = colon;
            if (end == std::string::npos) end = out.size();
            out.replace(at, end - at, name);
        }
    }
    return out;
}

void FVCatalogEntryDownloadDelegate::fail(const std::string& message) {
    if (!active()) return;
    auto keep = shared_from_this();
    // A full disk or a folder that may not be written is no fault of the file's. Where the message does not name
    // such a reason, the place itself is asked, before this download's own files are removed.
    fault_ = core::storageFaultIn(message);
    if (fault_ == core::StorageFault::None) fault_ = core::storageFaultAt(manager_->downloadsDirectory());
    const bool held = status_ == 2 && !downloaded_;
    stopConnection();
    withdrawLoginChallenge();
    if (translatorChallenge_) {
        auto challenge = std::move(translatorChallenge_);
        translatorChallenge_.reset();
        FVAuthenticationManager::sharedManager().cancelChallenge(challenge);
    }
    if (translator_ && translator_->translating()) translator_->cancelTranslate();
    if (exploder_ && exploder_->exploding()) exploder_->cancelExplode();
    stopFileWorker();
    closeBookFile();
    removeWorkingFiles();
    translator_.reset();
    exploder_.reset();
    content_.reset();
    data_.reset();
    thumbnailData_.reset();
    status_ = 5;
    error_ = withoutWorkingPaths(message);
    downloaded_ = true;
    ++attempt_;
    core::log("Download of " + entry_->description() + " failed: " + message);
    settleOwnedFile(false);
    manager_->delegateCompletedDownload(*this, held);
}

bool FVCatalogEntryDownloadDelegate::cancelDownload() {
    if (!active()) return false;
    auto keep = shared_from_this();
    const bool held = status_ == 2 && !downloaded_;
    status_ = 0;
    ++attempt_;
    stopConnection();
    withdrawLoginChallenge();
    if (translatorChallenge_) {
        auto challenge = std::move(translatorChallenge_);
        translatorChallenge_.reset();
        FVAuthenticationManager::sharedManager().cancelChallenge(challenge);
    } else if (translator_) {
        translator_->cancelTranslate();
    } else if (exploder_ && exploder_->exploding()) {
        exploder_->cancelExplode();
    }
    stopFileWorker();
    closeBookFile();
    removeWorkingFiles();
    translator_.reset();
    exploder_.reset();
    content_.reset();
    data_.reset();
    thumbnailData_.reset();
    downloaded_ = true;
    settleOwnedFile(false);
    manager_->delegateCompletedDownload(*this, held);
    return true;
}

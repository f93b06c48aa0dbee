/*
 * Drives one book file through its format's translateInternal() and keeps the content or the
 * failure text. Both translate() and the background form claim the run with worker_.begin() and
 * share runTranslate(), which stores the outcome under mutex_ before it releases the worker.
 * Around that sit stateless helpers that rate paths and MIME types, rewrite book URLs, word the
 * reason for an unreadable file and prepare the output folder.
 */
#include "FVBookTranslator.h"

#include "FVBookContent.h"
#include "FVBookTranslatorRegistry.h"
#include "FVBookTypeRecognizer.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// One row per file extension; a MIME type may stand in several rows, and the first match gives the
// level. Unused MIME slots are nullptr, which the lookup skips.
struct SupportLevel {
    const char* suffix;
    const char* mimeTypes[2];
    int level;
};

const SupportLevel kSupportLevels[] = {
    {".epub", {"application/epub+zip", nullptr}, 100},
    {".pdb", {"application/ereader", "application/pdb"}, 80},
    {".prc", {"application/ereader", "application/pdb"}, 80},
    {".pdf", {"application/pdf", nullptr}, 30},
    {".cbr", {"application/x-cbr", nullptr}, 20},
    {".cbz", {"application/x-cbz", nullptr}, 10},
    {".djvu", {"image/vnd.djvu", nullptr}, 5},
};

}  // namespace

int FVBookTranslator::supportLevelForBookPath(const std::string& path) {
    // Lowered first because the suffixes are in lower case: "Novel.EPUB" gives 100. The extension
    // must end the string, so "novel.epub?x=1" gives 0.
    std::string lower = core::toLower(path);
    for (const auto& s : kSupportLevels)
        if (core::hasSuffix(lower, s.suffix)) return s.level;
    return 0;
}

int FVBookTranslator::supportLevelForBookMIMEType(const std::string& mimeType) {
    std::string lower = core::toLower(mimeType);
    // The whole type must match, so one with parameters after it, such as "application/pdf; x=1",
    // gives 0.
    for (const auto& s : kSupportLevels)
        for (const char* m : s.mimeTypes)
            if (m && lower == m) return s.level;
    return 0;
}

std::optional<std::string> FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(
    const std::string& urlString, bool requireBookURLString) {
    auto host = FolivoDefaults::sharedDefaults().objectForKey("outsideBookStoreHost");
    // A missing setting, or one that is not a string, becomes an empty host, which turns the store
    // rewrite off.
    return replaceSupportedBookProtocolsWithHTTPInURLString(urlString, requireBookURLString,
                                                            host.isString() ? host.string() : std::string());
}

std::optional<std::string> FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(
    const std::string& s, bool requireBookURLString, const std::string& storeHost) {
    using core::hasPrefix;
    // Each scheme keeps its trailing "s" (or not), so the secure form stays secure.
    if (hasPrefix(s, "folivo://") || hasPrefix(s, "folivos://")) return "http" + s.substr(6);
    if (hasPrefix(s, "epub://") || hasPrefix(s, "epubs://")) return "http" + s.substr(4);
    for (const char* scheme : {"pdb://", "pdbs://", "prc://", "prcs://", "pdf://", "pdfs://"})
        if (hasPrefix(s, scheme)) return "http" + s.substr(3);
    if (!storeHost.empty()) {
        std::string stretch = storeHost + "/book/folivo/";
        auto at = s.find(stretch);
        // Something must follow the stretch, as it becomes the file name: with host "store",
        // "store/book/folivo/42" turns into "store/book/42.epub", and "store/book/folivo/" is left
        // to the checks below.
        if (at != std::string::npos && at + stretch.size() < s.size())
            return s.substr(0, at) + storeHost + "/book/" + s.substr(at + stretch.size()) + ".epub";
    }
    if (!requireBookURLString) return s;
    if (supportLevelForBookPath(s) > 0) return s;
    return std::nullopt;
}

std::shared_ptr<FVBookTranslator> FVBookTranslator::translatorForPath(const std::string& path, bool copy,
                                                                      const core::Dictionary& options) {
    return FVBookTranslatorRegistry::sharedRegistry().translatorForPath(path, copy, options);
}

FVBookTranslator::FVBookTranslator() = default;
FVBookTranslator::~FVBookTranslator() = default;

std::optional<std::string> FVBookTranslator::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void FVBookTranslator::setTitle(const std::optional<std::string>& title) {
    std::lock_guard lock(mutex_);
    title_ = title;
}

std::optional<std::string> FVBookTranslator::UUID() const {
    std::lock_guard lock(mutex_);
    return uuid_;
}

void FVBookTranslator::setUUID(const std::optional<std::string>& uuid) {
    std::lock_guard lock(mutex_);
    uuid_ = uuid;
}

std::shared_ptr<FVBookContent> FVBookTranslator::bookContent() const {
    std::lock_guard lock(mutex_);
    return bookContent_;
}

std::string FVBookTranslator::noPagesReason() { return core::L("This PDF has no pages."); }

namespace {

// A file named or marked as a PDF with nothing in it past its header: no objects, so no pages.
bool isEmptyPDF(const core::Data& bytes, bool wholeFile, const std::string& name) {
    // The start of a longer file cannot prove that no objects follow.
    if (!wholeFile) return false;
    // With no bytes to look at, the type has to come from the name.
    if (bytes.empty()) return FVBookTypeRecognizer::mimeTypeForPath("", name, bytes, nullptr) == "application/pdf";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!core::hasPrefix(text, "%PDF-")) return false;
    // Only comment lines (the header, the binary mark, "%%EOF") and blanks.
    std::size_t at = 0;
    // "%PDF-1.4" followed by "%%EOF" passes, while a line "1 0 obj" starts with a digit and ends
    // the scan. A CR LF pair yields an empty line between its two characters, which counts as
    // blank.
    while (at < text.size()) {
        // Without a further line break find_first_of() gives npos; the minimum turns it into the
        // text's end, and the step past it ends the loop.
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string_view line = text.substr(at, end - at);
        const std::size_t first = line.find_first_not_of(" \t\f");
        if (first != std::string_view::npos && line[first] != '%') return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

std::string FVBookTranslator::unreadableReason(const FVBookTranslator* translator, const std::string& path,
                                               const std::string& name) {
    if (translator) {
        // Compares localised text, so a format reports a PDF without pages by failing with exactly
        // noPagesReason().
        if (translator->translateError() == noPagesReason()) return noPagesReason();
        return core::L("The file is damaged or incomplete.");
    }
    // What the file holds decides, not its name: a text file renamed ".epub" is no book, while
    // a book cut short still begins as its kind of book does.
    constexpr std::size_t kLook = 4096;
    // One byte more than is looked at tells a whole file from a cut one: 4096 bytes back means the
    // file ended there, 4097 means it goes on.
    const core::Data bytes = FVBookTypeRecognizer::firstBytes(path, kLook + 1);
    const bool wholeFile = bytes.size() <= kLook;
    // Asked before the general test, because a bare PDF header may also look like the beginning of
    // a readable book and would then be called damaged.
    if (isEmptyPDF(bytes, wholeFile, name)) return noPagesReason();
    if (FVBookTypeRecognizer::beginsAsReadableBook(bytes)) return core::L("The file is damaged or incomplete.");
    // An empty file that calls itself a book is one whose bytes never arrived.
    if (bytes.empty() &&
        FVBookTypeRecognizer::mimeTypeForPath("", name, bytes, nullptr) != FVBookTypeRecognizer::UnknownType)
        return core::L("The file is damaged or incomplete.");
    return core::L("This kind of file is not a book Folivo can read.");
}

std::optional<std::string> FVBookTranslator::translateError() const {
    std::lock_guard lock(mutex_);
    return translateError_;
}

std::shared_ptr<FVBookContent> FVBookTranslator::translateInternal(std::optional<core::Error>&) { return nullptr; }

bool FVBookTranslator::translate() {
    // The content check comes first so that a finished translator does not claim a run it would
    // have to end.
    if (bookContent() || !worker_.begin()) return false;
    runTranslate();
    return bookContent() != nullptr;
}

// The body of a translation whose begin() succeeded; ends the run in every case.
void FVBookTranslator::runTranslate() {
    {
        std::lock_guard lock(mutex_);
        // Clears the last run's failure, so a retry that succeeds does not still show it.
        translateError_.reset();
    }
    std::shared_ptr<FVBookContent> content;
    std::optional<std::string> failure;
    try {
        std::optional<core::Error> error;
        // Runs without the mutex, so getters on other threads do not wait for the conversion. Null
        // content with no error leaves translateError() nil, and translate() just answers NO.
        content = translateInternal(error);
        if (error) failure = error->description;
    } catch (const core::Exception& e) {
        failure = e.reason();
    } catch (const std::exception& e) {
        failure = std::string(e.what());
    }
    {
        std::lock_guard lock(mutex_);
        if (content) bookContent_ = std::move(content);
        if (failure) translateError_ = std::move(failure);
    }
    // Comes after the results are stored, so that whoever waits for the run to end finds them in
    // place.
    worker_.end();
}

void FVBookTranslator::translateInBackgroundWithCompletionTarget(Completion completion) {
    auto self = shared_from_this();
    auto report = [self, completion = std::move(completion)] {
        if (completion) completion(*self);
    };
    if (bookContent() || !worker_.begin()) {
        worker_.reportOnly(std::move(report));
        return;
    }
    // The false asks for normal priority, unlike the sizer's run, and the last function records a
    // failure reported by the worker where a thrown one would go.
    worker_.start(
        false, [self] { self->runTranslate(); }, std::move(report),
        [self](const std::string& reason) {
            std::lock_guard lock(self->mutex_);
            self->translateError_ = reason;
        });
}

bool FVBookTranslator::cancelTranslate() {
    if (!worker_.cancelAndWait()) return false;
    // The work may have finished before it noticed the cancel. Its content is then kept, the flag
    // is cleared and the answer is NO.
    bool nothing = bookContent() == nullptr;
    worker_.setCanceled(nothing);
    return nothing;
}

void FVBookTranslator::prepareTargetDirectory(const std::string& target) {
    namespace fs = std::filesystem;
    auto raise = [&](const std::string& why) {
        throw core::Exception("FVBookContentException", "Unable to create target directory '" + target + "': " + why);
    };
    std::error_code ec;
    if (target.empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (fs::exists(fs::symlink_status(target, ec))) {
        if (fs::is_directory(target, ec)) return;
        raise("it exists and is not a folder");
    } else {
        fs::create_directories(target, ec);
        // The return value of create_directories() is no help here: it is also false, without an
        // error, when nothing had to be made.
        if (!ec && fs::is_directory(target, ec)) return;
        // Without this, the message raised below would be the text for success.
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    }
    raise(ec.message());
}

#include "FVEReaderTranslator.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "FVEReaderExtractor.h"
#include "FVBookTypeRecognizer.h"
#include "FVPML2EPUB.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExceptionName = "FVBookContentException";
constexpr const char* kEReaderMIMEType = "application/ereader";
constexpr const char* kBookExtension = ".pdb";
// The converter holds a book's whole text in memory. The text of a real eReader book is a
// few megabytes; a dump larger than this comes from a hostile file and is refused.
constexpr std::uintmax_t kMaxTextSize = 64u << 20;

[[noreturn]] void raise(const std::string& reason) { throw core::Exception(kExceptionName, reason); }

std::string describe(const std::optional<core::Error>& error) {
    return error && !error->description.empty() ? error->description : "unknown error";
}

void removeQuietly(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The copy is a file; whatever else might sit under its name is left alone.
void removeFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Runs its action when the scope ends, however it ends.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F action_;
};

}  // namespace

std::optional<std::string> FVEReaderTranslator::eReaderContentTypeOfFile(const std::string& path,
                                                                         const std::optional<core::Data>& data) {
    // The library's own recognition: extension first, then the bytes (".prc" only by them).
    if (FVBookTypeRecognizer::mimeTypeForPath(path, path, data, nullptr) == kEReaderMIMEType)
        return std::string("eReader");
    return std::nullopt;
}

std::shared_ptr<FVEReaderTranslator> FVEReaderTranslator::translatorWithPath(const std::string& path,
                                                                             const std::string& targetDirectory,
                                                                             const std::string& cacheDirectory,
                                                                             const std::optional<core::Data>& data) {
    if (!eReaderContentTypeOfFile(path, data)) return nullptr;
    prepareTargetDirectory(targetDirectory);

    // The library names its dump after the book file less a four-letter extension, so it
    // reads a ".pdb" name: any other name is copied into the target folder under one.
    std::string readPath = path;
    bool remove = false;
    if (!core::hasSuffix(path, kBookExtension)) {
        readPath = core::Paths::join(
            targetDirectory, core::Paths::deletingExtension(core::Paths::lastComponent(path)) + kBookExtension);
        std::error_code ec;
        // A copy left by an interrupted import is replaced.
        fs::copy_file(path, readPath, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            removeFile(readPath);
            raise("Could not copy file at '" + path + "' to '" + readPath + "': " + ec.message());
        }
        remove = true;
    }

    auto extractor = FVEReaderExtractor::extractorWithFile(readPath);
    if (!extractor) {
        if (remove) removeFile(readPath);
        raise("Could not create extractor for: " + readPath);
    }
    return std::shared_ptr<FVEReaderTranslator>(
        new FVEReaderTranslator(readPath, targetDirectory, cacheDirectory, remove, std::move(extractor)));
}

FVEReaderTranslator::FVEReaderTranslator(std::string path, std::string targetDirectory, std::string cacheDirectory,
                                         bool remove, std::unique_ptr<FVEReaderExtractor> extractor)
    : path_(std::move(path)),
      targetDir_(std::move(targetDirectory)),
      cacheDir_(std::move(cacheDirectory)),
      copyPresent_(remove),
      extractor_(std::move(extractor)) {}

FVEReaderTranslator::~FVEReaderTranslator() { removeCopy(); }

void FVEReaderTranslator::removeCopy() {
    // Once only: a file that appears under the same name later is not ours.
    if (copyPresent_.exchange(false)) removeFile(path_);
}

bool FVEReaderTranslator::cancelTranslate() {
    // Raised before the converter is looked for, so that a translation which publishes its
    // converter just after this look still sees the cancel before it starts converting.
    if (translating()) cancelRequested_ = true;
    std::shared_ptr<FVPML2EPUB> converter;
    {
        std::lock_guard lock(converterMutex_);
        converter = converter_;
    }
    if (converter) converter->cancelConvert();
    return FVBookTranslator::cancelTranslate();
}

bool FVEReaderTranslator::canceled() const { return cancelRequested_ || translateCanceled(); }

std::shared_ptr<FVBookContent> FVEReaderTranslator::translateInternal(std::optional<core::Error>&) {
    // A cancel of an earlier run does not stop this one; one of this run also sets the
    // translator's own flag, which the checks read as well.
    cancelRequested_ = false;
    {
        std::string pmlFile, imagesDirectory;
        ScopeExit cleanup([&] {
            removeCopy();
            removeQuietly(pmlFile);
            removeQuietly(imagesDirectory);
        });
        if (canceled()) return nullptr;

        std::optional<core::Error> extractError;
        if (!extractor_->extractToDirectory(targetDir_, &pmlFile, &imagesDirectory, extractError))
            raise("Could not extract PDB at '" + path_ + "': " + describe(extractError));
        // The dump itself cannot be interrupted; a cancel during it ends the work here.
        if (canceled()) return nullptr;

        auto converter = std::make_shared<FVPML2EPUB>();
        converter->setTitle(extractor_->title());
        converter->setAuthor(extractor_->author());
        {
            std::lock_guard lock(converterMutex_);
            converter_ = converter;
        }
        // Whatever happens in the conversion, the cancel side must not find it any more.
        ScopeExit forget([&] {
            std::lock_guard lock(converterMutex_);
            converter_.reset();
        });
        std::optional<core::Error> convertError;
        bool converted = false;
        // The text is read before the converter starts, so that a cancel finds it converting
        // (and stops its scan or its writing) from the moment the check below has passed; a
        // cancel that came before is seen by the check itself.
        std::string pml;
        std::error_code sizeError;
        const std::uintmax_t textSize = std::filesystem::file_size(pmlFile, sizeError);
        if (!sizeError && textSize > kMaxTextSize) {
            convertError =
                core::Error{"NSPOSIXErrorDomain", EFBIG,
                            "The text of this book is " + std::to_string(textSize >> 20) + " MB, more than the " +
                                std::to_string(kMaxTextSize >> 20) + " MB Folivo reads at once."};
        } else if (!core::Paths::readFile(pmlFile, pml)) {
            int code = errno ? errno : EIO;
            convertError = core::Error{"NSPOSIXErrorDomain", code,
                                       "Could not read '" + pmlFile + "': " + std::strerror(code)};
        } else if (!canceled()) {
            converted = converter->convertData(pml, targetDir_, imagesDirectory, false, convertError);
        }
        if (converter->convertCanceled() || canceled()) return nullptr;
        if (!converted) raise("Failed to convert PDB at '" + path_ + "': " + describe(convertError));
    }
    return std::make_shared<FVEPUBBookContent>(targetDir_, cacheDir_);
}

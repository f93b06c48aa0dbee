#include "FVEReaderExtractor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "styledtext/CPPPMX.h"
#include "types/CPPString.h"

namespace {

constexpr const char* kBookExtension = ".pdb";

// The library's 8-bit texts are Palm Latin-1.
std::string fromPalmLatin1(const char* text) {
    if (!text || !*text) return {};
    return CPPString(text, kPPEncodingPalmLatin1).GetCFStringRef();
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace

std::unique_ptr<FVEReaderExtractor> FVEReaderExtractor::extractorWithFile(const std::string& path) {
    if (!core::hasSuffix(path, kBookExtension)) return nullptr;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return nullptr;
    std::unique_ptr<CPPPMX> book(CPPPMX::Create(path.c_str()));
    if (!book) return nullptr;
    return std::unique_ptr<FVEReaderExtractor>(new FVEReaderExtractor(path, std::move(book)));
}

FVEReaderExtractor::FVEReaderExtractor(std::string path, std::unique_ptr<CPPPMX> book)
    : path_(std::move(path)), book_(std::move(book)) {}

FVEReaderExtractor::~FVEReaderExtractor() = default;

std::string FVEReaderExtractor::title() { return fromPalmLatin1(book_->GetInfo()->GetTitle()); }

std::string FVEReaderExtractor::author() {
    char* text = book_->GetInfo()->GetAuthor();
    std::string author = fromPalmLatin1(text);
    if (text) PPFree(text);
    return author;
}

bool FVEReaderExtractor::extractToDirectory(const std::string& directory, std::string* pmlFile,
                                            std::string* imagesDirectory, std::optional<core::Error>& error) {
    const core::Error extractError{ErrorDomain, ErrorExtractFailed, core::L("Failed to extract book")};
    if (book_->GetState() != pmxStateOpen) {
        error = extractError;
        return false;
    }
    // The library names its dump after the book file, less its extension.
    std::string last = core::Paths::lastComponent(path_);
    std::string name = last.substr(0, last.size() - std::strlen(kBookExtension));
    const std::string images = core::Paths::join(directory, name + "_img");
    const std::string pml = core::Paths::join(directory, name + ".pml");

    // Leftovers of an interrupted import must not slip into this book.
    removeQuietly(images);
    removeQuietly(pml);
    std::error_code ec;
    std::filesystem::create_directories(images, ec);
    if (ec || !core::Paths::isDirectory(images)) {
        int code = ec ? ec.value() : ENOTDIR;
        error = core::Error{"NSPOSIXErrorDomain", code,
                            "Could not create folder '" + images + "': " + std::strerror(code)};
        return false;
    }

    if (!book_->DumpPML(directory.c_str())) {
        error = extractError;
        removeQuietly(images);
        removeQuietly(pml);
        return false;
    }
    if (pmlFile) *pmlFile = pml;
    if (imagesDirectory) *imagesDirectory = images;
    return true;
}

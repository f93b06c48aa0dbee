/*
 * Recognises a PDF by its first bytes, opens it and wraps the open document in book content.
 * translatorWithPath() does the checks and the opening; a document that is still locked then has
 * to go through authenticateWithTarget() before translateInternal() can succeed. The translator
 * and the content share the same document object, so an unlock made through the one holds for the
 * other.
 */
#include "FVPDFTranslator.h"

#include <cstdio>
#include <cstring>

#include "FVPDFAuthenticationChallenge.h"
#include "FVPDFBookContent.h"
#include "platform/core/Bundle.h"
#include "platform/pdf/Document.h"

namespace {

constexpr char kMagic[] = "%PDF-";
constexpr std::size_t kMagicLength = 5;

}  // namespace

bool FVPDFTranslator::isPDFData(const std::uint8_t* bytes, std::size_t length) {
    // The length is tested before the comparison, so a file shorter than five bytes is refused
    // without reading past what it holds.
    return bytes && length >= kMagicLength && std::memcmp(bytes, kMagic, kMagicLength) == 0;
}

std::shared_ptr<FVPDFTranslator> FVPDFTranslator::translatorWithPath(const std::string& path,
                                                                     const std::string& cacheDirectory,
                                                                     const std::optional<core::Data>& data) {
    // Given data serves only for this test; the document itself is still opened from path.
    if (data) {
        if (!isPDFData(data->data(), data->size())) return nullptr;
    } else {
        // The first bytes are enough: a large book is never read whole to be recognised.
        std::uint8_t head[kMagicLength];
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return nullptr;
        std::size_t got = std::fread(head, 1, kMagicLength, file);
        std::fclose(file);
        if (!isPDFData(head, got)) return nullptr;
    }
    auto doc = pdf::Document::open(path);
    if (!doc) return nullptr;
    // The outcome is not checked here: if the empty password does not fit, the document stays
    // locked and authenticationRequired() reports it.
    if (doc->locked()) doc->unlock("");
    return std::make_shared<FVPDFTranslator>(path, cacheDirectory, std::move(doc));
}

FVPDFTranslator::FVPDFTranslator(std::string path, std::string cacheDirectory, std::shared_ptr<pdf::Document> doc)
    : path_(std::move(path)), cacheDirectory_(std::move(cacheDirectory)), doc_(std::move(doc)) {}

bool FVPDFTranslator::authenticationRequired() const { return doc_ && doc_->locked(); }

std::shared_ptr<FVAuthenticationChallenge> FVPDFTranslator::authenticateWithTarget(Completion completion) {
    if (!authenticationRequired()) return nullptr;
    // shared_from_this() requires the translator to be owned by a shared_ptr, as
    // translatorWithPath() returns it.
    return std::make_shared<FVPDFAuthenticationChallenge>(std::static_pointer_cast<FVPDFTranslator>(shared_from_this()),
                                                          std::move(completion));
}

std::shared_ptr<FVBookContent> FVPDFTranslator::translateInternal(std::optional<core::Error>& error) {
    // Without a document there is no result and error stays untouched.
    if (!doc_) return nullptr;
    // Tested before the page count, so a locked book gives the password message rather than the
    // one about missing pages.
    if (doc_->locked()) {
        error = core::Error{"FVBookContentException", 0,
                            core::L("This PDF file is encrypted with a password. In order to read the book, you must "
                                    "enter the correct password.")};
        return nullptr;
    }
    // A document without pages would leave the reading screen with nothing to show.
    if (doc_->pageCount() < 1) {
        error = core::Error{"FVBookContentException", 0, noPagesReason()};
        return nullptr;
    }
    return std::make_shared<FVPDFBookContent>(path_, cacheDirectory_, doc_);
}

#pragma once
// Accepts PDF files for the translator factory and opens them. A locked document stays
// locked here until its challenge unlocks it; translation only wraps the open document in
// content and needs no background run.
#include <memory>
#include <optional>
#include <string>

#include "FVBookTranslator.h"
#include "platform/core/Value.h"

namespace pdf {
class Document;
}

class FVPDFTranslator : public FVBookTranslator {
public:
    // Null unless the file (data when given, else the file's first bytes) begins with
    // "%PDF-" and poppler opens it. A document protected by an empty password is opened
    // with it. Any thread.
    static std::shared_ptr<FVPDFTranslator> translatorWithPath(const std::string& path,
                                                               const std::string& cacheDirectory,
                                                               const std::optional<core::Data>& data);
    // Whether bytes begin a PDF file.
    static bool isPDFData(const std::uint8_t* bytes, std::size_t length);

    FVPDFTranslator(std::string path, std::string cacheDirectory, std::shared_ptr<pdf::Document> doc);

    const std::shared_ptr<pdf::Document>& doc() const { return doc_; }
    const std::string& path() const { return path_; }

    bool translationRequired() const override { return false; }
    bool authenticationRequired() const override;
    // Main thread: a password challenge while the document is locked, else null.
    std::shared_ptr<FVAuthenticationChallenge> authenticateWithTarget(Completion completion) override;

protected:
    std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>& error) override;

private:
    std::string path_;
    std::string cacheDirectory_;
    std::shared_ptr<pdf::Document> doc_;
};

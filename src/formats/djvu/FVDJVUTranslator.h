#pragma once
// Converts a DjVu book once, at import, into "file.pdf" in its target folder and opens that
// file as PDF content.
//
// Making the translator is synchronous on the caller's thread: it recognises the file and
// makes the target folder. The conversion runs in translateInternal on the translation
// thread, one at a time in the process, reading the cancel flag between pages. It writes
// under a temporary name and renames on success, so a failed or cancelled run never leaves
// a partial "file.pdf" that later openings would take for the book.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FVBookTranslator.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

class FVDJVUTranslator : public FVBookTranslator {
public:
    // "DJVU" when the library's recognition calls the file "image/vnd.djvu" (by name, else by
    // its first bytes); nil otherwise. Any thread.
    static std::optional<std::string> contentTypeOfFile(const std::string& path, const std::optional<core::Data>& data);

    // Null when the file is not a DjVu book. A folder holding "file.pdf" and no "META-INF"
    // (a book's converted copy, handed back for re-opening) is taken as its own target, with
    // nothing to convert. Throws core::Exception "FVBookContentException" when the target
    // folder cannot be made. Any thread.
    static std::shared_ptr<FVDJVUTranslator> translatorWithPath(const std::string& path,
                                                                const std::string& targetDirectory,
                                                                const std::string& cacheDirectory,
                                                                const std::optional<core::Data>& data);

    // Writes the DjVu book at source as a PDF at destination: one page per DjVu page, each a
    // JPEG (quality 50, longer side 1024 pixels) filling a page of the DjVu page's size.
    // canceled is read between pages. On failure answers false with the reason in why (empty
    // when cancelled); destination may then hold a partial file, which the caller removes.
    static bool convertToPDF(const std::string& source, const std::string& destination,
                             const std::function<bool()>& canceled, std::string& why);

    const std::string& path() const { return path_; }
    const std::string& targetDirectory() const { return targetDir_; }
    std::string pdfPath() const;

protected:
    std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>& error) override;

private:
    FVDJVUTranslator(std::string path, std::string targetDirectory, std::string cacheDirectory);

    const std::string path_;
    const std::string targetDir_;
    const std::string cacheDir_;
};

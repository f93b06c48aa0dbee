#pragma once
// Converts a comic archive (".cbr" or ".cbz") once, into an unpacked one-section EPUB picture
// book in the target folder, and opens that folder as EPUB content.
//
// Making the translator (translatorWithPath) is synchronous on the caller's thread: it
// recognises the file and makes the target folder. The unpacking and the package files are
// written in translateInternal on the translation thread (or the caller's, for a synchronous
// translate), which reads the cancel flag between entries; cancelTranslate is the base's.
//
// The archive is told by its first bytes, not its name: "Rar!" is read through libarchive
// (RAR 4 and 5), "PK" through our ZIP reader. Archives come from outside: entry names never
// leave the target folder, links and devices are not unpacked, and a book that unpacks to
// more than the books' cap is refused. A failed or cancelled conversion removes what it
// wrote.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookTranslator.h"
#include "platform/core/Value.h"

class FVCBRTranslator : public FVBookTranslator {
public:
    // "CBR" or "CBZ" when the library's recognition calls the file "application/x-cbr" or
    // "application/x-cbz" (by name, else by its first bytes); nil otherwise. data: the first
    // bytes of the file when already read. Any thread.
    static std::optional<std::string> contentTypeOfFile(const std::string& path, const std::optional<core::Data>& data);

    // Null when the file is not a comic archive. Throws core::Exception
    // "FVBookContentException" when the target folder cannot be made. Any thread.
    static std::shared_ptr<FVCBRTranslator> translatorWithPath(const std::string& path,
                                                               const std::string& targetDirectory,
                                                               const std::string& cacheDirectory,
                                                               const std::optional<core::Data>& data);

    const std::string& path() const { return path_; }
    const std::string& targetDirectory() const { return targetDir_; }

protected:
    // Translation thread: unpacks the pictures and writes the package around them; null
    // with a reason when the archive holds no picture, is encrypted or damaged, or unpacks
    // past the cap; null without one when cancelled.
    std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>& error) override;

private:
    FVCBRTranslator(std::string path, std::string targetDirectory, std::string cacheDirectory);

    const std::string path_;
    const std::string targetDir_;
    const std::string cacheDir_;
};

#pragma once
// A thin holder of an eReader book opened through the eReader library: its title and author,
// and the dump of its PML text and images into a folder, which the PML to EPUB converter then
// reads.
//
// Everything here is synchronous. The importer makes the extractor where it recognises the
// book and then uses it only on its translation thread, one call at a time: the library's
// book object is not meant for two threads at once.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Errors.h"

class CPPPMX;

class FVEReaderExtractor {
public:
    // Error domain and code of a book that the library opens but cannot dump.
    static constexpr const char* ErrorDomain = "EReaderExtractor";
    static constexpr int ErrorExtractFailed = 3;

    // Null when the file cannot be read, its name does not end in ".pdb" (the library names
    // its dump after the file, less those four characters), or the library refuses it.
    static std::unique_ptr<FVEReaderExtractor> extractorWithFile(const std::string& path);
    ~FVEReaderExtractor();
    FVEReaderExtractor(const FVEReaderExtractor&) = delete;
    FVEReaderExtractor& operator=(const FVEReaderExtractor&) = delete;

    const std::string& path() const { return path_; }
    // From the book's information block; empty when it has none.
    std::string title();
    std::string author();

    // Writes "<name>.pml" and the images folder "<name>_img" into directory, name being the
    // book file's name without its extension. Either out path may be null. On failure
    // neither file is left behind and error says why: ErrorDomain/ErrorExtractFailed for a
    // book the library did not open or could not dump, the file system's error when the
    // images folder cannot be made.
    bool extractToDirectory(const std::string& directory, std::string* pmlFile, std::string* imagesDirectory,
                            std::optional<core::Error>& error);

private:
    FVEReaderExtractor(std::string path, std::unique_ptr<CPPPMX> book);

    std::string path_;
    std::unique_ptr<CPPPMX> book_;
};

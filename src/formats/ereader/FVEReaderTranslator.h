#pragma once
// Converts an eReader book (a Palm database, ".pdb" or ".prc") once, into an unpacked EPUB in
// the target folder, and opens that folder as EPUB content.
//
// Making the translator (translatorWithPath) is synchronous on the caller's thread: it
// recognises the file, makes the target folder, copies a book whose name does not end in
// ".pdb" into it under that name, and opens the book through the eReader library. The
// conversion runs in translateInternal on the translation thread (or the caller's, for a
// synchronous translate); cancelTranslate is called on the main thread, stops a running
// conversion and waits for the translation to end. Every working file (the copy, the PML
// text, the images folder) is gone when a translation ends, however it ends; the copy also
// goes when a translator that never translated is released.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "FVBookTranslator.h"
#include "platform/core/Value.h"

class FVEReaderExtractor;
class FVPML2EPUB;

class FVEReaderTranslator : public FVBookTranslator {
public:
    // "eReader" when the library's recognition calls the file "application/ereader" (the
    // name ends in ".pdb", or, for any name it does not know, bytes 60-67 read "PNRdPPrs");
    // nil otherwise. data: the first bytes of the file when already read. Any thread.
    static std::optional<std::string> eReaderContentTypeOfFile(const std::string& path,
                                                               const std::optional<core::Data>& data);

    // Null when the file is not an eReader book. Throws core::Exception
    // "FVBookContentException" when the target folder cannot be made (or exists and is not a
    // folder), the copy cannot be made, or the library cannot open the book. Any thread.
    static std::shared_ptr<FVEReaderTranslator> translatorWithPath(const std::string& path,
                                                                   const std::string& targetDirectory,
                                                                   const std::string& cacheDirectory,
                                                                   const std::optional<core::Data>& data);
    ~FVEReaderTranslator() override;

    // Main thread. Stops the running conversion, if any, then cancels as every translator does.
    bool cancelTranslate() override;

protected:
    // Translation thread: dumps the book, converts it and opens the EPUB folder; null when
    // cancelled. Throws core::Exception "FVBookContentException" when the dump or the
    // conversion fails.
    std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>& error) override;

private:
    FVEReaderTranslator(std::string path, std::string targetDirectory, std::string cacheDirectory, bool remove,
                        std::unique_ptr<FVEReaderExtractor> extractor);
    void removeCopy();
    // This run was cancelled (translation thread).
    bool canceled() const;

    const std::string path_;
    const std::string targetDir_;
    const std::string cacheDir_;
    std::atomic<bool> copyPresent_;  // path_ is a copy of ours, not removed yet
    std::unique_ptr<FVEReaderExtractor> extractor_;

    // The converter of the running conversion, kept where a cancel from the main thread can
    // reach it; the translation thread clears it when the conversion returns. The shared
    // pointer keeps a converter that a cancel has just found alive until the cancel is done.
    std::mutex converterMutex_;
    std::shared_ptr<FVPML2EPUB> converter_;
    // Set by a cancel before it looks for the converter; read with the base's cancel flag.
    std::atomic<bool> cancelRequested_{false};
};

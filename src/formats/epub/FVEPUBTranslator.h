#pragma once
// Accepts EPUB books (a ZIP file with entries, or a folder) for the translator factory and
// opens them as FVEPUBBookContent; translation is quick and needs no background run.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "FVBookTranslator.h"

class ZipArchive;

class FVEPUBTranslator : public FVBookTranslator {
public:
    // Null unless path is a folder or a ZIP file with at least one entry. Any thread.
    static std::shared_ptr<FVEPUBTranslator> translatorWithPath(const std::string& path,
                                                                const std::string& cacheDirectory);
    FVEPUBTranslator(std::string path, std::string cacheDirectory, std::shared_ptr<ZipArchive> archive);

    bool translationRequired() const override { return false; }
    // The type of the file this EPUB book was converted from; nil for a native book.
    std::optional<std::string> originalContentType() const;
    void setOriginalContentType(const std::optional<std::string>& type);

protected:
    std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>& error) override;

private:
    std::string path_;
    std::string cacheDirectory_;
    mutable std::mutex mutex_;
    std::shared_ptr<ZipArchive> archive_;
    std::optional<std::string> originalContentType_;
};

/*
 * Decides whether a path can be opened as an EPUB book and later builds the content for it. The
 * archive opened for that decision travels through the translator into the first content made, and
 * the mutex guards this hand-over as well as the content type.
 */
#include "FVEPUBTranslator.h"

#include "FVEPUBBookContent.h"
#include "platform/core/Paths.h"
#include "zip/ZipArchive.h"

std::shared_ptr<FVEPUBTranslator> FVEPUBTranslator::translatorWithPath(const std::string& path,
                                                                       const std::string& cacheDirectory) {
    if (path.empty() || !core::Paths::exists(path)) return nullptr;
    std::shared_ptr<ZipArchive> archive;
    // A folder skips the archive check and leaves the pointer null.
    if (!core::Paths::isDirectory(path)) {
        archive = ZipArchive::archiveWithFile(path);
        if (!archive || archive->numberOfEntries() < 1) return nullptr;
    }
    return std::make_shared<FVEPUBTranslator>(path, cacheDirectory, std::move(archive));
}

FVEPUBTranslator::FVEPUBTranslator(std::string path, std::string cacheDirectory, std::shared_ptr<ZipArchive> archive)
    : path_(std::move(path)), cacheDirectory_(std::move(cacheDirectory)), archive_(std::move(archive)) {}

std::optional<std::string> FVEPUBTranslator::originalContentType() const {
    std::lock_guard lock(mutex_);
    return originalContentType_;
}

void FVEPUBTranslator::setOriginalContentType(const std::optional<std::string>& type) {
    std::lock_guard lock(mutex_);
    originalContentType_ = type;
}

std::shared_ptr<FVBookContent> FVEPUBTranslator::translateInternal(std::optional<core::Error>&) {
    std::shared_ptr<ZipArchive> archive;
    {
        // The archive whose directory was read while recognising the book serves the
        // opening once; the content keeps no archive of its own.
        std::lock_guard lock(mutex_);
        // The move empties the member, so a further translation passes null to its content.
        archive = std::move(archive_);
    }
    auto content = std::make_shared<FVEPUBBookContent>(path_, cacheDirectory_, archive);
    // originalContentType() takes the same mutex, which is not recursive, so the lock above must
    // already be released here.
    content->setContentType(originalContentType());
    return content;
}

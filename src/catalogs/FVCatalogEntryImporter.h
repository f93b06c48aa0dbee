#pragma once
// Where the download manager puts what it has made: the library, or a stand-in in tests.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"

class FVBook;
class FVBookContent;

class FVCatalogEntryImporter {
public:
    virtual ~FVCatalogEntryImporter() = default;

    // Imports translated content with its source address, cover and thumbnail bytes, UUID,
    // title and author, and answers the new book. With copy NO the content's files move
    // into the library. Throws (core::Exception) on a database or file failure.
    virtual std::shared_ptr<FVBook> importBookWithContent(const std::shared_ptr<FVBookContent>& content,
                                                          const std::string& source, bool copy,
                                                          const std::optional<core::Data>& imageData,
                                                          const std::optional<core::Data>& thumbnailData,
                                                          const std::string& uuid, const std::string& title,
                                                          const std::string& author) = 0;
    // Stores the entry's description (HTML) for the new book; the library's notification
    // of the change carries the book.
    virtual void setDescription(const std::string& description, const std::shared_ptr<FVBook>& book) = 0;
    // A file of the shared-folder import failed or was cancelled and lies again in the
    // shared folder at path: it is not to be imported again until it changes.
    virtual void didReturnFileToSharedFolder(const std::string& /*path*/) {}
};

#pragma once
// Where the download manager puts what it has made: the library, or a stand-in in tests.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookImport.h"
#include "platform/core/Errors.h"
#include "platform/core/StorageFault.h"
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
    // Imports books made ready together, each with its outcome set; settled(item) follows each book in order. The
    // library takes them in one transaction and leaves books untried once budget seconds are spent; this plain form
    // imports them one by one.
    virtual void importBooksWithContent(std::vector<FVBookImport>& items, double /*budget*/,
                                        const std::function<void(FVBookImport&)>& settled) {
        for (auto& item : items) {
            try {
                item.book = importBookWithContent(item.content, item.source, item.copy, item.imageData,
                                                  item.thumbnailData, item.uuid, item.title, item.author);
                if (!item.book) item.error = "The book could not be added to the library.";
            } catch (const core::Exception& e) {
                item.error = e.reason();
            } catch (const std::exception& e) {
                item.error = e.what();
            }
            if (settled) settled(item);
        }
    }
    // Stores the entry's description (HTML) for the new book; the library's notification
    // of the change carries the book.
    virtual void setDescription(const std::string& description, const std::shared_ptr<FVBook>& book) = 0;
    // A file of the shared-folder import failed or was cancelled and lies again in the
    // shared folder at path. A failure of the file's own (fault None) keeps it from being
    // imported again until it changes; one for want of space or permission does not: the
    // file is tried again at the next pass.
    virtual void didReturnFileToSharedFolder(const std::string& /*path*/, core::StorageFault /*fault*/) {}
};

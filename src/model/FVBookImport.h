#pragma once
// One book of an import batch: what goes into the library, and how it went. The library takes a batch in one
// transaction, each book in a savepoint of its own, so a book that fails leaves the others in.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"

class FVBook;
class FVBookContent;

struct FVBookImport {
    std::shared_ptr<FVBookContent> content;
    std::string source;
    bool copy = false;  // NO: the content's files move into the library
    // The cover and thumbnail as bytes, written during the import; or as files written before (on a worker thread),
    // moved into place during it. A file counts only where there are no bytes.
    std::optional<core::Data> imageData;
    std::optional<core::Data> thumbnailData;
    std::string imageFile;
    std::string thumbnailFile;
    std::string uuid;
    std::string title;   // used when the content names none
    std::string author;  // likewise

    // The outcome: the new book once its batch has committed, or the reason it failed; neither while untried.
    std::shared_ptr<FVBook> book;
    std::optional<std::string> error;
    bool tried() const { return book || error; }
};

/*
 * Holds books and user sources in memory, behind one replaceable shared instance. Imports append
 * to books_, and lookups scan that list and hand out the same shared objects, so a caller's change
 * to a book is seen by later lookups.
 */
#include "FVLibrary.h"

#include "db/FMDatabase.h"

namespace {
std::shared_ptr<FVLibrary>& shared() {
    // The holder is allocated and never deleted, so no static destructor releases the library at
    // exit.
    static std::shared_ptr<FVLibrary>* library = new std::shared_ptr<FVLibrary>();
    return *library;
}
}  // namespace

FVLibrary::FVLibrary(std::shared_ptr<FMDatabase> db) : db_(std::move(db)) {}

FVLibrary* FVLibrary::sharedLibrary() { return shared().get(); }
// Raw pointers from sharedLibrary() do not keep the old library alive once it is replaced here.
void FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary> library) { shared() = std::move(library); }

std::vector<std::shared_ptr<FVBook>> FVLibrary::booksWithValue(const std::string& value, Property property,
                                                               int) const {
    std::vector<std::shared_ptr<FVBook>> out;
    for (const auto& b : books_) {
        const std::string& field = property == PropertyTitle    ? b->title
                                   : property == PropertyAuthor ? b->author
                                   : property == PropertyUUID   ? b->uuid
                                                                : b->description;
        if (field == value) out.push_back(b);
    }
    return out;
}

std::shared_ptr<FVBook> FVLibrary::importBookWithPath(const std::string& path, bool,
                                                      const std::optional<core::Data>&,
                                                      const std::optional<core::Data>&, const std::string& uuid) {
    auto book = std::make_shared<FVBook>();
    // Ids start at 1 and follow the list's length: with two books held, the next gets 3. Removing
    // entries would make ids repeat.
    book->objectId = static_cast<std::int64_t>(books_.size()) + 1;
    book->uuid = uuid;
    book->path = path;
    books_.push_back(book);
    return book;
}

void FVLibrary::updateContentOfBook(FVBook& book, const std::string& path, bool) {
    book.path = path;
    ++updatedContentCount_;
}

void FVLibrary::createUserSourceWithName(const std::string& name, const std::string& location, int) {
    userSources_.emplace_back(name, location);
}

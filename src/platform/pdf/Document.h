#pragma once
// A PDF document as the book format sees it: opened from a path with an optional
// password, locked or not, its pages by number (from 1), the Info strings, the raw
// identifier bytes and the catalog.
//
// Two libraries read the same file. poppler decides whether the document opens, how many
// pages it has, draws them and gives the Info strings; qpdf gives the raw objects (the
// identifier, the catalog, page dictionaries and content streams). When qpdf cannot read
// a file that poppler opens, the document still opens without objects (hasObjects() NO):
// the catalog is null and pages have no dictionaries.
//
// A document and everything it hands out stay on one thread at a time; a worker thread
// opens its own object view (openObjects) rather than share this one.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/Object.h"

typedef struct _PopplerDocument PopplerDocument;

namespace pdf {

class ObjectFile;
class Page;

class Document : public std::enable_shared_from_this<Document> {
public:
    // Null when the file is no PDF poppler can open (a locked document does open, locked).
    // A relative path is taken from the current folder.
    static std::shared_ptr<Document> open(const std::string& path,
                                          const std::optional<std::string>& password = std::nullopt);
    // Only the raw objects, for a worker thread; null when qpdf cannot read the file.
    static std::shared_ptr<Document> openObjects(const std::string& path,
                                                 const std::optional<std::string>& password = std::nullopt);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::string& path() const { return path_; }
    bool locked() const { return locked_; }
    // The password the document was opened with (nil for none).
    const std::optional<std::string>& password() const { return password_; }
    // Reopens a locked document with the password (UTF-8); whether it is unlocked now.
    // An unlocked document answers YES at once.
    bool unlock(const std::string& password);

    // 0 while locked.
    int pageCount() const;
    // The page of that number (from 1); null when out of range or when the document does
    // not give it (a broken page tree can count pages it cannot give).
    std::shared_ptr<Page> page(int number);
    // The page's dictionary alone, without drawing (what the object view has).
    Object pageObject(int number) const;
    int objectPageCount() const;
    // The identities of the pages' objects in document order (as pageObject finds them).
    std::vector<Object::Identity> pageIdentities() const;
    // The page dictionary of that identity, looked up directly, without the walk over the
    // whole page tree that numbering pages takes; null when this view has no page object of
    // that identity (a tree that was mended in another view's memory, say). For a worker's
    // view handed the identities of the main view.
    Object pageObjectWithIdentity(Object::Identity identity) const;

    // "Title", "Author", "Subject", "Keywords", "Creator", "Producer" as text; nil when
    // absent or empty.
    std::optional<std::string> infoString(const std::string& key) const;
    // The raw bytes of the trailer's first "ID" element, also for a locked document.
    std::optional<std::string> identifierBytes() const { return identifier_; }
    bool hasObjects() const { return static_cast<bool>(objects_); }
    Object catalog() const;
    // The number (from 1, document order) of the page whose object this is; -1 when it is
    // no page of this document.
    int pageNumberOfObject(const Object& object) const;

private:
    explicit Document(std::string path);
    bool openPoppler(const std::optional<std::string>& password);
    void openQpdf(const std::optional<std::string>& password);
    const std::vector<Object>& objectPages() const;

    std::string path_;
    std::optional<std::string> password_;
    bool locked_ = false;
    PopplerDocument* poppler_ = nullptr;
    std::unique_ptr<ObjectFile> objects_;
    std::optional<std::string> identifier_;
    mutable std::once_flag pagesOnce_;
    mutable std::vector<Object> pages_;
    mutable std::map<Object::Identity, int> pageNumbers_;
};

}  // namespace pdf

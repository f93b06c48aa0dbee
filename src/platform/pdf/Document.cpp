/*
 * Reads one file through two libraries and answers from whichever view is there. open() insists on
 * poppler and treats qpdf as optional; openObjects() uses qpdf alone, so page counts and Info
 * strings then come from the raw objects. The list of page objects and the map from identity to
 * number are filled together on first use, so code that reads the map has to call objectPages()
 * first.
 */
#include "Document.h"

#include <glib.h>
#include <poppler.h>

#include "platform/pdf/ObjectFile.h"
#include "platform/pdf/Page.h"

namespace pdf {

namespace {

// poppler takes URIs, and g_filename_to_uri answers NULL for a relative path.
std::string absoluteURI(const std::string& path) {
    gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

}  // namespace

Document::Document(std::string path) : path_(std::move(path)) {}

Document::~Document() {
    if (poppler_) g_object_unref(poppler_);
}

std::shared_ptr<Document> Document::open(const std::string& path, const std::optional<std::string>& password) {
    std::shared_ptr<Document> document(new Document(path));
    if (!document->openPoppler(password)) return nullptr;
    // While locked, poppler has already refused what it was given, so qpdf is tried without a
    // password; even a refusal there can still fill identifier_.
    document->openQpdf(document->locked_ ? std::nullopt : password);
    return document;
}

std::shared_ptr<Document> Document::openObjects(const std::string& path, const std::optional<std::string>& password) {
    std::shared_ptr<Document> document(new Document(path));
    document->openQpdf(password);
    if (!document->objects_) return nullptr;
    // openPoppler() normally records the password, but it does not run here.
    document->password_ = password;
    return document;
}

// True means opened or encrypted, so callers must look at locked_ as well. A document already held
// is replaced only once the new one has opened, and a refused password leaves it in use.
bool Document::openPoppler(const std::optional<std::string>& password) {
    const std::string uri = absoluteURI(path_);
    if (uri.empty()) return false;
    GError* error = nullptr;
    PopplerDocument* doc = poppler_document_new_from_file(uri.c_str(), password ? password->c_str() : nullptr, &error);
    if (doc) {
        if (poppler_) g_object_unref(poppler_);
        poppler_ = doc;
        locked_ = false;
        password_ = password;
        return true;
    }
    const bool encrypted = error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
    if (error) g_error_free(error);
    if (encrypted && !poppler_) locked_ = true;
    return encrypted;
}

// A failed open keeps the objects held so far, yet the attempt may have set identifier_.
void Document::openQpdf(const std::optional<std::string>& password) {
    if (auto objects = ObjectFile::open(path_, password, identifier_)) objects_ = std::move(objects);
}

bool Document::unlock(const std::string& password) {
    if (!locked_) return true;
    // A wrong password also makes openPoppler() answer true; only locked_ still being set tells it
    // from success.
    if (!openPoppler(password) || locked_) return false;
    openQpdf(password);
    return true;
}

int Document::pageCount() const {
    if (locked_) return 0;
    if (poppler_) return poppler_document_get_n_pages(poppler_);
    return objectPageCount();
}

const std::vector<Object>& Document::objectPages() const {
    std::call_once(pagesOnce_, [this] {
        if (!objects_) return;
        pages_ = objects_->pages();
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            Object::Identity id = pages_[i].identity();
            // Direct objects share the identity (0, 0) and cannot be told apart, so they get no
            // number. emplace keeps the first entry, so an identity seen at indexes 1 and 4 stays
            // page 2.
            if (id.object != 0) pageNumbers_.emplace(id, static_cast<int>(i) + 1);
        }
    });
    return pages_;
}

int Document::objectPageCount() const { return static_cast<int>(objectPages().size()); }

std::vector<Object::Identity> Document::pageIdentities() const {
    std::vector<Object::Identity> ids;
    for (const auto& page : objectPages()) ids.push_back(page.identity());
    return ids;
}

Object Document::pageObjectWithIdentity(Object::Identity identity) const {
    if (!objects_ || identity.object <= 0) return Object();
    Object object = objects_->objectWithIdentity(identity);
    // A dictionary without "Type" gives no name, which also differs from "Page" and is refused.
    if (!object.isDictionary() || object.get("Type").name() != "Page") return Object();
    return object;
}

Object Document::pageObject(int number) const {
    const auto& pages = objectPages();
    if (number < 1 || static_cast<std::size_t>(number) > pages.size()) return Object();
    return pages[static_cast<std::size_t>(number) - 1];
}

std::shared_ptr<Page> Document::page(int number) {
    if (locked_ || !poppler_ || number < 1 || number > pageCount()) return nullptr;
    // poppler counts pages from 0. The reference it returns passes to the Page, which releases it,
    // and shared_from_this() keeps this document alive as long as the Page.
    PopplerPage* page = poppler_document_get_page(poppler_, number - 1);
    if (!page) return nullptr;
    return std::make_shared<Page>(shared_from_this(), page, pageObject(number), number);
}

std::optional<std::string> Document::infoString(const std::string& key) const {
    std::optional<std::string> out;
    if (poppler_ && !locked_) {
        gchar* value = nullptr;
        if (key == "Title")
            value = poppler_document_get_title(poppler_);
        else if (key == "Author")
            value = poppler_document_get_author(poppler_);
        else if (key == "Subject")
            value = poppler_document_get_subject(poppler_);
        else if (key == "Keywords")
            value = poppler_document_get_keywords(poppler_);
        else if (key == "Creator")
            value = poppler_document_get_creator(poppler_);
        else if (key == "Producer")
            value = poppler_document_get_producer(poppler_);
        // A key outside the six leaves value null here, while the branch below looks up any key in
        // the Info dictionary.
        if (value) out = std::string(value);
        g_free(value);
    } else if (objects_) {
        out = objects_->trailer().get("Info").get(key).textString();
    }
    if (out && out->empty()) out.reset();
    return out;
}

Object Document::catalog() const {
    if (!objects_) return Object();
    return objects_->catalog();
}

int Document::pageNumberOfObject(const Object& object) const {
    objectPages();
    Object::Identity id = object.identity();
    if (id.object == 0) return -1;
    auto it = pageNumbers_.find(id);
    return it == pageNumbers_.end() ? -1 : it->second;
}

}  // namespace pdf

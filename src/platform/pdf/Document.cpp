#include "Document.h"

#include <glib.h>
#include <poppler.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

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

std::optional<std::string> firstIdentifier(QPDF& qpdf) {
    try {
        Object id(qpdf.getTrailer().getKey("/ID"));
        return id.at(0).string();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

Document::Document(std::string path) : path_(std::move(path)) {}

Document::~Document() {
    if (poppler_) g_object_unref(poppler_);
}

std::shared_ptr<Document> Document::open(const std::string& path, const std::optional<std::string>& password) {
    std::shared_ptr<Document> document(new Document(path));
    if (!document->openPoppler(password)) return nullptr;
    document->openQpdf(document->locked_ ? std::nullopt : password);
    return document;
}

std::shared_ptr<Document> Document::openObjects(const std::string& path, const std::optional<std::string>& password) {
    std::shared_ptr<Document> document(new Document(path));
    document->openQpdf(password);
    if (!document->qpdf_) return nullptr;
    document->password_ = password;
    return document;
}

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

void Document::openQpdf(const std::optional<std::string>& password) {
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    try {
        qpdf->processFile(path_.c_str(), password ? password->c_str() : nullptr);
        identifier_ = firstIdentifier(*qpdf);
        qpdf_ = std::move(qpdf);
    } catch (const QPDFExc& e) {
        // A wrong password still leaves the trailer read, and with it the identifier that
        // names the file in the keychain.
        if (e.getErrorCode() == qpdf_e_password && !identifier_) identifier_ = firstIdentifier(*qpdf);
    } catch (...) {
    }
}

bool Document::unlock(const std::string& password) {
    if (!locked_) return true;
    if (!openPoppler(password) || locked_) return false;
    openQpdf(password);
    return true;
}

int Document::pageCount() const {
    if (locked_) return 0;
    if (poppler_) return poppler_document_get_n_pages(poppler_);
    return objectPageCount();
}

const std::vector<QPDFObjectHandle>& Document::qpdfPages() const {
    std::call_once(pagesOnce_, [this] {
        if (!qpdf_) return;
        try {
            pages_ = qpdf_->getAllPages();
        } catch (...) {
            pages_.clear();
        }
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            Object::Identity id = Object(pages_[i]).identity();
            if (id.object != 0) pageNumbers_.emplace(id, static_cast<int>(i) + 1);
        }
    });
    return pages_;
}

int Document::objectPageCount() const { return static_cast<int>(qpdfPages().size()); }

std::vector<Object::Identity> Document::pageIdentities() const {
    std::vector<Object::Identity> ids;
    for (const auto& page : qpdfPages()) ids.push_back(Object(page).identity());
    return ids;
}

Object Document::pageObjectWithIdentity(Object::Identity identity) const {
    if (!qpdf_ || identity.object <= 0) return Object();
    try {
        QPDFObjectHandle handle = qpdf_->getObjectByID(identity.object, identity.generation);
        if (!handle.isDictionary() || !handle.getKey("/Type").isNameAndEquals("/Page")) return Object();
        return Object(handle);
    } catch (...) {
        return Object();
    }
}

Object Document::pageObject(int number) const {
    const auto& pages = qpdfPages();
    if (number < 1 || static_cast<std::size_t>(number) > pages.size()) return Object();
    return Object(pages[static_cast<std::size_t>(number) - 1]);
}

std::shared_ptr<Page> Document::page(int number) {
    if (locked_ || !poppler_ || number < 1 || number > pageCount()) return nullptr;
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
        if (value) out = std::string(value);
        g_free(value);
    } else if (qpdf_) {
        try {
            out = Object(qpdf_->getTrailer().getKey("/Info")).get(key).textString();
        } catch (...) {
        }
    }
    if (out && out->empty()) out.reset();
    return out;
}

Object Document::catalog() const {
    if (!qpdf_) return Object();
    try {
        return Object(qpdf_->getRoot());
    } catch (...) {
        return Object();
    }
}

int Document::pageNumberOfObject(const Object& object) const {
    qpdfPages();
    Object::Identity id = object.identity();
    if (id.object == 0) return -1;
    auto it = pageNumbers_.find(id);
    return it == pageNumbers_.end() ? -1 : it->second;
}

}  // namespace pdf

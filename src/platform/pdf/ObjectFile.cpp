/*
 * Loads a file into a QPDF and hands its parts out as Objects, with exceptions turned into null
 * objects or empty results. The handles still resolve through that QPDF, so they are for use only
 * while the ObjectFile lives. open() also reports the identifier through its reference argument,
 * which can be filled even when it returns null.
 */
#include "ObjectFile.h"

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

namespace pdf {

namespace {

std::optional<std::string> firstIdentifier(QPDF& qpdf) {
    try {
        return Object::wrapping(qpdf.getTrailer()).get("ID").at(0).string();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

ObjectFile::ObjectFile(std::unique_ptr<QPDF> qpdf) : qpdf_(std::move(qpdf)) {}

// Defined here because QPDF is an incomplete type in the header, where unique_ptr could not delete
// it.
ObjectFile::~ObjectFile() = default;

std::unique_ptr<ObjectFile> ObjectFile::open(const std::string& path, const std::optional<std::string>& password,
                                             std::optional<std::string>& identifier) {
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    try {
        qpdf->processFile(path.c_str(), password ? password->c_str() : nullptr);
        // Success overwrites identifier, even with nullopt; after a refused password it is only
        // filled when still empty.
        identifier = firstIdentifier(*qpdf);
        return std::unique_ptr<ObjectFile>(new ObjectFile(std::move(qpdf)));
    } catch (const QPDFExc& e) {
        // A wrong password still leaves the trailer read.
        if (e.getErrorCode() == qpdf_e_password && !identifier) identifier = firstIdentifier(*qpdf);
    } catch (...) {
    }
    return nullptr;
}

Object ObjectFile::trailer() const {
    try {
        return Object::wrapping(qpdf_->getTrailer());
    } catch (...) {
        return Object();
    }
}

Object ObjectFile::catalog() const {
    try {
        return Object::wrapping(qpdf_->getRoot());
    } catch (...) {
        return Object();
    }
}

std::vector<Object> ObjectFile::pages() const {
    std::vector<Object> out;
    try {
        for (const auto& page : qpdf_->getAllPages()) out.push_back(Object::wrapping(page));
    } catch (...) {
        // All or nothing: page numbers come from positions in this list, so a partial one must not
        // get out.
        out.clear();
    }
    return out;
}

Object ObjectFile::objectWithIdentity(Object::Identity identity) const {
    try {
        return Object::wrapping(qpdf_->getObjectByID(identity.object, identity.generation));
    } catch (...) {
        return Object();
    }
}

}  // namespace pdf

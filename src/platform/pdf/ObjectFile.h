#pragma once
// The raw objects of a PDF file as qpdf reads them: the trailer, the catalog, the pages in
// document order and any object by its identity. What Document holds beside poppler's view.
// Kept valid C++17, like Object.h: ObjectFile.cpp is built as C++17 (see Object.h).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/Object.h"

class QPDF;

namespace pdf {

class ObjectFile {
public:
    // Null when qpdf cannot read the file or the password is refused. identifier gets the
    // raw bytes of the trailer's first "ID" element whenever the trailer was read, also when
    // the password was refused (it names the file in the keychain).
    static std::unique_ptr<ObjectFile> open(const std::string& path, const std::optional<std::string>& password,
                                            std::optional<std::string>& identifier);
    ~ObjectFile();
    ObjectFile(const ObjectFile&) = delete;
    ObjectFile& operator=(const ObjectFile&) = delete;

    Object trailer() const;
    Object catalog() const;
    // The page dictionaries in document order; empty when the page tree cannot be read.
    std::vector<Object> pages() const;
    // The object of that identity; null when the file has none.
    Object objectWithIdentity(Object::Identity identity) const;

private:
    explicit ObjectFile(std::unique_ptr<QPDF> qpdf);

    std::unique_ptr<QPDF> qpdf_;
};

}  // namespace pdf

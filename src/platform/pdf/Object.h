#pragma once
// A read-only view of one object of a PDF file: dictionaries, arrays, names, numbers and
// strings, as the format's raw walks (outline, destinations, annotations, content
// streams) need them. Indirect references are followed on access. A missing key or index
// gives the null object, so chains of lookups need no checks between steps.
//
// Objects belong to the document view they came from and to its thread: they are never
// handed to another thread (each thread opens its own view, see Document).
//
// qpdf's headers stay out of this header: clang with libstdc++ 12 refuses them under C++20,
// so only Object.cpp and ObjectFile.cpp see them, and those two are built as C++17 by every
// compiler (this header and ObjectFile.h are kept valid C++17 for them).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPDFObjectHandle;

namespace pdf {

class Object {
public:
    Object() = default;
    // The view of qpdf's handle (an uninitialised handle is the null object); for the
    // files that see qpdf.
    static Object wrapping(QPDFObjectHandle handle);

    bool isNull() const;
    bool isDictionary() const;
    bool isArray() const;
    bool isName() const;
    bool isNumber() const;
    bool isString() const;
    bool isStream() const;

    // A dictionary's (or stream dictionary's) entry; null when absent or not a dictionary.
    Object get(const std::string& key) const;
    bool hasKey(const std::string& key) const;
    std::vector<std::string> keys() const;
    // An array's length and element; 0 and null for anything else.
    std::size_t count() const;
    Object at(std::size_t index) const;

    // A name without its slash; nil for anything else.
    std::optional<std::string> name() const;
    // An integer or real; nil for anything else.
    std::optional<double> number() const;
    // A string's raw bytes; nil for anything else.
    std::optional<std::string> string() const;
    // A string as text (UTF-16BE with its byte order mark, else PDFDocEncoding), in UTF-8.
    std::optional<std::string> textString() const;

    // Which object of the file this is: its object and generation number, (0, 0) for a
    // direct object.
    struct Identity {
        int object = 0;
        int generation = 0;
        bool operator==(const Identity& o) const { return object == o.object && generation == o.generation; }
        bool operator<(const Identity& o) const {
            return object != o.object ? object < o.object : generation < o.generation;
        }
    };
    Identity identity() const;
    bool isIndirect() const { return identity().object != 0; }

    // A content operator of a parsed content stream (see parseContents), and its name.
    bool isOperator() const;
    std::optional<std::string> operatorName() const;

    // Parses the content streams of this page dictionary, handing each operand and operator
    // on in order; NO when they cannot be read or parsed (what came before the fault has
    // been handed on).
    bool parseContents(const std::function<void(Object)>& each) const;

private:
    // qpdf's accessors are not const; a view shares the handle, not its constness.
    std::shared_ptr<QPDFObjectHandle> handle_;
};

}  // namespace pdf

/*
 * Names a book's type as a MIME string and, if the caller wants it, a short extension. A name with
 * a known ending decides at once and the file is never opened. Otherwise the leading bytes, handed
 * in or read from disk, are matched against signatures. Input that is unreadable, too short or
 * unmatched gives the unknown type and leaves the caller's extension string as it was.
 */
#include "FVEReaderTypeRecognition.h"

#include <cstring>
#include <fstream>

#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace {

constexpr std::size_t kSniffLength = 100;
constexpr const char* kUnknown = "application/octet-stream";

struct TypeRow {
    const char* extension;
    const char* mimeType;
};

const TypeRow kTypes[] = {
    {"epub", "application/epub+zip"}, {"pdf", "application/pdf"},   {"pdb", "application/ereader"},
    {"cbr", "application/x-cbr"},     {"cbz", "application/x-cbz"}, {"djvu", "image/vnd.djvu"},
};

// A file shorter than the buffer gives just the bytes it has, by gcount; nullopt means that it
// could not be opened.
std::optional<core::Data> firstBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    core::Data bytes(kSniffLength);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The size is tested before the compare, so data that ends too early is no match instead of a read
// past its end.
bool bytesAt(const core::Data& data, std::size_t offset, const char* text) {
    std::size_t length = std::strlen(text);
    return data.size() >= offset + length && std::memcmp(data.data() + offset, text, length) == 0;
}

}  // namespace

namespace FVEReaderTypeRecognition {

std::string mimeTypeForPath(const std::string& path, const std::string& source, const std::optional<core::Data>& data,
                            std::string* extension) {
    std::string lower = core::toLower(source);
    if (!core::Paths::extension(lower).empty()) {
        for (const auto& row : kTypes) {
            if (!core::hasSuffix(lower, std::string(".") + row.extension)) continue;
            if (extension) *extension = row.extension;
            return row.mimeType;
        }
    }

    std::optional<core::Data> read;
    const core::Data* bytes = data ? &*data : nullptr;
    if (!bytes) {
        read = firstBytes(path);
        if (!read) return kUnknown;
        bytes = &*read;
    }
    // This holds for data the caller passed too: fewer than 100 bytes give the unknown type even
    // if the file is longer.
    if (bytes->size() < kSniffLength) return kUnknown;
    // The order matters: the Palm signatures sit at offset 60, behind signatures that start
    // at offset 0, so a file with both is what its first bytes say.
    const char* found = nullptr;
    if (bytesAt(*bytes, 0, "Rar!"))
        found = "cbr";
    else if (bytesAt(*bytes, 0, "%PDF-"))
        found = "pdf";
    else if (bytesAt(*bytes, 0, "AT&TFORM"))
        found = "djvu";
    else if (bytesAt(*bytes, 60, "PNRdPPrs"))
        found = "pdb";
    else if (bytesAt(*bytes, 60, "BOOKMOBI") || bytesAt(*bytes, 0, "TPZ"))
        found = "azw";
    if (!found) return kUnknown;
    if (extension) *extension = found;
    for (const auto& row : kTypes)
        if (std::strcmp(row.extension, found) == 0) return row.mimeType;
    // Only "azw" gets here, since kTypes has no row for it.
    return "application/x-azw";
}

}  // namespace FVEReaderTypeRecognition

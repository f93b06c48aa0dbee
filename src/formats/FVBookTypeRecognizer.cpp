/*
 * Works out a book's type by comparing its name with a table of suffixes and, when none fits, its
 * leading bytes with a table of marks. Both routes end in the type tables, which pair an extension
 * with a MIME type. mimeTypeForPath() and recognize() follow the same order, but recognize() looks
 * in cache_ between the two steps, under mutex_. A ZIP mark settles nothing by itself, so such a
 * file is examined further before it counts as a comic.
 */
#include "FVBookTypeRecognizer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "zip/ZipArchive.h"

namespace {

struct TypeRow {
    const char* extension;
    const char* mimeType;
};

// Types known by name, in the order names are tried.
const TypeRow kNamedTypes[] = {
    {"epub", "application/epub+zip"}, {"pdf", "application/pdf"},   {"pdb", "application/ereader"},
    {"cbr", "application/x-cbr"},     {"cbz", "application/x-cbz"}, {"djvu", "image/vnd.djvu"},
};
// Known only by their bytes.
const TypeRow kSignatureTypes[] = {{"azw", "application/x-azw"}};

// The size test comes first, so memcmp never reads past the end: an 8-letter mark at offset 60
// needs at least 68 bytes, and shorter data simply does not match.
bool bytesAt(const core::Data& data, std::size_t offset, const char* text) {
    std::size_t length = std::strlen(text);
    return data.size() >= offset + length && std::memcmp(data.data() + offset, text, length) == 0;
}

// The extension leads on to the type tables, so a new row here needs one there too: byBytes()
// dereferences that lookup unchecked.
struct SignatureRow {
    std::size_t offset;
    const char* bytes;
    const char* extension;  // a ZIP is taken for a comic until its entries say EPUB
};

// The marks books begin with, in the order they are tried.
const SignatureRow kSignatures[] = {
    {0, "Rar!", "cbr"},      {0, "%PDF-", "pdf"},     {0, "AT&TFORM", "djvu"}, {60, "PNRdPPrs", "pdb"},
    {60, "BOOKMOBI", "azw"}, {0, "TPZ", "azw"},       {0, "PK", "cbz"},
};

const SignatureRow* signatureOf(const core::Data& bytes) {
    for (const auto& row : kSignatures)
        if (bytesAt(bytes, row.offset, row.bytes)) return &row;
    return nullptr;
}

}  // namespace

// Takes the extension without its dot, in any letter case; ".epub" gives nullopt.
std::optional<std::string> FVBookTypeRecognizer::mimeTypeForExtension(const std::string& extension) {
    std::string lower = core::toLower(extension);
    for (const auto& row : kNamedTypes)
        if (lower == row.extension) return std::string(row.mimeType);
    for (const auto& row : kSignatureTypes)
        if (lower == row.extension) return std::string(row.mimeType);
    return std::nullopt;
}

core::Data FVBookTypeRecognizer::firstBytes(const std::string& path, std::size_t length) {
    core::Data bytes(length);
    std::ifstream in(path, std::ios::binary);
    if (in) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read sets the stream's fail state, and gcount() then tells how much arrived: a
    // 40-byte file asked for 100 is cut to 40, an unopened one to 0.
    bytes.resize(in ? bytes.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

bool FVBookTypeRecognizer::beginsAsReadableBook(const core::Data& bytes) {
    const SignatureRow* row = signatureOf(bytes);
    if (!row) return false;
    // Only types also known by name count, so the "azw" marks are recognised yet answer false
    // here.
    for (const auto& named : kNamedTypes)
        if (std::strcmp(named.extension, row->extension) == 0) return true;
    return false;
}

bool FVBookTypeRecognizer::typeNeedsConversion(const std::string& mimeType) {
    return mimeType == "application/ereader" || mimeType == "application/x-cbr" || mimeType == "application/x-cbz" ||
           mimeType == "image/vnd.djvu";
}

std::optional<FVBookTypeRecognizer::Answer> FVBookTypeRecognizer::byName(const std::string& source) {
    std::string lower = core::toLower(source);
    if (core::Paths::extension(lower).empty()) return std::nullopt;
    // The dot is part of the comparison, so "mypdf" is no PDF; a URL ending "book.epub?x=1"
    // matches nothing and is left to the bytes.
    for (const auto& row : kNamedTypes)
        if (core::hasSuffix(lower, std::string(".") + row.extension)) return Answer{row.mimeType, row.extension};
    return std::nullopt;
}

FVBookTypeRecognizer::Answer FVBookTypeRecognizer::byBytes(const std::string& path,
                                                           const std::optional<core::Data>& data) {
    const Answer unknown{UnknownType, ""};
    core::Data read;
    // Points at the caller's data or at read, which is declared outside the branch so that it
    // outlives the pointer. Data that is given but too short is not topped up from the file.
    const core::Data* bytes = data ? &*data : nullptr;
    if (!bytes) {
        if (path.empty()) return unknown;
        read = firstBytes(path, SniffLength);
        bytes = &read;
    }
    if (bytes->size() < SniffLength) return unknown;
    auto named = [](const char* extension) { return Answer{*mimeTypeForExtension(extension), extension}; };
    const SignatureRow* row = signatureOf(*bytes);
    if (!row) return unknown;
    // Offset 38 is the 30-byte ZIP local header plus the 8 letters of "mimetype", with no extra
    // field between them.
    if (std::strcmp(row->extension, "cbz") == 0) {
        // The "mimetype" entry stored first, as EPUB books begin.
        if (bytesAt(*bytes, 38, "application/epub+zip")) return named("epub");
        // With no file to list, a ZIP could be either kind, so it stays unknown.
        if (path.empty()) return unknown;
        auto archive = ZipArchive::archiveWithFile(path);
        if (archive && archive->entries()) {
            // Matching the end of the name also finds a book zipped inside a folder. An archive
            // that cannot be listed falls through to the comic type.
            for (const auto& name : *archive->entries())
                if (core::hasSuffix(name, "META-INF/container.xml")) return named("epub");
        }
    }
    return named(row->extension);
}

std::string FVBookTypeRecognizer::mimeTypeForPath(const std::string& path, const std::string& source,
                                                  const std::optional<core::Data>& data, std::string* extension) {
    Answer answer = byName(source).value_or(Answer{});
    if (answer.mimeType.empty()) answer = byBytes(path, data);
    // An unknown type has an empty extension, so the caller's string keeps its old value.
    if (extension && !answer.extension.empty()) *extension = answer.extension;
    return answer.mimeType;
}

std::string FVBookTypeRecognizer::recognize(const std::string& path, const std::string& source,
                                            const std::optional<core::Data>& data, std::string* extension) {
    if (auto named = byName(source)) {
        if (extension) *extension = named->extension;
        return named->mimeType;
    }
    // Only a file that can be told apart from its later versions is remembered: the same
    // path may hold another book after a download or a replaced content.
    std::optional<Key> key;
    // Taken before the bytes are read: if the file is replaced in between, the answer lies under
    // the old size and time, which the new file's key normally won't match.
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        key = Key{path, static_cast<std::int64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    if (key) {
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find(*key); it != cache_.end()) {
            if (extension && !it->second.extension.empty()) *extension = it->second.extension;
            return it->second.mimeType;
        }
    }
    // Runs without the lock, so slow reading holds up no other thread; two threads may examine the
    // same file, and the later answer overwrites the earlier.
    Answer answer = byBytes(path, data);
    // Unknown answers are not kept, so such a file is examined again on the next call.
    if (key && answer.mimeType != UnknownType) {
        std::lock_guard lock(mutex_);
        cache_[*key] = answer;
    }
    if (extension && !answer.extension.empty()) *extension = answer.extension;
    return answer.mimeType;
}

std::size_t FVBookTypeRecognizer::cacheCount() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}

void FVBookTypeRecognizer::clearCache() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

#pragma once
// Recognises the type of a book file: by its name first (the source name, a path or a URL
// text, ending in a known extension), then by its first bytes. Needs no library and no
// database, so the formats use it as well as the library.
//
// Names: "epub", "pdf", "pdb", "cbr", "cbz" and "djvu" give their types; any other name
// (".prc" among them) falls through to the bytes. Bytes: the data given, or the first 100
// bytes of the file; fewer than 100 give "application/octet-stream". A ZIP file is an EPUB
// book when its first entry is the "mimetype" of one or it holds "META-INF/container.xml",
// otherwise a comic archive.
//
// mimeTypeForPath() keeps nothing; recognize() remembers the answers from bytes under the
// file's path, size and modification time, so a changed or replaced file is looked at again.
// Every call may come from any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "platform/core/Value.h"

class FVBookTypeRecognizer {
public:
    static constexpr const char* UnknownType = "application/octet-stream";
    static constexpr std::size_t SniffLength = 100;

    // Uncached. extension (may be null) receives the type's extension when one is found.
    static std::string mimeTypeForPath(const std::string& path, const std::string& source,
                                       const std::optional<core::Data>& data, std::string* extension);
    // The same, answers from bytes remembered per file.
    std::string recognize(const std::string& path, const std::string& source, const std::optional<core::Data>& data,
                          std::string* extension);

    // The type of a known extension ("epub" -> "application/epub+zip"), signature-only
    // ones included ("azw"); nullopt for others.
    static std::optional<std::string> mimeTypeForExtension(const std::string& extension);
    // Whether a book of this type is read through a converted copy (eReader, comics, DjVu).
    static bool typeNeedsConversion(const std::string& mimeType);

    // The first bytes of a file, at most length of them (fewer for a shorter file, none for
    // one that cannot be read).
    static core::Data firstBytes(const std::string& path, std::size_t length);
    // Whether the bytes begin as a book of a kind Folivo reads does (a PDF's "%PDF-", a ZIP's
    // "PK", a RAR's "Rar!", a DjVu or an eReader file's mark), however few there are: a book
    // cut short still begins so, a text file given a book's name does not.
    static bool beginsAsReadableBook(const core::Data& bytes);

    std::size_t cacheCount() const;
    void clearCache();

private:
    struct Answer {
        std::string mimeType;
        std::string extension;
    };
    static std::optional<Answer> byName(const std::string& source);
    static Answer byBytes(const std::string& path, const std::optional<core::Data>& data);

    using Key = std::tuple<std::string, std::int64_t, std::int64_t>;  // path, size, mtime (ns)
    mutable std::mutex mutex_;
    std::map<Key, Answer> cache_;
};

#pragma once
// Writes real ZIP files for the tests, including the broken and hostile ones the reader
// must refuse: every field can be set by hand.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

struct Entry {
    std::string name;  // the name's bytes as stored
    std::string data;  // uncompressed
    int method = 8;    // 0 stored, 8 deflated; any other id stores the bytes under that id
    bool dataDescriptor = false;
    bool utf8Flag = false;
    std::optional<std::uint32_t> crc;               // a wrong CRC on purpose
    std::optional<std::uint32_t> uncompressedSize;  // a wrong size on purpose
    std::optional<std::string> compressed;          // the compressed bytes as written
};

std::string deflateRaw(const std::string& data);
// A deflated entry of size spaces (a multiple of 1 MiB, below 4 GiB), its compressed bytes
// made by repeating one compressed megabyte and its CRC combined, so that an entry of
// gigabytes costs a few megabytes and no time to make.
Entry spaces(const std::string& name, std::uint64_t size);
// The archive's bytes, entries in order, central directory and end record after them.
std::string build(const std::vector<Entry>& entries, const std::string& comment = {});
// Offset of the end-of-central-directory record.
std::size_t endRecordOffset(const std::string& zip);
void putLE32(std::string& bytes, std::size_t offset, std::uint32_t value);
void putLE16(std::string& bytes, std::size_t offset, std::uint16_t value);

// A small EPUB: "mimetype" stored first, a container naming opfPath, then the files given.
std::string epub(const std::string& opfPath, const std::vector<std::pair<std::string, std::string>>& files);
// A package document with these manifest items (id, href, media type, and optionally further attributes as
// written, such as properties="cover-image") and spine ids.
std::string opf(const std::string& metadata, const std::vector<std::vector<std::string>>& items,
                const std::vector<std::string>& spine, const std::string& extra = {});

}  // namespace ziptest

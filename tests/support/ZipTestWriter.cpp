/*
 * Builds ZIP archives in memory, byte by byte, and on top of that small EPUB books. Entries go
 * through build, which writes each one's local header and data while collecting the central
 * directory, then appends that directory and the end record. An entry may bring its own checksum,
 * size or compressed bytes, and these are written unchecked, so headers can disagree with the
 * data. The offset helpers patch an archive that is already built.
 */
#include "ZipTestWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

namespace {

// Appends the low byte first and drops what lies above 16 bits: 0x12345 is written as 45 23.
void le16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so the signature 0x04034b50 comes out as 50 4B 03 04, the text "PK" followed by
// 3 and 4.
void le32(std::string& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

}  // namespace

std::string deflateRaw(const std::string& data) {
    z_stream s{};
    // Negative window bits make zlib write bare deflate data without its own header and checksum,
    // which is the form a ZIP entry holds.
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // With room for the worst case, a single Z_FINISH call reaches the end of the stream; anything
    // else is an error.
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Makes a highly compressed entry of size spaces without ever holding the full text: one block is
// compressed once and its output repeated. Size must be a whole number of megabytes below 4 GiB,
// the limit of the 32-bit size field. For 3 MiB the data is three copies of the piece plus the two
// closing bytes; for 0 it is the closing bytes alone.
Entry spaces(const std::string& name, std::uint64_t size) {
    constexpr std::size_t kBlock = 1u << 20;
    if (size % kBlock != 0 || size >= (1ull << 32)) throw std::invalid_argument("spaces: size");
    const std::string block(kBlock, ' ');
    // One megabyte compressed on its own and ended by a full flush: byte-aligned, with no
    // reference to what came before, so copies of it follow each other as they are.
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The extra 64 bytes leave room for the flush marker, since a flush is complete only when
    // output space remains after the call.
    std::string piece(deflateBound(&s, block.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    s.avail_in = static_cast<uInt>(block.size());
    s.next_out = reinterpret_cast<Bytef*>(piece.data());
    s.avail_out = static_cast<uInt>(piece.size());
    // Z_OK and not Z_STREAM_END is expected here: a flush leaves the stream open, so the piece
    // holds no final block and another can follow it.
    if (deflate(&s, Z_FULL_FLUSH) != Z_OK) throw std::runtime_error("deflate");
    piece.resize(s.total_out);
    deflateEnd(&s);
    const std::uint64_t blocks = size / kBlock;
    std::string compressed;
    compressed.reserve(piece.size() * blocks + 2);
    const uLong blockCRC = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    uLong crc = crc32(0, Z_NULL, 0);
    for (std::uint64_t i = 0; i < blocks; ++i) {
        compressed += piece;
        // Derives the checksum of the text so far plus one more block from the two checksums and
        // the block's length, so the repeated text is never read again.
        crc = crc32_combine(crc, blockCRC, static_cast<z_off_t>(kBlock));
    }
    // The last block: fixed codes, nothing but its end.
    compressed += std::string("\x03\x00", 2);
    Entry e;
    e.name = name;
    e.method = 8;
    e.crc = static_cast<std::uint32_t>(crc);
    e.uncompressedSize = static_cast<std::uint32_t>(size);
    e.compressed = std::move(compressed);
    return e;
}

// Writes the entries in the order given, without looking for duplicate names. The central
// directory grows in a string of its own because it has to follow all the entries.
std::string build(const std::vector<Entry>& entries, const std::string& comment) {
    std::string out, central;
    for (const auto& e : entries) {
        std::uint32_t crc = e.crc.value_or(
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
        // Ready-made compressed bytes win over data. Otherwise method 8 deflates the data, and any
        // other method number stores it as it is.
        std::string packed = e.compressed ? *e.compressed : e.method == 8 ? deflateRaw(e.data) : e.data;
        std::uint32_t size = e.uncompressedSize.value_or(static_cast<std::uint32_t>(e.data.size()));
        std::uint16_t flags = (e.dataDescriptor ? 0x0008 : 0) | (e.utf8Flag ? 0x0800 : 0);
        // Taken before the local header is written, as the central directory must point at the
        // header's first byte.
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());

        le32(out, 0x04034b50);
        le16(out, 20);
        le16(out, flags);
        le16(out, static_cast<std::uint32_t>(e.method));
        le16(out, 0);
        le16(out, 0x21);
        // With a data descriptor the checksum and sizes are zero here and follow the packed data
        // instead. The central directory carries the real values either way.
        le32(out, e.dataDescriptor ? 0 : crc);
        le32(out, e.dataDescriptor ? 0 : static_cast<std::uint32_t>(packed.size()));
        le32(out, e.dataDescriptor ? 0 : size);
        le16(out, static_cast<std::uint32_t>(e.name.size()));
        le16(out, 0);
        out += e.name;
        out += packed;
        if (e.dataDescriptor) {
            le32(out, 0x08074b50);
            le32(out, crc);
            le32(out, static_cast<std::uint32_t>(packed.size()));
            le32(out, size);
        }

        le32(central, 0x02014b50);
        le16(central, 20);
        le16(central, 20);
        le16(central, flags);
        le16(central, static_cast<std::uint32_t>(e.method));
        le16(central, 0);
        le16(central, 0x21);
        le32(central, crc);
        le32(central, static_cast<std::uint32_t>(packed.size()));
        le32(central, size);
        le16(central, static_cast<std::uint32_t>(e.name.size()));
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le32(central, 0);
        le32(central, offset);
        central += e.name;
    }
    std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    // The entry count appears twice, for this disk and for the whole archive, which are the same
    // in a single-part file.
    le16(out, static_cast<std::uint32_t>(entries.size()));
    le16(out, static_cast<std::uint32_t>(entries.size()));
    le32(out, static_cast<std::uint32_t>(central.size()));
    le32(out, centralOffset);
    le16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
}

// Searches from the back, because entry data may hold the same four bytes earlier. Gives npos when
// there is no end record.
std::size_t endRecordOffset(const std::string& zip) {
    return zip.rfind(std::string("PK\x05\x06", 4));
}

// Overwrites four bytes in place, lowest first, without growing the string: offset + 3 must lie
// inside it.
void putLE32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putLE16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

std::string epub(const std::string& opfPath, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<Entry> entries;
    // EPUB wants the mimetype entry to come first in the archive, so the caller's files are added
    // after it and the container file.
    entries.push_back({"mimetype", "application/epub+zip", 0});
    entries.push_back({"META-INF/container.xml",
                       "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
                       "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                       "<rootfile full-path=\"" + opfPath + "\" media-type=\"application/oebps-package+xml\"/>"
                       "</rootfiles></container>"});
    for (const auto& [name, data] : files) entries.push_back({name, data});
    return build(entries);
}

std::string opf(const std::string& metadata, const std::vector<std::vector<std::string>>& items,
                const std::vector<std::string>& spine, const std::string& extra) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
                    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + metadata + "</metadata><manifest>";
    // Each item needs an id, an href and a media type, in that order. A fourth text, if present,
    // is put in as raw attributes, such as properties="nav". Nothing is escaped, so callers pass
    // text that is already valid XML.
    for (const auto& i : items)
        s += "<item id=\"" + i[0] + "\" href=\"" + i[1] + "\" media-type=\"" + i[2] + "\"" +
             (i.size() > 3 ? " " + i[3] : std::string()) + "/>";
    // The toc id is fixed, so it resolves only if items holds one with the id ncx.
    s += "</manifest><spine toc=\"ncx\">";
    for (const auto& id : spine) s += "<itemref idref=\"" + id + "\"/>";
    s += "</spine>" + extra + "</package>";
    return s;
}

}  // namespace ziptest

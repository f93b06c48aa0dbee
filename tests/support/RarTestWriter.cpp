/*
 * Builds the whole archive as one string, each entry's header followed directly by its bytes. The
 * block helper frames every header and works out its size and CRC, so build supplies only the
 * flags and the fields after them. Numbers are stored low byte first, and since nothing is
 * compressed the packed size is simply the length of the data.
 */
#include "RarTestWriter.h"

#include <zlib.h>

namespace rartest {

namespace {

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::uint32_t crc32Of(const std::string& s) {
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A block: its CRC (the low half of the CRC-32 of everything after the CRC field), then
// type, flags, size and the rest of the header.
std::string block(std::uint8_t type, std::uint16_t flags, const std::string& rest) {
    std::string body;
    body += static_cast<char>(type);
    put16(body, flags);
    // The size covers the whole header: 2 bytes of CRC, 1 of type, 2 of flags, 2 of size, then
    // rest. An entry's data is not counted.
    put16(body, static_cast<std::uint32_t>(7 + rest.size()));
    body += rest;
    std::string out;
    put16(out, crc32Of(body) & 0xFFFF);
    return out + body;
}

}  // namespace

std::string build(const std::vector<Entry>& entries, std::uint16_t archiveFlags) {
    // The explicit length keeps the marker's final zero byte, which would otherwise end the
    // literal.
    std::string out("Rar!\x1a\x07\x00", 7);
    std::string mainRest;
    put16(mainRest, 0);
    put32(mainRest, 0);
    out += block(0x73, archiveFlags, mainRest);

    for (const auto& e : entries) {
        // A folder is marked by its flags and mode, so its trailing slashes go: "a/b/" is stored
        // as "a\b".
        std::string name = e.name;
        while (e.kind == Kind::Folder && !name.empty() && name.back() == '/') name.pop_back();
        for (auto& c : name)
            if (c == '/') c = '\\';
        const std::string data = e.kind == Kind::Folder ? std::string() : e.data;
        std::uint16_t flags = 0x8000;  // the data size follows the header
        if (e.kind == Kind::Folder) flags |= 0xE0;
        // Only the flag is set; the data stays as given.
        if (e.encrypted) flags |= 0x04;
        if (e.solid) flags |= 0x10;
        std::uint32_t mode = e.kind == Kind::Folder ? 040755 : e.kind == Kind::SymbolicLink ? 0120777 : 0100644;
        std::string rest;
        put32(rest, static_cast<std::uint32_t>(data.size()));                           // packed size
        put32(rest, e.declaredSize.value_or(static_cast<std::uint32_t>(data.size())));  // unpacked size
        rest += static_cast<char>(3);                                                   // made on Unix
        put32(rest, crc32Of(data));
        // Years count from 1980, so 50 means 2030.
        put32(rest, (50u << 25) | (1u << 21) | (1u << 16));  // 2030-01-01 00:00
        rest += static_cast<char>(20);                       // version 2.0 unpacks it
        rest += static_cast<char>(0x30);                     // stored
        put16(rest, static_cast<std::uint32_t>(name.size()));
        put32(rest, mode);
        rest += name;
        out += block(0x74, flags, rest);
        out += data;
    }
    out += block(0x7B, 0x4000, std::string());
    return out;
}

}  // namespace rartest

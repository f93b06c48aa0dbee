#pragma once
// Writes stored (uncompressed) RAR 4 archives for the tests, from the format's published
// header layout: files, folders, symbolic links, any name bytes, the encrypted flag and a
// declared size that differs from the bytes stored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rartest {

enum class Kind { File, Folder, SymbolicLink };

struct Entry {
    std::string name;  // stored as its bytes ("/" becomes the archive's "\")
    std::string data;  // a link's target for a symbolic link
    Kind kind = Kind::File;
    bool encrypted = false;
    std::optional<std::uint32_t> declaredSize;  // a wrong unpacked size on purpose
    bool solid = false;                         // flagged as continuing the previous entry's data
};

// The archive header's flag of a solid archive.
constexpr std::uint16_t SolidArchive = 0x0008;

// The archive's bytes: the marker, the archive header (with these flags), the entries and
// the end block.
std::string build(const std::vector<Entry>& entries, std::uint16_t archiveFlags = 0);

}  // namespace rartest

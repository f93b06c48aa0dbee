/*
 * Reads ZIP archives: it lists the entries from the central directory and unpacks stored or
 * deflated entries piece by piece. The directory is parsed once, on first need, into names_,
 * records_ and index_, where position i in names_ and records_ means the same entry. entryNamed()
 * checks a record against the local header and returns an Entry with its own file descriptor, and
 * the data methods are loops over Entry::read(). An entry counts as complete only after finish()
 * has compared its size and CRC-32 with the directory. Archives needing ZIP64, several disks or
 * encryption are refused with a log line.
 */
#include "ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/Errors.h"
#include "platform/core/Paths.h"

namespace {

// The values are written as le32() returns them: the bytes 50 4B 03 04 read as 0x04034b50.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;    // "PK\3\4"
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;  // "PK\1\2"
constexpr std::uint32_t kEndSignature = 0x06054b50;            // "PK\5\6"
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;   // "PK\6\7"
// These are the fixed parts; names, extra fields and comments of variable length follow them.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// The comment's length is a 16-bit field, which limits how far from the end of the file the end
// record can start.
constexpr std::size_t kMaxCommentLength = 0xFFFF;
// Compressed input is read in large blocks: small reads cost more than the inflating.
constexpr std::size_t kInputBufferSize = 64 * 1024;
constexpr std::size_t kCopyBlockSize = 64 * 1024;
// Deflate cannot expand data by more than about 1032 to 1: a larger claim is a lie.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Built byte by byte, so p needs no alignment and the machine's byte order does not matter: 50 4B
// gives 0x4B50.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    // Each byte is widened before shifting, since a top byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads exactly length bytes at offset; false on a short read or an error.
bool readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        // pread leaves the descriptor's file position alone, so callers always pass the offset. It
        // may return fewer bytes than asked, hence the loop; 0 means the file has ended.
        ssize_t n = pread(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

int openForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::optional<std::uint64_t> fileSizeOf(int fd) {
    struct stat st;
    // Directories, pipes and devices are refused, as their size says nothing about readable bytes.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is allowed
// here (the name is kept whole so that callers can refuse it).
bool isValidUtf8(const std::string& s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // min is the smallest code point that needs this many bytes. It exposes overlong forms: C0
        // 80 decodes to 0, below the 0x80 required for two bytes.
        std::uint32_t cp, min;
        if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The whole sequence must fit before its continuation bytes are read, so a name cut inside
        // a character is not valid.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// The upper half of code page 437, the encoding of ZIP names written without the UTF-8 flag.
const std::uint16_t kCP437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Decides by the bytes alone, without looking at the entry's flags. The single byte 0x82 is not
// valid UTF-8, so it is looked up at index 2, becomes U+00E9 and is written as C3 A9.
std::string decodeName(std::string raw) {
    if (isValidUtf8(raw)) return raw;
    std::string out;
    out.reserve(raw.size() * 2);
    for (unsigned char b : raw) {
        std::uint32_t cp = b < 0x80 ? b : kCP437High[b - 0x80];
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Offset of the end record, found from the end of the file backwards within the largest
// distance a comment allows; a candidate must fit the file with its comment.
std::optional<std::uint64_t> findEndRecord(int fd, std::uint64_t fileSize) {
    if (fileSize < kEndRecordSize) return std::nullopt;
    // At most 22 + 65535 = 65557 bytes are read, however large the file is.
    std::uint64_t span = std::min<std::uint64_t>(fileSize, kEndRecordSize + kMaxCommentLength);
    std::uint64_t start = fileSize - span;
    std::vector<unsigned char> tail(static_cast<std::size_t>(span));
    if (!readAt(fd, start, tail.data(), tail.size())) return std::nullopt;
    // The decrement happens in the test, so the first position tried is size - 22, the last place
    // a record fits. A file of exactly 22 bytes is tried at position 0 alone.
    for (std::size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
        if (le32(&tail[i]) != kEndSignature) continue;
        std::uint16_t commentLength = le16(&tail[i + 20]);
        if (i + kEndRecordSize + commentLength <= tail.size()) return start + i;
    }
    return std::nullopt;
}

}  // namespace

// --- the archive -----------------------------------------------------------------

std::shared_ptr<ZipArchive> ZipArchive::archiveWithFile(const std::string& path) {
    // Checks only that this is a regular file starting with "PK"; the directory is left for the
    // first call that needs it. A damaged archive can therefore still be returned here and turn
    // out to have no entries later.
    if (path.empty()) return nullptr;
    int fd = openForReading(path);
    if (fd < 0) return nullptr;
    auto size = fileSizeOf(fd);
    unsigned char magic[2];
    bool pk = size && *size >= 2 && readAt(fd, 0, magic, 2) && magic[0] == 'P' && magic[1] == 'K';
    ::close(fd);
    if (!pk) return nullptr;
    // Offsets and sizes are kept in 32 bits, so a position beyond this limit could not be
    // expressed. size is set here, because pk is false without it.
    if (*size > 0xFFFFFFFFull) {
        core::log("ZIP archive " + core::Paths::lastComponent(path) + " is 4 GiB or larger; such archives are not supported");
        return nullptr;
    }
    return std::shared_ptr<ZipArchive>(new ZipArchive(path));
}

ZipArchive::ZipArchive(std::string path) : path_(std::move(path)) {}
ZipArchive::~ZipArchive() = default;

std::string ZipArchive::name() const { return core::Paths::lastComponent(path_); }

// Empty optional when the directory could not be read; an archive that is valid but has no entries
// gives an empty list instead.
const std::optional<std::vector<std::string>>& ZipArchive::entries() {
    readCentralDirectory();
    return names_;
}

std::optional<std::vector<std::uint32_t>> ZipArchive::sizes() {
    readCentralDirectory();
    if (!names_) return std::nullopt;
    std::vector<std::uint32_t> out;
    out.reserve(records_.size());
    // Same order as entries(), so the two lists can be read side by side.
    for (const auto& r : records_) out.push_back(r.uncompressedSize);
    return out;
}

int ZipArchive::numberOfEntries() {
    readCentralDirectory();
    return static_cast<int>(records_.size());
}

void ZipArchive::readCentralDirectory() {
    if (directoryRead_) return;
    // Set before the attempt, so a failure is remembered too and the file is not parsed again by
    // the next call.
    directoryRead_ = true;
    int fd = openForReading(path_);
    if (fd < 0) return;
    auto size = fileSizeOf(fd);
    // A failed parse may already have added some records; they are thrown away so that a damaged
    // directory never shows part of its entries.
    if (size && !parseCentralDirectory(fd, *size)) {
        names_.reset();
        records_.clear();
        index_.clear();
    }
    ::close(fd);
}

bool ZipArchive::parseCentralDirectory(int fd, std::uint64_t fileSize) {
    auto endOffset = findEndRecord(fd, fileSize);
    if (!endOffset) return false;  // no end record: an archive without entries
    unsigned char end[kEndRecordSize];
    if (!readAt(fd, *endOffset, end, sizeof end)) return false;
    std::uint16_t thisDisk = le16(end + 4), directoryDisk = le16(end + 6);
    std::uint16_t entriesOnDisk = le16(end + 8), totalEntries = le16(end + 10);
    std::uint32_t directorySize = le32(end + 12), directoryOffset = le32(end + 16);

    // Always returns false, so that a check can log its reason and leave in one statement.
    auto refuse = [&](const std::string& why) {
        core::log("ZIP archive " + name() + ": " + why);
        return false;
    };
    unsigned char locator[4];
    // A ZIP64 locator is 20 bytes long and stands directly before the end record.
    if (*endOffset >= 20 && readAt(fd, *endOffset - 20, locator, 4) && le32(locator) == kZip64LocatorSignature)
        return refuse("ZIP64 archives are not supported");
    // A field with all bits set means that the real value is in a ZIP64 record.
    if (totalEntries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        return refuse("ZIP64 archives are not supported");
    if (thisDisk != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
        return refuse("archives split over several disks are not supported");
    // Added in 64 bits: an offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to 0x10 in 32 bits
    // and pass.
    if (static_cast<std::uint64_t>(directoryOffset) + directorySize > *endOffset)
        return refuse("the central directory lies outside the file");
    // Ties the entry count to bytes that exist before memory is reserved for it: 10 entries need
    // at least 460 bytes of directory.
    if (static_cast<std::uint64_t>(totalEntries) * kCentralHeaderSize > directorySize)
        return refuse("the central directory is too small for its entries");

    std::vector<unsigned char> dir(directorySize);
    if (directorySize > 0 && !readAt(fd, directoryOffset, dir.data(), dir.size()))
        return refuse("the central directory cannot be read");

    // Names are collected locally and reach names_ only after the last record has passed. records_
    // and index_ are filled directly, and readCentralDirectory() clears them on failure.
    std::vector<std::string> names;
    names.reserve(totalEntries);
    records_.clear();
    records_.reserve(totalEntries);
    index_.clear();
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < totalEntries; ++i) {
        // The fixed part must lie inside the buffer before any of its fields are read.
        if (pos + kCentralHeaderSize > dir.size()) return refuse("the central directory is cut short");
        const unsigned char* h = dir.data() + pos;
        if (le32(h) != kCentralHeaderSignature) return refuse("a central directory record is damaged");
        Record r;
        r.flags = le16(h + 8);
        r.method = le16(h + 10);
        r.crc = le32(h + 16);
        r.compressedSize = le32(h + 20);
        r.uncompressedSize = le32(h + 24);
        std::size_t nameLength = le16(h + 28), extraLength = le16(h + 30), commentLength = le16(h + 32);
        std::uint16_t diskStart = le16(h + 34);
        r.localHeaderOffset = le32(h + 42);
        // The next record starts after the three variable parts: a 5-byte name without extra field
        // or comment puts it 51 bytes further on.
        std::size_t next = pos + kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (next > dir.size()) return refuse("a central directory record runs past the directory");
        if (r.compressedSize == 0xFFFFFFFF || r.uncompressedSize == 0xFFFFFFFF ||
            r.localHeaderOffset == 0xFFFFFFFF || diskStart == 0xFFFF)
            return refuse("ZIP64 archives are not supported");
        // Local headers must come before the central directory.
        if (r.localHeaderOffset >= directoryOffset) return refuse("an entry lies outside the file's data");
        std::string entryName = decodeName(
            std::string(reinterpret_cast<const char*>(h + kCentralHeaderSize), nameLength));
        // The stored index is that of the record pushed just below. This has to happen before the
        // name is moved into the list.
        index_.emplace(entryName, records_.size());  // the first of duplicate names wins
        names.push_back(std::move(entryName));
        records_.push_back(r);
        pos = next;
    }
    names_ = std::move(names);
    return true;
}

// The pointer leads into records_, which is filled once and not resized by later lookups. Null for
// an unknown name or an unreadable directory.
const ZipArchive::Record* ZipArchive::recordForName(const std::string& name) {
    readCentralDirectory();
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &records_[it->second];
}

std::unique_ptr<ZipArchive::Entry> ZipArchive::entryNamed(const std::string& name) {
    const Record* r = recordForName(name);
    if (!r) return nullptr;
    return openEntry(*r, name);
}

// Checks what the record alone can show, then opens the file and compares the record with what is
// really there. Any refusal is logged and gives null.
std::unique_ptr<ZipArchive::Entry> ZipArchive::openEntry(const Record& r, const std::string& entryName) {
    auto refuse = [&](const std::string& why) -> std::unique_ptr<Entry> {
        core::log("ZIP archive " + name() + ", entry \"" + entryName + "\": " + why);
        return nullptr;
    };
    if (r.flags & 0x0001) return refuse("encrypted entries are not supported");
    if (r.method != 0 && r.method != 8) return refuse("compression method " + std::to_string(r.method) + " is not supported");
    if (r.method == 0 && r.compressedSize != r.uncompressedSize)
        return refuse("a stored entry's sizes disagree");
    // 100 compressed bytes may claim up to 100 * 1032 + 64 = 103264 bytes. The product is formed
    // in 64 bits so that it cannot wrap.
    if (r.method == 8 && r.uncompressedSize > static_cast<std::uint64_t>(r.compressedSize) * kMaxDeflateRatio + 64)
        return refuse("the entry claims more data than its compressed bytes can hold");

    // From here on the Entry owns what is opened, so a refusal further down closes the descriptor
    // through its destructor.
    std::unique_ptr<Entry> entry(new Entry());
    entry->archiveName_ = name();
    entry->entryName_ = entryName;
    // Each entry opens the archive for itself, so several can be read side by side and closed
    // independently.
    entry->fd_ = openForReading(path_);
    if (entry->fd_ < 0) return refuse(std::string("cannot open the archive: ") + std::strerror(errno));
    // The size is taken again, since the file may have changed after the directory was read.
    auto fileSize = fileSizeOf(entry->fd_);
    if (!fileSize) return refuse("the archive is no longer a readable file");
    unsigned char h[kLocalHeaderSize];
    if (static_cast<std::uint64_t>(r.localHeaderOffset) + kLocalHeaderSize > *fileSize ||
        !readAt(entry->fd_, r.localHeaderOffset, h, sizeof h))
        return refuse("the local header lies outside the file");
    if (le32(h) != kLocalHeaderSignature) return refuse("the local header is damaged");
    // The name and extra lengths come from the local header, because its extra field may differ
    // from the one in the directory. A header at 0 with a 5-byte name and 28 extra bytes puts the
    // data at 63.
    std::uint64_t dataOffset = static_cast<std::uint64_t>(r.localHeaderOffset) + kLocalHeaderSize + le16(h + 26) + le16(h + 28);
    if (dataOffset + r.compressedSize > *fileSize) return refuse("the entry's data runs past the end of the file");

    entry->dataOffset_ = dataOffset;
    entry->method_ = r.method;
    entry->compressedSize_ = r.compressedSize;
    entry->uncompressedSize_ = r.uncompressedSize;
    entry->expectedCRC_ = r.crc;
    // With a null buffer crc32() returns its starting value, from which read() continues.
    entry->crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    if (r.method == 8) {
        // Some writers store an empty file as "deflated" with no compressed bytes at all.
        if (r.compressedSize == 0) {
            if (r.uncompressedSize != 0) return refuse("a deflated entry has no compressed data");
            // Treated as a stored entry of size 0, so the first read() goes straight to finish()
            // without an inflate stream.
            entry->method_ = 0;
        } else {
            // Negative window bits select raw deflate, since ZIP data carries no zlib header or
            // trailer.
            if (inflateInit2(&entry->stream_, -MAX_WBITS) != Z_OK) return refuse("cannot start inflating");
            // Set only once the stream is initialised; the destructor relies on it to know whether
            // inflateEnd() is due.
            entry->streamOpen_ = true;
            // A 300-byte entry gets a 300-byte buffer. The size cannot be 0 here, as that case was
            // handled above.
            entry->input_.resize(std::min<std::size_t>(kInputBufferSize, r.compressedSize));
        }
    }
    return entry;
}

std::optional<std::uint32_t> ZipArchive::sizeOfEntryNamed(const std::string& entryName) {
    const Record* r = recordForName(entryName);
    if (!r) return std::nullopt;
    return r->uncompressedSize;
}

std::optional<core::Data> ZipArchive::dataForEntryNamed(const std::string& entryName) {
    // The limit is tested on the declared size, before the entry is opened. Larger entries can
    // still be written to a file in blocks. The shift by 20 turns bytes into megabytes for the
    // log.
    if (auto size = sizeOfEntryNamed(entryName); size && *size > MaxDataSize) {
        core::log("ZIP archive " + name() + ", entry \"" + entryName + "\": " + std::to_string(*size >> 20) +
                  " MB, more than the " + std::to_string(MaxDataSize >> 20) + " MB read into memory at once");
        return std::nullopt;
    }
    auto entry = entryNamed(entryName);
    if (!entry) return std::nullopt;
    core::Data out;
    // Grow towards the declared size as bytes arrive, so a false size costs nothing up front.
    std::size_t total = entry->uncompressedSize();
    // The first buffer holds at most 16 MiB. An entry of 40 MiB grows through 16, 32 and 40 as
    // data really arrives.
    out.resize(std::min<std::size_t>(total, 16u << 20));
    std::size_t have = 0;
    for (;;) {
        if (have == out.size() && have < total) out.resize(std::min(total, std::max<std::size_t>(have * 2, 1)));
        // Once the buffer holds the full size this call has no room left, and read() then answers
        // 0 after its end check.
        long n = entry->read(out.data() + have, out.size() - have);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    // Data is returned only when the entry reached its checked end and delivered the declared
    // number of bytes.
    if (!entry->atEnd() || have != total) return std::nullopt;
    out.resize(have);
    return out;
}

std::optional<core::Data> ZipArchive::dataForEntryNamedWriteToFile(const std::string& entryName, std::FILE* file,
                                                                   bool* ok) {
    // Starts as false, so each early return below reports failure without setting it again.
    if (ok) *ok = false;
    // Without a file this becomes a read into memory, with its size limit. With a file the result
    // is empty even on success, so ok is the only sign of the outcome.
    if (!file) {
        auto data = dataForEntryNamed(entryName);
        if (ok) *ok = data.has_value();
        return data;
    }
    auto entry = entryNamed(entryName);
    if (!entry) return std::nullopt;
    // One block is in memory at a time, whatever the entry's size. After a failure the blocks
    // written so far remain in the file.
    std::vector<unsigned char> block(kCopyBlockSize);
    for (;;) {
        long n = entry->read(block.data(), block.size());
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (std::fwrite(block.data(), 1, static_cast<std::size_t>(n), file) != static_cast<std::size_t>(n))
            return std::nullopt;
    }
    // Flushing brings out write errors that fwrite() may have left hidden in its buffer.
    if (ok) *ok = entry->atEnd() && std::fflush(file) == 0;
    return std::nullopt;
}

std::optional<core::Data> ZipArchive::dataForEntryNamedSaveToFile(const std::string& entryName,
                                                                  const std::string& path) {
    // The entry is unpacked and checked in memory first, so a damaged one never reaches path. The
    // in-memory size limit applies here too.
    auto data = dataForEntryNamed(entryName);
    if (!data) return std::nullopt;
    if (!core::Paths::writeFileAtomically(path, data->data(), data->size())) return std::nullopt;
    return data;
}

// --- one open entry ----------------------------------------------------------------

ZipArchive::Entry::~Entry() {
    // The stream is ended only if it was started, and a descriptor that never opened stays below 0
    // and is skipped.
    if (streamOpen_) inflateEnd(&stream_);
    if (fd_ >= 0) ::close(fd_);
}

bool ZipArchive::Entry::fail(const char* why) {
    // Only the first failure is logged; after it the entry stays failed and read() keeps answering
    // -1.
    if (!failed_)
        core::log("ZIP archive " + archiveName_ + ", entry \"" + entryName_ + "\": " + why);
    failed_ = true;
    return false;
}

// Refills the input buffer from the file when it is empty; false at the end of the
// compressed bytes or on a read error (failed_ tells which).
bool ZipArchive::Entry::fill() {
    if (stream_.avail_in > 0) return true;
    // consumed_ counts bytes loaded into the buffer, not bytes already inflated. An entry of
    // 100000 compressed bytes is loaded as 65536 and then 34464.
    std::uint64_t left = compressedSize_ - consumed_;
    if (left == 0) return false;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, input_.size()));
    if (!readAt(fd_, dataOffset_ + consumed_, input_.data(), n)) return fail("the file ends inside the entry");
    consumed_ += n;
    stream_.next_in = input_.data();
    stream_.avail_in = static_cast<uInt>(n);
    return true;
}

long ZipArchive::Entry::failRead(const char* why) {
    fail(why);
    return -1;
}

// The one place that marks the entry finished, reached when the last byte is out. Too few bytes
// are caught by the size before the CRC is compared.
bool ZipArchive::Entry::finish() {
    if (produced_ != uncompressedSize_) return fail("the entry's size is wrong");
    if (crc_ != expectedCRC_) return fail("CRC-32 mismatch");
    finished_ = true;
    return true;
}

// Returns the number of bytes delivered, 0 at the checked end or when there was no room, and -1 on
// failure. Both the failed and the finished state are permanent.
long ZipArchive::Entry::read(void* buffer, std::size_t length) {
    if (failed_) return -1;
    if (finished_) return 0;
    // A call with no room still checks the end once every byte has been handed out.
    if (length == 0 && produced_ < uncompressedSize_) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint64_t remaining = uncompressedSize_ - produced_;

    if (method_ == 0) {
        // Reached by an empty entry, which has no last byte whose delivery could trigger the
        // check.
        if (remaining == 0) return finish() ? 0 : -1;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, length));
        if (!readAt(fd_, dataOffset_ + produced_, out, n)) return failRead("the file ends inside the entry");
        crc_ = static_cast<std::uint32_t>(crc32(crc_, out, static_cast<uInt>(n)));
        produced_ += n;
        // The check runs before the last bytes are handed over, so a wrong CRC turns the final
        // call into -1 instead of a normal count.
        if (produced_ == uncompressedSize_ && !finish()) return -1;
        return static_cast<long>(n);
    }

    std::size_t written = 0;
    while (!streamEnded_) {
        unsigned char probe;
        // Past the declared size only a one-byte probe is offered: any byte that still
        // comes out means the entry is larger than its directory says.
        bool probing = produced_ + written == uncompressedSize_;
        // A full buffer stops the loop only while declared bytes are still due. With size 8 and
        // reads of 4, the second call fills its buffer but goes on probing until the stream ends,
        // so the end is checked in that same call.
        if (!probing && written == length) break;
        stream_.next_out = probing ? &probe : out + written;
        std::size_t room = probing ? 1 : std::min<std::uint64_t>(length - written, uncompressedSize_ - produced_ - written);
        // zlib counts in uInt, so one step is kept to 1 GiB.
        room = std::min<std::size_t>(room, 0x40000000);
        stream_.avail_out = static_cast<uInt>(room);
        // No new input is not yet an error: inflate may still hold output from earlier bytes, so
        // it is called anyway.
        bool haveInput = fill();
        if (failed_) return -1;
        uInt inBefore = stream_.avail_in;
        int rc = inflate(&stream_, Z_NO_FLUSH);
        // Derived from the space inflate left over. A probed byte never enters the CRC or the
        // count.
        std::size_t made = room - stream_.avail_out;
        if (probing && made > 0) return failRead("the entry holds more data than its size says");
        if (!probing) {
            crc_ = static_cast<std::uint32_t>(crc32(crc_, out + written, static_cast<uInt>(made)));
            written += made;
        }
        if (rc == Z_STREAM_END) {
            streamEnded_ = true;
            break;
        }
        // Z_BUF_ERROR only says that this call could not advance; whether that is fatal is decided
        // by the check below.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return failRead("the deflate data is damaged");
        // Neither output nor input moved, so another round would repeat itself forever. The
        // messages tell missing input, a missing end mark and a stalled stream apart.
        if (made == 0 && stream_.avail_in == inBefore) {
            if (!haveInput) return failRead("the deflate data ends early");
            if (probing) return failRead("the deflate data does not end where it should");
            return failRead("the deflate data makes no progress");
        }
    }
    // Updated after the loop, which is why the conditions inside it add written to produced_.
    produced_ += written;
    // A stream that ended before the declared size fails here on the size comparison, and the
    // bytes of this call are then not reported.
    if (streamEnded_ && !finished_ && !finish()) return -1;
    return static_cast<long>(written);
}

#pragma once
// The read-only ZIP reader behind EPUB books read in place, comic archives and type
// detection. The central directory is read once, on first use, and every entry is found
// by its exact name. Entries are stored or deflated (raw inflate through zlib); every
// offset and length read from the file is checked against the file, every entry's CRC-32
// is checked, and anything the reader does not understand (ZIP64, several disks,
// encrypted entries, other compression methods) is refused rather than guessed at.
//
// An archive is used by one thread at a time; each open entry has its own file handle.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "platform/core/Value.h"

class ZipArchive {
public:
    // One open entry: its uncompressed bytes, read front to back.
    class Entry {
    public:
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        // Reads up to length bytes; 0 at the end of the entry; -1 when the entry is broken
        // (bad deflate data, a short file, a wrong size or CRC). A broken entry stays broken.
        long read(void* buffer, std::size_t length);
        std::uint32_t uncompressedSize() const { return uncompressedSize_; }
        bool atEnd() const { return finished_; }

    private:
        friend class ZipArchive;
        Entry() = default;
        bool fail(const char* why);
        long failRead(const char* why);
        bool fill();
        bool finish();

        std::string archiveName_;
        std::string entryName_;
        int fd_ = -1;
        std::uint64_t dataOffset_ = 0;
        std::uint16_t method_ = 0;
        std::uint32_t compressedSize_ = 0;
        std::uint32_t uncompressedSize_ = 0;
        std::uint32_t expectedCRC_ = 0;
        std::uint64_t consumed_ = 0;  // compressed bytes taken from the file
        std::uint64_t produced_ = 0;  // uncompressed bytes handed out
        std::uint32_t crc_ = 0;
        bool streamOpen_ = false;
        bool streamEnded_ = false;
        bool finished_ = false;
        bool failed_ = false;
        z_stream stream_{};
        std::vector<unsigned char> input_;
    };

    // Nil unless the file exists, is readable and begins with "PK". Files of 4 GiB and more
    // (which need ZIP64) are refused here.
    static std::shared_ptr<ZipArchive> archiveWithFile(const std::string& path);
    ~ZipArchive();

    const std::string& path() const { return path_; }
    // The file's last path component.
    std::string name() const;

    // Entry names (UTF-8; names that are not valid UTF-8 are read as CP437) and uncompressed
    // sizes, in central-directory order; nil when the archive has no readable directory.
    const std::optional<std::vector<std::string>>& entries();
    std::optional<std::vector<std::uint32_t>> sizes();
    int numberOfEntries();

    // The most of one entry that is ever read into memory. The largest section or picture of
    // real books is a few megabytes; anything larger is unpacked to a file (streamed) or
    // refused, so a small archive cannot make the program hold gigabytes.
    static constexpr std::uint32_t MaxDataSize = 64u << 20;

    // The entry's uncompressed size as its directory gives it (the reader checks it while
    // reading: an entry never yields more); nil when there is no entry of that name.
    std::optional<std::uint32_t> sizeOfEntryNamed(const std::string& name);
    // The entry's bytes: empty for a valid zero-length entry, nil when there is no entry of
    // exactly that name, it cannot be read correctly, or it is larger than MaxDataSize
    // (logged with its size).
    std::optional<core::Data> dataForEntryNamed(const std::string& name);
    // With a file, writes the bytes there as they are inflated (no size limit, little memory)
    // and answers nil; without, as dataForEntryNamed. False in ok when the entry could not
    // be read whole (what came before may be written).
    std::optional<core::Data> dataForEntryNamedWriteToFile(const std::string& name, std::FILE* file,
                                                           bool* ok = nullptr);
    // Writes the entry to a new file at path (replacing what was there only once the
    // entry was read whole) and answers its bytes; nil when it cannot or when the entry is
    // larger than MaxDataSize.
    std::optional<core::Data> dataForEntryNamedSaveToFile(const std::string& name, const std::string& path);
    // Entry details are not kept; always nil.
    std::optional<core::Dictionary> infoForEntry(const std::string&) const { return std::nullopt; }

    // Opens an entry for streamed reading; null when there is no such entry or it cannot
    // be opened (unsupported method, encrypted, header out of bounds).
    std::unique_ptr<Entry> entryNamed(const std::string& name);

    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

private:
    struct Record {
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t localHeaderOffset = 0;
    };

    explicit ZipArchive(std::string path);
    void readCentralDirectory();
    bool parseCentralDirectory(int fd, std::uint64_t fileSize);
    const Record* recordForName(const std::string& name);
    std::unique_ptr<Entry> openEntry(const Record& record, const std::string& name);

    std::string path_;
    bool directoryRead_ = false;
    std::optional<std::vector<std::string>> names_;
    std::vector<Record> records_;
    std::unordered_map<std::string, std::size_t> index_;
};

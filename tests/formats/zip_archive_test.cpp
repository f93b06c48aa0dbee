/*
 * Builds ZIP files byte by byte with ziptest, writes them to a temporary directory and reads them
 * back through ZipArchive. Opening, reading the directory and reading an entry are separate stages
 * that fail separately: a file can open and yet have no directory, and a directory can be read
 * while one of its entries is refused. The tests check at which stage each kind of damage shows.
 * Entry data is fetched whole, in pieces through read, or into a file, and these ways must agree
 * on the bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "zip/ZipArchive.h"

using ziptest::Entry;

namespace {

// "<nil>" keeps a missing entry apart from an empty one, which gives an empty string.
std::string text(const std::optional<core::Data>& d) {
    return d ? std::string(d->begin(), d->end()) : std::string("<nil>");
}

// Text that compresses but is not trivially repetitive.
std::string bookLikeText(std::size_t size, unsigned seed = 7) {
    // The standard fixes the numbers mt19937 yields for a seed, so the text is the same on every
    // run and platform. The last word usually overshoots the size and is cut off by the resize.
    static const char* words[] = {"the ", "whale ", "sea ", "Ishmael ", "and ", "of ", "a ", "ship\n", "Queequeg ", "to "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += words[rng() % 10];
    s.resize(size);
    return s;
}

// Gives null when the file is not accepted as an archive. Tests that open several archives in one
// directory pass different names, so that none overwrites another.
std::shared_ptr<ZipArchive> writeAndOpen(const testsupport::TempDir& dir, const std::string& bytes,
                                         const std::string& name = "a.zip") {
    testsupport::writeFile(dir.file(name), bytes);
    return ZipArchive::archiveWithFile(dir.file(name));
}

}  // namespace

TEST(ZipArchive, ReadsStoredDeflatedAndDescribedEntriesByExactName) {
    testsupport::TempDir dir;
    std::string big = bookLikeText(300 * 1024);
    auto zip = writeAndOpen(dir, ziptest::build({
                                     {"xy", "the longer name comes first", 8},
                                     {"x", "exact", 0},
                                     {"big.txt", big, 8, true},
                                     {"stored.txt", big.substr(0, 70000), 0, true},
                                     {"x", "a second x is ignored", 0},
                                 }));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->name(), "a.zip");
    ASSERT_TRUE(zip->entries());
    // The directory lists entries in file order and keeps duplicates, so both entries called "x"
    // appear. Only the lookup by name settles on the first of them.
    EXPECT_EQ(*zip->entries(), (std::vector<std::string>{"xy", "x", "big.txt", "stored.txt", "x"}));
    // These are the sizes after unpacking, so "big.txt" shows its full 307200 bytes although it is
    // stored deflated.
    EXPECT_EQ(*zip->sizes(), (std::vector<std::uint32_t>{27, 5, 300 * 1024, 70000, 21}));
    EXPECT_EQ(zip->numberOfEntries(), 5);
    // The five bytes of the first "x" are expected, not the 21 of the second. "xy" stands before
    // it in the file, so comparing only the beginning of names would find the wrong entry. Asking
    // for "b", the start of "big.txt", must likewise find nothing.
    EXPECT_EQ(text(zip->dataForEntryNamed("x")), "exact");
    EXPECT_EQ(text(zip->dataForEntryNamed("xy")), "the longer name comes first");
    EXPECT_EQ(text(zip->dataForEntryNamed("big.txt")), big);
    EXPECT_EQ(text(zip->dataForEntryNamed("stored.txt")), big.substr(0, 70000));
    EXPECT_EQ(text(zip->dataForEntryNamed("b")), "<nil>");
    EXPECT_EQ(text(zip->dataForEntryNamed("")), "<nil>");
    EXPECT_FALSE(zip->infoForEntry("x"));

    // Streamed in odd-sized pieces, the bytes are the same and the end is reported once.
    auto entry = zip->entryNamed("big.txt");
    ASSERT_TRUE(entry);
    std::string streamed;
    // 5113 bytes do not divide the entry evenly: 60 full buffers make 306780 bytes and leave 420,
    // so the end falls inside a buffer.
    char buffer[5120 - 7];
    long n;
    while ((n = entry->read(buffer, sizeof buffer)) > 0) streamed.append(buffer, static_cast<std::size_t>(n));
    // read returns the number of bytes delivered, 0 at the end and -1 on failure. The loop stops
    // on both of the latter, so the value has to be checked afterwards.
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(entry->atEnd());
    EXPECT_EQ(streamed, big);
}

TEST(ZipArchive, EmptyEntriesAreEmptyNotMissing) {
    testsupport::TempDir dir;
    // Deflating nothing still produces a few bytes. The third entry overrides the packed data with
    // an empty string, so it claims to be deflated but has no stream at all, and it must still
    // read as empty.
    auto zip = writeAndOpen(dir, ziptest::build({
                                     {"empty-stored", "", 0},
                                     {"empty-deflated", "", 8},
                                     {"no-bytes-deflated", "", 8, false, false, std::nullopt, std::nullopt, std::string()},
                                     {"folder/", "", 0},
                                 }));
    ASSERT_TRUE(zip);
    for (const char* name : {"empty-stored", "empty-deflated", "no-bytes-deflated", "folder/"}) {
        auto data = zip->dataForEntryNamed(name);
        ASSERT_TRUE(data) << name;
        EXPECT_TRUE(data->empty()) << name;
    }
}

TEST(ZipArchive, NamesAreUtf8WhenValidAndCodePage437Otherwise) {
    testsupport::TempDir dir;
    // The second argument from the end is the flag that declares a name to be UTF-8, but the bytes
    // decide: the second name is valid without the flag and read as UTF-8, the fourth has the flag
    // but ends in an invalid byte and falls back to code page 437. The third literal is split so
    // that the "e" is not taken as part of the hexadecimal escape.
    auto zip = writeAndOpen(dir, ziptest::build({
                                     {"caf\xC3\xA9.txt", "flagged", 0, false, true},
                                     {"na\xC3\xAFve.txt", "unflagged UTF-8", 0},
                                     {"Gr\x81\xE1" "e.txt", "CP437", 0},
                                     {"bad\xC3\xA9\xFF.txt", "invalid UTF-8 read as CP437", 0, false, true},
                                 }));
    ASSERT_TRUE(zip && zip->entries());
    EXPECT_EQ(*zip->entries(), (std::vector<std::string>{"café.txt", "naïve.txt", "Grüße.txt", "bad\u251C\u2310\u00A0.txt"}));
    // Lookups use the decoded name, not the bytes in the archive.
    EXPECT_EQ(text(zip->dataForEntryNamed("Grüße.txt")), "CP437");
}

TEST(ZipArchive, EndRecordIsFoundBehindALongCommentAndMissingOnesGiveNoEntries) {
    testsupport::TempDir dir;
    // A comment that pushes the end record out of the last 492 bytes, with a false
    // signature inside it that does not fit the file.
    std::string comment = std::string(700, 'c') + "PK\x05\x06" + std::string(30, 'd');
    // The comment is 734 bytes long, so the 22-byte end record starts 756 bytes before the end of
    // the file. The false signature is only 34 bytes from the end, closer than the real one, and
    // has to be rejected by its contents.
    auto zip = writeAndOpen(dir, ziptest::build({{"a", "A"}}, comment));
    ASSERT_TRUE(zip);
    EXPECT_EQ(text(zip->dataForEntryNamed("a")), "A");

    auto noEnd = writeAndOpen(dir, "PK but nothing else", "noend.zip");
    // The file starts with "PK" and opens, but has no directory. The text file below is refused on
    // opening, as are a missing file and a directory.
    ASSERT_TRUE(noEnd);
    EXPECT_FALSE(noEnd->entries());
    EXPECT_EQ(noEnd->numberOfEntries(), 0);
    EXPECT_EQ(text(noEnd->dataForEntryNamed("a")), "<nil>");

    testsupport::writeFile(dir.file("text.zip"), "not a zip file");
    EXPECT_FALSE(ZipArchive::archiveWithFile(dir.file("text.zip")));
    EXPECT_FALSE(ZipArchive::archiveWithFile(dir.file("missing.zip")));
    EXPECT_FALSE(ZipArchive::archiveWithFile(dir.path()));
}

TEST(ZipArchive, WritesEntriesToFiles) {
    testsupport::TempDir dir;
    std::string body = bookLikeText(200000);
    // The second entry gets 1234 as its checksum, which does not fit its data, so reading it
    // fails.
    auto zip = writeAndOpen(dir, ziptest::build({{"pic.jpg", body}, {"bad", "x", 8, false, false, 1234u}}));
    ASSERT_TRUE(zip);

    auto saved = zip->dataForEntryNamedSaveToFile("pic.jpg", dir.file("out/pic.jpg"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(text(saved), body);
    EXPECT_EQ(testsupport::readFile(dir.file("out/pic.jpg")), body);
    // A damaged entry leaves no file behind.
    EXPECT_FALSE(zip->dataForEntryNamedSaveToFile("bad", dir.file("out/bad")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/bad")));

    std::FILE* f = std::fopen(dir.file("handle").c_str(), "wb");
    ASSERT_TRUE(f);
    bool ok = false;
    // With a file given, the data goes there and the return value is empty even on success, so
    // only ok tells the outcome. The handle stays the caller's to close, which must happen before
    // reading the file back or buffered bytes could be lacking.
    EXPECT_FALSE(zip->dataForEntryNamedWriteToFile("pic.jpg", f, &ok));
    EXPECT_TRUE(ok);
    std::fclose(f);
    EXPECT_EQ(testsupport::readFile(dir.file("handle")), body);
    // A null file turns the call into a plain read that returns the data.
    EXPECT_EQ(text(zip->dataForEntryNamedWriteToFile("pic.jpg", nullptr)), body);
}

// Each broken archive gives no directory or no data for its entry, and never a crash.
TEST(ZipHostile, BrokenArchivesAreRefusedCleanly) {
    std::string content = bookLikeText(40000);
    // The stored entry in front means that "a" does not begin at offset 0. The case with the
    // damaged local signature relies on this when it searches from position 1.
    std::string good = ziptest::build({{"pad", "padding before the entry", 0}, {"a", content}});
    std::size_t end = ziptest::endRecordOffset(good);
    std::string packed = ziptest::deflateRaw(content);

    struct Case {
        const char* what;
        // Builds the archive only when the case runs. The lambdas capture the strings above by
        // reference and change a copy, so the cases do not affect one another.
        std::function<std::string()> bytes;
        bool directory;  // the directory itself is refused (else only entry "a")
    };
    // Offsets from end lead into the end record: 4 is the disk number, 8 and 10 the entry counts,
    // 12 the directory size and 16 its position. A directory record takes 46 bytes plus the name,
    // so the one for "a" starts at end - 47, and its field at 42 holds the position of the local
    // header. The record for "pad" takes 49 more and starts at end - 96.
    const Case cases[] = {
        {"truncated file", [&] { return good.substr(0, good.size() / 2); }, true},
        {"truncated by one byte", [&] { return good.substr(0, good.size() - 1); }, true},
        {"central directory past the end",
         [&] { auto b = good; ziptest::putLE32(b, end + 16, static_cast<std::uint32_t>(good.size() + 100)); return b; }, true},
        {"more entries than records",
         [&] { auto b = good; ziptest::putLE16(b, end + 8, 60); ziptest::putLE16(b, end + 10, 60); return b; }, true},
        {"directory size beyond the end record",
         [&] { auto b = good; ziptest::putLE32(b, end + 12, 0x7FFFFFFF); return b; }, true},
        {"ZIP64 entry count", [&] { auto b = good; ziptest::putLE16(b, end + 8, 0xFFFF); ziptest::putLE16(b, end + 10, 0xFFFF); return b; }, true},
        {"several disks", [&] { auto b = good; ziptest::putLE16(b, end + 4, 1); return b; }, true},
        {"damaged record signature",
         [&] { auto b = good; b[ziptest::endRecordOffset(b) - 46 - 1 - 46 - 3] = 'X'; return b; }, true},
        {"wrong CRC", [&] { return ziptest::build({{"a", content, 8, false, false, 0xDEADBEEFu}}); }, false},
        {"stored entry with a wrong CRC", [&] { return ziptest::build({{"a", content, 0, false, false, 0x12345678u}}); }, false},
        {"bzip2 method", [&] { return ziptest::build({{"a", content, 12}}); }, false},
        {"encrypted entry",
         [&] {
             auto b = ziptest::build({{"a", content, 0}});
             // The only directory record lies 47 bytes before the end record, and bit 0 of the
             // flags at its offset 8 marks the entry as encrypted.
             ziptest::putLE16(b, ziptest::endRecordOffset(b) - 46 - 1 + 8, 1);
             return b;
         },
         false},
        {"deflate stream that ends early",
         [&] { return ziptest::build({{"a", content, 8, false, false, std::nullopt, std::nullopt, packed.substr(0, packed.size() / 2)}}); }, false},
        {"garbage deflate data",
         [&] { return ziptest::build({{"a", content, 8, false, false, std::nullopt, std::nullopt, std::string(500, '\xFF')}}); }, false},
        {"size claimed too small",
         [&] { return ziptest::build({{"a", content, 8, false, false, std::nullopt, 100u}}); }, false},
        {"size claimed too large",
         [&] { return ziptest::build({{"a", content, 8, false, false, std::nullopt, 50000u}}); }, false},
        {"size beyond what deflate can hold",
         [&] { return ziptest::build({{"a", content, 8, false, false, std::nullopt, 0xFFFFFFF0u}}); }, false},
        {"local header offset past the data",
         [&] { auto b = good; ziptest::putLE32(b, end - 47 + 42, 0x00FFFFFF); return b; }, true},
        {"local header signature damaged",
         [&] { auto b = good; b[b.find(std::string("PK\x03\x04", 4), 1) + 1] = 'Q'; return b; }, false},
    };
    testsupport::TempDir dir;
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "case" + std::to_string(i++) + ".zip";
        auto zip = writeAndOpen(dir, c.bytes(), name);
        // All of these files still open, since the damage is meant to show only when the directory
        // or the entry is read.
        ASSERT_TRUE(zip);
        if (c.directory) {
            EXPECT_FALSE(zip->entries());
            EXPECT_EQ(zip->numberOfEntries(), 0);
        } else {
            EXPECT_TRUE(zip->entries());
        }
        EXPECT_FALSE(zip->dataForEntryNamed("a"));
        // An entry may still be handed out and even deliver some bytes, as a wrong checksum shows
        // only once everything is unpacked. Reading must then finish with -1, because 0 would
        // present the damaged data as complete.
        if (auto entry = zip->entryNamed("a")) {
            char buffer[1000];
            long n;
            while ((n = entry->read(buffer, sizeof buffer)) > 0) {
            }
            EXPECT_EQ(n, -1);
        }
    }
}

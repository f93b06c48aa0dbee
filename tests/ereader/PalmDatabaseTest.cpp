/*
 * Checks the Palm database reader, the two record decompressors and the two book readers against
 * data built on the spot. The file-based tests serialize a palmtest::Database or Book into a fresh
 * TempFolder, open it through CFile and CPDBFile, and compare what comes back with the text that
 * went in. Damage is made by forcing record offsets or patching single bytes, so each refusal has
 * a known cause. The decompressor tests need no files and work on byte arrays in memory.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PalmWriter.h"
#include "TempFolder.h"
#include "compression/CDocUncompressor.h"
#include "compression/CZLibUncompressor.h"
#include "files/CFileDoc.h"
#include "files/CPDBFile.h"
#include "files/CPeanutFile.h"

using palmtest::Bytes;

namespace {

// A database whose record list says exactly what the test wants.
std::string WriteRaw(const TempFolder& folder, const std::vector<uint32_t>& offsets, size_t fileSize,
                     const char* name = "raw.pdb") {
  palmtest::Database db;
  // The records stay empty, so Serialize writes just the header and the list: 78 + 3 * 8 + 2 = 104
  // bytes for three offsets.
  db.records.assign(offsets.size(), Bytes());
  db.forcedOffsets = offsets;
  Bytes bytes = db.Serialize();
  // Filling up with 'r' gives the file its exact size and makes the content of any record past the
  // list predictable.
  bytes.resize(fileSize, 'r');
  std::string path = folder / name;
  TempFolder::Write(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// Takes pointer and length, because decoded records may contain zero bytes.
std::string Text(const CMemBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), buffer.GetLength());
}

}  // namespace

TEST(PalmDatabase, RecordSizesAndCompleteness) {
  TempFolder folder;
  CFile file(WriteRaw(folder, {100, 200, 250}, 300).c_str());
  CPDBFile db(&file);
  ASSERT_TRUE(db.IsHeaderRead());
  // A record ends where the next one starts, and the last ends with the file: 200 - 100 = 100, 250
  // - 200 = 50, 300 - 250 = 50.
  EXPECT_EQ(db.GetRecordSize(0), 100u);
  EXPECT_EQ(db.GetRecordSize(1), 50u);
  EXPECT_EQ(db.GetRecordSize(2), 50u);
  // Index 3 is one past the last record; size and offset both answer 0 for it.
  EXPECT_EQ(db.GetRecordSize(3), 0u);
  EXPECT_EQ(db.GetRecordOffset(3), 0u);
  EXPECT_TRUE(db.IsComplete());
  CMemBuffer record;
  ASSERT_EQ(db.GetRecord(&record, 2), 0);
  EXPECT_EQ(Text(record), std::string(50, 'r'));
  EXPECT_NE(db.GetRecord(&record, 3), 0);

  // Here the last record would start at 250, beyond the 240 bytes of the file.
  CFile cut(WriteRaw(folder, {100, 200, 250}, 240, "cut.pdb").c_str());
  CPDBFile truncated(&cut);
  EXPECT_FALSE(truncated.IsComplete());
  EXPECT_EQ(truncated.GetRecordSize(2), 0u);
}

TEST(PalmDatabase, ARecordLargerThanAnyPalmRecordIsNotRead) {
  TempFolder folder;
  // Record 0 is one byte over the limit, and record 1 gets the last 10 bytes of the file.
  const size_t huge = CPDBFile::kMaxRecordSize + 1;
  CFile file(WriteRaw(folder, {100, 100 + uint32_t(huge)}, 100 + huge + 10).c_str());
  CPDBFile db(&file);
  ASSERT_TRUE(db.IsHeaderRead());
  CMemBuffer record;
  EXPECT_EQ(db.GetRecord(&record, 0), kPPErrBadRecord);
  EXPECT_EQ(record.GetLength(), 0u);
  // Refusing one record must not keep its neighbour from being read, even into the same buffer.
  ASSERT_EQ(db.GetRecord(&record, 1), 0);
  EXPECT_EQ(Text(record), std::string(10, 'r'));
}

TEST(PalmDatabase, DamagedRecordListsMakeRecordsUnreadable) {
  TempFolder folder;
  // One bad offset spoils the record that starts there, the one that ends there, or both. In the
  // first case record 0 would run from 200 back to 100, while record 1 (100 to 250) is intact. In
  // the second, record 0 would end and record 1 start at 5000 in a file of 300 bytes, yet record 2
  // (250 to 300) can still be read.
  struct Case {
    std::vector<uint32_t> offsets;
    size_t fileSize;
    std::vector<bool> readable;
  } cases[] = {
      {{200, 100, 250}, 300, {false, true, true}},   // descending
      {{100, 5000, 250}, 300, {false, false, true}},  // beyond the file
      {{100, 200, 0xFFFFFFF0}, 300, {true, false, false}},
  };
  for (const Case& c : cases) {
    CFile file(WriteRaw(folder, c.offsets, c.fileSize).c_str());
    CPDBFile db(&file);
    EXPECT_FALSE(db.AreAllRecordsReadable());
    for (uint32_t i = 0; i < c.readable.size(); ++i) {
      CMemBuffer record;
      EXPECT_EQ(db.IsRecordReadable(i), c.readable[i]) << i;
      if (!c.readable[i]) {
        EXPECT_EQ(db.GetRecordSize(i), 0u);
        EXPECT_EQ(db.GetRecord(&record, i), kPPErrBadRecord);
      }
    }
  }
  // A list that claims more entries than the file holds leaves the header unread.
  std::string path = folder / "short.pdb";
  Bytes header = palmtest::Database().Serialize();
  // Byte 76 is the high byte of the record count, so the list claims 0xFF00 = 65280 entries of 8
  // bytes in a file of 80 bytes.
  header[76] = 0xFF;
  TempFolder::Write(path, std::string(header.begin(), header.end()));
  CFile file(path.c_str());
  CPDBFile db(&file);
  EXPECT_FALSE(db.IsHeaderRead());
  EXPECT_EQ(db.GetName(), nullptr);
  EXPECT_EQ(db.GetRecordSize(0), 0u);
}

// In the first case 0x03 announces three literals and 0xC1 stands for a space and 0xC1 ^ 0x80 =
// 'A'. In the pair 0x80 0x0A the distance is 0x0A >> 3 = 1 and the length (0x0A & 7) + 3 = 5. As
// the length exceeds the distance, the copy has to read bytes it has just written, so it must go
// forward byte by byte.
TEST(PalmDocCompression, Expands) {
  struct Case {
    Bytes in;
    std::string out;
  } cases[] = {
      {{0x41, 0x03, 0x42, 0x43, 0x44, 0xC1}, "ABCD A"},
      {{'x', 0x80, 0x0A}, "xxxxxx"},  // distance 1, length 5
      {{0x00, 0x09, 0x7F}, std::string("\0\t\x7F", 3)},
      {{'a', 'b', 0x80, 0x17}, "abababababab"},  // distance 2, length 10
  };
  for (const Case& c : cases) {
    CMemBuffer out;
    ASSERT_TRUE(CDocUncompressor::Expand(c.in.data(), c.in.size(), &out));
    EXPECT_EQ(Text(out), c.out);
  }
}

TEST(PalmDocCompression, RefusesDamagedInput) {
  const Bytes cases[] = {
      {'a', 0x80, 0x10},        // distance 2 with one byte behind it
      {0x80, 0x0A},             // a back reference before any output
      {'a', 0x80, 0x02},        // distance 0
      {'a', 0x05, 'b', 'c'},    // a literal run past the end
      {'a', 0x85},              // half a pair
  };
  for (const Bytes& in : cases) {
    CMemBuffer out;
    EXPECT_FALSE(CDocUncompressor::Expand(in.data(), in.size(), &out));
    // The buffer form must refuse the same input, which it reports with a null result instead of
    // false.
    CMemBuffer source;
    source.Append(in.data(), in.size());
    EXPECT_EQ(CDocUncompressor().Uncompress(&source), nullptr);
  }
}

TEST(PalmDocCompression, RoundTripsThroughTheWriterAndGrowsPastTwiceTheSource) {
  std::string text;
  // Each round adds 30 bytes, 9000 in all, of which one record's worth is used. 0xE9 and 0x01
  // cannot stand alone as literals, so the writer has to emit a counted run for them.
  for (int i = 0; i < 300; ++i) text += "The quick brown fox \xE9\x01 jumps. ";
  Bytes packed = palmtest::PalmDocCompress(palmtest::ToBytes(text.substr(0, 4096)));
  CMemBuffer out;
  ASSERT_TRUE(CDocUncompressor::Expand(packed.data(), packed.size(), &out));
  EXPECT_EQ(Text(out), text.substr(0, 4096));

  // Back references can expand five-fold; the fixed-size form must still not overflow.
  Bytes runs = {'z'};
  // Each pair means distance 1, length 7 + 3 = 10, so 4001 bytes of input expand to 20001.
  for (int i = 0; i < 2000; ++i) runs.insert(runs.end(), {0x80, 0x0F});
  uint8_t small[16];
  size_t length = sizeof small;
  // The 16 bytes are full during the second pair (1 + 10 + 10 = 21), and the call has to fail
  // there.
  EXPECT_FALSE(CDocUncompressor().Uncompress(runs.data(), runs.size(), small, &length));
  CMemBuffer big;
  ASSERT_TRUE(CDocUncompressor::Expand(runs.data(), runs.size(), &big));
  EXPECT_EQ(big.GetLength(), 1u + 2000u * 10u);
}

TEST(ZLibRecords, InflateWithinTheLimit) {
  Bytes text = palmtest::ToBytes(std::string(60000, 'q'));
  Bytes packed = palmtest::ZlibCompress(text);
  packed.resize(packed.size() + 100, 0);  // padding after the stream is ignored
  CMemBuffer source;
  source.Append(packed.data(), packed.size());
  CMemBuffer* out = CZLibUncompressor().Uncompress(&source);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetLength(), 60000u);
  // The returned buffer is the caller's to release.
  out->Release();

  // 70000 equal bytes still pack into a very short stream, so it is the expanded size that gets
  // this one refused.
  Bytes tooBig = palmtest::ZlibCompress(palmtest::ToBytes(std::string(70000, 'q')));
  // Append adds to what is there, so the previous stream has to go first.
  source.SetLength(0);
  source.Append(tooBig.data(), tooBig.size());
  EXPECT_EQ(CZLibUncompressor().Uncompress(&source), nullptr);
  source.SetLength(0);
  source.Append("garbage!", 8);
  EXPECT_EQ(CZLibUncompressor().Uncompress(&source), nullptr);
}

// The shortest accepted header depends on the version: 112 bytes for 1 and 2, 122 for 4, 64 for
// 10. An unknown version such as 6 still counts as a valid header, but its version and text count
// read as 65535, the same values a refused header gives.
TEST(PeanutFile, HeaderVersions) {
  TempFolder folder;
  struct Case {
    uint16_t version;
    size_t headerLength;
    bool valid;
    uint16_t versionRead;
    uint32_t textRecords;
  } cases[] = {
      {4, 122, true, 4, 6},        {4, 121, false, 65535, 65535}, {1, 112, true, 1, 6},
      {2, 111, false, 65535, 65535}, {10, 64, true, 10, 6},       {10, 63, false, 65535, 65535},
      {6, 132, true, 65535, 65535},  {0, 132, true, 65535, 65535}, {11, 132, true, 65535, 65535},
  };
  for (const Case& c : cases) {
    palmtest::Database db;
    Bytes header(c.headerLength, 0);
    header[0] = uint8_t(c.version >> 8);
    header[1] = uint8_t(c.version);
    size_t countAt = c.version == 10 ? 12 : 8;
    // The stored count includes the header record, so 7 stands for the six text records added
    // below.
    if (countAt + 2 <= header.size()) header[countAt + 1] = 7;
    db.records.push_back(header);
    for (int i = 0; i < 6; ++i) db.records.push_back(palmtest::ToBytes("text"));
    std::string path = folder / "v.pdb";
    ASSERT_TRUE(db.WriteTo(path));
    CFile file(path.c_str());
    CPeanutFile book(new CPDBFile(&file));
    EXPECT_EQ(book.IsHeaderValid(), c.valid) << c.version << "/" << c.headerLength;
    EXPECT_EQ(book.GetVersion(), c.versionRead) << c.version;
    EXPECT_EQ(book.GetNumTextRecords(), c.textRecords) << c.version;
  }
}

TEST(PeanutFile, TextCountBeyondTheRecordsIsRefused) {
  TempFolder folder;
  palmtest::Book layout;
  layout.pml = "short";
  palmtest::Database db = layout.Build();
  // Bytes 12 and 13 hold the count in a version 10 header; this sets the low one.
  db.records[0][13] = 40;  // 39 text records, but the database has far fewer
  std::string path = folder / "b.pdb";
  ASSERT_TRUE(db.WriteTo(path));
  CFile file(path.c_str());
  CPeanutFile book(new CPDBFile(&file));
  EXPECT_FALSE(book.IsHeaderValid());
  CMemBuffer record;
  EXPECT_NE(book.GetTextRecord(&record, 1), 0);
}

TEST(PeanutFile, DecodesTextRecordsAndNotes) {
  TempFolder folder;
  for (auto compression : {palmtest::Compression::Zlib, palmtest::Compression::PalmDoc}) {
    palmtest::Book layout;
    layout.compression = compression;
    // The lines add up to 10890 bytes, which makes three text records: 4096, 4096 and 2698 bytes.
    for (int i = 0; i < 500; ++i) layout.pml += "Line " + std::to_string(i) + " of the book.\n";
    layout.footnotes = {{"fn1", "First note"}, {"fn2", "Second note"}};
    layout.sidebars = {{"sb1", "A sidebar"}};
    std::string path = folder / "book.pdb";
    ASSERT_TRUE(layout.Build().WriteTo(path));
    CFile file(path.c_str());
    CPeanutFile book(new CPDBFile(&file));
    ASSERT_TRUE(book.IsHeaderValid());
    EXPECT_EQ(book.IsZLibCompressed(), compression == palmtest::Compression::Zlib);
    std::string all;
    CMemBuffer record;
    // Text records count from 1 here, as record 0 is the header.
    for (uint32_t r = 1; r <= book.GetNumTextRecords(); ++r) {
      ASSERT_EQ(book.GetTextRecord(&record, r), 0);
      all += Text(record);
    }
    EXPECT_EQ(all, layout.pml);
    ASSERT_EQ(book.GetTextRecord(&record, 1), 0);  // from the cache
    EXPECT_EQ(Text(record), layout.pml.substr(0, 4096));

    uint32_t id = 0;
    // Names are matched without regard to case. The ID packs the length of the note into the high
    // half and its start among the joined note texts into the low half: "Second note" gives 12 <<
    // 16 | 11.
    ASSERT_TRUE(book.GetFootnoteID("FN2", &id));
    EXPECT_EQ(id & 0xFFFF, 11u);  // after "First note" and its zero
    EXPECT_EQ(id >> 16, 12u);
    ASSERT_EQ(book.GetFootnote(id, &record), 0);
    // Length 12 takes in the literal's own terminator, since the stored zero is part of the note.
    EXPECT_EQ(Text(record), std::string("Second note", 12));
    EXPECT_FALSE(book.GetFootnoteID("fn3", &id));
    CMemBuffer name;
    ASSERT_TRUE(book.GetSidebarByIndex(0, &name, &record));
    EXPECT_EQ(Text(name), "sb1");
    EXPECT_FALSE(book.GetSidebarByIndex(1, &name, &record));
  }
}

TEST(PeanutFile, NoteTablesLongerThanTheirRecordStopAtItsEnd) {
  TempFolder folder;
  palmtest::Book layout;
  layout.pml = "Text";
  layout.footnotes = {{"a", "one"}, {"b", "two"}};
  palmtest::Database db = layout.Build();
  // Header bytes 48 and 49 hold the index of the footnote table record.
  uint32_t first = (uint32_t(db.records[0][48]) << 8) | db.records[0][49];
  Bytes& table = db.records[first];
  // An entry with a one-letter name takes 2 + 1 + 1 + 1 = 5 bytes, so the second starts at 5 and
  // its name length is at 7. With 200 there the name would run from 8 to 208 in a table of 11
  // bytes; the first entry must remain usable.
  table[5 + 2] = 200;  // the second entry's name runs far past the record
  table.push_back(0xAB);
  std::string path = folder / "notes.pdb";
  ASSERT_TRUE(db.WriteTo(path));
  CFile file(path.c_str());
  CPeanutFile book(new CPDBFile(&file));
  uint32_t id;
  EXPECT_TRUE(book.GetFootnoteID("a", &id));
  EXPECT_FALSE(book.GetFootnoteID("b", &id));
  CMemBuffer name, body;
  EXPECT_TRUE(book.GetFootnoteByIndex(0, &name, &body));
  EXPECT_FALSE(book.GetFootnoteByIndex(1, &name, &body));
}

// The text is 6690 bytes long and fills two records, so the join between records is tested as
// well.
TEST(PalmDocBook, ReadsCompressedAndPlainRecords) {
  TempFolder folder;
  std::string text;
  for (int i = 0; i < 400; ++i) text += "PalmDoc line " + std::to_string(i) + "\n";
  for (bool compressed : {true, false}) {
    std::string path = folder / "doc.pdb";
    ASSERT_TRUE(palmtest::MakePalmDoc(text, compressed, "My Doc").WriteTo(path));
    CFile file(path.c_str());
    EXPECT_EQ(CPDBFile::GetDatabaseType(&file), PPFourCC("TEXt"));
    CFileDoc doc(new CPDBFile(&file));
    ASSERT_TRUE(doc.IsValid());
    EXPECT_STREQ(doc.GetTitle(), "My Doc");
    std::string all;
    CMemBuffer record;
    // Unlike CPeanutFile, CFileDoc counts its text records from 0, and the count itself is the
    // first index refused.
    for (uint32_t i = 0; i < doc.GetNumTextRecords(); ++i) {
      ASSERT_EQ(doc.GetTextRecord(&record, i), 0);
      all += Text(record);
    }
    EXPECT_EQ(all, text);
    EXPECT_NE(doc.GetTextRecord(&record, doc.GetNumTextRecords()), 0);
  }
}

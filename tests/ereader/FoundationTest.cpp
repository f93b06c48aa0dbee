/*
 * Checks the building blocks the readers rest on: the growing memory buffer, the string with its
 * encodings, the checksum and the file wrapper. Expected values are worked out by hand or taken
 * from zlib and published standards, so a shared mistake cannot hide in a round trip alone.
 * Failures come back as false, an empty result or an error code, and several tests then check that
 * the object still holds what it held. Data written to a memory stream is read back only after the
 * stream has been opened.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "TempFolder.h"
#include "files/CFile.h"
#include "types/CCRC32Hash.h"
#include "types/CMemBuffer.h"
#include "types/CPPStream.h"
#include "types/CPPString.h"

TEST(MemBuffer, GrowsByDoublingOrByIncrement) {
  CMemBuffer doubling(256);
  ASSERT_TRUE(doubling.EnsureCapacity(1000));
  // Doubling goes 256, 512, 1024 and stops at the first size that holds 1000.
  EXPECT_EQ(doubling.GetCapacity(), 1024u);

  CMemBuffer stepped(256);
  stepped.SetCapacityIncrement(100);
  ASSERT_TRUE(stepped.EnsureCapacity(1000));
  // Whole steps are added to the starting size: 256 + 8 * 100 = 1056, as seven steps reach only
  // 956.
  EXPECT_EQ(stepped.GetCapacity(), 1056u);
}

TEST(MemBuffer, SizesThatCannotBeHadFailAndLeaveTheBufferAlone) {
  CMemBuffer buffer(16);
  ASSERT_TRUE(buffer.Append("abc", 3));
  EXPECT_FALSE(buffer.SetLength(SIZE_MAX));
  // Doubling from 16 can reach SIZE_MAX / 2 + 1, which is 6 short of this request; one more
  // doubling would wrap to 0. Growth has to stop there and not loop.
  EXPECT_FALSE(buffer.SetLength(SIZE_MAX / 2 + 7));
  buffer.SetChunkSize(8);
  // Eight times this count does not fit in size_t, so the product must be checked before it is
  // used as a length.
  EXPECT_FALSE(buffer.SetChunkCount(SIZE_MAX / 4));
  buffer.SetChunkSize(1);
  EXPECT_EQ(buffer.GetLength(), 3u);
  EXPECT_EQ(std::memcmp(buffer.GetBuffer(), "abc", 3), 0);
  CMemBuffer stepped(16);
  stepped.SetCapacityIncrement(SIZE_MAX / 2);
  // One step stays below the request and a second would wrap around to 14, so the addition needs
  // its own check.
  EXPECT_FALSE(stepped.EnsureCapacity(SIZE_MAX));
}

TEST(MemBuffer, Replace) {
  struct Case {
    // The end is exclusive: 2 to 4 replaces "cd". Positions past the length are pulled back to it,
    // so 9 to 12 appends. A start after the end changes nothing, yet still counts as success.
    size_t start, end;
    const char* with;
    const char* expected;
  } cases[] = {
      {2, 4, "xyz", "abxyzef"},  {6, 6, "xyz", "abcdefxyz"}, {9, 12, "xyz", "abcdefxyz"},
      {1, 100, "Z", "aZ"},       {3, 2, "xyz", "abcdef"},    {0, 6, "", ""},
  };
  for (const Case& c : cases) {
    CMemBuffer buffer;
    buffer.Append("abcdef", 6);
    ASSERT_TRUE(buffer.Replace(c.start, c.end, c.with, std::strlen(c.with)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetBuffer()), buffer.GetLength()), c.expected)
        << c.start << ".." << c.end;
  }
}

TEST(MemBuffer, ChunksSortSearchAndSerialise) {
  CMemBuffer buffer(64, 4);
  for (uint32_t v : {40u, 10u, 30u, 20u}) buffer.AppendChunk(&v);
  // Copies the values out with memcpy, so the comparison does not depend on how the chunks are
  // aligned.
  auto compare = [](const void* a, const void* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  buffer.SortChunks(compare);
  uint32_t key = 30, missing = 35;
  // FindChunk is given the same comparison the chunks were sorted with. The order is now 10, 20,
  // 30, 40, so 30 sits at index 2.
  auto* found = static_cast<uint32_t*>(buffer.FindChunk(&key, compare));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found - reinterpret_cast<uint32_t*>(buffer.GetBuffer()), 2);
  EXPECT_EQ(buffer.FindChunk(&missing, compare), nullptr);

  CPPMemoryStream stream;
  ASSERT_EQ(buffer.SerializeData(&stream), 0);
  CMemBuffer copy;
  stream.Open();
  ASSERT_EQ(copy.DeserializeData(&stream), 0);
  // The default buffer takes its chunk size from the stream. The length counts bytes, four chunks
  // of four making 16.
  EXPECT_EQ(copy.GetChunkSize(), 4u);
  ASSERT_EQ(copy.GetLength(), 16u);
  EXPECT_EQ(std::memcmp(copy.GetBuffer(), buffer.GetBuffer(), 16), 0);

  // Three big-endian 32-bit fields come first: version, chunk size and length. Version 1 is
  // refused, while the next sample uses 0 and gets as far as its length.
  const uint8_t wrongVersion[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
  CPPMemoryStream bad(wrongVersion, sizeof wrongVersion);
  bad.Open();
  EXPECT_EQ(copy.DeserializeData(&bad), kPPErrBadFormat);
  // A length that promises more than the stream holds ends the read, not the program.
  const uint8_t forged[] = {0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0, 'x'};
  CPPMemoryStream shortStream(forged, sizeof forged);
  shortStream.Open();
  EXPECT_EQ(copy.DeserializeData(&shortStream), kPPErrEndOfFile);
}

TEST(String, PalmLatin1AndMacRoman) {
  CPPString text("\x41\x80", kPPEncodingDefault);
  ASSERT_EQ(text.GetLength(), 2u);
  // The default encoding maps byte 0x80 to the euro sign, where ISO Latin-1 has a control
  // character. A character without an 8-bit form is written as a hyphen.
  EXPECT_EQ(text[1], 0x20AC);
  text.Append(PPWChar(0x4E2D));  // no 8-bit form
  EXPECT_STREQ(text.GetCStringNoCopy(kPPEncodingDefault), "\x41\x80-");

  CPPString mac("\x8E", kPPEncodingMacRoman);
  EXPECT_EQ(mac[0], 0x00E9);
  EXPECT_STREQ(mac.GetCStringNoCopy(kPPEncodingMacRoman), "\x8E");
  EXPECT_STREQ(mac.GetCStringNoCopy(kPPEncodingPalmLatin1), "\xE9");
  // An unknown encoding number gives an empty string.
  EXPECT_EQ(CPPString("abc", PPStringEncoding(9)).GetLength(), 0u);

  // Every byte has its own unit, so paths survive the trip.
  std::string all;
  // Zero is left out because it would end the C string.
  for (int i = 1; i < 256; ++i) all += char(i);
  CPPString round(all.c_str());
  EXPECT_EQ(std::string(round.GetCStringNoCopy()), all);
}

TEST(String, CompareSearchAndHash) {
  CPPString a("Hello World"), b("hello world");
  // Capital H (0x48) is lower than h (0x68), so the case-sensitive comparison gives -1.
  EXPECT_EQ(a.Compare(b, true), -1);
  EXPECT_EQ(a.Compare(b, false), 0);
  EXPECT_TRUE(a.StartsWith(CPPString("hello"), false));
  EXPECT_FALSE(a.StartsWith(CPPString("hello"), true));
  EXPECT_TRUE(a.EndsWith(CPPString("World")));
  EXPECT_EQ(a.FindChar('o'), 4);
  EXPECT_EQ(a.FindChar('o', 5), 7);
  EXPECT_EQ(a.FindChar('z'), -1);
  CPPString part;
  // The 100 reaches past the end and is cut back to the text there is.
  a.GetSubstring(&part, 6, 100);
  EXPECT_STREQ(part.GetCStringNoCopy(), "World");
  a.TrimToSubstring(0, 5);
  EXPECT_STREQ(a.GetCStringNoCopy(), "Hello");
  EXPECT_TRUE(a.Equals(&a));
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_EQ(CPPStringUtils::ToLower(0x0410), 0x0430);  // Cyrillic A
  EXPECT_EQ(CPPStringUtils::ToLower(0x00C9), 0x00E9);
  EXPECT_EQ(CPPStringUtils::ToLower(0x4E2D), 0x4E2D);

  CPPString text("crc");
  const PPWChar* units = text.GetWStringNoCopy();
  // The hash is the CRC-32 of the 16-bit units as they lie in memory, three units making 6 bytes,
  // so it depends on the byte order of the machine.
  EXPECT_EQ(text.Hash(), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(units), 6)));

  CPPMemoryStream stream;
  ASSERT_EQ(text.SerializeData(&stream), 0);
  CPPString copy;
  stream.Open();
  ASSERT_EQ(copy.DeserializeData(&stream), 0);
  EXPECT_EQ(copy.Compare(text), 0);
}

TEST(StringUtils, GuessEncoding) {
  struct Case {
    std::string bytes;
    PPStringEncoding encoding;
    // The mark is the number of bytes to skip before the text. Without one the bytes decide: C3 A9
    // is a valid UTF-8 pair, E9 followed by a space is not and falls back to Palm Latin-1, as does
    // pure ASCII.
    uint32_t mark;
    bool bigEndian;
  } cases[] = {
      {std::string("\xFE\xFF\x00\x41", 4), kPPEncodingUTF16, 2, true},
      {std::string("\xFF\xFE\x41\x00", 4), kPPEncodingUTF16, 2, false},
      {"\xEF\xBB\xBF" "abc", kPPEncodingUTF8, 3, false},
      {"caf\xC3\xA9", kPPEncodingUTF8, 0, false},
      {"caf\xE9 au lait", kPPEncodingPalmLatin1, 0, false},
      {"plain", kPPEncodingPalmLatin1, 0, false},
  };
  for (const Case& c : cases) {
    // Starts at 99 so that a mark of 0 proves the function wrote it.
    uint32_t mark = 99;
    bool big = false;
    EXPECT_EQ(CPPStringUtils::GuessEncoding(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                            uint32_t(c.bytes.size()), &mark, &big),
              c.encoding)
        << c.bytes;
    EXPECT_EQ(mark, c.mark);
    EXPECT_EQ(big, c.bigEndian);
  }
}

TEST(CRC32, MatchesTheStandardCheckValue) {
  CCRC32Hash hash;
  hash.Add("123456789", 9);
  uint8_t out[4];
  // The length goes in as the room available and comes out as the bytes written. With room for
  // only 3 nothing is delivered and it becomes 0.
  uint32_t length = 4;
  hash.Get(out, &length);
  EXPECT_EQ(length, 4u);
  // This is the published CRC-32 result for the digits 1 to 9, stored with the high byte first.
  EXPECT_EQ(PPReadBE32(out), 0xCBF43926u);
  EXPECT_TRUE(hash.IsEqual(out, 4));
  uint32_t tooShort = 3;
  hash.Get(out, &tooShort);
  EXPECT_EQ(tooShort, 0u);
}

TEST(File, ReadsWritesAndReportsSystemErrors) {
  TempFolder folder;
  CFile missing((folder / "missing").c_str());
  // System failures are passed on as plain errno values.
  EXPECT_EQ(missing.Open(kPPFileRead), ENOENT);
  EXPECT_FALSE(missing.Exists());

  CFile file((folder / "data.bin").c_str());
  ASSERT_EQ(file.Open(kPPFileWrite), 0);
  ASSERT_EQ(file.WriteWord(0x1234), 0);
  ASSERT_EQ(file.WriteDWord(0xDEADBEEF), 0);
  ASSERT_EQ(file.Write("tail"), 0);
  ASSERT_EQ(file.Close(), 0);
  // Two bytes, four bytes and the four of "tail" make 10; the string's closing zero is not
  // written.
  EXPECT_EQ(file.GetEOF(), 10u);

  ASSERT_EQ(file.Open(kPPFileRead), 0);
  uint16_t word = 0;
  uint32_t dword = 0;
  ASSERT_EQ(file.ReadWord(&word), 0);
  ASSERT_EQ(file.ReadDWord(&dword), 0);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(dword, 0xDEADBEEFu);
  CMemBuffer rest;
  // Reading stands at offset 6 with four bytes left. Too few bytes is an error and leaves the
  // buffer empty, so the seek below is needed to fetch them.
  EXPECT_EQ(file.Read(&rest, 100), kPPErrShortRead);  // a short read is no success
  EXPECT_EQ(rest.GetLength(), 0u);
  ASSERT_EQ(file.SetPos(-4, kPPSeekEnd), 0);
  ASSERT_EQ(file.Read(&rest, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest.GetBuffer()), 4), "tail");
  uint32_t count = 7;
  char byte;
  EXPECT_EQ(file.Read(&byte, 1, &count), kPPErrEndOfFile);
  EXPECT_EQ(count, 0u);
  file.Close();
  // Cuts the file while it is closed, then a new Open reads what remains.
  ASSERT_EQ(file.SetEOF(2), 0);
  EXPECT_EQ(file.GetSize(), 2u);
  CMemBuffer all;
  ASSERT_EQ(file.Open(kPPFileRead), 0);
  ASSERT_EQ(file.Read(&all), 0);
  EXPECT_EQ(all.GetLength(), 2u);
  file.Close();

  CFile sub(CFile(folder.Path().c_str()), "sub");
  ASSERT_EQ(sub.CreateFolder(), 0);
  EXPECT_TRUE(sub.IsFolder());
  EXPECT_EQ(sub.CreateFolder(), EEXIST);
  CFile inner(sub, "x.txt");
  ASSERT_EQ(inner.CreateFile(0, 0), 0);
  EXPECT_EQ(inner.CreateFile(0, 0), EEXIST);
  CPPString name, path;
  inner.GetName(&name);
  EXPECT_STREQ(name.GetCStringNoCopy(), "x.txt");
  // The parent is a new object the caller deletes, and a folder obtained this way has a path
  // ending in a slash.
  CFile* parent = inner.GetParent();
  ASSERT_NE(parent, nullptr);
  parent->GetFullPath(&path);
  EXPECT_EQ(std::string(path.GetCStringNoCopy()), folder / "sub/");
  delete parent;
  EXPECT_EQ(inner.Remove(), 0);
  EXPECT_FALSE(inner.Exists());
}

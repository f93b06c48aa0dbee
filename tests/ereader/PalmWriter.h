// Builds Palm database files for the tests: PalmDoc books and eReader books.
//
// Where the eReader format's record layouts are not fixed by anything we
// read, these are the layouts the library expects, and this writer is the
// only producer of them (no real eReader book is at hand):
//  - image record: "PNG " (4 bytes), the image name NUL-padded to 32 bytes
//    from offset 4, zeros up to offset 62, then the PNG file itself;
//  - information record (the first, and only, one): five zero-terminated
//    Palm Latin-1 texts: title, author, copyright, publisher, ISBN;
//  - footnotes and sidebars: a table record of entries {u16 length of the
//    text, u8 name length L, L name bytes, one zero byte}, followed by one
//    record per entry with its zero-terminated text, compressed like the
//    text records;
//  - chapter record: u32 character offset, zero-terminated name;
//  - link record: u32 id, zero-terminated anchor name;
//  - index record: entries of {u32 character offset, zero-terminated name};
//  - size record: one little-endian u16 text length per text record (or
//    big-endian when asked).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace palmtest {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);
void PutBE16(Bytes& out, uint32_t value);
void PutBE32(Bytes& out, uint32_t value);

// PalmDoc compression: literals, runs of high bytes, back references and
// space pairs, as a reader expects them.
Bytes PalmDocCompress(const Bytes& text);
// One zlib stream.
Bytes ZlibCompress(const Bytes& text);
// A small valid PNG of the given size (solid colour).
Bytes MakePNG(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue);

// A Palm database: a name, type, creator and records.
struct Database {
  std::string name = "Book";
  std::string type = "PNRd";
  std::string creator = "PPrs";
  std::vector<Bytes> records;
  // When set, these offsets are written instead of the real ones.
  std::vector<uint32_t> forcedOffsets;

  Bytes Serialize() const;
  bool WriteTo(const std::string& path) const;
};

enum class Compression { None, PalmDoc, Zlib };

// A PalmDoc book of the given text (records of 4096 bytes).
Database MakePalmDoc(const std::string& text, bool compressed, const std::string& name = "Doc");

struct Named {
  std::string name;
  std::string text;
};

struct Chapter {
  uint32_t offset;
  std::string name;
};

struct Image {
  std::string name;
  Bytes png;
};

struct IndexEntry {
  uint32_t offset;
  std::string name;
};

// An eReader book of header version 10 (or another version for the layouts
// of the older headers).
struct Book {
  uint16_t version = 10;
  Compression compression = Compression::Zlib;
  std::string pml;  // Palm Latin-1 bytes
  uint32_t recordSize = 4096;
  std::string title, author, copyright, publisher, isbn;
  bool info = true;
  std::vector<Chapter> chapters;
  std::vector<Image> images;
  std::vector<Named> footnotes;
  std::vector<Named> sidebars;
  std::vector<Named> links;  // text: unused; name: anchor; id = position
  std::vector<IndexEntry> index;
  bool sizeRecord = false;
  bool sizeRecordBigEndian = false;
  bool newReference = false;
  uint32_t bookID = 0x12345678;

  Database Build() const;
  // The text records as stored (after compression).
  std::vector<Bytes> TextRecords() const;
};

}  // namespace palmtest

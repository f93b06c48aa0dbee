/*
 * Builds Palm databases byte by byte, so that the readers can be tested on books whose content is
 * known. Book::Build and MakePalmDoc turn text into a Database of records, compressing each text
 * record on its own, and Database::Serialize then lays out the header, the record list and the
 * records. Record 0 is the book header; Build goes back to it to fill in counts and record indexes
 * while it appends the groups. Numbers are stored high byte first, except in the size record,
 * where the caller chooses. Input the writer cannot store as zlib aborts the program.
 */
#include "PalmWriter.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace palmtest {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Keeps the low 16 bits: 0x12345 is stored as 0x23 0x45.
void PutBE16(Bytes& out, uint32_t value) {
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

void PutBE32(Bytes& out, uint32_t value) {
  PutBE16(out, value >> 16);
  PutBE16(out, value & 0xFFFF);
}

namespace {
// Overwrites in place and never grows the array, so at + 1 must already exist.
void SetBE16(Bytes& out, size_t at, uint32_t value) {
  out[at] = uint8_t(value >> 8);
  out[at + 1] = uint8_t(value);
}
void SetBE32(Bytes& out, size_t at, uint32_t value) {
  SetBE16(out, at, value >> 16);
  SetBE16(out, at + 2, value & 0xFFFF);
}
}  // namespace

// Greedy: at each position it takes the longest match among the 2047 bytes before it, the nearest
// one if several are equally long. A match may run on into the bytes it is producing, so "xxxxxx"
// becomes 'x' and one pair of distance 1, length 5. Distances start within the given text, so the
// result can be expanded without any other record.
Bytes PalmDocCompress(const Bytes& text) {
  Bytes out;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    size_t bestLength = 0, bestDistance = 0;
    for (size_t distance = 1; distance <= std::min<size_t>(i, 2047); ++distance) {
      size_t length = 0;
      while (length < 10 && i + length < n && text[i + length] == text[i - distance + length]) ++length;
      if (length > bestLength) bestLength = length, bestDistance = distance;
    }
    // The pair stores length - 3 in three bits, hence lengths 3 to 10, and the distance in the
    // eleven bits above. 2047 << 3 = 0x3FF8 leaves the top two bits as 10, which marks a pair.
    if (bestLength >= 3) {
      uint32_t v = 0x8000 | uint32_t(bestDistance << 3) | uint32_t(bestLength - 3);
      PutBE16(out, v);
      i += bestLength;
      continue;
    }
    uint8_t c = text[i];
    // A space and a character from 0x40 to 0x7F share one byte from 0xC0 to 0xFF: " A" becomes
    // 0xC1.
    if (c == ' ' && i + 1 < n && text[i + 1] >= 0x40 && text[i + 1] <= 0x7F) {
      out.push_back(text[i + 1] ^ 0x80);
      i += 2;
    } else if (c == 0 || (c >= 0x09 && c <= 0x7F)) {
      out.push_back(c);
      ++i;
    } else {
      // Only bytes 1 to 8 and those from 0x80 get here. They would read as codes, so a count of 1
      // to 8 goes before them; the first one always matches, so k is at least 1 and the loop moves
      // on.
      size_t k = 0;
      while (k < 8 && i + k < n && (text[i + k] >= 0x80 || (text[i + k] >= 1 && text[i + k] <= 8))) ++k;
      out.push_back(uint8_t(k));
      out.insert(out.end(), text.begin() + long(i), text.begin() + long(i + k));
      i += k;
    }
  }
  return out;
}

Bytes ZlibCompress(const Bytes& text) {
  // compressBound gives the worst case; compress2 puts the real length in its place, and the array
  // is cut to that.
  uLongf length = compressBound(uLong(text.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, text.data(), uLong(text.size()), 9) != Z_OK) std::abort();
  out.resize(length);
  return out;
}

namespace {
// The length counts the data alone, while the checksum covers the type and the data. The type must
// have four characters.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
  PutBE32(png, uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBE32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}
}  // namespace

Bytes MakePNG(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBE32(header, width);
  PutBE32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  PutChunk(png, "IHDR", header);
  Bytes raw;
  for (uint32_t y = 0; y < height; ++y) {
    // Each row starts with a filter byte, 0 for none, so a row of two pixels takes 1 + 2 * 3 = 7
    // bytes.
    raw.push_back(0);
    for (uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), {red, green, blue});
  }
  PutChunk(png, "IDAT", ZlibCompress(raw));
  PutChunk(png, "IEND", {});
  return png;
}

Bytes Database::Serialize() const {
  Bytes out(78, 0);
  // At most 31 of the 32 name bytes are used, so a zero always ends the name.
  std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 31));
  SetBE16(out, 34, 1);
  // Type and creator must hold at least four characters, as four are copied regardless.
  std::memcpy(out.data() + 60, type.data(), 4);
  std::memcpy(out.data() + 64, creator.data(), 4);
  SetBE16(out, 76, uint32_t(records.size()));
  // The first record follows the list and two zero bytes: at 104 for three records.
  uint32_t offset = uint32_t(78 + records.size() * 8 + 2);
  for (size_t i = 0; i < records.size(); ++i) {
    // Forced offsets change just the list; the records stay where they are, and those without a
    // forced entry get their real offset.
    PutBE32(out, i < forcedOffsets.size() ? forcedOffsets[i] : offset);
    PutBE32(out, uint32_t(i));  // attributes and unique id
    offset += uint32_t(records[i].size());
  }
  out.push_back(0);
  out.push_back(0);
  for (const Bytes& record : records) out.insert(out.end(), record.begin(), record.end());
  return out;
}

bool Database::WriteTo(const std::string& path) const {
  Bytes bytes = Serialize();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first so that it happens even after a failed write; it can fail itself when
  // buffered bytes are flushed.
  return std::fclose(file) == 0 && ok;
}

Database MakePalmDoc(const std::string& text, bool compressed, const std::string& name) {
  Database db;
  db.name = name;
  db.type = "TEXt";
  db.creator = "REAd";
  Bytes header(16, 0);
  const size_t kRecord = 4096;
  // Rounds up: 6690 bytes make (6690 + 4095) / 4096 = 2 records, and an empty text makes none.
  size_t count = (text.size() + kRecord - 1) / kRecord;
  SetBE16(header, 0, compressed ? 2 : 1);
  SetBE32(header, 4, uint32_t(text.size()));
  SetBE16(header, 8, uint32_t(count));
  SetBE16(header, 10, kRecord);
  db.records.push_back(header);
  for (size_t at = 0; at < text.size(); at += kRecord) {
    Bytes chunk = ToBytes(text.substr(at, kRecord));
    db.records.push_back(compressed ? PalmDocCompress(chunk) : chunk);
  }
  return db;
}

namespace {
Bytes Compress(const Bytes& text, uint16_t version, Compression compression) {
  // Version 1 books are stored plain, whatever compression is asked for.
  if (version <= 1 || compression == Compression::None) return text;
  if (compression == Compression::PalmDoc) return PalmDocCompress(text);
  Bytes packed = ZlibCompress(text);
  // Readers take at most 8192 bytes of stream and 65,536 bytes of text a record.
  if (packed.size() > 8192 || text.size() > 65536) {
    std::fprintf(stderr, "PalmWriter: a zlib record is too large\n");
    std::abort();
  }
  return packed;
}

Bytes Terminated(const std::string& text) {
  Bytes bytes = ToBytes(text);
  bytes.push_back(0);
  return bytes;
}
}  // namespace

std::vector<Bytes> Book::TextRecords() const {
  std::vector<Bytes> records;
  // Cuts by bytes before compression, so recordSize must not be zero or the loop would not end.
  for (size_t at = 0; at < pml.size(); at += recordSize)
    records.push_back(Compress(ToBytes(pml.substr(at, recordSize)), version, compression));
  return records;
}

Database Book::Build() const {
  Database db;
  db.type = "PNRd";
  db.creator = "PPrs";
  std::vector<Bytes> text = TextRecords();
  const uint32_t textCount = uint32_t(text.size());
  Bytes header(132, 0);
  SetBE16(header, 0, version);
  db.records.push_back(header);
  for (const Bytes& record : text) db.records.push_back(record);

  if (version != 10) {
    // The older layouts: groups follow each other; only text is written.
    Bytes& h = db.records[0];
    // The stored count is one higher than the number of text records, as the header is counted
    // too.
    SetBE16(h, 8, textCount + 1);
    return db;
  }

  // The index the next appended record will get.
  auto next = [&db]() { return uint32_t(db.records.size()); };
  // This reference holds only until the next push_back, which may move the records; later code
  // goes through db.records[0] again.
  Bytes& h0 = db.records[0];
  uint32_t flags = (compression == Compression::Zlib ? 1u << 9 : 0) | (newReference ? 1u << 18 : 0);
  SetBE32(h0, 4, flags);
  SetBE16(h0, 12, textCount + 1);
  SetBE32(h0, 60, bookID);

  struct Group {
    size_t countAt, firstAt;
  };
  // Must run before the group's records are appended, as it notes the index of the first one. With
  // one text record and two chapters it stores count 2 and first record 2. An empty group gets 0
  // for both.
  auto startGroup = [&](Group g, uint32_t count) {
    SetBE16(db.records[0], g.countAt, count);
    SetBE16(db.records[0], g.firstAt, count ? next() : 0);
  };

  startGroup({14, 32}, uint32_t(chapters.size()));
  for (const Chapter& c : chapters) {
    Bytes r;
    PutBE32(r, c.offset);
    Bytes n = Terminated(c.name);
    r.insert(r.end(), n.begin(), n.end());
    db.records.push_back(r);
  }
  startGroup({20, 40}, uint32_t(images.size()));
  for (const Image& image : images) {
    Bytes r = ToBytes("PNG ");
    Bytes name(32, 0);
    std::memcpy(name.data(), image.name.data(), std::min<size_t>(image.name.size(), 32));
    r.insert(r.end(), name.begin(), name.end());
    // Name and tag end at 36; zeros fill the gap up to the PNG data.
    r.resize(62, 0);
    r.insert(r.end(), image.png.begin(), image.png.end());
    db.records.push_back(r);
  }
  startGroup({22, 42}, uint32_t(links.size()));
  for (size_t i = 0; i < links.size(); ++i) {
    Bytes r;
    PutBE32(r, uint32_t(i));
    Bytes n = Terminated(links[i].name);
    r.insert(r.end(), n.begin(), n.end());
    db.records.push_back(r);
  }
  // All entries share one record, so the count is 1 however many there are.
  startGroup({26, 46}, index.empty() ? 0 : 1);
  if (!index.empty()) {
    Bytes r;
    for (const IndexEntry& e : index) {
      PutBE32(r, e.offset);
      Bytes n = Terminated(e.name);
      r.insert(r.end(), n.begin(), n.end());
    }
    db.records.push_back(r);
  }
  auto writeNotes = [&](const std::vector<Named>& notes, Group g) {
    // The table record counts as well: two notes give a count of 3.
    startGroup(g, notes.empty() ? 0 : uint32_t(notes.size() + 1));
    if (notes.empty()) return;
    Bytes table;
    for (const Named& note : notes) {
      // This is the length before compression, with the final zero: 11 for "First note". The table
      // itself is stored uncompressed.
      PutBE16(table, uint32_t(note.text.size() + 1));
      table.push_back(uint8_t(note.name.size()));
      table.insert(table.end(), note.name.begin(), note.name.end());
      table.push_back(0);
    }
    db.records.push_back(table);
    for (const Named& note : notes) db.records.push_back(Compress(Terminated(note.text), version, compression));
  };
  writeNotes(footnotes, {28, 48});
  writeNotes(sidebars, {30, 50});
  if (info) {
    SetBE16(db.records[0], 44, next());
    Bytes r;
    // An empty field still writes its zero, which keeps the later ones in their places.
    for (const std::string* field : {&title, &author, &copyright, &publisher, &isbn}) {
      Bytes n = Terminated(*field);
      r.insert(r.end(), n.begin(), n.end());
    }
    db.records.push_back(r);
  }
  if (sizeRecord) {
    SetBE16(db.records[0], 52, next());
    SetBE16(db.records[0], 54, 1);
    Bytes r;
    for (size_t at = 0; at < pml.size(); at += recordSize) {
      // The lengths are those of the uncompressed text, cut as in TextRecords: 10890 bytes give
      // 4096, 4096 and 2698.
      uint32_t length = uint32_t(std::min<size_t>(recordSize, pml.size() - at));
      if (sizeRecordBigEndian) {
        PutBE16(r, length);
      } else {
        r.push_back(uint8_t(length));
        r.push_back(uint8_t(length >> 8));
      }
    }
    db.records.push_back(r);
  }
  return db;
}

}  // namespace palmtest

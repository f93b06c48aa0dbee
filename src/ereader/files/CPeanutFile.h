// An eReader book inside a Palm database: record 0 is a header that says
// where each group of records (text, chapters, images, links, footnotes,
// sidebars, index, sizes, book data) starts and how many it has.
#pragma once

#include <string>
#include <vector>

#include "compression/CDocUncompressor.h"
#include "compression/CZLibUncompressor.h"
#include "files/CPDBFile.h"

class CPeanutFile {
 public:
  static constexpr uint16_t kUnknownVersion = 65535;
  // The shortest record 0 that holds every field each layout reads.
  static constexpr uint32_t kHeaderLength10 = 64;
  static constexpr uint32_t kHeaderLength1 = 112;
  static constexpr uint32_t kHeaderLength4 = 122;
  // Our image records: "PNG " and a name of up to 32 bytes from offset 4;
  // the picture itself starts at offset 62.
  static constexpr uint32_t kImageNameOffset = 4;
  static constexpr uint32_t kImageNameLength = 32;
  static constexpr uint32_t kImageDataOffset = 62;

  explicit CPeanutFile(CPDBFile* database);  // takes the database
  ~CPeanutFile();
  CPeanutFile(const CPeanutFile&) = delete;
  CPeanutFile& operator=(const CPeanutFile&) = delete;

  // False when record 0 could not be read or cannot describe this database.
  bool IsHeaderValid() const { return fHeaderValid; }
  uint16_t GetVersion() const { return fVersion; }
  uint32_t GetFlags() const { return fFlags; }
  bool IsZLibCompressed() const { return fVersion == 10 && (fFlags & (1u << 9)); }
  bool IsNewReference() const { return fVersion == 10 && (fFlags & (1u << 18)); }
  uint32_t GetBookID() const { return fBookID; }

  int32_t GetTextRecord(CMemBuffer* buffer, uint32_t recordNumber);
  CMemBuffer* GetImageRecord(uint32_t index) { return GetGroupRecord(fFirstImage, fNumImages, index); }
  CMemBuffer* GetChapterRecord(uint32_t index) { return GetGroupRecord(fFirstChapter, fNumChapters, index); }
  CMemBuffer* GetLinkRecord(uint32_t index) { return GetGroupRecord(fFirstLink, fNumLinks, index); }
  CMemBuffer* GetIndexRecord(uint32_t index) { return GetGroupRecord(fFirstIndex, fNumIndex, index); }
  CMemBuffer* GetSizeRecord(uint32_t index) { return GetGroupRecord(fFirstSize, fNumSize, index); }
  CMemBuffer* GetInfoRecord(uint32_t index);
  CMemBuffer* GetSmallPageRecord() { return GetGroupRecord(fFirstSmallPage, fNumSmallPages, 0); }
  CMemBuffer* GetLargePageRecord() { return GetGroupRecord(fFirstLargePage, fNumLargePages, 0); }

  // Footnotes and sidebars: a table record of named entries, then one record
  // of text for each entry in table order. An id packs where an entry's text
  // starts among all the texts (low 16 bits) and its length (high 16 bits).
  bool GetFootnoteID(const char* name, uint32_t* id) { return FindEntry(fFirstFootnote, fNumFootnotes, name, id); }
  bool GetSidebarID(const char* name, uint32_t* id) { return FindEntry(fFirstSidebar, fNumSidebars, name, id); }
  int32_t GetFootnote(uint32_t id, CMemBuffer* body) { return GetEntryText(fFirstFootnote, fNumFootnotes, id, body); }
  int32_t GetSidebar(uint32_t id, CMemBuffer* body) { return GetEntryText(fFirstSidebar, fNumSidebars, id, body); }
  bool GetFootnoteByIndex(uint32_t i, CMemBuffer* name, CMemBuffer* body) {
    return GetEntryByIndex(fFirstFootnote, fNumFootnotes, i, name, body);
  }
  bool GetSidebarByIndex(uint32_t i, CMemBuffer* name, CMemBuffer* body) {
    return GetEntryByIndex(fFirstSidebar, fNumSidebars, i, name, body);
  }

  // Walks the image records from *cursor (start at 0): the next image's name
  // and id. False when no image is left.
  bool NextImageInfo(uint32_t* cursor, CMemBuffer* name, uint32_t* id);
  int32_t GetImage(uint32_t id, CMemBuffer* data);

  uint32_t GetNumTextRecords() const { return fNumText; }
  uint32_t GetFirstTextRecordIndex() const { return 1; }
  uint32_t GetNumChapterRecords() const { return fNumChapters; }
  uint32_t GetNumImageRecords() const { return fNumImages; }
  uint32_t GetNumLinkRecords() const { return fNumLinks; }
  uint32_t GetNumIndexRecords() const { return fNumIndex; }
  uint32_t GetNumSizeRecords() const { return fNumSize; }
  uint32_t GetNumFootnoteRecords() const { return fNumFootnotes; }
  uint32_t GetNumSidebarRecords() const { return fNumSidebars; }
  uint32_t GetFirstSmallPageRecordIndex() const { return fFirstSmallPage; }
  uint32_t GetFirstLargePageRecordIndex() const { return fFirstLargePage; }
  uint32_t GetFirstChapterRecordIndex() const { return fFirstChapter; }

  // Book data in Palm Latin-1; null when the book does not give it.
  const char* GetTitle() const;
  const char* GetAuthor() const { return Info(1); }
  const char* GetCopyright() const { return Info(2); }
  const char* GetPublisher() const { return Info(3); }
  const char* GetISBN() const { return Info(4); }

  bool IsComplete() const { return fDatabase && fDatabase->IsComplete(); }
  uint32_t GetRecordOffset(uint32_t index) const { return fDatabase ? fDatabase->GetRecordOffset(index) : 0; }
  CPDBFile* GetDatabase() { return fDatabase; }

 private:
  struct TableEntry {
    std::string name;
    uint32_t start;
    uint32_t length;
  };

  void ReadHeader();
  void ReadInfo();
  int32_t DecodeRecord(uint32_t record, CMemBuffer* buffer);
  CMemBuffer* GetGroupRecord(uint32_t first, uint32_t count, uint32_t index);
  std::vector<TableEntry> ReadTable(uint32_t first, uint32_t count);
  bool FindEntry(uint32_t first, uint32_t count, const char* name, uint32_t* id);
  int32_t GetEntryText(uint32_t first, uint32_t count, uint32_t id, CMemBuffer* body);
  bool GetEntryByIndex(uint32_t first, uint32_t count, uint32_t i, CMemBuffer* name, CMemBuffer* body);
  const char* Info(int field) const;

  CPDBFile* fDatabase;
  bool fHeaderValid = false;
  uint16_t fVersion = kUnknownVersion;
  uint32_t fFlags = 0;
  uint32_t fBookID = 0;
  uint32_t fNumText = kUnknownVersion;
  uint32_t fNumChapters = 0, fNumSmallPages = 0, fNumLargePages = 0, fNumImages = 0, fNumLinks = 0;
  uint32_t fNumIndex = 0, fNumFootnotes = 0, fNumSidebars = 0, fNumSize = 0;
  uint32_t fFirstChapter = 0, fFirstSmallPage = 0, fFirstLargePage = 0, fFirstImage = 0, fFirstLink = 0;
  uint32_t fFirstInfo = 0, fFirstIndex = 0, fFirstFootnote = 0, fFirstSidebar = 0, fFirstSize = 0;
  std::vector<std::string> fInfo;  // title, author, copyright, publisher, ISBN
  std::vector<bool> fInfoPresent;

  struct CacheEntry {
    uint32_t record = 0;
    bool used = false;
    CMemBuffer bytes;
  };
  CacheEntry fCache[2];
  int fOlderCacheEntry = 0;
  CDocUncompressor fDocUncompressor;
  CZLibUncompressor fZLibUncompressor;
};

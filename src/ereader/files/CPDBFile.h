// The Palm database container: a 78-byte header, a list of record offsets,
// and the records themselves back to back.
#pragma once

#include <vector>

#include "files/CFile.h"

class CMemBuffer;

constexpr uint32_t PPFourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

struct PDBHeader {
  char name[32];
  uint16_t attributes;
  uint16_t version;
  uint32_t creationDate;
  uint32_t modificationDate;
  uint32_t backupDate;
  uint32_t modificationNumber;
  uint32_t appInfoOffset;
  uint32_t sortInfoOffset;
  uint32_t type;
  uint32_t creator;
  uint32_t uniqueIDSeed;
};

class CPDBFile {
 public:
  static constexpr uint32_t kHeaderSize = 72;
  static constexpr uint32_t kRecordListOffset = 78;
  // Records are read into memory whole. Palm records are at most 64 KB; one that claims
  // more than this comes from a damaged or hostile file and is refused as a bad record.
  static constexpr uint32_t kMaxRecordSize = 1u << 20;

  explicit CPDBFile(const CFile* file);
  ~CPDBFile();
  CPDBFile(const CPDBFile&) = delete;
  CPDBFile& operator=(const CPDBFile&) = delete;

  int32_t GetRecord(CMemBuffer* buffer, uint32_t index) { return GetRecordLeavingOpen(buffer, index); }
  int32_t GetRecordLeavingOpen(CMemBuffer* buffer, uint32_t index);
  uint32_t GetRecordSize(uint32_t index) const;
  uint32_t GetRecordOffset(uint32_t index) const;
  // A record is readable when it starts no later than the next one does and
  // ends inside the file; damaged lists make some records unreadable.
  bool IsRecordReadable(uint32_t index) const;
  bool AreAllRecordsReadable() const;
  bool IsComplete() const;
  const char* GetName() const;  // null when the header was not read
  uint32_t GetNumRecords() const { return fHeaderRead ? fNumRecords : 0; }
  bool IsHeaderRead() const { return fHeaderRead; }
  const PDBHeader& GetHeader() const { return fHeader; }
  CFile* GetFile() { return fFile; }

  // The 4-byte type at offset 60; 0 when the file cannot be read.
  static uint32_t GetDatabaseType(const CFile* file);

 private:
  void ReadHeaderAndRecordOffsets();

  CFile* fFile;
  PDBHeader fHeader{};
  char fName[33] = {};
  std::vector<uint32_t> fOffsets;
  uint32_t fNumRecords = 0;
  uint64_t fFileSize = 0;
  bool fHeaderRead = false;
};

// A PalmDoc book: record 0 describes the text records that follow it.
#pragma once

#include "compression/CDocUncompressor.h"
#include "files/CPDBFile.h"

class CFileDoc {
 public:
  explicit CFileDoc(CPDBFile* database);  // takes the database
  ~CFileDoc();
  CFileDoc(const CFileDoc&) = delete;
  CFileDoc& operator=(const CFileDoc&) = delete;

  bool IsValid() const { return fValid; }
  int32_t GetTextRecord(CMemBuffer* buffer, uint32_t index);
  uint32_t GetNumTextRecords() const { return fNumTextRecords; }
  const char* GetTitle() const;
  CPDBFile* GetDatabase() { return fDatabase; }

 private:
  CPDBFile* fDatabase;
  uint16_t fCompression = 1;
  uint32_t fNumTextRecords = 0;
  bool fCompressed = false;
  bool fValid = false;
  CDocUncompressor fUncompressor;
};

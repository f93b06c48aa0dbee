#include "files/CFileDoc.h"

CFileDoc::CFileDoc(CPDBFile* database) : fDatabase(database) {
  CMemBuffer record0(16);
  if (!fDatabase || fDatabase->GetRecord(&record0, 0) != 0 || record0.GetLength() < 10) return;
  fCompression = PPReadBE16(record0.GetBuffer());
  fCompressed = fCompression != 1;
  fNumTextRecords = PPReadBE16(record0.GetBuffer() + 8);
  // Text records follow record 0; a count beyond the list is cut to what is there.
  uint32_t available = fDatabase->GetNumRecords() - 1;
  if (fNumTextRecords > available) fNumTextRecords = available;
  fValid = true;
}

CFileDoc::~CFileDoc() { delete fDatabase; }

int32_t CFileDoc::GetTextRecord(CMemBuffer* buffer, uint32_t index) {
  if (!buffer) return kPPErrBadParam;
  if (!fValid || index >= fNumTextRecords) return kPPErrBadRecord;
  int32_t err = fDatabase->GetRecord(buffer, index + 1);
  if (err || !fCompressed) return err;
  CMemBuffer* expanded = fUncompressor.Uncompress(buffer);
  if (!expanded) {
    buffer->SetLength(0);
    return kPPErrBadData;
  }
  *buffer = *expanded;
  bool copied = buffer->GetLength() == expanded->GetLength();
  expanded->Release();
  return copied ? kPPNoError : kPPErrNoMemory;
}

const char* CFileDoc::GetTitle() const {
  const char* name = fDatabase ? fDatabase->GetName() : nullptr;
  return name ? name : "";
}

#include "files/CPDBFile.h"

#include <cstring>

#include "types/CMemBuffer.h"

CPDBFile::CPDBFile(const CFile* file) : fFile(file ? new CFile(*file) : new CFile(static_cast<const char*>(nullptr))) {
  ReadHeaderAndRecordOffsets();
}

CPDBFile::~CPDBFile() {
  fFile->Close();
  delete fFile;
}

void CPDBFile::ReadHeaderAndRecordOffsets() {
  if (!fFile->GetImp()) return;
  if (!fFile->IsOpen() && fFile->Open(kPPFileRead) != 0) return;
  fFileSize = fFile->GetEOF();
  uint8_t bytes[kRecordListOffset];
  if (fFile->SetPos(0) != 0 || fFile->ReadFully(bytes, kRecordListOffset) != 0) return;
  std::memcpy(fHeader.name, bytes, 32);
  std::memcpy(fName, bytes, 32);
  fName[32] = 0;
  fHeader.attributes = PPReadBE16(bytes + 32);
  fHeader.version = PPReadBE16(bytes + 34);
  fHeader.creationDate = PPReadBE32(bytes + 36);
  fHeader.modificationDate = PPReadBE32(bytes + 40);
  fHeader.backupDate = PPReadBE32(bytes + 44);
  fHeader.modificationNumber = PPReadBE32(bytes + 48);
  fHeader.appInfoOffset = PPReadBE32(bytes + 52);
  fHeader.sortInfoOffset = PPReadBE32(bytes + 56);
  fHeader.type = PPReadBE32(bytes + 60);
  fHeader.creator = PPReadBE32(bytes + 64);
  fHeader.uniqueIDSeed = PPReadBE32(bytes + 68);
  uint32_t n = PPReadBE16(bytes + 76);
  // A list that would run past the end of the file is not a list.
  if (kRecordListOffset + uint64_t(n) * 8 > fFileSize) return;
  CMemBuffer list(n ? n * 8 : 1);
  if (fFile->Read(&list, n * 8) != 0) return;
  fOffsets.resize(n);
  for (uint32_t i = 0; i < n; ++i) fOffsets[i] = PPReadBE32(list.GetBuffer() + i * 8);
  fNumRecords = n;
  fHeaderRead = true;
}

bool CPDBFile::IsRecordReadable(uint32_t index) const {
  if (!fHeaderRead || index >= fNumRecords) return false;
  uint64_t start = fOffsets[index];
  uint64_t end = index + 1 < fNumRecords ? fOffsets[index + 1] : fFileSize;
  return start <= end && end <= fFileSize;
}

bool CPDBFile::AreAllRecordsReadable() const {
  for (uint32_t i = 0; i < GetNumRecords(); ++i)
    if (!IsRecordReadable(i)) return false;
  return fHeaderRead;
}

uint32_t CPDBFile::GetRecordSize(uint32_t index) const {
  if (!IsRecordReadable(index)) return 0;
  uint64_t end = index + 1 < fNumRecords ? fOffsets[index + 1] : fFileSize;
  return uint32_t(end - fOffsets[index]);
}

uint32_t CPDBFile::GetRecordOffset(uint32_t index) const {
  if (!fHeaderRead || index >= fNumRecords) return 0;
  return fOffsets[index];
}

bool CPDBFile::IsComplete() const {
  return fHeaderRead && fNumRecords > 0 && fOffsets[fNumRecords - 1] <= fFileSize;
}

const char* CPDBFile::GetName() const { return fHeaderRead ? fName : nullptr; }

int32_t CPDBFile::GetRecordLeavingOpen(CMemBuffer* buffer, uint32_t index) {
  if (!buffer) return kPPErrBadParam;
  if (!IsRecordReadable(index)) return kPPErrBadRecord;
  if (!fFile->IsOpen()) {
    int32_t err = fFile->Open(kPPFileRead);
    if (err) return err;
  }
  uint32_t size = GetRecordSize(index);
  if (size > kMaxRecordSize) {
    buffer->SetLength(0);
    return kPPErrBadRecord;
  }
  if (!buffer->SetLength(size)) return kPPErrNoMemory;
  if (size == 0) return kPPNoError;
  int32_t err = fFile->SetPos(uint64_t(fOffsets[index]));
  if (!err) err = fFile->ReadFully(buffer->GetBuffer(), size);
  if (err) buffer->SetLength(0);
  return err;
}

uint32_t CPDBFile::GetDatabaseType(const CFile* file) {
  if (!file) return 0;
  CFile copy(*file);
  if (copy.Open(kPPFileRead) != 0) return 0;
  uint32_t type = 0;
  if (copy.SetPos(60) != 0 || copy.ReadDWord(&type) != 0) type = 0;
  copy.Close();
  return type;
}

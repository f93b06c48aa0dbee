#include "files/CFile.h"

#include "types/CMemBuffer.h"

CFile::CFile(const char* path) : fImp(path ? PPCreateFileImp(CPPString(path)) : nullptr) {}

CFile::CFile(const CPPString& path) : fImp(PPCreateFileImp(path)) {}

CFile::CFile(const CFile& other) : fImp(other.fImp ? other.fImp->Clone() : nullptr) {}

CFile::CFile(const CFile& folder, const char* name) : CFile(folder, CPPString(name ? name : "")) {}

CFile::CFile(const CFile& folder, const CPPString& name) : fImp(nullptr) {
  if (!folder.fImp) return;
  CPPString path;
  folder.fImp->GetFullPath(&path);
  if (path.GetLength() == 0 || path[path.GetLength() - 1] != '/') path.Append(PPWChar('/'));
  path.Append(name);
  fImp = PPCreateFileImp(path);
}

CFile::~CFile() { delete fImp; }

CFile* CFile::GetParent() const {
  if (!fImp) return nullptr;
  IFileImp* parent = fImp->GetParent();
  if (!parent) return nullptr;
  CPPString path;
  parent->GetFullPath(&path);
  delete parent;
  return new CFile(path);
}

void CFile::GetName(CPPString* out) const {
  if (out) out->Clear();
  if (fImp && out) fImp->GetName(out);
}

void CFile::GetFullPath(CPPString* out) const {
  if (out) out->Clear();
  if (fImp && out) fImp->GetFullPath(out);
}

const char* CFile::GetNativeRef() const { return fImp ? fImp->GetNativeRef() : ""; }
bool CFile::Equals(const CFile& other) const { return fImp && other.fImp && fImp->Equals(other.fImp); }
bool CFile::Exists() const { return fImp && fImp->Exists(); }
bool CFile::IsFolder() const { return fImp && fImp->IsFolder(); }
int32_t CFile::Remove() { return fImp ? fImp->Remove() : 0; }
int32_t CFile::CreateFolder() { return fImp ? fImp->CreateFolder() : 0; }
int32_t CFile::CreateFile(uint32_t type, uint32_t creator, bool replace) {
  return fImp ? fImp->CreateFile(type, creator, replace) : 0;
}
int32_t CFile::Open(FilePermissions permissions) { return fImp ? fImp->Open(permissions) : 0; }
int32_t CFile::Close() { return fImp ? fImp->Close() : 0; }
bool CFile::IsOpen() const { return fImp && fImp->IsOpen(); }

int32_t CFile::Read(void* buffer, uint32_t n, uint32_t* count) {
  if (count) *count = 0;
  if (!fImp) return 0;
  uint32_t got = 0;
  int32_t err = fImp->Read(buffer, n, &got);
  if (count) *count = got;
  return err;
}

int32_t CFile::ReadFully(void* buffer, uint32_t n) {
  if (!fImp) return kPPErrBadParam;
  uint32_t total = 0;
  while (total < n) {
    uint32_t got = 0;
    int32_t err = fImp->Read(static_cast<uint8_t*>(buffer) + total, n - total, &got);
    if (err) return err == kPPErrEndOfFile ? kPPErrShortRead : err;
    if (got == 0) return kPPErrShortRead;
    total += got;
  }
  return kPPNoError;
}

int32_t CFile::Read(CMemBuffer* buffer) {
  if (!fImp || !buffer) return kPPErrBadParam;
  uint64_t size = GetEOF();
  if (size > UINT32_MAX) return kPPErrNoMemory;
  int32_t err = SetPos(0);
  if (err) return err;
  return Read(buffer, uint32_t(size));
}

int32_t CFile::Read(CMemBuffer* buffer, uint32_t n) {
  if (!fImp || !buffer) return kPPErrBadParam;
  if (!buffer->SetLength(n)) return kPPErrNoMemory;
  int32_t err = ReadFully(buffer->GetBuffer(), n);
  if (err) buffer->SetLength(0);
  return err;
}

int32_t CFile::ReadWord(uint16_t* value) {
  uint8_t bytes[2];
  int32_t err = ReadFully(bytes, 2);
  if (!err && value) *value = PPReadBE16(bytes);
  return err;
}

int32_t CFile::ReadDWord(uint32_t* value) {
  uint8_t bytes[4];
  int32_t err = ReadFully(bytes, 4);
  if (!err && value) *value = PPReadBE32(bytes);
  return err;
}

int32_t CFile::Write(const void* bytes, uint32_t n) { return fImp ? fImp->Write(bytes, n) : 0; }

int32_t CFile::Write(const char* text) {
  uint32_t n = 0;
  while (text && text[n]) ++n;
  return Write(text, n);
}

int32_t CFile::WriteWord(uint16_t value) {
  uint8_t bytes[2];
  PPWriteBE16(bytes, value);
  return Write(bytes, 2);
}

int32_t CFile::WriteDWord(uint32_t value) {
  uint8_t bytes[4];
  PPWriteBE32(bytes, value);
  return Write(bytes, 4);
}

int32_t CFile::SetPos(int64_t offset, PPSeekMode mode) { return fImp ? fImp->SetPos(offset, mode) : 0; }
uint64_t CFile::GetPos() const { return fImp ? fImp->GetPos() : 0; }
uint64_t CFile::GetEOF() const { return fImp ? fImp->GetEOF() : 0; }
int32_t CFile::SetEOF(uint64_t n) { return fImp ? fImp->SetEOF(n) : 0; }

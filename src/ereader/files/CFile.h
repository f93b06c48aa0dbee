// A file or folder by path. Every call forwards to the platform implementation;
// without one, calls do nothing and answer 0.
#pragma once

#include "files/IFileImp.h"

class CMemBuffer;

class CFile {
 public:
  explicit CFile(const char* path);
  explicit CFile(const CPPString& path);
  CFile(const CFile& other);
  CFile(const CFile& folder, const char* name);
  CFile(const CFile& folder, const CPPString& name);
  CFile& operator=(const CFile&) = delete;
  ~CFile();

  IFileImp* GetImp() const { return fImp; }
  CFile* GetParent() const;  // a new object; null without an implementation
  void GetName(CPPString* out) const;
  void GetFullPath(CPPString* out) const;
  const char* GetNativeRef() const;
  bool Equals(const CFile& other) const;
  bool Exists() const;
  bool IsFolder() const;
  int32_t Remove();
  int32_t CreateFolder();
  int32_t CreateFile(uint32_t type, uint32_t creator, bool replace = false);

  int32_t Open(FilePermissions permissions);
  int32_t Close();
  bool IsOpen() const;
  // 0 when at least one byte was read; callers that need every byte use the
  // forms below, which fail on a short read.
  int32_t Read(void* buffer, uint32_t n, uint32_t* count);
  int32_t ReadFully(void* buffer, uint32_t n);
  int32_t Read(CMemBuffer* buffer);
  int32_t Read(CMemBuffer* buffer, uint32_t n);
  int32_t ReadWord(uint16_t* value);
  int32_t ReadDWord(uint32_t* value);
  int32_t Write(const void* bytes, uint32_t n);
  int32_t Write(const char* text);
  int32_t WriteWord(uint16_t value);
  int32_t WriteDWord(uint32_t value);
  int32_t SetPos(int64_t offset, PPSeekMode mode);
  int32_t SetPos(uint64_t offset) { return SetPos(int64_t(offset), kPPSeekStart); }
  uint64_t GetPos() const;
  uint64_t GetEOF() const;
  int32_t SetEOF(uint64_t n);
  uint64_t GetSize() const { return GetEOF(); }

 private:
  IFileImp* fImp;
};

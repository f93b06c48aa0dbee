// The platform side of CFile: one implementation per platform.
#pragma once

#include "types/CPPString.h"

enum FilePermissions : int32_t {
  kPPFileRead = 2,
  kPPFileWrite = 3,       // created or cut to nothing
  kPPFileReadWrite = 4,   // created or cut to nothing, then read and written
};

enum PPSeekMode : int32_t { kPPSeekStart = 0, kPPSeekEnd = 1, kPPSeekCurrent = 2 };

class IFileImp {
 public:
  virtual ~IFileImp() = default;
  virtual IFileImp* GetImp() = 0;
  virtual IFileImp* GetParent() = 0;  // a new implementation for the containing folder
  virtual void GetName(CPPString* out) = 0;
  virtual void GetFullPath(CPPString* out) = 0;
  virtual const char* GetNativeRef() = 0;  // the path as the system takes it
  virtual bool Equals(IFileImp* other) = 0;
  virtual bool Exists() = 0;
  virtual int32_t Remove() = 0;
  virtual bool IsFolder() = 0;
  virtual int32_t ExchangeContents(IFileImp* other) = 0;
  virtual int32_t CreateFolder() = 0;
  virtual int32_t CreateFile(uint32_t type, uint32_t creator, bool replace) = 0;
  virtual int32_t CopyToFolder(IFileImp* folder) = 0;
  virtual int32_t MoveToFolder(IFileImp* folder) = 0;
  virtual int32_t Rename(const CPPString& name) = 0;
  virtual int32_t IterateChildren() = 0;
  virtual int32_t Open(FilePermissions permissions) = 0;
  virtual int32_t Close() = 0;
  virtual bool IsOpen() = 0;
  virtual int32_t Read(void* buffer, uint32_t n, uint32_t* count) = 0;
  virtual int32_t Write(const void* bytes, uint32_t n) = 0;
  virtual uint64_t GetEOF() = 0;
  virtual int32_t SetEOF(uint64_t n) = 0;
  virtual uint64_t GetPos() = 0;
  virtual int32_t SetPos(int64_t offset, PPSeekMode mode) = 0;
  virtual IFileImp* Clone() = 0;  // a new implementation for the same path, not open
};

// Makes the implementation of this platform for a path.
IFileImp* PPCreateFileImp(const CPPString& path);

// Files on Linux through the C stream and POSIX calls.
#pragma once

#include <cstdio>
#include <string>

#include "files/IFileImp.h"

// One object stands for one path and owns at most one stream, which Open replaces and the
// destructor closes.
class CLinuxFileImp : public IFileImp {
 public:
  explicit CLinuxFileImp(const CPPString& path);
  ~CLinuxFileImp() override;

  IFileImp* GetImp() override { return this; }
  IFileImp* GetParent() override;
  void GetName(CPPString* out) override;
  void GetFullPath(CPPString* out) override;
  // Points into fNative, so it can go stale when CreateFolder adds the slash, and does when the
  // object is deleted.
  const char* GetNativeRef() override { return fNative.c_str(); }
  bool Equals(IFileImp* other) override;
  bool Exists() override;
  int32_t Remove() override;
  bool IsFolder() override;
  int32_t ExchangeContents(IFileImp*) override { return 0; }
  int32_t CreateFolder() override;
  int32_t CreateFile(uint32_t type, uint32_t creator, bool replace) override;
  int32_t CopyToFolder(IFileImp*) override { return 0; }
  int32_t MoveToFolder(IFileImp*) override { return 0; }
  int32_t Rename(const CPPString&) override { return 0; }
  int32_t IterateChildren() override { return 0; }
  int32_t Open(FilePermissions permissions) override;
  int32_t Close() override;
  bool IsOpen() override { return fStream != nullptr; }
  int32_t Read(void* buffer, uint32_t n, uint32_t* count) override;
  int32_t Write(const void* bytes, uint32_t n) override;
  uint64_t GetEOF() override;
  int32_t SetEOF(uint64_t n) override;
  uint64_t GetPos() override;
  int32_t SetPos(int64_t offset, PPSeekMode mode) override;
  // The constructor examines the path again, so a folder made in the meantime gets its slash in
  // the new object.
  IFileImp* Clone() override { return new CLinuxFileImp(fPath); }

 private:
  // Must change together with fNative, or Clone would start from another path than the one in use.
  CPPString fPath;
  std::string fNative;  // the path's bytes: the Palm Latin-1 table maps every byte to its own unit
  FILE* fStream = nullptr;
};

// Sequential byte streams: in memory and over a file.
#pragma once

#include "types/PPTypes.h"

class CMemBuffer;
class CFile;

class CPPStream {
 public:
  virtual ~CPPStream() = default;
  virtual int32_t Open() = 0;
  virtual int32_t Close() = 0;
  virtual bool AtEOF() = 0;
  // Reads exactly n bytes; kPPErrEndOfFile when fewer were left.
  virtual int32_t Read(void* bytes, uint32_t n) = 0;
  virtual int32_t Write(const void* bytes, uint32_t n) = 0;

  int32_t ReadU32(uint32_t* value);
  int32_t WriteU32(uint32_t value);
};

// A stream over bytes in memory. Reading starts at the first byte; writing
// appends. The buffer is the caller's unless it was made by the stream.
class CPPMemoryStream : public CPPStream {
 public:
  CPPMemoryStream();
  explicit CPPMemoryStream(CMemBuffer* buffer);  // not owned
  CPPMemoryStream(const void* bytes, uint32_t n);
  ~CPPMemoryStream() override;

  int32_t Open() override;
  int32_t Close() override { return kPPNoError; }
  bool AtEOF() override;
  int32_t Read(void* bytes, uint32_t n) override;
  int32_t Write(const void* bytes, uint32_t n) override;
  CMemBuffer* GetBuffer() { return fBuffer; }

 private:
  CMemBuffer* fBuffer;
  bool fOwned;
  size_t fPos = 0;
};

// A stream over a file, opened for reading or writing.
class CPPFileStream : public CPPStream {
 public:
  CPPFileStream(const CFile& file, bool forWriting);
  ~CPPFileStream() override;

  int32_t Open() override;
  int32_t Close() override;
  bool AtEOF() override;
  int32_t Read(void* bytes, uint32_t n) override;
  int32_t Write(const void* bytes, uint32_t n) override;

 private:
  CFile* fFile;
  bool fForWriting;
};

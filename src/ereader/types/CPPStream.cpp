/*
 * Implements exact-length reads and writes over a memory buffer and over a file, with 32-bit
 * big-endian numbers built on top of them. A memory stream keeps its own read position and appends
 * on writing, so writing does not move the place where reading goes on. A file stream works on its
 * own copy of the CFile and needs Open to choose the direction.
 */
#include "types/CPPStream.h"

#include <cstring>

#include "files/CFile.h"
#include "types/CMemBuffer.h"

int32_t CPPStream::ReadU32(uint32_t* value) {
  uint8_t bytes[4];
  int32_t err = Read(bytes, 4);
  // The caller's value stays untouched when the read fails.
  if (err == kPPNoError && value) *value = PPReadBE32(bytes);
  return err;
}

int32_t CPPStream::WriteU32(uint32_t value) {
  uint8_t bytes[4];
  PPWriteBE32(bytes, value);
  return Write(bytes, 4);
}

CPPMemoryStream::CPPMemoryStream() : fBuffer(new CMemBuffer()), fOwned(true) {}

// The buffer must outlive the stream, which neither retains nor releases it.
CPPMemoryStream::CPPMemoryStream(CMemBuffer* buffer) : fBuffer(buffer), fOwned(false) {}

CPPMemoryStream::CPPMemoryStream(const void* bytes, uint32_t n)
    : fBuffer(new CMemBuffer(n ? n : 1)), fOwned(true) {
  fBuffer->Append(bytes, n);
}

CPPMemoryStream::~CPPMemoryStream() {
  if (fOwned) fBuffer->Release();
}

int32_t CPPMemoryStream::Open() {
  // Opening again rewinds, so bytes just written can be read back.
  fPos = 0;
  return fBuffer ? kPPNoError : kPPErrBadParam;
}

bool CPPMemoryStream::AtEOF() { return !fBuffer || fPos >= fBuffer->GetLength(); }

int32_t CPPMemoryStream::Read(void* bytes, uint32_t n) {
  if (!fBuffer) return kPPErrBadParam;
  size_t left = fBuffer->GetLength() - fPos;
  // All or nothing: at position 8 of 10, a read of 4 copies no bytes, moves to 10 and reports the
  // end.
  if (n > left) {
    fPos = fBuffer->GetLength();
    return kPPErrEndOfFile;
  }
  if (n) std::memcpy(bytes, fBuffer->GetBuffer() + fPos, n);
  fPos += n;
  return kPPNoError;
}

int32_t CPPMemoryStream::Write(const void* bytes, uint32_t n) {
  if (!fBuffer) return kPPErrBadParam;
  return fBuffer->Append(bytes, n) ? kPPNoError : kPPErrNoMemory;
}

CPPFileStream::CPPFileStream(const CFile& file, bool forWriting)
    : fFile(new CFile(file)), fForWriting(forWriting) {}

CPPFileStream::~CPPFileStream() {
  fFile->Close();
  delete fFile;
}

int32_t CPPFileStream::Open() {
  return fFile->Open(fForWriting ? kPPFileWrite : kPPFileRead);
}

int32_t CPPFileStream::Close() { return fFile->Close(); }

bool CPPFileStream::AtEOF() {
  if (!fFile->IsOpen()) return true;
  return fFile->GetPos() >= fFile->GetEOF();
}

int32_t CPPFileStream::Read(void* bytes, uint32_t n) {
  // Asking for nothing succeeds even at the end of the file.
  if (n == 0) return kPPNoError;
  uint32_t count = 0;
  int32_t err = fFile->Read(bytes, n, &count);
  if (err != kPPNoError) return err;
  // A short count becomes an error here, which keeps the promise of exactly n bytes.
  return count == n ? kPPNoError : kPPErrEndOfFile;
}

int32_t CPPFileStream::Write(const void* bytes, uint32_t n) { return fFile->Write(bytes, n); }

// A growable byte buffer, optionally viewed as an array of fixed-size chunks.
//
// Growth is checked: a size that overflows or cannot be allocated makes the
// growing call answer false and leaves the buffer as it was, because many
// sizes here come straight from book files.
#pragma once

#include "types/CPPType.h"

class CMemBuffer : public CPPType {
 public:
  static constexpr size_t kDoubleIncrement = ~size_t(0);

  explicit CMemBuffer(size_t capacity = 256, size_t chunkSize = 1);
  CMemBuffer(const CMemBuffer& other);
  CMemBuffer& operator=(const CMemBuffer& other);
  ~CMemBuffer() override;

  int32_t SerializeData(CPPStream* stream) override;
  int32_t DeserializeData(CPPStream* stream) override;
  int32_t GetType() const override { return kPPTypeMemBuffer; }

  bool EnsureCapacity(size_t n);
  bool SetLength(size_t n, bool zeroFill = false);
  bool SetChunkCount(size_t n, bool zeroFill = false);
  bool Append(const void* bytes, size_t n);
  bool AppendChunk(const void* chunk) { return Append(chunk, fChunkSize); }
  bool AppendChunks(const void* chunks, size_t n);
  bool Append(const CMemBuffer* other);
  void Remove(size_t start, size_t n);
  void RemoveChunks(size_t start, size_t n);
  bool Replace(size_t start, size_t end, const void* bytes, size_t n);
  void Clear() { fLength = 0; }

  bool GetChunk(size_t i, void* out) const;
  void* GetChunkPtr(size_t i);
  const void* GetChunkPtr(size_t i) const;
  size_t GetChunkCount() const { return fLength / fChunkSize; }
  size_t GetChunkSize() const { return fChunkSize; }
  void SetChunkSize(size_t n) { fChunkSize = n ? n : 1; }

  using Compare = int (*)(const void*, const void*);
  void SortChunks(Compare compare);
  // Binary search over chunks sorted with the same comparison.
  void* FindChunk(const void* key, Compare compare);

  uint8_t* GetBuffer() { return fBuffer; }
  const uint8_t* GetBuffer() const { return fBuffer; }
  size_t GetLength() const { return fLength; }
  size_t GetCapacity() const { return fCapacity; }
  void SetCapacityIncrement(size_t n) { fCapacityIncrement = n; }

 private:
  uint8_t* fBuffer = nullptr;
  size_t fLength = 0;
  size_t fCapacity = 0;
  size_t fCapacityIncrement = kDoubleIncrement;
  size_t fChunkSize = 1;
};

// Binary search over n sorted elements of the given size.
void* PPbsearch(const void* key, const void* base, size_t n, size_t size, CMemBuffer::Compare compare);

/*
 * Manages one heap block that holds fLength used bytes out of fCapacity. Growth goes through
 * EnsureCapacity, which changes the fields only after the allocation succeeds; SetLength, the
 * Append calls and Replace build on it and pass its failure on. The chunk calls turn chunk numbers
 * into byte offsets and check the multiplication first. Growth may move the block, so pointers
 * obtained earlier from GetBuffer or GetChunkPtr must not be used after it.
 */
#include "types/CMemBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "types/CPPStream.h"

CMemBuffer::CMemBuffer(size_t capacity, size_t chunkSize) : fChunkSize(chunkSize ? chunkSize : 1) {
  EnsureCapacity(capacity ? capacity : 256);
}

CMemBuffer::CMemBuffer(const CMemBuffer& other)
    : CPPType(other), fCapacityIncrement(other.fCapacityIncrement), fChunkSize(other.fChunkSize) {
  EnsureCapacity(std::max<size_t>(other.fLength, 1));
  Append(other.fBuffer, other.fLength);
}

CMemBuffer& CMemBuffer::operator=(const CMemBuffer& other) {
  if (this != &other) {
    // Emptied first so that Append overwrites from the front; the block and this buffer's own
    // growth increment are kept.
    fLength = 0;
    fChunkSize = other.fChunkSize;
    Append(other.fBuffer, other.fLength);
  }
  return *this;
}

CMemBuffer::~CMemBuffer() { std::free(fBuffer); }

// Doubles by default: from 256, a request for 1000 gives 1024. With an increment of 100 the same
// buffer grows to 556 for a request of 500, since the gap of 244 takes three steps. It never
// shrinks the block.
bool CMemBuffer::EnsureCapacity(size_t n) {
  if (n <= fCapacity && fBuffer) return true;
  size_t capacity = fCapacity;
  if (fCapacityIncrement == kDoubleIncrement || fCapacityIncrement == 0) {
    if (capacity == 0) capacity = 1;
    while (capacity < n) {
      // Another doubling would wrap around, so settle for the exact size.
      if (capacity > SIZE_MAX / 2) {
        capacity = n;
        break;
      }
      capacity *= 2;
    }
  } else if (n > capacity) {
    size_t gap = n - capacity;
    size_t steps = gap / fCapacityIncrement + (gap % fCapacityIncrement != 0);
    if (steps > (SIZE_MAX - capacity) / fCapacityIncrement) return false;
    capacity += steps * fCapacityIncrement;
  }
  if (capacity == 0) capacity = 1;
  // No allocator hands out more than half the address space.
  if (capacity > size_t(PTRDIFF_MAX)) return false;
  // On failure realloc leaves the old block alive, so fBuffer is replaced only once the result is
  // known.
  auto* block = static_cast<uint8_t*>(std::realloc(fBuffer, capacity));
  if (!block) return false;
  fBuffer = block;
  fCapacity = capacity;
  return true;
}

// Shrinking only lowers fLength and keeps the memory. Zero filling covers just the bytes added by
// this call; without it they hold whatever was there.
bool CMemBuffer::SetLength(size_t n, bool zeroFill) {
  if (!EnsureCapacity(n)) return false;
  if (zeroFill && n > fLength) std::memset(fBuffer + fLength, 0, n - fLength);
  fLength = n;
  return true;
}

bool CMemBuffer::SetChunkCount(size_t n, bool zeroFill) {
  // Division tests for overflow without performing the multiplication that could wrap.
  if (n > SIZE_MAX / fChunkSize) return false;
  return SetLength(n * fChunkSize, zeroFill);
}

bool CMemBuffer::Append(const void* bytes, size_t n) {
  if (n == 0) return true;
  if (!bytes || n > SIZE_MAX - fLength) return false;
  size_t old = fLength;
  if (!SetLength(fLength + n)) return false;
  std::memmove(fBuffer + old, bytes, n);
  return true;
}

bool CMemBuffer::AppendChunks(const void* chunks, size_t n) {
  if (n > SIZE_MAX / fChunkSize) return false;
  return Append(chunks, n * fChunkSize);
}

bool CMemBuffer::Append(const CMemBuffer* other) {
  if (!other) return false;
  // Growing could move the block while it is also the source, so append from a copy.
  if (other == this) {
    CMemBuffer copy(*this);
    return Append(copy.fBuffer, copy.fLength);
  }
  return Append(other->fBuffer, other->fLength);
}

// The range is cut to what exists: with 10 bytes, removing 5 from position 7 drops 3 and leaves 7.
void CMemBuffer::Remove(size_t start, size_t n) {
  if (start >= fLength) return;
  n = std::min(n, fLength - start);
  std::memmove(fBuffer + start, fBuffer + start + n, fLength - start - n);
  fLength -= n;
}

void CMemBuffer::RemoveChunks(size_t start, size_t n) {
  if (start > SIZE_MAX / fChunkSize) return;
  // Capping n prevents wrapping; Remove then trims the count to the bytes present.
  if (n > SIZE_MAX / fChunkSize) n = SIZE_MAX / fChunkSize;
  Remove(start * fChunkSize, n * fChunkSize);
}

// Replaces the bytes from start up to, but not including, end. A start at or past the length
// appends without leaving a gap, and a reversed range changes nothing. Putting XYZW over 1 to 3 of
// abcdef gives aXYZWdef.
bool CMemBuffer::Replace(size_t start, size_t end, const void* bytes, size_t n) {
  if (start > end) return true;
  if (start >= fLength) return Append(bytes, n);
  if (n && !bytes) return false;
  end = std::min(end, fLength);
  size_t removed = end - start;
  size_t tail = fLength - end;
  if (n > removed) {
    if (n - removed > SIZE_MAX - fLength) return false;
    // The source may lie inside this buffer; keep a copy across the move.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    size_t old = fLength;
    if (!SetLength(fLength + (n - removed))) return false;
    // The tail must move before the new bytes go in, or they would overwrite it.
    std::memmove(fBuffer + start + n, fBuffer + end, old - end);
    std::memcpy(fBuffer + start, copy.data(), n);
    return true;
  }
  // Here the new bytes fit in the removed range, so they go in first, while a source inside the
  // tail is still in place; then the tail closes up.
  if (n) std::memmove(fBuffer + start, bytes, n);
  std::memmove(fBuffer + start + n, fBuffer + end, tail);
  fLength -= removed - n;
  return true;
}

bool CMemBuffer::GetChunk(size_t i, void* out) const {
  const void* chunk = GetChunkPtr(i);
  if (!chunk || !out) return false;
  std::memcpy(out, chunk, fChunkSize);
  return true;
}

// A trailing partial chunk is not counted, so its index gives null.
void* CMemBuffer::GetChunkPtr(size_t i) {
  if (i >= GetChunkCount()) return nullptr;
  return fBuffer + i * fChunkSize;
}

const void* CMemBuffer::GetChunkPtr(size_t i) const {
  if (i >= GetChunkCount()) return nullptr;
  return fBuffer + i * fChunkSize;
}

void CMemBuffer::SortChunks(Compare compare) {
  if (GetChunkCount() > 1) std::qsort(fBuffer, GetChunkCount(), fChunkSize, compare);
}

void* CMemBuffer::FindChunk(const void* key, Compare compare) {
  return PPbsearch(key, fBuffer, GetChunkCount(), fChunkSize, compare);
}

// Searches the half-open range from low to high; the key is always the first argument to compare.
// Among equal elements it returns whichever it meets first, not necessarily the lowest.
void* PPbsearch(const void* key, const void* base, size_t n, size_t size, CMemBuffer::Compare compare) {
  size_t low = 0, high = n;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    auto* element = static_cast<const uint8_t*>(base) + mid * size;
    int order = compare(key, element);
    if (order == 0) return const_cast<uint8_t*>(element);
    if (order < 0)
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

int32_t CMemBuffer::SerializeData(CPPStream* stream) {
  if (!stream) return kPPErrBadParam;
  // The length field has 32 bits, so a longer buffer is refused before anything is written.
  if (fLength > UINT32_MAX) return kPPErrNoMemory;
  int32_t err = stream->WriteU32(0);
  if (!err) err = stream->WriteU32(uint32_t(fChunkSize));
  if (!err) err = stream->WriteU32(uint32_t(fLength));
  if (!err) err = stream->Write(fBuffer, uint32_t(fLength));
  return err;
}

// Collects the data in a separate buffer, so a failed read leaves this one unchanged. A length of
// 10000 arrives in slices of 4096, 4096 and 1808.
int32_t CMemBuffer::DeserializeData(CPPStream* stream) {
  if (!stream) return kPPErrBadParam;
  uint32_t version = 0, chunkSize = 0, length = 0;
  int32_t err = stream->ReadU32(&version);
  if (err) return err;
  if (version != 0) return kPPErrBadFormat;
  if ((err = stream->ReadU32(&chunkSize)) || (err = stream->ReadU32(&length))) return err;
  if (chunkSize == 0) return kPPErrBadFormat;
  // Read in slices so that a forged length cannot make us allocate it all up front.
  CMemBuffer data(4096, chunkSize);
  uint8_t slice[4096];
  for (uint32_t left = length; left > 0;) {
    uint32_t n = left < sizeof slice ? left : uint32_t(sizeof slice);
    if ((err = stream->Read(slice, n))) return err;
    if (!data.Append(slice, n)) return kPPErrNoMemory;
    left -= n;
  }
  *this = data;
  return kPPNoError;
}

#include "compression/CDocUncompressor.h"

#include <algorithm>
#include <cstring>

bool CDocUncompressor::Expand(const uint8_t* source, size_t sourceLength, CMemBuffer* out) {
  if (!out || (!source && sourceLength)) return false;
  size_t start = out->GetLength();
  // A pair of bytes never yields more than ten, so this is the most we can need.
  if (sourceLength > (SIZE_MAX - start) / 5 || !out->EnsureCapacity(start + sourceLength * 5)) return false;
  uint8_t* dst = out->GetBuffer();
  size_t n = start;
  for (size_t i = 0; i < sourceLength;) {
    uint8_t c = source[i++];
    if (c >= 1 && c <= 8) {
      if (c > sourceLength - i) return false;
      std::memcpy(dst + n, source + i, c);
      n += c;
      i += c;
    } else if (c < 0x80) {
      dst[n++] = c;
    } else if (c < 0xC0) {
      if (i >= sourceLength) return false;
      unsigned v = (unsigned(c) << 8) | source[i++];
      size_t distance = (v >> 3) & 0x7FF;
      size_t length = (v & 7) + 3;
      if (distance == 0 || distance > n - start) return false;
      for (size_t k = 0; k < length; ++k, ++n) dst[n] = dst[n - distance];
    } else {
      dst[n++] = ' ';
      dst[n++] = c ^ 0x80;
    }
  }
  return out->SetLength(n);
}

bool CDocUncompressor::Uncompress(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                                  size_t* destinationLength) {
  if (!destinationLength || (!destination && *destinationLength)) return false;
  CMemBuffer out(std::max<size_t>(8192, sourceLength * 2));
  if (!Expand(source, sourceLength, &out) || out.GetLength() > *destinationLength) return false;
  if (out.GetLength()) std::memcpy(destination, out.GetBuffer(), out.GetLength());
  *destinationLength = out.GetLength();
  return true;
}

CMemBuffer* CDocUncompressor::Uncompress(const CMemBuffer* source) {
  if (!source) return nullptr;
  auto* out = new CMemBuffer(std::max<size_t>(8192, source->GetLength() * 2));
  if (!Expand(source->GetBuffer(), source->GetLength(), out)) {
    out->Release();
    return nullptr;
  }
  return out;
}

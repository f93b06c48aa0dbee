// Expansion of compressed book records.
#pragma once

#include "types/CMemBuffer.h"

class IUncompressor {
 public:
  virtual ~IUncompressor() = default;
  // Expands into a destination of fixed size; destinationLength holds its
  // size on entry and the bytes produced on return. False when the source is
  // damaged or the output would not fit.
  virtual bool Uncompress(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                          size_t* destinationLength) = 0;
  // A new buffer with the expansion, owned by the caller; null on failure.
  virtual CMemBuffer* Uncompress(const CMemBuffer* source) = 0;
};

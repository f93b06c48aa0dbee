// zlib records: one deflate stream each, expanding to at most 65,536 bytes.
#pragma once

#include "compression/IUncompressor.h"

class CZLibUncompressor : public IUncompressor {
 public:
  static constexpr size_t kMaxOutput = 65536;

  bool Uncompress(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                  size_t* destinationLength) override;
  CMemBuffer* Uncompress(const CMemBuffer* source) override;
};

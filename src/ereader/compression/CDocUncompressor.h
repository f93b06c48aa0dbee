// The PalmDoc scheme: literals, runs, back references and space pairs.
#pragma once

#include "compression/IUncompressor.h"

class CDocUncompressor : public IUncompressor {
 public:
  bool Uncompress(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                  size_t* destinationLength) override;
  CMemBuffer* Uncompress(const CMemBuffer* source) override;
  // Appends the expansion to out. Every back reference must point into what
  // has been produced so far and every run must lie inside the source.
  static bool Expand(const uint8_t* source, size_t sourceLength, CMemBuffer* out);
};

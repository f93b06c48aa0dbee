// CRC-32 as zlib and ISO-HDLC compute it.
#pragma once

#include "types/PPTypes.h"

class CCRC32Hash {
 public:
  CCRC32Hash() { Clear(); }
  virtual ~CCRC32Hash() = default;
  virtual void Clear() { fValue = 0xFFFFFFFFu; }
  virtual void Add(uint8_t byte);
  virtual void Add(const void* bytes, size_t length);
  // Writes the 4-byte result (big-endian) when length offers room for it;
  // otherwise writes nothing and sets length to 0.
  virtual void Get(uint8_t* bytes, uint32_t* length) const;
  virtual bool IsEqual(const uint8_t* bytes, uint32_t length) const;

  uint32_t GetValue() const { return ~fValue; }

 private:
  uint32_t fValue;
};

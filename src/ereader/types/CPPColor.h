// A colour with 8-bit red, green, blue and alpha.
#pragma once

#include "types/CPPType.h"

// Holds four 8-bit channels, opaque black by default, and packs them into one 32-bit number that
// also serves as the hash.
class CPPColor : public CPPType {
 public:
  CPPColor(uint8_t red = 0, uint8_t green = 0, uint8_t blue = 0, uint8_t alpha = 255)
      : fRed(red), fGreen(green), fBlue(blue), fAlpha(alpha) {}

  int32_t SerializeData(CPPStream* stream) override;
  int32_t DeserializeData(CPPStream* stream) override;
  int32_t GetType() const override { return kPPTypeColor; }
  bool Equals(const CPPType* other) const override;
  uint32_t Hash() const override { return GetRGBA(); }

  // Red lands in the top byte, so 0x12, 0x34, 0x56, 0xFF gives 0x123456FF; the casts keep the
  // shift by 24 out of signed int.
  uint32_t GetRGBA() const { return (uint32_t(fRed) << 24) | (uint32_t(fGreen) << 16) | (uint32_t(fBlue) << 8) | fAlpha; }
  uint8_t Red() const { return fRed; }
  uint8_t Green() const { return fGreen; }
  uint8_t Blue() const { return fBlue; }
  uint8_t Alpha() const { return fAlpha; }

 private:
  uint8_t fRed, fGreen, fBlue, fAlpha;
};

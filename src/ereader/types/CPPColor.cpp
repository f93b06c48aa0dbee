/*
 * Stores a color as a zero version word followed by one packed RGBA word, and compares colors by
 * that same packed value.
 */
#include "types/CPPColor.h"

#include "types/CPPStream.h"

int32_t CPPColor::SerializeData(CPPStream* stream) {
  if (!stream) return kPPErrBadParam;
  int32_t err = stream->WriteU32(0);
  return err ? err : stream->WriteU32(GetRGBA());
}

int32_t CPPColor::DeserializeData(CPPStream* stream) {
  if (!stream) return kPPErrBadParam;
  uint32_t version = 0, rgba = 0;
  int32_t err = stream->ReadU32(&version);
  if (err) return err;
  if (version != 0) return kPPErrBadFormat;
  if ((err = stream->ReadU32(&rgba))) return err;
  // Red sits in the top byte: 0x11223344 gives red 0x11 and alpha 0x44. Failed reads return
  // earlier, leaving the color unchanged.
  fRed = uint8_t(rgba >> 24), fGreen = uint8_t(rgba >> 16), fBlue = uint8_t(rgba >> 8), fAlpha = uint8_t(rgba);
  return kPPNoError;
}

bool CPPColor::Equals(const CPPType* other) const {
  return other && other->GetType() == kPPTypeColor && static_cast<const CPPColor*>(other)->GetRGBA() == GetRGBA();
}

/*
 * Squeezes a style state into 24 bits and restores it: flags in bits 0 to 15, font in 16 and 17,
 * alignment in 18 and 19, chapter level in 20 to 23.
 */
#include "pml/CPPPMLState.h"

// Bold, large, centred text at chapter level 1 gives 0x1 + 0x20000 + 0x40000 + 0x100000 =
// 0x160001.
uint32_t CPPPMLState::Pack() const {
  uint32_t packed = flags & 0xFFFF;
  packed |= uint32_t(font & 3) << 16;
  if (alignment == 1) packed |= 0x40000;
  if (alignment == 2) packed |= 0x80000;
  packed |= uint32_t(chapterLevel & 0xF) << 20;
  return packed;
}

CPPPMLState CPPPMLState::Unpack(uint32_t packed) {
  CPPPMLState state;
  state.flags = packed & 0xFFFF;
  state.font = int32_t((packed >> 16) & 3);
  uint32_t alignment = (packed >> 18) & 3;
  // Alignment 3 and levels 6 to 15 fit the bits but have no meaning, so they come back as 0.
  state.alignment = alignment == 1 ? 1 : alignment == 2 ? 2 : 0;
  uint32_t level = (packed >> 20) & 0xF;
  state.chapterLevel = level <= 5 ? int32_t(level) : 0;
  return state;
}

// The style state of PML text at one point: toggled flags and selected fields.
#pragma once

#include "types/PPTypes.h"

enum PPPMLFlags : uint32_t {
  kPMLBold = 0x0001,
  kPMLItalic = 0x0002,
  kPMLUnderline = 0x0004,
  kPMLStrike = 0x0008,
  kPMLSubscript = 0x0010,
  kPMLSuperscript = 0x0020,
  kPMLIndent = 0x0040,
  kPMLInvisible = 0x0080,
  kPMLChapterTitle = 0x0100,
  kPMLLink = 0x0200,
  kPMLSidebarLink = 0x0400,
  kPMLFootnoteLink = 0x0800,
  kPMLIndexEntry = 0x1000,
  kPMLSmallCaps = 0x2000,
  kPMLTagError = 0x4000,  // around the text of a tag that could not be read
  kPMLStyleZ = 0x8000,
};

struct CPPPMLState {
  static constexpr uint32_t kMaxParameter = 80;

  uint32_t flags = 0;
  int32_t font = 0;          // 0 normal, 1 small, 2 large, 3 bold
  int32_t alignment = 0;     // 0 left, 1 centred, 2 right
  int32_t chapterLevel = 0;  // 0 none, 1 to 5
  PPWChar parameter[kMaxParameter] = {};
  uint32_t parameterLength = 0;

  uint32_t Pack() const;
  static CPPPMLState Unpack(uint32_t packed);
};

// Values of the styled-text model: text styles, rulers and links.
#pragma once

#include "types/CPPString.h"

enum PMXStyleBits : uint32_t {
  kPMXBold = 0x1,
  kPMXItalic = 0x2,
  kPMXUnderline = 0x4,
  kPMXStrike = 0x8,
  kPMXSuperscript = 0x10,
  kPMXSubscript = 0x20,
  kPMXLink = 0x80,
  kPMXSmallCaps = 0x100,
  kPMXStyleZ = 0x800,
};

struct PMXTextStyle {
  uint32_t style = 0;
  uint32_t size = 100;  // percent of the base size
  bool operator==(const PMXTextStyle&) const = default;
};

enum PMXAlignment : int32_t { kPMXLeft = 0, kPMXCentre = 1, kPMXRight = 2 };

struct PMXRuler {
  int32_t indent = 0;
  int32_t alignment = kPMXLeft;
  bool operator==(const PMXRuler&) const = default;
};

enum PMXLinkKind : int32_t { kPMXNoLink = 0, kPMXTextLink = 1, kPMXSidebarLink = 2, kPMXFootnoteLink = 3 };

struct PMXLink {
  int32_t kind = kPMXNoLink;
  CPPString target;  // lower-cased
  bool operator==(const PMXLink& other) const { return kind == other.kind && target.Compare(other.target) == 0; }
};

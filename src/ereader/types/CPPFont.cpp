/*
 * Hands out shared fonts: a lookup walks the list of fonts made so far and builds a new one when
 * none matches, under one lock so that two threads can't add the same font twice.
 */
#include "types/CPPFont.h"

#include <mutex>

CPPFont::CPPFont(const CPPString& name, float size, uint32_t style, int32_t quality)
    : fName(name), fSize(size), fStyle(style), fQuality(quality), fImp(PPCreateFontImp(name, size, style)) {}

CPPFont::~CPPFont() { delete fImp; }

bool CPPFont::Matches(const CPPString& name, float size, uint32_t style, int32_t quality) const {
  // Sizes compare exactly, so 12 and 12.5 are separate entries.
  return fSize == size && fStyle == style && fQuality == quality && fName.Compare(name) == 0;
}

CPPFont* CPPFont::Cache::GetFont(const CPPString& name, float size, uint32_t style, int32_t quality) {
  static std::mutex lock;
  static auto* fonts = new std::vector<CPPFont*>();  // kept for the life of the process
  std::lock_guard guard(lock);
  for (CPPFont* font : *fonts) {
    if (font->Matches(name, size, style, quality)) {
      // Retained here and on the creation path, so the caller's release is matched.
      font->Retain();
      return font;
    }
  }
  auto* font = new CPPFont(name, size, style, quality);
  fonts->push_back(font);
  font->Retain();
  return font;
}

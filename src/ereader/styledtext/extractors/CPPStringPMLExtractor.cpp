/*
 * Holds the string's wide characters for as long as the extractor lives, and copies ranges through
 * GetChar, so positions past the end come out as 0.
 */
#include "styledtext/extractors/CPPStringPMLExtractor.h"

#include <algorithm>

CPPStringPMLExtractor::CPPStringPMLExtractor(const CPPString& text, CPPPMLExtractor* parent)
    : fChars(text.GetWString()), fCount(fChars ? text.GetLength() : 0), fParent(parent) {}

CPPStringPMLExtractor::~CPPStringPMLExtractor() { PPFree(fChars); }

void CPPStringPMLExtractor::GetChars(uint32_t start, uint32_t end, PPWChar* out) {
  if (!out) return;
  for (uint32_t i = start; i < end; ++i) out[i - start] = GetChar(i);
}

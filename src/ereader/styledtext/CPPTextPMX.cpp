#include "styledtext/CPPTextPMX.h"

#include <algorithm>

#include "pml/CPPPMLInputStream.h"
#include "styledtext/CPPExtractor.h"

CPPTextPMX::CPPTextPMX(CPPTextExtractor* extractor) : CPPPMX(extractor) {}

bool CPPTextPMX::Fill() {
  if (fDone || !fExtractor) return false;
  const uint32_t count = fExtractor->GetCharCount();
  const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(fSourceOffset) + 2048, count));
  for (; fSourceOffset < end; ++fSourceOffset) {
    PPWChar unit = fExtractor->GetChar(fSourceOffset);
    bool afterCR = fLastWasCR;
    fLastWasCR = unit == '\r';
    if (unit == '\n' && afterCR) continue;
    if (unit == '\r' || unit == '\n') {
      fParsed.push_back(kPPLineSeparator);
      fParagraphStarts.push_back(uint32_t(fParsed.size()));
    } else {
      fParsed.push_back(unit);
    }
  }
  if (fSourceOffset >= count || fExtractor->GetState() != pmxStateOpen) fDone = true;
  return true;
}

bool CPPTextPMX::EnsureParsed(uint32_t offset) {
  while (offset >= fParsed.size() && Fill()) {
  }
  return offset < fParsed.size();
}

bool CPPTextPMX::GetParagraphFromOffset(uint32_t offset, CPPString* paragraph, uint32_t* paragraphStart) {
  if (!EnsureParsed(offset)) return false;
  while (fParagraphStarts.back() <= offset && Fill()) {
  }
  CopyParagraph(fParsed, fParagraphStarts, offset, paragraph, paragraphStart);
  return true;
}

bool CPPTextPMX::GetStyleRunAtOffset(uint32_t offset, PMXTextStyle* style, uint32_t* runStart, uint32_t* runEnd) {
  if (!EnsureParsed(offset)) return false;
  while (Fill()) {
  }
  if (style) *style = PMXTextStyle();
  if (runStart) *runStart = 0;
  if (runEnd) *runEnd = uint32_t(fParsed.size());
  return true;
}

bool CPPTextPMX::GetRulerRunAtOffset(uint32_t offset, PMXRuler* ruler, uint32_t* runStart, uint32_t* runEnd) {
  uint32_t start = 0;
  CPPString paragraph;
  if (!GetParagraphFromOffset(offset, &paragraph, &start)) return false;
  if (ruler) *ruler = PMXRuler();
  if (runStart) *runStart = start;
  if (runEnd) *runEnd = start + paragraph.GetLength();
  return true;
}

bool CPPTextPMX::GetLinkRunAtOffset(uint32_t, PMXLink*, uint32_t*, uint32_t*) { return false; }

int32_t CPPTextPMX::GetOffsetPercent(uint32_t offset) {
  uint64_t total = fDone ? fParsed.size() : (fExtractor ? fExtractor->GetCharCount() : 0);
  if (total == 0) return 0;
  return int32_t(std::min<uint64_t>(uint64_t(offset) * 100 / total, 100));
}

CPPImage* CPPTextPMX::GetImageFromPMX(uint32_t id) { return fExtractor ? fExtractor->GetImage(id) : nullptr; }

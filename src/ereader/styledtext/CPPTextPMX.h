// A plain-text book: paragraphs at line ends, one style, no links or index.
#pragma once

#include <vector>

#include "styledtext/CPPPMX.h"

class CPPTextExtractor;

class CPPTextPMX : public CPPPMX {
 public:
  explicit CPPTextPMX(CPPTextExtractor* extractor);  // takes the source

  bool GetParagraphFromOffset(uint32_t offset, CPPString* paragraph, uint32_t* paragraphStart) override;
  bool GetStyleRunAtOffset(uint32_t offset, PMXTextStyle* style, uint32_t* runStart, uint32_t* runEnd) override;
  bool GetRulerRunAtOffset(uint32_t offset, PMXRuler* ruler, uint32_t* runStart, uint32_t* runEnd) override;
  bool GetLinkRunAtOffset(uint32_t offset, PMXLink* link, uint32_t* runStart, uint32_t* runEnd) override;
  CPPPMX* GetSidebar(const CPPString&) override { return nullptr; }
  CPPPMX* GetFootnote(const CPPString&) override { return nullptr; }
  bool IsReference() override { return false; }
  uint32_t GetIndexCount() override { return 0; }
  bool FindIndex(const CPPString&, int32_t* index, int32_t, int32_t) override {
    if (index) *index = -1;
    return false;
  }
  CPPString* GetIndexName(uint32_t) override { return nullptr; }
  CPPString* GetIndexEntry(uint32_t) override { return nullptr; }
  int32_t GetOffsetPercent(uint32_t offset) override;
  int32_t GetParsedOffset(uint32_t) override { return -1; }
  CPPImage* GetCoverFromPMX(const CPPString*) override { return nullptr; }
  CPPImage* GetImageFromPMX(uint32_t id) override;

 private:
  bool Fill();
  bool EnsureParsed(uint32_t offset);

  std::vector<PPWChar> fParsed;
  std::vector<uint32_t> fParagraphStarts{0};
  uint32_t fSourceOffset = 0;
  bool fLastWasCR = false;
  bool fDone = false;
};

// PalmDoc books: plain text in Palm Latin-1.
#pragma once

#include "files/CFileDoc.h"
#include "styledtext/CPPExtractor.h"
#include "styledtext/extractors/CRecordTextCache.h"

class CPPDocTextExtractor : public CPPTextExtractor {
 public:
  explicit CPPDocTextExtractor(const CFile& file);
  ~CPPDocTextExtractor() override;

  CFile* GetFileNoCopy() override { return fFile; }
  int32_t GetState() override { return fState; }
  uint32_t GetCharCount() override { return fText.GetCharCount(); }
  void InitializeInfo(CPPPMX::Info* info) override;
  PPWChar GetChar(uint32_t offset) override;

 private:
  CFile* fFile;
  CFileDoc* fDoc;
  int32_t fState = pmxStateOpen;
  CRecordTextCache fText;
};

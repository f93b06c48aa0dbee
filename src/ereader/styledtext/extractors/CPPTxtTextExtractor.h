// Plain-text files, single-byte or UTF-16.
#pragma once

#include "styledtext/CPPExtractor.h"

// Reads through a single decoded window, so memory use stays fixed however long the file is.
class CPPTxtTextExtractor : public CPPTextExtractor {
 public:
  static constexpr uint32_t kWindow = 2048;

  explicit CPPTxtTextExtractor(const CFile& file);
  ~CPPTxtTextExtractor() override;

  CFile* GetFileNoCopy() override { return fFile; }
  int32_t GetState() override { return pmxStateOpen; }
  uint32_t GetCharCount() override;
  void InitializeInfo(CPPPMX::Info* info) override;
  PPWChar GetChar(uint32_t offset) override;

 private:
  bool LoadWindow(uint32_t start);

  CFile* fFile;
  // -1 until GetCharCount has run once.
  int64_t fCharCount = -1;
  // With both at -1 no offset falls inside the window, which forces a load.
  int64_t fWindowStart = -1, fWindowEnd = -1;
  PPWChar fWindow[kWindow];
  int32_t fEncoding = 0;
  uint32_t fDataStart = 0;
  bool fBigEndian = false;
};

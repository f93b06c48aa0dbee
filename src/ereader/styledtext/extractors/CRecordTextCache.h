// The one decoded record that the Palm database sources hold at a time, and
// the table of where each record's characters start.
#pragma once

#include <functional>
#include <vector>

#include "types/CMemBuffer.h"

class CRecordTextCache {
 public:
  // Reads and expands text record i (from 0) into the buffer.
  using Reader = std::function<int32_t(uint32_t index, CMemBuffer* bytes)>;

  void SetStarts(std::vector<uint32_t> starts) { fStarts = std::move(starts); }
  const std::vector<uint32_t>& GetStarts() const { return fStarts; }
  uint32_t GetCharCount() const { return fStarts.empty() ? 0 : fStarts.back(); }
  // The character at an offset; false (and 0) when its record cannot be read
  // or holds fewer characters than the table promised.
  bool GetChar(uint32_t offset, const Reader& reader, PPWChar* out);

 private:
  std::vector<uint32_t> fStarts;  // one entry per record, then the total
  int64_t fRecord = -1;
  uint32_t fFirst = 0, fEnd = 0;
  CMemBuffer fBytes{8192};
  std::vector<PPWChar> fChars;
};

/*
 * Serves characters from the decoded record and calls the reader only when an offset leaves its
 * range; a failed read stays cached as an empty record, so it is not retried for neighbouring
 * offsets.
 */
#include "styledtext/extractors/CRecordTextCache.h"

#include <algorithm>

#include "types/CPPStringUtils.h"

bool CRecordTextCache::GetChar(uint32_t offset, const Reader& reader, PPWChar* out) {
  *out = 0;
  if (offset >= GetCharCount()) return false;
  if (fRecord < 0 || offset < fFirst || offset >= fEnd) {
    // Record i holds the offsets from entry i up to entry i + 1.
    auto it = std::upper_bound(fStarts.begin(), fStarts.end() - 1, offset);
    // With starts 0, 100, 250, offset 100 gives index 1, covering 100 to 249.
    uint32_t index = uint32_t(it - fStarts.begin()) - 1;
    fRecord = index;
    fFirst = fStarts[index];
    fEnd = fStarts[index + 1];
    fChars.clear();
    int32_t err = reader(index, &fBytes);
    if (err) {
      fBytes.SetLength(0);
      return false;
    }
    fChars.resize(fBytes.GetLength());
    for (size_t i = 0; i < fBytes.GetLength(); ++i) fChars[i] = CPPStringUtils::PalmLatin1ToUTF16(fBytes.GetBuffer()[i]);
  }
  uint32_t at = offset - fFirst;
  if (at >= fChars.size()) return false;
  *out = fChars[at];
  return true;
}

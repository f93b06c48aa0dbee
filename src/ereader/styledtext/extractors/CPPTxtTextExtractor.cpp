/*
 * Presents a text file as an array of UTF-16 units. The constructor samples the start of the file
 * to settle encoding, data offset and byte order, on which all later reads depend. GetChar checks
 * the offset against the cached count and then serves it from one decoded window, which LoadWindow
 * refills when the offset lies outside it.
 */
#include "styledtext/extractors/CPPTxtTextExtractor.h"

#include <algorithm>

#include "files/CFile.h"

CPPTxtTextExtractor::CPPTxtTextExtractor(const CFile& file) : fFile(new CFile(file)) {
  uint8_t sample[1024];
  uint32_t count = 0;
  if (fFile->Open(kPPFileRead) == 0) {
    // A read may deliver fewer bytes than asked, so keep going until the sample is full or nothing
    // more comes.
    while (count < sizeof sample) {
      uint32_t got = 0;
      if (fFile->Read(sample + count, uint32_t(sizeof sample) - count, &got) != 0 || got == 0) break;
      count += got;
    }
    fFile->Close();
  }
  fEncoding = CPPStringUtils::GuessEncoding(sample, count, &fDataStart, &fBigEndian);
}

CPPTxtTextExtractor::~CPPTxtTextExtractor() { delete fFile; }

uint32_t CPPTxtTextExtractor::GetCharCount() {
  if (fCharCount >= 0) return uint32_t(fCharCount);
  // Stored first, so that a failed open or another encoding is remembered as an empty text. For
  // UTF-16, 11 bytes with data at 2 give 4 units; the odd byte is dropped.
  fCharCount = 0;
  if (fFile->Open(kPPFileRead) != 0) return 0;
  uint64_t size = fFile->GetEOF();
  fFile->Close();
  if (fEncoding == kPPEncodingPalmLatin1)
    fCharCount = int64_t(std::min<uint64_t>(size, UINT32_MAX));
  else if (fEncoding == kPPEncodingUTF16 && size >= fDataStart)
    fCharCount = int64_t(std::min<uint64_t>((size - fDataStart) / 2, UINT32_MAX));
  return uint32_t(fCharCount);
}

void CPPTxtTextExtractor::InitializeInfo(CPPPMX::Info* info) {
  CPPString name;
  fFile->GetName(&name);
  info->SetTitle(&name);
  info->SetFilled();
}

bool CPPTxtTextExtractor::LoadWindow(uint32_t start) {
  uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(start) + kWindow, GetCharCount()));
  // The read below overwrites fWindow, so the old range must not survive a failure.
  fWindowStart = fWindowEnd = -1;
  if (start >= end || fFile->Open(kPPFileRead) != 0) return false;
  uint32_t n = end - start;
  bool ok = false;
  if (fEncoding == kPPEncodingPalmLatin1) {
    uint8_t bytes[kWindow];
    ok = fFile->SetPos(uint64_t(fDataStart) + start) == 0 && fFile->ReadFully(bytes, n) == 0;
    for (uint32_t i = 0; ok && i < n; ++i) fWindow[i] = kPPLatin1ToUTF16[bytes[i]];
  } else {
    uint8_t bytes[kWindow * 2];
    ok = fFile->SetPos(uint64_t(fDataStart) + uint64_t(start) * 2) == 0 && fFile->ReadFully(bytes, n * 2) == 0;
    for (uint32_t i = 0; ok && i < n; ++i)
      fWindow[i] = fBigEndian ? PPWChar((bytes[2 * i] << 8) | bytes[2 * i + 1])
                              : PPWChar(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  fFile->Close();
  if (!ok) return false;
  fWindowStart = start;
  fWindowEnd = end;
  return true;
}

PPWChar CPPTxtTextExtractor::GetChar(uint32_t offset) {
  if (offset >= GetCharCount()) return 0;
  if ((offset < fWindowStart || offset >= fWindowEnd) && !LoadWindow(offset)) return 0;
  return fWindow[offset - fWindowStart];
}

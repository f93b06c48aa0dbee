// Characters of PML text from a byte stream: Latin-1 or UTF-16, with every
// kind of line end turned into the line separator U+2028.
#pragma once

#include "types/CMemBuffer.h"
#include "types/CPPStream.h"

enum PPPMLInputType : int32_t {
  kPMLInputDetect = 0,
  kPMLInputLatin1 = 1,
  kPMLInputUTF16BigEndian = 2,
  kPMLInputUTF16Native = 3,
  kPMLInputUTF16NativeNoMark = 4,
};

constexpr PPWChar kPPLineSeparator = 0x2028;

extern const PPWChar* const kLatinToUTF16;

class CPPPMLInputStream {
 public:
  explicit CPPPMLInputStream(int32_t inputType = kPMLInputDetect);
  virtual ~CPPPMLInputStream();
  CPPPMLInputStream(const CPPPMLInputStream&) = delete;
  CPPPMLInputStream& operator=(const CPPPMLInputStream&) = delete;

  // Takes the stream and opens it; a stream that does not open is deleted.
  int32_t Initialize(CPPStream* stream, int32_t inputType);
  virtual bool AtEOF();
  virtual int32_t GetChar(PPWChar* out);
  // Every remaining character, each as two big-endian bytes; owned by the caller.
  virtual CMemBuffer* GetBigEndianBuffer();

 private:
  int32_t ReadUnit(PPWChar* out);

  CPPStream* fStream = nullptr;
  int32_t fInputType;
  uint8_t fHeld[2] = {};
  int fHeldCount = 0;
  int fHeldNext = 0;
  bool fLastWasCR = false;
};

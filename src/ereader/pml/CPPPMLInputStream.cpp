/*
 * Decodes the bytes of PML text into UTF-16 units and folds line ends. Initialize takes over and
 * opens the stream, ReadUnit settles the encoding at the first read if it was left to be detected,
 * and GetChar builds on ReadUnit to merge CR LF pairs. The input type, the held bytes and the CR
 * flag carry over between calls, so Initialize sets them all anew.
 */
#include "pml/CPPPMLInputStream.h"

#include "types/CPPStringUtils.h"

// PML files are written in the Palm's Latin-1.
const PPWChar* const kLatinToUTF16 = kPPLatin1ToUTF16;

CPPPMLInputStream::CPPPMLInputStream(int32_t inputType) : fInputType(inputType) {}

CPPPMLInputStream::~CPPPMLInputStream() {
  if (fStream) {
    fStream->Close();
    delete fStream;
  }
}

int32_t CPPPMLInputStream::Initialize(CPPStream* stream, int32_t inputType) {
  if (fStream) {
    fStream->Close();
    delete fStream;
    fStream = nullptr;
  }
  fInputType = inputType;
  fHeldCount = fHeldNext = 0;
  fLastWasCR = false;
  if (!stream) return kPPErrBadParam;
  int32_t err = stream->Open();
  if (err) {
    delete stream;
    return err;
  }
  fStream = stream;
  return kPPNoError;
}

// Held bytes count as unread. The answer can be false with only the LF of a CR LF left, after
// which GetChar reports the end.
bool CPPPMLInputStream::AtEOF() {
  if (!fStream) return true;
  return fHeldNext >= fHeldCount && fStream->AtEOF();
}

int32_t CPPPMLInputStream::ReadUnit(PPWChar* out) {
  if (!fStream) return kPPErrEndOfFile;
  if (fInputType == kPMLInputDetect) {
    uint8_t first;
    int32_t err = fStream->Read(&first, 1);
    if (err) return err;
    uint8_t second;
    if (fStream->Read(&second, 1) != kPPNoError) {
      fInputType = kPMLInputLatin1;
      *out = kLatinToUTF16[first];
      return kPPNoError;
    }
    if (first == 0xFE && second == 0xFF) {
      fInputType = kPMLInputUTF16BigEndian;
    } else if (first == 0xFF && second == 0xFE) {
      fInputType = kPMLInputUTF16Native;
    } else {
      // There is no mark, so both bytes are text; they wait in fHeld and are handed out before
      // anything more is read.
      fInputType = kPMLInputLatin1;
      fHeld[0] = first;
      fHeld[1] = second;
      fHeldCount = 2;
      fHeldNext = 0;
    }
  }
  if (fHeldNext < fHeldCount) {
    *out = kLatinToUTF16[fHeld[fHeldNext++]];
    return kPPNoError;
  }
  if (fInputType == kPMLInputLatin1) {
    uint8_t byte;
    int32_t err = fStream->Read(&byte, 1);
    if (!err) *out = kLatinToUTF16[byte];
    return err;
  }
  uint8_t bytes[2];
  int32_t err = fStream->Read(bytes, 2);
  if (err) return err;
  if (fInputType == kPMLInputUTF16BigEndian) {
    *out = PPWChar((bytes[0] << 8) | bytes[1]);
  } else {
    PPWChar unit;
    static_assert(sizeof unit == 2);
    __builtin_memcpy(&unit, bytes, 2);
    *out = unit;
  }
  return kPPNoError;
}

int32_t CPPPMLInputStream::GetChar(PPWChar* out) {
  if (!out) return kPPErrBadParam;
  for (;;) {
    PPWChar unit;
    int32_t err = ReadUnit(&unit);
    if (err) return err;
    bool afterCR = fLastWasCR;
    // Updated before the skip below, so CR LF LF gives two separators: the first LF is dropped and
    // clears the flag, the second counts.
    fLastWasCR = unit == '\r';
    if (unit == '\n' && afterCR) continue;
    if (unit == '\r' || unit == '\n') unit = kPPLineSeparator;
    *out = unit;
    return kPPNoError;
  }
}

CMemBuffer* CPPPMLInputStream::GetBigEndianBuffer() {
  auto* buffer = new CMemBuffer(1024, 2);
  PPWChar unit;
  while (GetChar(&unit) == kPPNoError) {
    uint8_t bytes[2] = {uint8_t(unit >> 8), uint8_t(unit)};
    if (!buffer->Append(bytes, 2)) break;
  }
  return buffer;
}

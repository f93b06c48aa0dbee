// Character sets and UTF-16 helpers of the eReader library.
#pragma once

#include <cstdint>

#include "types/PPTypes.h"

enum PPStringEncoding : int32_t {
  kPPEncodingDefault = 0,     // the Palm's own Latin-1
  kPPEncodingPalmLatin1 = 1,  // also what the encoding guess calls single-byte text
  kPPEncodingMacRoman = 2,
  kPPEncodingUTF8 = 4,
  kPPEncodingUTF16 = 5,
};

// Palm Latin-1: Windows-1252 with the four card suits at 0x8D to 0x90 and the
// unassigned 0x81 and 0x9D kept as C1 controls, so every byte has its own unit
// and bytes survive a trip through UTF-16 unchanged.
extern const PPWChar kPPLatin1ToUTF16[256];
extern const PPWChar kPPMacRomanToUTF16[256];

class CPPStringUtils {
 public:
  // Decides between single-byte text, UTF-8 and UTF-16 from the first bytes.
  static PPStringEncoding GuessEncoding(const uint8_t* bytes, uint32_t length, uint32_t* bomLength,
                                        bool* bigEndian);

  static PPWChar ToLower(PPWChar unit);
  static void ToLower(PPWChar* units, uint32_t n);
  static void ToLower(const PPWChar* source, PPWChar* destination, uint32_t n);

  static PPWChar PalmLatin1ToUTF16(uint8_t byte) { return kPPLatin1ToUTF16[byte]; }
  static PPWChar MacRomanToUTF16(uint8_t byte) { return kPPMacRomanToUTF16[byte]; }
  static uint8_t UTF16ToPalmLatin1(PPWChar unit, uint8_t replacement = '-');
  static uint8_t UTF16ToMacRoman(PPWChar unit, uint8_t replacement = '-');
  static PPWChar CharToWChar(uint8_t byte, PPStringEncoding encoding);
  // False when the encoding is not one of the 8-bit sets.
  static bool WCharToChar(PPWChar unit, PPStringEncoding encoding, uint8_t* out);

  // The UTF-16 form of a literal, made once and kept for the life of the process.
  static const PPWChar* PPLIT(const char* literal);
  static const PPWChar* FindAString(const char* literal);
};

inline const PPWChar* PPLIT(const char* literal) { return CPPStringUtils::PPLIT(literal); }

size_t PPwcslen(const PPWChar* s);
int PPwcscmp(const PPWChar* a, const PPWChar* b);
const PPWChar* PPwcschr(const PPWChar* s, PPWChar c);
const PPWChar* PPwcsrchr(const PPWChar* s, PPWChar c);

void* PPMalloc(size_t n);
void* PPCalloc(size_t count, size_t size);
void* PPRealloc(void* block, size_t n);
void PPFree(void* block);

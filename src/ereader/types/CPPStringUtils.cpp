/*
 * Converts between bytes and UTF-16 units by table, guesses the encoding of raw bytes, lowers
 * case, and supplies the C-style string and memory helpers. The byte tables are worked out at
 * compile time and run from byte to unit; the way back searches the same tables, so both
 * directions agree. The case table is built on first use. Converted literals sit in a shared map
 * behind a lock, and their pointers stay good after the lock is released.
 */
#include "types/CPPStringUtils.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr std::array<PPWChar, 256> MakeLatin1() {
  std::array<PPWChar, 256> table{};
  // Start with unit equal to byte, then replace 0x80 to 0x9F: 0xE9 stays 0xE9 while 0x80 becomes
  // 0x20AC.
  for (int i = 0; i < 256; ++i) table[i] = PPWChar(i);
  constexpr PPWChar high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x2666, 0x2663, 0x2665,
                                0x2660, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) table[0x80 + i] = high[i];
  return table;
}

constexpr std::array<PPWChar, 256> MakeMacRoman() {
  std::array<PPWChar, 256> table{};
  // The lower half is plain ASCII; the upper half is all table, so byte 0x8E takes entry 14, which
  // is 0x00E9.
  for (int i = 0; i < 128; ++i) table[i] = PPWChar(i);
  constexpr PPWChar high[128] = {
      0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
      0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
      0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
      0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
      0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
      0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
      0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
      0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
      0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
      0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
      0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};
  for (int i = 0; i < 128; ++i) table[128 + i] = high[i];
  return table;
}

constexpr auto kLatin1 = MakeLatin1();
constexpr auto kMacRoman = MakeMacRoman();

// Both tables match ASCII below 0x80, so the scan covers the upper half alone. With the Latin-1
// table 0x20AC is found at 0x80, and a unit not in the table gives the replacement.
uint8_t Reverse(const PPWChar* table, PPWChar unit, uint8_t replacement) {
  if (unit < 0x80) return uint8_t(unit);
  for (int i = 0x80; i < 256; ++i)
    if (table[i] == unit) return uint8_t(i);
  return replacement;
}

// Lower-case rows above 255: (upper, lower) sorted by the upper unit.
struct CaseRow {
  PPWChar upper, lower;
};

std::vector<CaseRow> MakeUpperRows() {
  std::vector<CaseRow> rows;
  // Capitals and small letters alternate here, so a step of 2 visits the capitals: 0x100 pairs
  // with 0x101.
  for (PPWChar u = 0x100; u < 0x138; u += 2) rows.push_back({u, PPWChar(u + 1)});
  rows.push_back({0x130, 0x69});
  // From here the capitals are the odd units, as in 0x139 with 0x13A; at 0x14A they turn even
  // again.
  for (PPWChar u = 0x139; u < 0x149; u += 2) rows.push_back({u, PPWChar(u + 1)});
  for (PPWChar u = 0x14A; u < 0x178; u += 2) rows.push_back({u, PPWChar(u + 1)});
  // The small form lies below 256, so adding 1 would not find it.
  rows.push_back({0x178, 0xFF});
  for (PPWChar u = 0x179; u < 0x17F; u += 2) rows.push_back({u, PPWChar(u + 1)});
  rows.push_back({0x386, 0x3AC});
  // These three sit 37 below their small forms: 0x388 gives 0x3AD.
  for (PPWChar u = 0x388; u <= 0x38A; ++u) rows.push_back({u, PPWChar(u + 37)});
  rows.push_back({0x38C, 0x3CC});
  rows.push_back({0x38E, 0x3CD});
  rows.push_back({0x38F, 0x3CE});
  for (PPWChar u = 0x391; u <= 0x3AB; ++u)
    if (u != 0x3A2) rows.push_back({u, PPWChar(u + 32)});
  // Two Cyrillic blocks with different distances: 0x400 goes to 0x450, but 0x410 to 0x430.
  for (PPWChar u = 0x400; u < 0x410; ++u) rows.push_back({u, PPWChar(u + 80)});
  for (PPWChar u = 0x410; u < 0x430; ++u) rows.push_back({u, PPWChar(u + 32)});
  // The binary search in ToLower depends on this order, and the rows above are not all added in
  // it.
  std::sort(rows.begin(), rows.end(), [](CaseRow a, CaseRow b) { return a.upper < b.upper; });
  return rows;
}

// The library's character table: direct rows for the first 256 units, then
// the sorted upper rows.
struct CharTable {
  PPWChar direct[256];
  std::vector<CaseRow> upper;
  CharTable() : upper(MakeUpperRows()) {
    for (int i = 0; i < 256; ++i) direct[i] = PPWChar(i);
    for (int i = 'A'; i <= 'Z'; ++i) direct[i] = PPWChar(i + 32);
    for (int i = 0xC0; i <= 0xDE; ++i)
      if (i != 0xD7) direct[i] = PPWChar(i + 32);
  }
};

const CharTable& kPPCharTable() {
  // Built once, on the first call, even when several threads arrive together.
  static const CharTable table;
  return table;
}

}  // namespace

// A plain array can't be initialised from a std::array, so the macros spell out the elements:
// ROW16(16) yields entries 16 to 31.
const PPWChar kPPLatin1ToUTF16[256] = {
#define ROW(i) kLatin1[i], kLatin1[i + 1], kLatin1[i + 2], kLatin1[i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240)};
#undef ROW
// ROW16 looks up ROW when it is expanded, so redefining ROW alone points it at the other table.
#define ROW(i) kMacRoman[i], kMacRoman[i + 1], kMacRoman[i + 2], kMacRoman[i + 3]
const PPWChar kPPMacRomanToUTF16[256] = {ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),
                                         ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
                                         ROW16(128), ROW16(144), ROW16(160), ROW16(176),
                                         ROW16(192), ROW16(208), ROW16(224), ROW16(240)};
#undef ROW
#undef ROW16

PPStringEncoding CPPStringUtils::GuessEncoding(const uint8_t* bytes, uint32_t length, uint32_t* bomLength,
                                               bool* bigEndian) {
  uint32_t bom = 0;
  bool big = false;
  PPStringEncoding encoding = kPPEncodingPalmLatin1;
  // Byte order marks decide first, and their length is reported so the caller can skip them. The
  // order is reported as big-endian for FE FF alone.
  if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    bom = 2, big = true, encoding = kPPEncodingUTF16;
  } else if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    bom = 2, encoding = kPPEncodingUTF16;
  } else if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bom = 3, encoding = kPPEncodingUTF8;
  } else if (bytes) {
    // UTF-8 only when multi-byte sequences occur and all of them are well formed;
    // a sequence cut by the end of the sample does not count against it.
    bool sawMultiByte = false, valid = true;
    for (uint32_t i = 0; i < length && valid;) {
      uint8_t b = bytes[i];
      // Continuation bytes expected after this lead byte; 99 marks a byte that can't start a
      // sequence, such as 0x80 or 0xFF.
      uint32_t follow = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 99;
      // 0xC0 and 0xC1 would spell an ASCII character in two bytes, which UTF-8 forbids.
      if (follow == 99 || (follow && b < 0xC2 && follow == 1)) {
        valid = false;
        break;
      }
      uint32_t j = 1;
      for (; j <= follow && i + j < length; ++j)
        if ((bytes[i + j] & 0xC0) != 0x80) valid = false;
      // j reaches follow + 1 when the whole sequence was present. C3 A9 ends with j = 2 and
      // counts; E2 82 at the end of the sample also stops at 2 but needed 3, so it proves nothing
      // either way.
      if (follow && valid && j == follow + 1) sawMultiByte = true;
      i += j;
    }
    // Pure ASCII stays with the single-byte answer, which reads it the same.
    if (valid && sawMultiByte) encoding = kPPEncodingUTF8;
  }
  if (bomLength) *bomLength = bom;
  if (bigEndian) *bigEndian = big;
  return encoding;
}

PPWChar CPPStringUtils::ToLower(PPWChar unit) {
  const CharTable& table = kPPCharTable();
  if (unit < 256) return table.direct[unit];
  // Finds the first row not below the unit, which may belong to a later capital, hence the
  // equality test. 0x411 gives 0x431, and a unit without a row comes back unchanged.
  auto it = std::lower_bound(table.upper.begin(), table.upper.end(), unit,
                             [](const CaseRow& row, PPWChar u) { return row.upper < u; });
  return it != table.upper.end() && it->upper == unit ? it->lower : unit;
}

void CPPStringUtils::ToLower(PPWChar* units, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) units[i] = ToLower(units[i]);
}

void CPPStringUtils::ToLower(const PPWChar* source, PPWChar* destination, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) destination[i] = ToLower(source[i]);
}

uint8_t CPPStringUtils::UTF16ToPalmLatin1(PPWChar unit, uint8_t replacement) {
  return Reverse(kPPLatin1ToUTF16, unit, replacement);
}

uint8_t CPPStringUtils::UTF16ToMacRoman(PPWChar unit, uint8_t replacement) {
  return Reverse(kPPMacRomanToUTF16, unit, replacement);
}

PPWChar CPPStringUtils::CharToWChar(uint8_t byte, PPStringEncoding encoding) {
  // Anything other than Mac Roman is read as Palm Latin-1, so callers sort out UTF-8 and UTF-16
  // beforehand, as CPPString::Append does.
  return encoding == kPPEncodingMacRoman ? kPPMacRomanToUTF16[byte] : kPPLatin1ToUTF16[byte];
}

bool CPPStringUtils::WCharToChar(PPWChar unit, PPStringEncoding encoding, uint8_t* out) {
  switch (encoding) {
    case kPPEncodingDefault:
    case kPPEncodingPalmLatin1:
      *out = UTF16ToPalmLatin1(unit);
      return true;
    case kPPEncodingMacRoman:
      *out = UTF16ToMacRoman(unit);
      return true;
    default:
      // The output byte is left unset, so the result must be checked before using it.
      return false;
  }
}

namespace {
struct LiteralTable {
  std::mutex lock;
  std::map<std::string, std::vector<PPWChar>> strings;
};
LiteralTable& Literals() {
  static LiteralTable* table = new LiteralTable();  // lives as long as the process
  return *table;
}
}  // namespace

const PPWChar* CPPStringUtils::PPLIT(const char* literal) {
  if (!literal) return nullptr;
  LiteralTable& table = Literals();
  std::lock_guard guard(table.lock);
  // The key is the text, not the address, so equal literals from different places share one entry.
  auto [it, added] = table.strings.try_emplace(literal);
  if (added) {
    // Without the cast a char above 0x7F could be negative and index before the table.
    for (const char* p = literal; *p; ++p) it->second.push_back(kPPLatin1ToUTF16[uint8_t(*p)]);
    it->second.push_back(0);
  }
  // Map entries don't move when others are added, and a filled entry is not changed again, so the
  // pointer can be used without the lock.
  return it->second.data();
}

// Looks a literal up without adding it: null until PPLIT has been called with the same text.
const PPWChar* CPPStringUtils::FindAString(const char* literal) {
  if (!literal) return nullptr;
  LiteralTable& table = Literals();
  std::lock_guard guard(table.lock);
  auto it = table.strings.find(literal);
  return it == table.strings.end() ? nullptr : it->second.data();
}

size_t PPwcslen(const PPWChar* s) {
  size_t n = 0;
  // Null counts as empty here; the compare and search functions below need real strings.
  if (s)
    while (s[n]) ++n;
  return n;
}

int PPwcscmp(const PPWChar* a, const PPWChar* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    // The units are equal at this point, so one zero means that both strings ended.
    if (!*a) return 0;
  }
}

const PPWChar* PPwcschr(const PPWChar* s, PPWChar c) {
  for (;; ++s) {
    // Tested before the end check, so searching for 0 returns the terminator.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

const PPWChar* PPwcsrchr(const PPWChar* s, PPWChar c) {
  const PPWChar* found = nullptr;
  for (;; ++s) {
    // Each later match replaces the earlier one, and the terminator itself can match too.
    if (*s == c) found = s;
    if (!*s) return found;
  }
}

// A size of zero becomes one, so null means that memory ran out.
void* PPMalloc(size_t n) { return std::malloc(n ? n : 1); }
void* PPCalloc(size_t count, size_t size) { return std::calloc(count ? count : 1, size ? size : 1); }
// Keeps a size of zero from being passed on, which may free the block; a null block acts as a new
// allocation.
void* PPRealloc(void* block, size_t n) { return std::realloc(block, n ? n : 1); }
void PPFree(void* block) { std::free(block); }

/*
 * Stores text as UTF-16 units in a growable buffer with a zero unit after the last one, and
 * converts, compares, cuts and streams it. The Copy methods clear the string and then append, so
 * conversion and growth live in the Append overloads. Append returns nothing: when the buffer
 * can't grow it adds no units, and a caller that must know compares the length. The serialized
 * form is a version, a length and then big-endian units.
 */
#include "types/CPPString.h"

#include <algorithm>
#include <cstring>

#include "types/CCRC32Hash.h"
#include "types/CPPStream.h"

CPPString::CPPString() : fString(128, 2) { Terminate(); }

CPPString::CPPString(const char* text, PPStringEncoding encoding) : fString(128, 2) {
  Terminate();
  Copy(text, encoding);
}

CPPString::CPPString(const CPPString& other) : CPPType(other), fString(128, 2) {
  // fCString stays null here; sharing the other string's cached block would free it twice.
  Terminate();
  Copy(other);
}

CPPString& CPPString::operator=(const CPPString& other) {
  if (this != &other) Copy(other);
  return *this;
}

CPPString::~CPPString() { PPFree(fCString); }

void CPPString::Terminate() {
  // The length only grows by what was appended, so this cannot fail unless
  // the append before it did; then the old text stays.
  if (!fString.SetChunkCount(size_t(fLength) + 1)) {
    // Falls back to what the buffer still holds: 6 chunks mean 5 units and the terminator.
    fLength = fString.GetChunkCount() ? uint32_t(fString.GetChunkCount() - 1) : 0;
  }
  if (fString.GetChunkCount()) reinterpret_cast<PPWChar*>(fString.GetBuffer())[fLength] = 0;
}

void CPPString::Clear() {
  // The length goes first, because Terminate sizes the buffer from it.
  fLength = 0;
  Terminate();
}

void CPPString::Copy(const char* text, PPStringEncoding encoding) {
  Clear();
  Append(text, encoding);
}

void CPPString::Copy(const char* text, uint32_t length, PPStringEncoding encoding) {
  Clear();
  Append(text, length, encoding);
}

void CPPString::Copy(const PPWChar* units) {
  Clear();
  Append(units);
}

void CPPString::Copy(const PPWChar* units, uint32_t length) {
  Clear();
  Append(units, length);
}

void CPPString::Copy(const CPPString& other) {
  // Clear would wipe the source before it could be appended.
  if (&other == this) return;
  Clear();
  Append(other.Units(), other.fLength);
}

void CPPString::Append(const char* text, PPStringEncoding encoding) {
  if (text) Append(text, uint32_t(std::strlen(text)), encoding);
}

void CPPString::Append(const char* text, uint32_t length, PPStringEncoding encoding) {
  if (!text || length == 0) return;
  // The 8-bit sets are converted by table, one unit per byte; for UTF-8 and UTF-16 nothing is
  // added.
  if (encoding != kPPEncodingDefault && encoding != kPPEncodingPalmLatin1 && encoding != kPPEncodingMacRoman)
    return;
  // One chunk more than the text, for the terminator: 5 units plus 3 need 9.
  if (!fString.SetChunkCount(size_t(fLength) + length + 1)) return;
  // Fetched after the resize, which may have moved the block.
  auto* units = reinterpret_cast<PPWChar*>(fString.GetBuffer());
  for (uint32_t i = 0; i < length; ++i)
    units[fLength + i] = CPPStringUtils::CharToWChar(uint8_t(text[i]), encoding);
  fLength += length;
  units[fLength] = 0;
}

void CPPString::Append(const PPWChar* units) {
  if (units) Append(units, uint32_t(PPwcslen(units)));
}

void CPPString::Append(const PPWChar* units, uint32_t length) {
  if (!units || length == 0) return;
  // Keeps the new length plus its terminator within 32 bits.
  if (length > UINT32_MAX - fLength - 1) return;
  // The units may be our own; SetChunkCount can move the block.
  if (units >= Units() && units < Units() + fLength + 1) {
    // The copy holds the same units at the same offset in another block, so the inner call takes
    // the plain path below.
    CPPString copy(*this);
    Append(copy.Units() + (units - Units()), length);
    return;
  }
  if (!fString.SetChunkCount(size_t(fLength) + length + 1)) return;
  auto* own = reinterpret_cast<PPWChar*>(fString.GetBuffer());
  std::memcpy(own + fLength, units, size_t(length) * 2);
  fLength += length;
  own[fLength] = 0;
}

void CPPString::Append(const CPPString& other) {
  if (&other == this) {
    CPPString copy(other);
    Append(copy.Units(), copy.fLength);
  } else {
    Append(other.Units(), other.fLength);
  }
}

char* CPPString::GetCString(PPStringEncoding encoding) const {
  // One byte per unit is enough, since a unit yields one byte or none.
  auto* out = static_cast<char*>(PPMalloc(size_t(fLength) + 1));
  if (!out) return nullptr;
  size_t n = 0;
  for (uint32_t i = 0; i < fLength; ++i) {
    uint8_t byte;
    // Units the 8-bit set lacks come out as the replacement '-'. For UTF-8 or UTF-16 each unit is
    // refused, and the result is an empty string.
    if (CPPStringUtils::WCharToChar(Units()[i], encoding, &byte)) out[n++] = char(byte);
  }
  out[n] = 0;
  return out;
}

const char* CPPString::GetCStringNoCopy(PPStringEncoding encoding) {
  PPFree(fCString);
  fCString = GetCString(encoding);
  // A failed allocation gives empty text, so callers needn't test for null.
  return fCString ? fCString : "";
}

PPWChar* CPPString::GetWString() const {
  auto* out = static_cast<PPWChar*>(PPMalloc((size_t(fLength) + 1) * 2));
  if (out) std::memcpy(out, Units(), (size_t(fLength) + 1) * 2);
  return out;
}

const PPWChar* CPPString::GetWStringNoCopy() const { return Units(); }

std::string CPPString::GetCFStringRef() const {
  std::string out;
  const PPWChar* u = Units();
  for (uint32_t i = 0; i < fLength; ++i) {
    uint32_t c = u[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. The extra increment skips the second half.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < fLength && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // Half a pair has no UTF-8 form, so U+FFFD takes its place.
      c = 0xFFFD;
    }
    // The size of the code point sets the byte count: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82
    // AC.
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
// Orders by unit value, not by language rules. When the common part is equal the shorter text
// sorts first, so "ab" comes before "abc".
int CompareUnits(const PPWChar* a, uint32_t na, const PPWChar* b, uint32_t nb, bool caseSensitive) {
  uint32_t n = std::min(na, nb);
  for (uint32_t i = 0; i < n; ++i) {
    PPWChar x = caseSensitive ? a[i] : CPPStringUtils::ToLower(a[i]);
    PPWChar y = caseSensitive ? b[i] : CPPStringUtils::ToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}
}  // namespace

int CPPString::Compare(const CPPString& other, bool caseSensitive) const {
  return CompareUnits(Units(), fLength, other.Units(), other.fLength, caseSensitive);
}

int CPPString::Compare(const CPPString& other, uint32_t start, uint32_t length, bool caseSensitive) const {
  // The range cuts this string, while the other is compared whole. With 6 units, start 4 and
  // length 10 leave 2; a start past the end leaves an empty piece.
  if (start > fLength) start = fLength;
  length = std::min(length, fLength - start);
  return CompareUnits(Units() + start, length, other.Units(), other.fLength, caseSensitive);
}

bool CPPString::StartsWith(const CPPString& prefix, bool caseSensitive) const {
  // The length test comes first, so that the comparison stays inside this string. An empty prefix
  // matches.
  return prefix.fLength <= fLength && CompareUnits(Units(), prefix.fLength, prefix.Units(), prefix.fLength,
                                                   caseSensitive) == 0;
}

bool CPPString::EndsWith(const CPPString& suffix, bool caseSensitive) const {
  // Here the length test also keeps the subtraction from going below the first unit.
  return suffix.fLength <= fLength && CompareUnits(Units() + fLength - suffix.fLength, suffix.fLength,
                                                   suffix.Units(), suffix.fLength, caseSensitive) == 0;
}

bool CPPString::Equals(const CPPType* other) const {
  if (!other || other->GetType() != kPPTypeString) return false;
  // Case counts here, in keeping with Hash, which works on the exact units.
  return Compare(*static_cast<const CPPString*>(other), true) == 0;
}

uint32_t CPPString::Hash() const {
  CCRC32Hash hash;
  // Covers the units in memory order without the terminator, so strings that Equals accepts hash
  // alike.
  hash.Add(fString.GetBuffer(), size_t(fLength) * 2);
  uint8_t bytes[4];
  uint32_t length = 4;
  hash.Get(bytes, &length);
  return PPReadBE32(bytes);
}

int32_t CPPString::FindChar(PPWChar unit, uint32_t start) const {
  for (uint32_t i = start; i < fLength; ++i)
    if (Units()[i] == unit) return int32_t(i);
  return -1;
}

void CPPString::GetSubstring(CPPString* out, uint32_t start, uint32_t length) const {
  if (!out) return;
  if (start > fLength) start = fLength;
  length = std::min(length, fLength - start);
  // Copy clears its target before reading, so writing over the source needs a duplicate to read
  // from.
  if (out == this) {
    CPPString copy(*this);
    copy.GetSubstring(out, start, length);
    return;
  }
  out->Copy(Units() + start, length);
}

void CPPString::TrimToSubstring(uint32_t start, uint32_t length) {
  CPPString part;
  GetSubstring(&part, start, length);
  Copy(part);
}

int32_t CPPString::SerializeData(CPPStream* stream) {
  if (!stream) return kPPErrBadParam;
  // The format version, which DeserializeData requires to be 0.
  int32_t err = stream->WriteU32(0);
  if (!err) err = stream->WriteU32(fLength);
  for (uint32_t i = 0; !err && i < fLength; ++i) {
    uint8_t bytes[2];
    PPWriteBE16(bytes, Units()[i]);
    err = stream->Write(bytes, 2);
  }
  return err;
}

int32_t CPPString::DeserializeData(CPPStream* stream) {
  if (!stream) return kPPErrBadParam;
  uint32_t version = 0, length = 0;
  int32_t err = stream->ReadU32(&version);
  if (err) return err;
  if (version != 0) return kPPErrBadFormat;
  if ((err = stream->ReadU32(&length))) return err;
  // Units gather in a separate string, so a stream that ends early leaves this one unchanged.
  CPPString text;
  // Growing unit by unit ties memory use to the bytes really present, whatever length the stream
  // states.
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t bytes[2];
    if ((err = stream->Read(bytes, 2))) return err;
    PPWChar unit = PPReadBE16(bytes);
    text.Append(&unit, 1);
    // Append can't report a failure, but a length that did not grow shows it.
    if (text.GetLength() != i + 1) return kPPErrNoMemory;
  }
  Copy(text);
  return kPPNoError;
}

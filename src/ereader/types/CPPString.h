// UTF-16 text with conversions to and from the Palm's 8-bit character sets.
#pragma once

#include <string>

#include "types/CMemBuffer.h"
#include "types/CPPStringUtils.h"

// Holds text that other code can read as a zero-terminated UTF-16 array or take out as 8-bit or
// UTF-8 text. Lengths and positions count units, and the terminator is not included. Searching,
// comparing and cutting work on the units directly, while 8-bit text is converted on the way in
// and out. As a CPPType it can also be compared, hashed and streamed through the base class.
class CPPString : public CPPType {
 public:
  CPPString();
  // Not explicit, so a char literal converts where a CPPString is expected; null gives an empty
  // string.
  CPPString(const char* text, PPStringEncoding encoding = kPPEncodingDefault);
  CPPString(const CPPString& other);
  CPPString& operator=(const CPPString& other);
  ~CPPString() override;

  int32_t SerializeData(CPPStream* stream) override;
  int32_t DeserializeData(CPPStream* stream) override;
  int32_t GetType() const override { return kPPTypeString; }
  bool Equals(const CPPType* other) const override;
  uint32_t Hash() const override;

  void Copy(const char* text, PPStringEncoding encoding = kPPEncodingDefault);
  void Copy(const char* text, uint32_t length, PPStringEncoding encoding);
  void Copy(const PPWChar* units);
  void Copy(const PPWChar* units, uint32_t length);
  void Copy(const CPPString& other);
  void Append(const char* text, PPStringEncoding encoding = kPPEncodingDefault);
  void Append(const char* text, uint32_t length, PPStringEncoding encoding);
  void Append(const PPWChar* units);
  void Append(const PPWChar* units, uint32_t length);
  void Append(const CPPString& other);
  void Append(PPWChar unit) { Append(&unit, 1); }
  void Clear();

  // A new zero-terminated block from PPMalloc; the caller frees it with PPFree.
  char* GetCString(PPStringEncoding encoding = kPPEncodingDefault) const;
  // The string's own cached copy, replaced by the next call.
  const char* GetCStringNoCopy(PPStringEncoding encoding = kPPEncodingDefault);
  // Also a PPMalloc block for the caller to free, terminator included; null when allocation fails.
  PPWChar* GetWString() const;
  // Points into the string's own buffer, so a later change to the text can move or overwrite it.
  const PPWChar* GetWStringNoCopy() const;
  uint32_t GetLength() const { return fLength; }
  // The text as UTF-8, the platform's form of a string.
  std::string GetCFStringRef() const;

  int Compare(const CPPString& other, bool caseSensitive = true) const;
  int Compare(const CPPString& other, uint32_t start, uint32_t length, bool caseSensitive = true) const;
  bool StartsWith(const CPPString& prefix, bool caseSensitive = true) const;
  bool EndsWith(const CPPString& suffix, bool caseSensitive = true) const;
  int32_t FindChar(PPWChar unit, uint32_t start = 0) const;  // -1 when absent
  void GetSubstring(CPPString* out, uint32_t start, uint32_t length) const;
  void TrimToSubstring(uint32_t start, uint32_t length);
  // Past the end reads as 0, so looking ahead needs no length check.
  PPWChar operator[](uint32_t i) const { return i < fLength ? Units()[i] : 0; }

 private:
  const PPWChar* Units() const { return reinterpret_cast<const PPWChar*>(fString.GetBuffer()); }
  void Terminate();

  // A character written as a surrogate pair counts as 2.
  uint32_t fLength = 0;
  CMemBuffer fString;
  // Filled by GetCStringNoCopy and freed by its next call or the destructor; changing the text
  // does not refresh it.
  char* fCString = nullptr;
};

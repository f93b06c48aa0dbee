// Fonts by name, size, style and quality, shared through a cache.
#pragma once

#include <vector>

#include "types/CPPString.h"

// Describes a font by name, size, style bits and quality, and leaves its measurements to an
// implementation object that the font creates and deletes. The cache compares all four values to
// share one font between callers, and retains it for each of them.
enum PPFontStyle : uint32_t { kPPFontPlain = 0, kPPFontBold = 1, kPPFontItalic = 2 };

class IFontImp {
 public:
  virtual ~IFontImp() = default;
  virtual float GetAscent() const = 0;
  virtual float GetDescent() const = 0;
  virtual float GetStringWidth(const PPWChar* units, uint32_t n) const = 0;
};

// CPPFont deletes the result, so it must come from new.
IFontImp* PPCreateFontImp(const CPPString& name, float size, uint32_t style);

class CPPFont : public CPPType {
 public:
  CPPFont(const CPPString& name, float size, uint32_t style, int32_t quality);
  ~CPPFont() override;
  // Fonts don't go through streams; both directions report kPPErrBadParam.
  int32_t SerializeData(CPPStream*) override { return kPPErrBadParam; }
  int32_t DeserializeData(CPPStream*) override { return kPPErrBadParam; }

  const CPPString& GetName() const { return fName; }
  float GetSize() const { return fSize; }
  uint32_t GetStyle() const { return fStyle; }
  int32_t GetQuality() const { return fQuality; }
  float GetAscent() const { return fImp->GetAscent(); }
  float GetDescent() const { return fImp->GetDescent(); }
  float GetStringWidth(const PPWChar* units, uint32_t n) const { return fImp->GetStringWidth(units, n); }
  bool Matches(const CPPString& name, float size, uint32_t style, int32_t quality) const;

  class Cache {
   public:
    // A font retained for the caller, who releases it.
    static CPPFont* GetFont(const CPPString& name, float size, uint32_t style, int32_t quality = 0);
  };

 private:
  CPPString fName;
  float fSize;
  uint32_t fStyle;
  // Part of the cache key, but not passed to PPCreateFontImp.
  int32_t fQuality;
  IFontImp* fImp;
};

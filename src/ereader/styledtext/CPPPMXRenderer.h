// Applies text styles of the model to a graphics context.
#pragma once

#include "styledtext/PMXTypes.h"
#include "types/CPPColor.h"

class CPPGraphicsContext;
class CPPImage;

enum PMXColorID : int32_t { kPMXTextColor = 0, kPMXLinkColor = 1, kPMXBackgroundColor = 2, kPMXRuleColor = 3 };

class CPPPMXRenderer {
 public:
  explicit CPPPMXRenderer(float baseSize = 16.0f, const char* face = "serif");
  ~CPPPMXRenderer();
  CPPPMXRenderer(const CPPPMXRenderer&) = delete;
  CPPPMXRenderer& operator=(const CPPPMXRenderer&) = delete;

  CPPColor GetColor(int32_t id) const;
  void ApplyStyleToGC(const PMXTextStyle& style, CPPGraphicsContext* gc) const;
  // The small mark drawn on pictures that can be zoomed; loaded once.
  CPPImage* GetImageZoomIcon();
  float GetBaseSize() const { return fBaseSize; }

 private:
  float fBaseSize;
  CPPString fFace;
  CPPImage* fZoomIcon = nullptr;
  bool fZoomIconLoaded = false;
};

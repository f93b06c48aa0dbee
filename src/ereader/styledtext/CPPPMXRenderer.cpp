#include "styledtext/CPPPMXRenderer.h"

#include "image/CPPImage.h"
#include "types/CPPGraphicsContext.h"

CPPPMXRenderer::CPPPMXRenderer(float baseSize, const char* face) : fBaseSize(baseSize), fFace(face) {}

CPPPMXRenderer::~CPPPMXRenderer() {
  if (fZoomIcon) fZoomIcon->Release();
}

CPPColor CPPPMXRenderer::GetColor(int32_t id) const {
  switch (id) {
    case kPMXLinkColor:
      return CPPColor(0x1A, 0x4D, 0xB3);
    case kPMXBackgroundColor:
      return CPPColor(0xFF, 0xFF, 0xFF);
    case kPMXRuleColor:
      return CPPColor(0x80, 0x80, 0x80);
    default:
      return CPPColor(0, 0, 0);
  }
}

void CPPPMXRenderer::ApplyStyleToGC(const PMXTextStyle& style, CPPGraphicsContext* gc) const {
  if (!gc) return;
  float size = fBaseSize * float(style.size) / 100.0f;
  uint32_t fontStyle = ((style.style & kPMXBold) ? uint32_t(kPPFontBold) : 0u) | ((style.style & kPMXItalic) ? uint32_t(kPPFontItalic) : 0u);
  float shift = 0;
  if (style.style & (kPMXSuperscript | kPMXSubscript)) {
    CPPFont* full = CPPFont::Cache::GetFont(fFace, size, fontStyle);
    float small = size * 0.66f;
    CPPFont* reduced = CPPFont::Cache::GetFont(fFace, small, fontStyle);
    // Raise superscripts by the difference in ascent, lower subscripts by that in descent.
    shift = (style.style & kPMXSuperscript) ? -(full->GetAscent() - reduced->GetAscent())
                                            : full->GetDescent() - reduced->GetDescent();
    full->Release();
    reduced->Release();
    size = small;
  } else if (style.style & kPMXSmallCaps) {
    size *= 0.8f;
  }
  CPPFont* font = CPPFont::Cache::GetFont(fFace, size, fontStyle);
  gc->SetFont(font);
  font->Release();
  gc->SetBaselineShift(shift);
  gc->SetColor(GetColor((style.style & kPMXLink) ? kPMXLinkColor : kPMXTextColor));
}

CPPImage* CPPPMXRenderer::GetImageZoomIcon() {
  if (!fZoomIconLoaded) {
    fZoomIconLoaded = true;
    fZoomIcon = CPPImage::CreateFromResourceID(10007);
  }
  return fZoomIcon;
}

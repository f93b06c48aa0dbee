#include "styledtext/PMXObject.h"

#include <algorithm>

#include "image/CPPImage.h"
#include "styledtext/CPPPMX.h"
#include "styledtext/CPPPMXRenderer.h"
#include "types/CPPGraphicsContext.h"

CPPPMXImage::CPPPMXImage(CPPPMX* book, uint32_t imageID, int32_t scaling)
    : fBook(book), fImageID(imageID), fScaling(scaling) {}

CPPPMXImage::CPPPMXImage(CPPImage* image, int32_t scaling)
    : fBook(nullptr), fImageID(kNoImage), fScaling(scaling), fImage(image), fLoaded(true) {
  if (fImage) fImage->Retain();
}

CPPPMXImage::~CPPPMXImage() {
  if (fImage) fImage->Release();
}

CPPImage* CPPPMXImage::GetImage() {
  if (!fLoaded) {
    fLoaded = true;
    if (fBook && fImageID != kNoImage) fImage = fBook->GetImage(fImageID);
  }
  return fImage;
}

CPPPoint CPPPMXImage::GetSize(CPPPMXRenderer*, CPPGraphicsContext*, float lineWidth, float) {
  CPPImage* image = GetImage();
  if (!image) return {};
  float width = float(image->GetWidth()), height = float(image->GetHeight());
  // Pictures never overflow the line; "fit" pictures always fill it.
  float scale = 1;
  if (fScaling == kPMXImageFitWidth || width > lineWidth) scale = lineWidth > 0 ? lineWidth / width : 0;
  return {width * scale, height * scale};
}

void CPPPMXImage::Draw(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, const CPPRectangle& rect) {
  if (!gc || !GetImage()) return;
  gc->DrawImage(fImage, rect);
  if (fScaling == kPMXImageZoomable && renderer) {
    if (CPPImage* icon = renderer->GetImageZoomIcon()) {
      float w = float(icon->GetWidth()), h = float(icon->GetHeight());
      gc->DrawImage(icon, {rect.right - w, rect.bottom - h, rect.right, rect.bottom});
    }
  }
}

CPPPoint CPPPMXHorizontalRule::GetSize(CPPPMXRenderer*, CPPGraphicsContext* gc, float lineWidth, float) {
  float height = gc ? std::max(1.0f, gc->GetFontAscent() + gc->GetFontDescent()) : 1.0f;
  return {lineWidth, height};
}

void CPPPMXHorizontalRule::Draw(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, const CPPRectangle& rect) {
  if (!gc) return;
  float width = rect.Width() * float(fPercent) / 100.0f;
  float left = rect.left + (rect.Width() - width) / 2;
  int thickness = std::max(1, int(rect.Height() / 16));
  float middle = rect.top + rect.Height() / 2;
  if (renderer) gc->SetColor(renderer->GetColor(kPMXRuleColor));
  for (int i = 0; i < thickness; ++i) gc->DrawLine({left, middle + float(i)}, {left + width, middle + float(i)});
}

CPPPoint CPPPMXTab::GetSize(CPPPMXRenderer*, CPPGraphicsContext*, float lineWidth, float x) {
  return {std::max(0.0f, lineWidth * float(fPercent) / 100.0f - x), 0};
}

CPPPoint CPPPMXBookPlate::GetSize(CPPPMXRenderer*, CPPGraphicsContext* gc, float lineWidth, float) {
  if (fName.GetLength() == 0 || !gc) return {};
  return {lineWidth, 2 * (gc->GetFontAscent() + gc->GetFontDescent())};
}

void CPPPMXBookPlate::Draw(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, const CPPRectangle& rect) {
  if (fName.GetLength() == 0 || !gc) return;
  CPPString heading("From the Library of");
  float line = gc->GetFontAscent() + gc->GetFontDescent();
  float x = rect.left + (rect.Width() - gc->GetStringWidth(heading)) / 2;
  gc->DrawString(heading, {x, rect.top + gc->GetFontAscent()});
  if (renderer) {
    PMXTextStyle bold;
    bold.style = kPMXBold;
    renderer->ApplyStyleToGC(bold, gc);
  }
  x = rect.left + (rect.Width() - gc->GetStringWidth(fName)) / 2;
  gc->DrawString(fName, {x, rect.top + line + gc->GetFontAscent()});
}

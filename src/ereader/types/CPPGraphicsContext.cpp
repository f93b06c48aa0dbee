/*
 * Forwards drawing calls to the implementation object, adding the current colour, font and
 * baseline shift kept here. Drawing does nothing without an implementation, and string widths come
 * from the font alone.
 */
#include "types/CPPGraphicsContext.h"

CPPGraphicsContext::CPPGraphicsContext(IGraphicsContextImp* imp) : fImp(imp ? imp : PPCreateGraphicsContextImp()) {}

CPPGraphicsContext::~CPPGraphicsContext() {
  if (fFont) fFont->Release();
  delete fImp;
}

void CPPGraphicsContext::SetFont(CPPFont* font) {
  // Retain before release: setting the font already held could otherwise drop its last reference
  // and destroy it.
  if (font) font->Retain();
  if (fFont) fFont->Release();
  fFont = font;
}

void CPPGraphicsContext::DrawLine(CPPPoint from, CPPPoint to) {
  if (fImp) fImp->DrawLine(from, to, fColor);
}

void CPPGraphicsContext::DrawRectangle(const CPPRectangle& rect, bool fill) {
  if (fImp) fImp->DrawRectangle(rect, fColor, fill);
}

void CPPGraphicsContext::DrawImage(CPPImage* image, const CPPRectangle& rect) {
  if (fImp && image) fImp->DrawImage(image, rect);
}

void CPPGraphicsContext::DrawString(const CPPString& text, CPPPoint at) {
  // The point is a copy, so the caller's stays as it was: y 100 with shift -3 draws at 97.
  at.y += fBaselineShift;
  if (fImp) fImp->DrawString(text.GetWStringNoCopy(), text.GetLength(), at, fFont, fColor);
}

float CPPGraphicsContext::GetStringWidth(const CPPString& text) const {
  return fFont ? fFont->GetStringWidth(text.GetWStringNoCopy(), text.GetLength()) : 0;
}

// Drawing of lines, rectangles, pictures and text, with font metrics.
#pragma once

#include "types/CPPColor.h"
#include "types/CPPFont.h"
#include "types/CPPGeometry.h"

// Keeps the drawing state, a font, a colour and a baseline shift, apart from the object that does
// the drawing. Callers set the state first and later calls pass it on, so a change affects what is
// drawn afterwards. The context owns its implementation and holds a reference to its font; a copy
// would delete the one and release the other twice.
class CPPImage;

class IGraphicsContextImp {
 public:
  virtual ~IGraphicsContextImp() = default;
  virtual void DrawLine(CPPPoint from, CPPPoint to, const CPPColor& color) = 0;
  virtual void DrawRectangle(const CPPRectangle& rect, const CPPColor& color, bool fill) = 0;
  virtual void DrawImage(CPPImage* image, const CPPRectangle& rect) = 0;
  virtual void DrawString(const PPWChar* units, uint32_t n, CPPPoint at, const CPPFont* font, const CPPColor& color) = 0;
};

IGraphicsContextImp* PPCreateGraphicsContextImp();

class CPPGraphicsContext {
 public:
  // Null makes the context create its own through PPCreateGraphicsContextImp.
  explicit CPPGraphicsContext(IGraphicsContextImp* imp = nullptr);  // takes the implementation
  ~CPPGraphicsContext();
  CPPGraphicsContext(const CPPGraphicsContext&) = delete;
  CPPGraphicsContext& operator=(const CPPGraphicsContext&) = delete;

  void SetFont(CPPFont* font);  // retained
  // Not retained for the caller.
  CPPFont* GetFont() const { return fFont; }
  void SetColor(const CPPColor& color) { fColor = color; }
  const CPPColor& GetColor() const { return fColor; }
  void SetBaselineShift(float shift) { fBaselineShift = shift; }
  float GetBaselineShift() const { return fBaselineShift; }

  void DrawLine(CPPPoint from, CPPPoint to);
  void DrawRectangle(const CPPRectangle& rect, bool fill);
  void DrawImage(CPPImage* image, const CPPRectangle& rect);
  void DrawString(const CPPString& text, CPPPoint at);
  // Zero without a font, like the descent and the string width.
  float GetFontAscent() const { return fFont ? fFont->GetAscent() : 0; }
  float GetFontDescent() const { return fFont ? fFont->GetDescent() : 0; }
  float GetStringWidth(const CPPString& text) const;
  IGraphicsContextImp* GetImp() { return fImp; }

 private:
  IGraphicsContextImp* fImp;
  CPPFont* fFont = nullptr;
  CPPColor fColor;
  // Added to y for text; lines, rectangles and images ignore it.
  float fBaselineShift = 0;
};

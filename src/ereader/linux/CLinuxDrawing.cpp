/*
 * Turns each drawing call into one Operation appended to fOperations, so the list keeps call
 * order, and supplies fonts that measure by arithmetic on their size alone.
 */
#include "linux/CLinuxDrawing.h"

namespace {

class CLinuxFontImp : public IFontImp {
 public:
  CLinuxFontImp(float size, uint32_t style) : fSize(size), fStyle(style) {}
  float GetAscent() const override { return fSize * 0.8f; }
  float GetDescent() const override { return fSize * 0.2f; }
  // The width depends on how many units there are and not on which: 10 units at size 12 measure
  // 60, or 66 in bold.
  float GetStringWidth(const PPWChar*, uint32_t n) const override {
    return float(n) * fSize * ((fStyle & kPPFontBold) ? 0.55f : 0.5f);
  }

 private:
  float fSize;
  uint32_t fStyle;
};

}  // namespace

IFontImp* PPCreateFontImp(const CPPString&, float size, uint32_t style) { return new CLinuxFontImp(size, style); }

IGraphicsContextImp* PPCreateGraphicsContextImp() { return new CLinuxGraphicsContextImp(); }

void CLinuxGraphicsContextImp::DrawLine(CPPPoint from, CPPPoint to, const CPPColor& color) {
  fOperations.push_back({Operation::kLine, {from.x, from.y, to.x, to.y}, color.GetRGBA(), {}});
}

void CLinuxGraphicsContextImp::DrawRectangle(const CPPRectangle& rect, const CPPColor& color, bool fill) {
  fOperations.push_back({fill ? Operation::kFilledRectangle : Operation::kRectangle, rect, color.GetRGBA(), {}});
}

void CLinuxGraphicsContextImp::DrawImage(CPPImage*, const CPPRectangle& rect) {
  fOperations.push_back({Operation::kImage, rect, 0, {}});
}

void CLinuxGraphicsContextImp::DrawString(const PPWChar* units, uint32_t n, CPPPoint at, const CPPFont*,
                                          const CPPColor& color) {
  // A string of its own lets the operation outlive the caller's units. Both corners of the
  // rectangle are the origin, as no extent is measured.
  CPPString text;
  text.Copy(units, n);
  fOperations.push_back({Operation::kString, {at.x, at.y, at.x, at.y}, color.GetRGBA(), text.GetCFStringRef()});
}

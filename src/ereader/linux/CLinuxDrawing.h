// Drawing on Linux. Nothing in the program draws eReader text through the
// library, so the context keeps a list of what it was asked to draw (which
// is what a test needs), and fonts measure with fixed proportions of their size.
#pragma once

#include <string>
#include <vector>

#include "types/CPPGraphicsContext.h"

class CLinuxGraphicsContextImp : public IGraphicsContextImp {
 public:
  struct Operation {
    enum Kind { kLine, kRectangle, kFilledRectangle, kImage, kString } kind;
    CPPRectangle rect;  // for a line: from (left, top) to (right, bottom); for a string: its origin
    uint32_t rgba;
    std::string text;  // UTF-8
  };

  void DrawLine(CPPPoint from, CPPPoint to, const CPPColor& color) override;
  void DrawRectangle(const CPPRectangle& rect, const CPPColor& color, bool fill) override;
  void DrawImage(CPPImage* image, const CPPRectangle& rect) override;
  void DrawString(const PPWChar* units, uint32_t n, CPPPoint at, const CPPFont* font, const CPPColor& color) override;
  const std::vector<Operation>& GetOperations() const { return fOperations; }

 private:
  std::vector<Operation> fOperations;
};

// Points and rectangles in drawing units.
#pragma once

struct CPPPoint {
  float x = 0, y = 0;
};

struct CPPRectangle {
  float left = 0, top = 0, right = 0, bottom = 0;
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
};

#pragma once
// Rounded corners that clip: a view with a corner radius above 0 shows its background, its
// content and its subviews only inside its bounds with corners of that radius (clipsToBounds
// alone cuts at the rectangle). Kept beside the views, since few views have one. Main thread only.

namespace ui {

class View;

void setCornerRadius(View& view, double radius);
double cornerRadius(const View& view);

namespace detail {
// The view goes (its destructor calls it).
void forgetCornerRadius(const View* view);
}  // namespace detail

}  // namespace ui

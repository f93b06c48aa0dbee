/*
 * Changes one part of a view's frame by reading the frame, replacing that part and writing the
 * whole back. The single-value setters pass the other value through unchanged: setWidth keeps the
 * current height.
 */
#include "FVViewAdditions.h"

namespace FVViewAdditions {

void setSize(ui::View& v, const ui::Size& size) {
    ui::Rect f = v.frame();
    f.size = size;
    v.setFrame(f);
}
void setWidth(ui::View& v, double width) { setSize(v, {width, v.frame().height()}); }
void setHeight(ui::View& v, double height) { setSize(v, {v.frame().width(), height}); }
void setOrigin(ui::View& v, const ui::Point& origin) {
    ui::Rect f = v.frame();
    f.origin = origin;
    v.setFrame(f);
}
void setOriginX(ui::View& v, double x) { setOrigin(v, {x, v.frame().y()}); }
void setOriginY(ui::View& v, double y) { setOrigin(v, {v.frame().x(), y}); }

}  // namespace FVViewAdditions

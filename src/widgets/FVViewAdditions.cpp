/*
 * Changes a view's frame one part at a time and puts a spinner in the middle of a view. The width,
 * height, x and y setters go through setSize and setOrigin, which read the frame, replace one part
 * and set it whole.
 */
#include "FVViewAdditions.h"

#include <cmath>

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

std::shared_ptr<ui::ActivityIndicatorView> centeredActivityIndicator(ui::View* parent) {
    if (!parent) return nullptr;
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    // The position needs the spinner's own size first. In a parent 101 points wide a 20-point
    // spinner gets x = floor(40.5) = 40, a whole point.
    const ui::Size own = spinner->sizeThatFits({});
    const ui::Rect b = parent->bounds();
    spinner->setFrame({std::floor((b.width() - own.width) / 2), std::floor((b.height() - own.height) / 2), own.width,
                       own.height});
    // With four flexible margins and a fixed size, growth of the parent goes into the space around
    // the spinner.
    spinner->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                 ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    parent->addSubview(spinner);
    spinner->startAnimating();
    return spinner;
}

}  // namespace FVViewAdditions

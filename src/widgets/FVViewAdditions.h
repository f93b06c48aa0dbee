#pragma once
// View additions: shorthand for parts of a view's frame and bounds, and a filling child view.
#include <memory>
#include <type_traits>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/View.h"

namespace FVViewAdditions {

inline ui::Size size(const ui::View& v) { return v.bounds().size; }
inline double width(const ui::View& v) { return v.bounds().size.width; }
inline double height(const ui::View& v) { return v.bounds().size.height; }
inline ui::Point origin(const ui::View& v) { return v.frame().origin; }
inline double originX(const ui::View& v) { return v.frame().origin.x; }
inline double originY(const ui::View& v) { return v.frame().origin.y; }

// Each replaces one part of the frame and keeps the rest.
void setSize(ui::View& v, const ui::Size& size);
void setWidth(ui::View& v, double width);
void setHeight(ui::View& v, double height);
void setOrigin(ui::View& v, const ui::Point& origin);
void setOriginX(ui::View& v, double x);
void setOriginY(ui::View& v, double y);

// A new view of type V filling the parent's bounds, growing with it, added to the parent
// (which owns it); null for a null parent.
template <typename V = ui::View>
std::shared_ptr<V> viewWithParentView(ui::View* parent) {
    static_assert(std::is_base_of_v<ui::View, V>);
    if (!parent) return nullptr;
    auto view = std::make_shared<V>(parent->bounds());
    view->setFrame(parent->bounds());
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    parent->addSubview(view);
    return view;
}

// A grey spinner, turning, in the middle of the parent and staying there as it grows, added on
// top of its children; it hides once stopped. Shown over a page that is still loading, so that a
// screen never stands empty. Null for a null parent.
std::shared_ptr<ui::ActivityIndicatorView> centeredActivityIndicator(ui::View* parent);

}  // namespace FVViewAdditions

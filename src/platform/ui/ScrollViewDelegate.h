#pragma once
// What a scroll view tells its owner and asks of it. Every call is optional.
namespace ui {

class ScrollView;
class View;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // The content offset or the zoom changed (also at every step of an animation).
    virtual void scrollViewDidScroll(ScrollView&) {}
    // The user let go; willDecelerate is false on the desktop (a dragged view does not coast).
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    // The subview that zooms, or null: no zooming.
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    // A zoom by the user or an animated zoom from code came to rest at `scale`.
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

}  // namespace ui

#pragma once
// A view that shows part of a larger content: its bounds origin is the content offset. The
// user drags the content with the pointer (past the edges too, at half speed, springing back
// on release), scrolls with the wheel, and zooms the delegate's zooming view with a touchpad
// pinch or Ctrl+scroll. Zooming scales that view about its top-left corner, and the content
// size follows its scaled size. Main thread only.
#include <memory>
#include <optional>

#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/View.h"

namespace anim {
class FrameTicker;
}

namespace ui {

class ScrollView : public View {
public:
    static constexpr double kAnimationDuration = 0.3;

    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    // Not retained.
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }
    ScrollViewDelegate* delegate() const { return delegate_; }

    // With a zooming view: that view's scaled size.
    Size contentSize() const;
    void setContentSize(const Size& size);
    Point contentOffset() const { return bounds().origin; }
    // Taken as given (no clamping), like the platform's.
    void setContentOffset(const Point& offset, bool animated = false);
    // Off: neither a pointer drag nor the wheel moves the content (code still may, and zooming
    // stays on); a drag under way ends.
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    // Whether dragging may pull the content past its edges.
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }

    double zoomScale() const { return zoom_; }
    // The zoom an animated zoom is on its way to, else the zoom itself.
    double restingZoomScale() const { return ticker_ && animatingZoom_ ? *animatingZoom_ : zoom_; }
    // Clamped to the range; keeps the middle of the visible area where it is.
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double scale) { minZoom_ = scale; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double scale) { maxZoom_ = scale; }
    // Zooms so that `rect` (in the zooming view's own coordinates) fills the view as far as
    // the zoom range allows, centred on it. An animated zoom to where the view already is does
    // nothing (and tells nobody).
    void zoomToRect(const Rect& rect, bool animated);

    // True while the user drags (from the first move on until release).
    bool isTracking() const { return tracking_; }
    bool isDragging() const { return tracking_; }
    bool isZooming() const { return userZooming_; }
    bool isAnimating() const { return ticker_ != nullptr; }

    // What the user does; the widget's input handlers call these and tests may too.
    // Drag deltas are pointer movements in points (the content follows the pointer).
    void userBeginDragging();
    void userDragBy(double dx, double dy);
    void userEndDragging();
    // A pinch: the factor since the pinch began, about a point of this view.
    void userZoom(double factorSinceStart, const Point& center);
    void userEndZooming();

private:
    struct Target {
        double zoom;
        Point offset;
    };
    View* zoomingView();
    Point clampedOffset(const Point& offset, double zoom) const;
    Size contentSizeAt(double zoom);
    void applyZoom(double zoom);
    void moveTo(const Point& offset);
    void animateTo(const Target& target, bool endsZoom);
    void stopAnimation();
    void installInput();

    ScrollViewDelegate* delegate_ = nullptr;
    Size contentSize_;
    double zoom_ = 1.0;
    double minZoom_ = 1.0;
    double maxZoom_ = 1.0;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool tracking_ = false;
    bool userZooming_ = false;
    double pinchStartZoom_ = 1.0;
    std::shared_ptr<anim::FrameTicker> ticker_;
    std::optional<double> animatingZoom_;  // the running animation's zoom, when it changes the zoom
    // Desktop input state.
    double lastDragX_ = 0.0, lastDragY_ = 0.0;
    bool dragStarted_ = false;
    unsigned scrollZoomEnd_ = 0;  // GLib source that ends a Ctrl+scroll zoom
};

}  // namespace ui

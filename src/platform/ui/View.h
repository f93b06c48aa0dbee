#pragma once
// A rectangle of the interface. A view owns one GTK widget (a frame container of our
// own) and places its subviews by their frames; alpha, hidden and transforms map to
// GTK's. Views are made with std::make_shared and owned by their superview; the
// superview is not owned by its subviews. Main thread only.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _cairo cairo_t;

namespace ui {

class Window;
class ViewAnimation;
class FrameContainer;

// What a view does with its frame when its superview's size changes; values as the
// phone platform numbers them (flexible width and height together are 18).
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};

// How an image view places its image (the platform's numbering).
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

class View : public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The view that owns this widget, or null.
    static View* fromWidget(GtkWidget* widget);
    GtkWidget* widget() const { return widget_; }

    // Geometry. The frame is the bounding box of the transformed bounds in the
    // superview; with a transform set, use center and bounds.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(const Point& center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    // The frame a view with this mask gets when its superview goes from oldSize to newSize.
    static Rect autoresizedFrame(const Rect& frame, unsigned mask, const Size& oldSize, const Size& newSize);

    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const std::optional<gfx::Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<gfx::Color> color);
    // A pattern colour: the image tiled from the top left over the background colour; a null
    // image removes it.
    const gfx::Image& backgroundPattern() const { return backgroundPattern_; }
    void setBackgroundPattern(const gfx::Image& pattern);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first) with the tag.
    View* viewWithTag(int tag);

    // Hierarchy. Adding a view that has another superview moves it.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    bool isDescendantOfView(const View* view) const;
    // The window this view is in, or null.
    Window* window() const;

    // Sizing and layout.
    virtual Size sizeThatFits(const Size& size) const;
    void sizeToFit();
    // Called when the bounds' size changed or after setNeedsLayout, before the
    // subviews are placed; subclasses place their subviews here.
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    void layoutIfNeeded();

    // Brings what the view shows up to date before it is rendered into an image, since a
    // render right after a change shows the previous frame. The default lays out pending
    // changes and asks every subview; a view that finishes drawing later (a web view)
    // overrides it and waits here until its latest content is drawn.
    virtual void prepareForSnapshot();
    // What the view shows now, after prepareForSnapshot, as an image of its bounds' size in
    // points (not device pixels), rendered by its window's renderer; a null image when the
    // view is not shown in a window.
    gfx::Image snapshotImage();
    // How often GTK has asked this view for its picture: a view whose look did not change is drawn
    // again from the picture GTK keeps.
    int snapshotCount() const { return snapshotCount_; }
    // The same, as the window shows the view at this moment: nothing is waited for, and a web
    // view gives the last frame it handed to the window.
    gfx::Image shownImage();

    // Drawing: views that draw override drawRect (cairo, in bounds coordinates).
    virtual void drawRect(cairo_t* cr, const Rect& rect);
    void setNeedsDisplay();

    // Animates alpha, frame, bounds size, center and transform changes made inside
    // `changes` from their current look to the new values; the new values are the
    // model at once. completion(finished) always comes, later on the main loop:
    // finished is false when another change to the same property took the
    // animation over.
    static void animate(double duration, AnimationCurve curve, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {}) {
        animate(duration, AnimationCurve::EaseInOut, changes, std::move(completion));
    }

    // An animatable property's components (for the animation engine).
    using Values = std::array<double, 6>;

    // What is on screen now (differs from the model while animating).
    double presentationAlpha() const { return pAlpha_; }
    Rect presentationFrame() const;

protected:
    // Views added to the same superview later go below this one.
    void setStaysOnTop(bool v) { staysOnTop_ = v; }
    // A GTK widget that fills the bounds below the subviews (leaf views: label, button...).
    void setContentWidget(GtkWidget* content);
    GtkWidget* contentWidget() const { return content_; }
    // Appends what the view shows itself, below its subviews; the default calls drawRect.
    virtual void snapshotContent(GtkSnapshot* snapshot, const Rect& bounds);
    // Whether the view can show its alpha in what it draws itself (a lone picture under the cairo renderer): GTK
    // would blend it through a group of the view's whole size, a window-sized one for a picture over the window.
    virtual bool drawsOwnAlpha() const { return false; }
    // The alpha the view's own drawing is to show: the presentation's while it draws its own alpha, else 1.
    double ownDrawingAlpha() const;
    // Places the content widget and the subviews; called from the frame container's
    // size_allocate with the widget's size.
    virtual void allocateSubviews(int width, int height);
    // Changes the bounds' size without animation (a window follows its GTK size).
    void setBoundsSizeFromAllocation(const Size& size);

private:
    friend class FrameContainer;
    friend class ViewAnimation;
    friend class Window;
    enum Property { PropAlpha = 0, PropCenter = 1, PropSize = 2, PropTransform = 3, PropCount = 4 };

    // The view's widgets rendered as they stand, for snapshotImage and shownImage.
    gfx::Image renderedImage();
    void modelChanged(Property p);
    Values modelValues(Property p) const;
    Values presentationValues(Property p) const;
    void setPresentation(Property p, const Values& v);
    void applyOpacity();
    void resizeSubviews(const Size& oldSize);
    void queueAllocate();
    void snapshot(GtkSnapshot* snapshot, int width, int height);
    void detachAllSubviews();

    GtkWidget* widget_ = nullptr;
    GtkWidget* content_ = nullptr;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    double alpha_ = 1.0;
    // Presentation (what GTK shows); equal to the model unless animating.
    Point pCenter_;
    Size pSize_;
    AffineTransform pTransform_;
    double pAlpha_ = 1.0;
    int snapshotCount_ = 0;
    bool ownAlpha_ = false;  // the alpha is drawn by snapshotContent, the widget's opacity left at 1
    std::array<std::shared_ptr<void>, PropCount> tracks_;  // running animation per property

    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool hidden_ = false;
    bool clipsToBounds_ = false;
    bool userInteractionEnabled_ = true;
    bool needsLayout_ = true;
    bool drawRectIsDefault_ = false;
    bool staysOnTop_ = false;
    int tag_ = 0;
    bool allocPending_ = false;
    std::optional<gfx::Color> backgroundColor_;
    gfx::Image backgroundPattern_;
};

}  // namespace ui

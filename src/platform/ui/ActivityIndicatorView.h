#pragma once
// A spinning activity indicator in one of the platform's styles: twelve spokes, the leading one
// darkest, turned a spoke at a time.
#include <memory>

#include "platform/core/MainLoop.h"
#include "platform/ui/View.h"

namespace ui {

// The platform's numbering.
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    ~ActivityIndicatorView() override;

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    // Hidden while stopped (on by default).
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    Size sizeThatFits(const Size& size) const override;
    void drawRect(cairo_t* cr, const Rect& rect) override;

    static constexpr int Spokes = 12;
    // The leading spoke, 0 to Spokes - 1 (for tests).
    int step() const { return step_; }

private:
    ActivityIndicatorViewStyle style_;
    bool hidesWhenStopped_ = true;
    int step_ = 0;
    // Steps the spokes twelve times a second: the indicator asks for a frame only when it has
    // moved, not at every frame as a continuous turn does (where GL is a software rasteriser each
    // frame is the whole window, drawn on the CPUs the work being waited for needs).
    std::shared_ptr<core::Timer> timer_;
};

}  // namespace ui

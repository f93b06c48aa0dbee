#pragma once
// A disc that fills clockwise from twelve o'clock with a share; a tap on it hands back a state.
#include <functional>
#include <optional>

#include "platform/core/Value.h"
#include "platform/ui/View.h"

class FVPieView : public ui::View {
public:
    explicit FVPieView(const ui::Rect& frame = {});

    const std::optional<gfx::Color>& emptyColor() const { return emptyColor_; }
    void setEmptyColor(std::optional<gfx::Color> c) { emptyColor_ = c; setNeedsDisplay(); }
    const gfx::Color& pieColor() const { return pieColor_; }
    void setPieColor(const gfx::Color& c) { pieColor_ = c; setNeedsDisplay(); }
    double piePercent() const { return piePercent_; }
    void setPiePercent(double p) { piePercent_ = p; setNeedsDisplay(); }
    const ui::EdgeInsets& pieInsets() const { return pieInsets_; }
    void setPieInsets(const ui::EdgeInsets& i) { pieInsets_ = i; setNeedsDisplay(); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }

    // A click that ends on the view calls the action with the state.
    void setTapTarget(std::function<void(const core::Value&)> action, core::Value state);
    const core::Value& tapState() const { return tapState_; }
    void touchEnded();

    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

private:
    std::optional<gfx::Color> emptyColor_;
    gfx::Color pieColor_ = gfx::Color::black();
    double piePercent_ = 0.0;
    ui::EdgeInsets pieInsets_;
    bool highlighted_ = false;
    std::function<void(const core::Value&)> tapAction_;
    core::Value tapState_;
};

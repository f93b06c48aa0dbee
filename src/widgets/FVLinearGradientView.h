/*
 * Holds two colours and two unit points for drawRect to read; each setter stores its value and
 * asks for a redraw, so callers need not do so.
 */
#pragma once
// A linear gradient between two points given in unit coordinates of the view (top to bottom
// by default).
#include "platform/ui/View.h"

class FVLinearGradientView : public ui::View {
public:
    explicit FVLinearGradientView(const ui::Rect& frame = {}) : View(frame) {}

    const gfx::Color& startColor() const { return start_; }
    void setStartColor(const gfx::Color& c) { start_ = c; setNeedsDisplay(); }
    const gfx::Color& endColor() const { return end_; }
    void setEndColor(const gfx::Color& c) { end_ = c; setNeedsDisplay(); }
    ui::Point startPoint() const { return startPoint_; }
    void setStartPoint(ui::Point p) { startPoint_ = p; setNeedsDisplay(); }
    ui::Point endPoint() const { return endPoint_; }
    void setEndPoint(ui::Point p) { endPoint_ = p; setNeedsDisplay(); }

    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

private:
    gfx::Color start_ = gfx::Color::white();
    gfx::Color end_ = gfx::Color::black();
    ui::Point startPoint_{0, 0};
    // With x at 0 in both points, a view 200 high gets a gradient line from (0, 0) to (0, 200).
    ui::Point endPoint_{0, 1};
};

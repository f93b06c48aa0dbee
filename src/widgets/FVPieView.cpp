/*
 * Draws a ring with a filled wedge for a share of the whole, and can act as a button. A click
 * gesture on the widget leads to touchEnded, which calls the action given to setTapTarget with its
 * stored state. Without an action the click is not claimed, so the view beneath can still handle
 * it.
 */
#include "FVPieView.h"

#include <cairo.h>
#include "platform/core/MainLoop.h"
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

FVPieView::FVPieView(const ui::Rect& frame) : View(frame) {
    GtkGesture* click = gtk_gesture_click_new();
    // A pie that acts on taps keeps the click to itself, so the row under it is not selected.
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, FVPieView* self) {
                         if (self->tapAction_) gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                     }),
                     this);
    g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int, double, double, FVPieView* self) {
                         core::guardCallback([&] { self->touchEnded(); });
                     }),
                     this);
    // The widget takes ownership of the gesture, so it is not released here.
    gtk_widget_add_controller(widget(), GTK_EVENT_CONTROLLER(click));
}

void FVPieView::setTapTarget(std::function<void(const core::Value&)> action, core::Value state) {
    tapAction_ = std::move(action);
    tapState_ = std::move(state);
}

void FVPieView::touchEnded() {
    if (tapAction_) tapAction_(tapState_);
}

void FVPieView::drawRect(cairo_t* cr, const ui::Rect&) {
    const ui::Rect r = pieInsets_.inset(bounds());
    const double d = std::max(0.0, std::min(r.width(), r.height()));
    // Views smaller than the outline draw nothing rather than a negative circle.
    if (d <= 2.0) return;
    // The circle takes the shorter side and is centred along the longer: in an area of 40 by 20, d
    // is 20 and x moves in by 10.
    const double x = r.x() + std::floor((r.width() - d) / 2), y = r.y() + std::floor((r.height() - d) / 2);
    const double cx = x + d / 2, cy = y + d / 2;
    const double radius = d / 2 - 1.0;  // the 2-point outline stays inside
    const gfx::Color c = highlighted_ ? gfx::Color::white() : pieColor_;
    if (emptyColor_) {
        cairo_set_source_rgba(cr, emptyColor_->red, emptyColor_->green, emptyColor_->blue, emptyColor_->alpha);
        cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_set_line_width(cr, 2.0);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The share runs from 0 to 1. Angles grow clockwise as y points down, and -M_PI / 2 is the
    // top, so 0.25 fills from twelve to three o'clock. Zero is skipped, as it has no wedge to
    // fill.
    if (piePercent_ != 0.0) {
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, radius, -M_PI / 2, piePercent_ * 2 * M_PI - M_PI / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

/*
 * Loads images from the main bundle and puts them behind three bars. The navigation bar and the
 * toolbar paint theirs in drawRect through drawImageInRect, while the search bar shows its own
 * through an image view placed beneath its other subviews. The search bar's setters only store a
 * value and ask for a layout; layoutSubviews then picks the image and hands it to that view.
 */
#include "DCCustomBars.h"

#include <cairo.h>

#include "platform/core/Bundle.h"

namespace {

constexpr gfx::Color kClearTint = gfx::Color::rgba(0.24, 0.29, 0.32, 0.0);

// Splits at the last dot, so "a.b.png" is looked up as "a.b" with type "png"; the name must have
// an extension. A file that isn't found gives a null image, which drawImageInRect skips.
gfx::Image bundleImage(const std::string& file) {
    const auto dot = file.rfind('.');
    auto path = core::Bundle::main().pathForResource(file.substr(0, dot), file.substr(dot + 1));
    return path ? gfx::Image::fromFile(*path) : gfx::Image();
}

// The image stretched over the rectangle asked for.
void drawImageInRect(cairo_t* cr, const gfx::Image& image, const ui::Rect& rect) {
    // Besides skipping a null image, this keeps the divisions by the image size below away from
    // zero.
    if (!image || image.width() <= 0 || image.height() <= 0 || rect.width() <= 0 || rect.height() <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.x(), rect.y());
    // Scaling comes after the translation so that the offset stays in bar units. A 20 by 44 image
    // in a 320 by 44 rectangle is scaled by 16 and 1.
    cairo_scale(cr, rect.width() / image.width(), rect.height() / image.height());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    // Repeats the edge pixels, so a stretched image doesn't fade to transparent along its border.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

DCCustomNavigationBar::DCCustomNavigationBar(const ui::Rect& frame) : ui::NavigationBar(frame) {
    setTintColor(kClearTint);
    background_ = bundleImage("DC_blue-nav-background.png");
    leftCorner_ = std::make_shared<ui::ImageView>(bundleImage("DC_blue-nav-corner-top-left.png"));
    rightCorner_ = std::make_shared<ui::ImageView>(bundleImage("DC_blue-nav-corner-top-right.png"));
    rightCorner_->setFrame(ui::Rect(0, 0, leftCorner_->frame().width(), leftCorner_->frame().height()));
    addSubview(leftCorner_);
    addSubview(rightCorner_);
    layoutSubviews();
}

// Keeps the right corner against the right edge when the width changes: a 320 wide bar with a 10
// wide image puts it at x 310. Both corner views must exist before this runs.
void DCCustomNavigationBar::layoutSubviews() {
    const gfx::Image& right = rightCorner_->image();
    rightCorner_->setFrame(ui::Rect(bounds().width() - right.width(), 0, rightCorner_->frame().width(),
                                    rightCorner_->frame().height()));
}

void DCCustomNavigationBar::drawRect(cairo_t* cr, const ui::Rect& rect) { drawImageInRect(cr, background_, rect); }

DCCustomSearchBar::DCCustomSearchBar(const ui::Rect& frame) : ui::SearchBar(frame) {
    setFrame(ui::Rect(frame.x(), frame.y(), frame.width(), kHeight));
    backgroundImage_ = bundleImage("DC_search-bar-background.png");
    subBackgroundImage_ = bundleImage("DC_sub-search-bar-background.png");
    backgroundView_ = std::make_shared<ui::ImageView>(bounds());
    backgroundView_->setContentMode(ui::ContentMode::ScaleToFill);
    backgroundView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    backgroundView_->setImage(backgroundImage_);
    // Behind the field and the Cancel button.
    insertSubviewAtIndex(backgroundView_, 0);
    layoutSubviews();
}

void DCCustomSearchBar::setBackgroundImage(gfx::Image image) {
    backgroundImage_ = std::move(image);
    setNeedsLayout();
}

void DCCustomSearchBar::setSubBackgroundImage(gfx::Image image) {
    subBackgroundImage_ = std::move(image);
    setNeedsLayout();
}

void DCCustomSearchBar::setUseSubStyle(bool sub) {
    useSubStyle_ = sub;
    setNeedsLayout();
    setNeedsDisplay();
}

void DCCustomSearchBar::layoutSubviews() {
    ui::SearchBar::layoutSubviews();
    // A layout that runs before the constructor has made the background view has nothing to place.
    if (!backgroundView_) return;
    backgroundView_->setFrame(bounds());
    backgroundView_->setImage(useSubStyle_ ? subBackgroundImage_ : backgroundImage_);
}

DCCustomToolbar::DCCustomToolbar(const ui::Rect& frame) : ui::Toolbar(frame) {
    setTintColor(kClearTint);
    backgroundImage_ = bundleImage("DC_blue-tab-bar-background.png");
}

void DCCustomToolbar::drawRect(cairo_t* cr, const ui::Rect& rect) { drawImageInRect(cr, backgroundImage_, rect); }

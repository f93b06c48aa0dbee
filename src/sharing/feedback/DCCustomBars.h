/*
 * Two ways of showing a background live side by side here. The navigation bar and the toolbar
 * paint an image in drawRect, beneath their subviews, whereas the search bar owns a separate image
 * view and swaps between two stored images according to a flag. A changed image or flag reaches
 * that view at the next layout, not inside the setter.
 */
#pragma once
// The feedback community's bars, each drawing its own background from the bundle's images
// instead of a plain tint. Main thread only.
#include <memory>

#include "platform/gfx/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Toolbar.h"

class DCCustomNavigationBar : public ui::NavigationBar {
public:
    explicit DCCustomNavigationBar(const ui::Rect& frame = {});
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

private:
    gfx::Image background_;
    std::shared_ptr<ui::ImageView> leftCorner_;
    std::shared_ptr<ui::ImageView> rightCorner_;
};

class DCCustomSearchBar : public ui::SearchBar {
public:
    // Replaces whatever height the constructor's frame asks for; x, y and width are kept.
    static constexpr double kHeight = 39.0;

    explicit DCCustomSearchBar(const ui::Rect& frame = {});

    const gfx::Image& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(gfx::Image image);
    const gfx::Image& subBackgroundImage() const { return subBackgroundImage_; }
    void setSubBackgroundImage(gfx::Image image);
    bool useSubStyle() const { return useSubStyle_; }
    void setUseSubStyle(bool sub);
    // The view that shows the background (behind the field).
    const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundView_; }

    void layoutSubviews() override;

private:
    gfx::Image backgroundImage_;
    gfx::Image subBackgroundImage_;
    // Chooses subBackgroundImage_ when true; both images stay loaded, so switching back needs no
    // new read.
    bool useSubStyle_ = false;
    std::shared_ptr<ui::ImageView> backgroundView_;
};

class DCCustomToolbar : public ui::Toolbar {
public:
    explicit DCCustomToolbar(const ui::Rect& frame = {});
    const gfx::Image& backgroundImage() const { return backgroundImage_; }
    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

private:
    gfx::Image backgroundImage_;
};

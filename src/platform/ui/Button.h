#pragma once
// A push button (a GTK button filling the view) with a title and/or an image; a click
// sends ControlEventTouchUpInside.
#include <memory>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/Geometry.h"

namespace ui {

// The platform's numbering.
enum class ButtonType { Custom = 0, RoundedRect = 1 };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::RoundedRect);
    static std::shared_ptr<Button> buttonWithType(ButtonType type) { return std::make_shared<Button>(Rect{}, type); }

    ButtonType buttonType() const { return type_; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const gfx::Image& image() const { return image_; }
    void setImage(const gfx::Image& image);
    // A background picture from a file, stretched between its caps: leftCap points at the left
    // and right ends and topCap at the top and bottom keep their size.
    void setBackgroundImageFile(const std::string& path, int leftCap, int topCap);
    const std::string& backgroundImageFile() const { return backgroundFile_; }
    // The title's look: colour, bold and size in points, and a shadow offset in points
    // (zero: none) in the shadow colour.
    void setTitleStyle(const gfx::Color& color, bool bold, double size, const gfx::Color& shadowColor,
                       const Size& shadowOffset);

    Size sizeThatFits(const Size& size) const override;
    // The GTK button (tests press it).
    GtkWidget* buttonWidget() const { return contentWidget(); }

private:
    void rebuild();
    static void onClicked(GtkWidget*, Button* self);

    ButtonType type_;
    std::string title_;
    gfx::Image image_;
    std::string backgroundFile_;
    int leftCap_ = 0, topCap_ = 0;
    std::string titleCss_;
    void* cssProvider_ = nullptr;  // GtkCssProvider of this button only
    void applyCss();
};

}  // namespace ui

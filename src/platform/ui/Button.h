#pragma once
// A push button (a GTK button filling the view) with a title and/or an image; a click
// sends ControlEventTouchUpInside.
#include <memory>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/ui/Control.h"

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

    Size sizeThatFits(const Size& size) const override;
    // The GTK button (tests press it).
    GtkWidget* buttonWidget() const { return contentWidget(); }

private:
    void rebuild();
    static void onClicked(GtkWidget*, Button* self);

    ButtonType type_;
    std::string title_;
    gfx::Image image_;
};

}  // namespace ui

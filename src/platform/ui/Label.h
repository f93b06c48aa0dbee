#pragma once
// A line or block of text (a GTK label filling the view), vertically centred.
#include <optional>
#include <string>

#include "platform/gfx/Color.h"
#include "platform/ui/View.h"

namespace ui {

// The platform's numbering.
enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    std::string text() const;
    void setText(const std::string& text);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    double fontSize() const { return fontSize_; }
    void setFontSize(double points);
    // The typeface by family name; empty for the platform's own.
    const std::string& fontFamily() const { return fontFamily_; }
    void setFontFamily(const std::string& family);
    bool isBold() const { return bold_; }
    void setBold(bool bold);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // 0: as many lines as needed; 1: one line, cut with an ellipsis.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);

    Size sizeThatFits(const Size& size) const override;

private:
    void applyAttributes();
    GtkWidget* label_ = nullptr;
    gfx::Color textColor_ = gfx::Color::black();
    double fontSize_ = 17.0;
    std::string fontFamily_;
    bool bold_ = false;
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
};

}  // namespace ui

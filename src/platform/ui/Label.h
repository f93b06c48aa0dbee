#pragma once
// A line or block of text (a GTK label filling the view), vertically centred.
#include <optional>
#include <utility>
#include <string>

#include "platform/gfx/Color.h"
#include "platform/ui/View.h"

typedef struct _GtkCssProvider GtkCssProvider;

namespace ui {

// The platform's numbering.
enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
enum class LineBreakMode {
    WordWrap = 0,
    CharacterWrap = 1,
    Clip = 2,
    HeadTruncation = 3,
    TailTruncation = 4,
    MiddleTruncation = 5
};

// A font as labels take it: the system font unless a family is named.
struct Font {
    double size = 17.0;
    bool bold = false;
    std::string family;

    static Font systemFont(double size) { return {size, false, {}}; }
    static Font boldSystemFont(double size) { return {size, true, {}}; }
};

class Label : public View {
public:
    // The size of the text on one line in the font, as a label shows it; the height of "Yy"
    // is the height of a line.
    static Size sizeWithFont(const std::string& text, const Font& font);

    explicit Label(const Rect& frame = {});
    ~Label() override;

    std::string text() const;
    void setText(const std::string& text);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    double fontSize() const { return fontSize_; }
    void setFontSize(double points);
    bool isBold() const { return bold_; }
    void setBold(bool bold);
    Font font() const { return {fontSize_, bold_, fontFamily_}; }
    void setFont(const Font& font);
    // The font family; empty: the system font. A family that is not installed falls back to it.
    const std::string& fontFamily() const { return fontFamily_; }
    void setFontFamily(const std::string& family);
    // One-line labels shrink the font (down to minimumFontSize) so the text fits the width.
    bool adjustsFontSizeToFitWidth() const { return adjustsToFit_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double points);
    // The size the text is drawn at now (smaller than fontSize while shrunk to fit).
    double shownFontSize() const { return shownFontSize_; }
    void layoutSubviews() override;
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // 0: as many lines as needed; 1: one line, cut with an ellipsis.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    // Where a text too long for its lines is cut: at the end (the default), the start or the middle.
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    // The part of the text (byte offset and length) that the ellipsis stands for now;
    // nullopt while the whole text shows.
    std::optional<std::pair<std::size_t, std::size_t>> truncatedRange() const;

    // A copy of the text drawn behind it at the offset, in the colour; none without a colour.
    const std::optional<gfx::Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> color);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);

    Size sizeThatFits(const Size& size) const override;

private:
    void applyAttributes();
    // The text's size at the label's own font size (not the size it is shrunk to), in pixels.
    Size fullSizeTextSize() const;
    void applyShadow();
    GtkWidget* label_ = nullptr;
    gfx::Color textColor_ = gfx::Color::black();
    double fontSize_ = 17.0;
    std::string fontFamily_;
    bool bold_ = false;
    bool adjustsToFit_ = false;
    double minimumFontSize_ = 8.0;
    double shownFontSize_ = 17.0;
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TailTruncation;
    std::optional<gfx::Color> shadowColor_;
    Size shadowOffset_{0, -1};
    GtkCssProvider* shadowStyle_ = nullptr;
};

}  // namespace ui

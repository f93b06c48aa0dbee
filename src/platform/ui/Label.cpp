#include "platform/ui/Label.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Strings.h"

namespace ui {

Label::Label(const Rect& frame) : View(frame) {
    label_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label_), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label_), 0.5f);
    setContentWidget(label_);
    setNumberOfLines(1);
    applyAttributes();
}

Label::~Label() {
    if (shadowStyle_) g_object_unref(shadowStyle_);
}

std::string Label::text() const { return gtk_label_get_text(GTK_LABEL(label_)); }

void Label::setText(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    if (adjustsToFit_) applyAttributes();
}

void Label::setFontFamily(const std::string& family) {
    fontFamily_ = family;
    applyAttributes();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsToFit_ = adjusts;
    applyAttributes();
}

void Label::setMinimumFontSize(double points) {
    minimumFontSize_ = points;
    applyAttributes();
}

void Label::layoutSubviews() {
    if (adjustsToFit_) applyAttributes();
}

void Label::setTextColor(const gfx::Color& color) {
    textColor_ = color;
    applyAttributes();
}

void Label::setFontSize(double points) {
    fontSize_ = points;
    applyAttributes();
}

void Label::setBold(bool bold) {
    bold_ = bold;
    applyAttributes();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    const float x = alignment == TextAlignment::Left ? 0.0f : alignment == TextAlignment::Center ? 0.5f : 1.0f;
    gtk_label_set_xalign(GTK_LABEL(label_), x);
    gtk_label_set_justify(GTK_LABEL(label_), alignment == TextAlignment::Left     ? GTK_JUSTIFY_LEFT
                                             : alignment == TextAlignment::Center ? GTK_JUSTIFY_CENTER
                                                                                  : GTK_JUSTIFY_RIGHT);
}

void Label::setNumberOfLines(int lines) {
    lines_ = std::max(0, lines);
    GtkLabel* l = GTK_LABEL(label_);
    gtk_label_set_wrap(l, lines_ != 1);
    gtk_label_set_wrap_mode(l, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_lines(l, lines_ == 0 ? -1 : lines_);
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    if (lines_ != 0) {
        switch (lineBreakMode_) {
            case LineBreakMode::HeadTruncation: ellipsize = PANGO_ELLIPSIZE_START; break;
            case LineBreakMode::TailTruncation: ellipsize = PANGO_ELLIPSIZE_END; break;
            case LineBreakMode::MiddleTruncation: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
            default: break;
        }
    }
    gtk_label_set_ellipsize(l, ellipsize);
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    setNumberOfLines(lines_);
}

std::optional<std::pair<std::size_t, std::size_t>> Label::truncatedRange() const {
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label_));
    if (!layout || !pango_layout_is_ellipsized(layout)) return std::nullopt;
    // Pango shapes the ellipsis as a run of its own that covers the text it hides.
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
        for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
            const PangoItem* item = static_cast<PangoGlyphItem*>(r->data)->item;
            if (item && (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS))
                return std::make_pair(static_cast<std::size_t>(item->offset), static_cast<std::size_t>(item->length));
        }
    return std::nullopt;
}

void Label::setShadowColor(std::optional<gfx::Color> color) {
    shadowColor_ = color;
    applyShadow();
}

void Label::setShadowOffset(Size offset) {
    shadowOffset_ = offset;
    applyShadow();
}

void Label::applyShadow() {
    // Pango has no shadow attribute; GTK's own text-shadow draws it, from a style of this label alone.
    GtkStyleContext* context = gtk_widget_get_style_context(label_);
    if (!shadowStyle_) {
        shadowStyle_ = gtk_css_provider_new();
        gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(shadowStyle_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    std::string css = "label { text-shadow: none; }";
    if (shadowColor_) {
        auto channel = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
        css = core::format("label { text-shadow: %gpx %gpx rgba(%d,%d,%d,%g); }", shadowOffset_.width,
                           shadowOffset_.height, channel(shadowColor_->red), channel(shadowColor_->green),
                           channel(shadowColor_->blue), std::clamp(shadowColor_->alpha, 0.0, 1.0));
    }
    gtk_css_provider_load_from_data(GTK_CSS_PROVIDER(shadowStyle_), css.c_str(), -1);
}

void Label::applyAttributes() {
    // Pango attributes rather than CSS: exact sizes and colours, no style sheet per label.
    PangoAttrList* attrs = pango_attr_list_new();
    auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0); };
    pango_attr_list_insert(attrs, pango_attr_foreground_new(channel(textColor_.red), channel(textColor_.green),
                                                            channel(textColor_.blue)));
    if (textColor_.alpha < 1.0) pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(channel(textColor_.alpha)));
    if (!fontFamily_.empty()) pango_attr_list_insert(attrs, pango_attr_family_new(fontFamily_.c_str()));
    if (bold_) pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    shownFontSize_ = fontSize_;
    const double room = bounds().size.width;
    if (adjustsToFit_ && lines_ == 1 && room > 0) {
        // Measure the text at the full size with the same family and weight, then scale down.
        const double w = fullSizeTextSize().width;
        if (w > room) shownFontSize_ = std::max(minimumFontSize_, fontSize_ * room / w);
    }
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(static_cast<int>(shownFontSize_ * PANGO_SCALE)));
    gtk_label_set_attributes(GTK_LABEL(label_), attrs);
    pango_attr_list_unref(attrs);
}

void Label::setFont(const Font& font) {
    setFontFamily(font.family);
    setBold(font.bold);
    setFontSize(font.size);
}

Size Label::sizeWithFont(const std::string& text, const Font& font) {
    // Measured by a label of its own, so the answer is what a label in that font needs.
    Label probe;
    probe.setNumberOfLines(1);
    probe.setFont(font);
    probe.setText(text);
    return probe.sizeThatFits({});
}

Size Label::sizeThatFits(const Size& size) const {
    // Natural width of the text (one line when it fits; an ellipsizing label's natural width is
    // its whole text), then its height at that width. Only measured: cells ask while they are
    // being placed, and a change to the label then would leave GTK's list items unplaced.
    int natW = 0, natH = 0;
    gtk_widget_measure(label_, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natW, nullptr, nullptr);
    int width = natW;
    if (lines_ != 1 && size.width > 0) width = std::min(natW, static_cast<int>(size.width));
    gtk_widget_measure(label_, GTK_ORIENTATION_VERTICAL, width, nullptr, &natH, nullptr, nullptr);
    if (adjustsToFit_ && lines_ == 1) {
        // What the text needs at its own size, not at the size it is shrunk to now, measured
        // as the shrinking measures it: a cell that gives the label the width it asks for
        // then never has it shrunk (text widths do not scale evenly with the size, so a
        // width scaled up from a small size left the label cut short).
        const Size full = fullSizeTextSize();
        return {std::max(full.width, static_cast<double>(shownFontSize_ < fontSize_ ? 0 : width)),
                std::max(full.height, static_cast<double>(shownFontSize_ < fontSize_ ? 0 : natH))};
    }
    return {static_cast<double>(width), static_cast<double>(natH)};
}

Size Label::fullSizeTextSize() const {
    PangoLayout* layout = gtk_widget_create_pango_layout(label_, gtk_label_get_text(GTK_LABEL(label_)));
    PangoAttrList* measure = pango_attr_list_new();
    if (!fontFamily_.empty()) pango_attr_list_insert(measure, pango_attr_family_new(fontFamily_.c_str()));
    if (bold_) pango_attr_list_insert(measure, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_attr_list_insert(measure, pango_attr_size_new_absolute(static_cast<int>(fontSize_ * PANGO_SCALE)));
    pango_layout_set_attributes(layout, measure);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    pango_attr_list_unref(measure);
    g_object_unref(layout);
    return {static_cast<double>(w), static_cast<double>(h)};
}

}  // namespace ui

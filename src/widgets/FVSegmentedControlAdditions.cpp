/*
 * Fits segment titles by measuring them with Pango and cutting whole characters off the end until
 * the text plus an ellipsis has room. The control function splits the width evenly and runs every
 * title through fittedSegmentTitle, which relies on textWidth for the measure and characterEnds
 * for the places to cut. On a tablet the control is left as it is.
 */
#include "FVSegmentedControlAdditions.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <vector>

#include "FVDeviceAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"

namespace FVSegmentedControlAdditions {

namespace {

double textWidth(const std::string& text) {
    // The default font map belongs to Pango and is not released here, unlike the context, layout
    // and font made for each call.
    static PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_from_string("Sans Bold 12px");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    return w;
}

// Byte offsets where characters (grapheme clusters, so accents stay on their letters) end.
std::vector<std::size_t> characterEnds(const std::string& text) {
    std::vector<std::size_t> ends;
    const glong n = g_utf8_strlen(text.c_str(), -1);
    // Pango wants one entry more than there are code points, for the position after the last one.
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(n) + 1);
    pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1, pango_language_get_default(), attrs.data(),
                        static_cast<int>(attrs.size()));
    const char* p = text.c_str();
    for (glong i = 1; i <= n; ++i) {
        p = g_utf8_next_char(p);
        // Code points inside a cluster are skipped: "e" followed by a combining accent (3 bytes)
        // yields the single end 3.
        if (attrs[static_cast<std::size_t>(i)].is_cursor_position) ends.push_back(static_cast<std::size_t>(p - text.c_str()));
    }
    return ends;
}

}  // namespace

double maximumWidthInToolbarWithEditButton() {
    if (FVDeviceAdditions::isiPad()) return 400.0;
    const std::size_t done = core::utf16Length(core::L("Done"));
    const std::size_t edit = core::utf16Length(core::L("Edit"));
    // The longer of the two button labels takes 7 points per UTF-16 unit. With 4 units 287 - 28 =
    // 259 is capped to 245; with 10 it leaves 217.
    return std::min(245.0, 287.0 - 7.0 * static_cast<double>(std::max(done, edit)));
}

std::string fittedSegmentTitle(const std::string& title, double segmentWidth) {
    // Six points of the segment are kept free of text.
    const double room = segmentWidth - 6.0;
    if (textWidth(title) <= room) return title;
    const auto ends = characterEnds(title);
    // Shorter and shorter prefixes, each with an ellipsis, down to the bare ellipsis.
    for (std::size_t keep = ends.size(); keep-- > 0;) {
        // The whole title has already failed, so the first try drops one character: "Albums"
        // starts with "Album…". Zero characters leaves the ellipsis alone.
        const std::size_t bytes = keep == 0 ? 0 : ends[keep - 1];
        const std::string candidate = title.substr(0, bytes) + "\u2026";
        if (textWidth(candidate) <= room) return candidate;
    }
    // When not even the ellipsis fits, the title comes back uncut.
    return title;
}

void resizeAndTitleSegmentsForControlWidth(ui::SegmentedControl& control) {
    if (FVDeviceAdditions::isiPad()) return;
    const std::size_t n = control.numberOfSegments();
    // Also keeps the division below from a zero count.
    if (n == 0) return;
    const double width = control.frame().width() / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        control.setWidth(width, i);
        // Reads the title the control holds now, so set the full titles before calling this again
        // for a wider control; a cut title does not grow back.
        control.setTitle(fittedSegmentTitle(control.titleForSegmentAtIndex(i), width), i);
    }
}

}  // namespace FVSegmentedControlAdditions

/*
 * Asks Pango's default font map for its families on each call, so hasFamily() builds the whole
 * name list anew every time.
 */
#include "platform/gfx/Fonts.h"

#include <glib.h>
#include <pango/pangocairo.h>

namespace gfx::Fonts {

std::vector<std::string> familyNames() {
    std::vector<std::string> names;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    for (int i = 0; i < count; ++i)
        if (const char* name = pango_font_family_get_name(families[i])) names.emplace_back(name);
    // Only the array is ours to free; the families in it belong to the font map.
    g_free(families);
    return names;
}

bool hasFamily(const std::string& name) {
    if (name.empty()) return false;
    for (const auto& family : familyNames())
        if (g_ascii_strcasecmp(family.c_str(), name.c_str()) == 0) return true;
    return false;
}

}  // namespace gfx::Fonts

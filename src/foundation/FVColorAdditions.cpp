/*
 * Turns settings text into colours or pattern paints, and does small arithmetic on colour strings.
 * Parsing runs through one path: trimmedHex accepts or rejects the text, divideColorHexString
 * splits it into channels, and the functions that read colours build on those two. The code keeps
 * no state of its own between calls.
 */
#include "FVColorAdditions.h"

#include <glib.h>

#include <algorithm>

#include "FVStringAdditions.h"
#include "platform/core/Strings.h"

namespace FVColorAdditions {

namespace {

// The trimmed text when it is a colour hex string. Every digit must be hexadecimal: a
// string such as "#GGGGGG" is no colour (it would otherwise read as black).
std::optional<std::string> trimmedHex(std::string_view s) {
    std::string t = FVStringAdditions::stringByTrimmingWhitespace(s);
    if (t.size() != 7 || t[0] != '#') return std::nullopt;
    for (std::size_t i = 1; i < 7; ++i)
        if (!g_ascii_isxdigit(t[i])) return std::nullopt;
    return t;
}

// Expects two digits that trimmedHex has already checked, since g_ascii_xdigit_value gives -1 for
// anything else. "7F" gives 7 * 16 + 15 = 127.
int channel(const std::string& hex, std::size_t at) {
    return g_ascii_xdigit_value(hex[at]) * 16 + g_ascii_xdigit_value(hex[at + 1]);
}

}  // namespace

bool isColorHexString(std::string_view s) { return trimmedHex(s).has_value(); }

bool divideColorHexString(std::string_view s, int& red, int& green, int& blue) {
    const auto hex = trimmedHex(s);
    if (!hex) return false;
    red = channel(*hex, 1);
    green = channel(*hex, 3);
    blue = channel(*hex, 5);
    return true;
}

std::optional<gfx::Color> colorWithHexString(std::string_view s) {
    int r = 0, g = 0, b = 0;
    if (!divideColorHexString(s, r, g, b)) return std::nullopt;
    return gfx::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1.0);
}

std::optional<gfx::Paint> colorWithDefaultsString(std::string_view s) {
    // Hex comes first, so a name that reads as a colour never reaches the image lookup.
    if (auto c = colorWithHexString(s)) return gfx::Paint::withColor(*c);
    const std::string name = FVStringAdditions::stringByTrimmingWhitespace(s);
    if (name.empty()) return std::nullopt;
    gfx::Image image = gfx::Image::named(name);
    if (!image) return std::nullopt;
    return gfx::Paint::withPattern(image);
}

bool isLightColorHexString(std::string_view s) {
    int r = 0, g = 0, b = 0;
    // The sum 300 itself is light: "#646464" is 3 * 100 and passes, "#636464" is 299 and fails.
    return divideColorHexString(s, r, g, b) && r + g + b >= 300;
}

std::string hexStringFromInt(int value) { return core::format("%02X", std::clamp(value, 0, 255)); }

std::optional<std::string> hexStringByCombiningColorHexString(std::string_view a, std::string_view b) {
    int r1, g1, b1, r2, g2, b2;
    if (!divideColorHexString(a, r1, g1, b1) || !divideColorHexString(b, r2, g2, b2)) return std::nullopt;
    // Integer division drops the half: "#FF0000" with "#000000" gives 255 / 2 = 127, so "#7F0000".
    return "#" + hexStringFromInt((r1 + r2) / 2) + hexStringFromInt((g1 + g2) / 2) + hexStringFromInt((b1 + b2) / 2);
}

}  // namespace FVColorAdditions

#pragma once
// Colour additions: colours from "#RRGGBB" strings, and the colour settings, which hold either
// such a string or the name of a texture image in the bundle. Safe on worker threads.
#include <optional>
#include <string>
#include <string_view>

#include "platform/gfx/Color.h"
#include "platform/gfx/Paint.h"

namespace FVColorAdditions {

// After trimming white space: "#" and six hexadecimal digits.
bool isColorHexString(std::string_view s);
// An opaque colour, or nullopt for a string that is not a colour hex string.
std::optional<gfx::Color> colorWithHexString(std::string_view s);
// A colour hex string gives that colour; any other trimmed word names a bundle image (PNG),
// painted as a pattern; nullopt when there is no such image, so callers use their default.
std::optional<gfx::Paint> colorWithDefaultsString(std::string_view s);
// The three channels (0 to 255); false (channels untouched) for a string that is no colour.
bool divideColorHexString(std::string_view s, int& red, int& green, int& blue);
// A colour hex string whose channels add up to 300 or more.
bool isLightColorHexString(std::string_view s);
// Two upper-case hexadecimal digits of a value 0 to 255 (clamped).
std::string hexStringFromInt(int value);
// The channel averages (rounded down) of two colour hex strings; nullopt unless both are colours.
std::optional<std::string> hexStringByCombiningColorHexString(std::string_view a, std::string_view b);

}  // namespace FVColorAdditions

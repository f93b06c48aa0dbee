#pragma once
// The font families installed on the machine (fontconfig through Pango). Main thread only.
#include <string>
#include <vector>

namespace gfx::Fonts {

// Every family name, in no particular order.
std::vector<std::string> familyNames();
// Whether a family of exactly that name (case-insensitively, as fontconfig matches) is installed.
bool hasFamily(const std::string& name);

}  // namespace gfx::Fonts

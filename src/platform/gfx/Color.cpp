#include "platform/gfx/Color.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace gfx {

namespace {
// std::to_chars ignores the locale that GTK sets, so a comma locale cannot break CSS.
void appendNumber(std::string& out, double v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    out.append(buf, res.ptr);
}
int channel(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
}  // namespace

std::string Color::css() const {
    std::string out = "rgba(";
    out += std::to_string(channel(red)) + "," + std::to_string(channel(green)) + "," +
           std::to_string(channel(blue)) + ",";
    appendNumber(out, std::clamp(alpha, 0.0, 1.0));
    out += ")";
    return out;
}

}  // namespace gfx

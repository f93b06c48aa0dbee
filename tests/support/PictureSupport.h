#pragma once
// Pictures for the tests of picture decoding.
#include <cstdint>
#include <vector>

namespace testsupport {

// A valid 1-bit grey PNG of any claimed size whose pixels are all white, or all black: small whatever it claims, which
// is what a hostile picture looks like.
std::vector<std::uint8_t> monochromePNG(std::uint32_t width, std::uint32_t height, bool white);

}  // namespace testsupport

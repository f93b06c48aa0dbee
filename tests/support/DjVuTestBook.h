#pragma once
// DjVu books made at test time with DjVuLibre's tools (c44, cjb2, djvm): letter-shaped pages,
// 850 x 1100 pixels at the usual 100 dpi (all figures below are for 100 dpi and scale with it).
#include <string>

namespace djvutest {

constexpr int kWidth = 850;
constexpr int kHeight = 1100;
// The colour page's dark box, in its pixels.
constexpr int kBoxLeft = 100, kBoxTop = 150, kBoxRight = 400, kBoxBottom = 450;

// Writes a bundled book to path, one page per letter of pages: 'c' a white colour page
// with the dark box, 'b' a bitonal page with a black bar across its middle. workDir holds
// the intermediate files. False when a tool fails.
bool makeBook(const std::string& workDir, const std::string& pages, const std::string& path, int dpi = 100);

}  // namespace djvutest

#pragma once
// Books whose pages are blocks of colour, and the program's window read by those colours: the
// end-to-end checks tell from the pixels which book, and which page of it, is on the screen.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "RealInput.h"
#include "TestSupport.h"
#include "library_files_test_support.h"

namespace e2e {

struct Rgb {
    int r, g, b;
};
constexpr Rgb kGreen{0x20, 0xb0, 0x20};
constexpr Rgb kBlue{0x20, 0x40, 0xd0};
constexpr Rgb kRed{0xd0, 0x30, 0x20};

inline std::string css(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// An EPUB whose first page is mostly a block of one colour and whose later pages are another's.
inline void writeColourBook(const std::string& path, const std::string& title, Rgb first, Rgb rest) {
    const std::string pages = "</p><div style=\"background-color:" + css(first) +
                              ";height:700px\"></div><div style=\"background-color:" + css(rest) +
                              ";height:5000px\"></div><p>";
    testsupport::writeFile(path, libraryfiles::epub(libraryfiles::titled(title, "Ann Author"), pages));
}

// The share of the picture's pixels in that colour (every other pixel of every other row).
inline double shareOf(const std::string& png, Rgb colour) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (!pixbuf) return 0;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    long count = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            const guchar* p = pixels + y * stride + x * channels;
            if (std::abs(p[0] - colour.r) < 30 && std::abs(p[1] - colour.g) < 30 && std::abs(p[2] - colour.b) < 30)
                ++count;
        }
    g_object_unref(pixbuf);
    return count / ((w / 2.0) * (h / 2.0));
}

// Waits until ready answers true; false at the deadline.
inline bool waitFor(const std::function<bool()>& ready, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Waits until the window shows a page at rest (the same picture twice running: a turn under way
// moves between pictures) with at least least of it in colour and almost none in other. The
// last picture is left at png.
inline bool waitForRestingPage(const testsupport::RealInput& input, const std::string& png, Rgb colour, double least,
                               Rgb other, double seconds) {
    double before = -1, otherBefore = -1;
    return waitFor(
        [&] {
            if (!input.snapshotPNG(png)) return false;
            const double now = shareOf(png, colour), otherNow = shareOf(png, other);
            const bool still = now == before && otherNow == otherBefore;
            before = now;
            otherBefore = otherNow;
            return still && now >= least && otherNow < 0.01;
        },
        seconds);
}

// Waits until the window, named after the book of that title, shows its first page under the
// touch-zone help of a first opening, and closes the help with Escape (a real key). Answers
// what never came, or nothing; the last picture is left at png.
inline std::string openAtFirstPage(testsupport::RealInput& input, const std::string& title, Rgb colour,
                                   const std::string& png) {
    if (!waitFor([&] { return input.title() == title; }, 60))
        return "the window is not named after the book shown: \"" + input.title() + "\"";
    if (!waitFor([&] { return input.snapshotPNG(png) && shareOf(png, colour) > 0.05; }, 30))
        return "the book's first page is not shown";
    input.key("Escape");
    if (!waitFor([&] { return input.snapshotPNG(png) && shareOf(png, colour) > 0.25; }, 15))
        return "the touch-zone help stays over the first page";
    return "";
}

}  // namespace e2e

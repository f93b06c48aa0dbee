#pragma once
// Pictures of coloured noise, which no encoder can make small: a picture of a known size in
// bytes for the tests and the benchmarks alike (header-only, so bench/ takes it without the
// test support library).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <random>
#include <string>

namespace testsupport {

// An RGB picture of noise from the seed; the caller unrefs it.
inline GdkPixbuf* noisePixbuf(int width, int height, unsigned seed) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    std::mt19937 random(seed);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) pixels[y * stride + x] = static_cast<guchar>(random());
    return pixbuf;
}

// The bytes of a square PNG of noise (a 120 px one is well over 20000 bytes).
inline std::string noisePNG(int side, unsigned seed = 7) {
    GdkPixbuf* pixbuf = noisePixbuf(side, side, seed);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

}  // namespace testsupport

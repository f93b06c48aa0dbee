#pragma once
// An immutable bitmap image. Copies share the pixels. Loading, measuring and PNG
// encoding use only gdk-pixbuf and cairo, so they are safe on worker threads;
// texture() is for the main thread (the views draw with it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _GdkTexture GdkTexture;

namespace gfx {

class Image {
public:
    // A null image (no pixels); tests for it with isNull() or operator bool.
    Image() = default;

    // Decodes any format gdk-pixbuf reads (PNG, JPEG, GIF, ...); a null image on failure.
    static Image fromFile(const std::string& path);
    static Image fromData(const std::vector<std::uint8_t>& bytes);
    static Image fromData(const void* bytes, std::size_t length);
    // Takes a reference to an ARGB32 cairo image surface (the caller keeps its own).
    static Image fromSurface(cairo_surface_t* surface);
    // A blank transparent image of the given pixel size (for drawing and tests).
    static Image blank(int width, int height);

    bool isNull() const { return !impl_; }
    explicit operator bool() const { return !isNull(); }

    int width() const;
    int height() const;

    // PNG bytes; empty for a null image.
    std::vector<std::uint8_t> pngData() const;
    bool writePNG(const std::string& path) const;

    // The ARGB32 surface (premultiplied), owned by the image; null for a null image.
    cairo_surface_t* surface() const;
    // A GDK texture of the pixels, made once and kept (main thread only).
    GdkTexture* texture() const;

    // True when every pixel is fully opaque (looked at once, then remembered); false for a
    // null image.
    bool isOpaque() const;

    // True when both share the same pixels.
    bool sameAs(const Image& other) const { return impl_ == other.impl_; }

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace gfx

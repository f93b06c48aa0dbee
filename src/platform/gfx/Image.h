#pragma once
// An immutable bitmap image. Copies share the pixels. Loading, measuring and PNG
// encoding use only gdk-pixbuf and cairo, so they are safe on worker threads;
// texture() is for the main thread (the views draw with it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _GdkTexture GdkTexture;
typedef struct _GdkSnapshot GdkSnapshot;

namespace gfx {

class Image {
public:
    // A null image (no pixels); tests for it with isNull() or operator bool.
    Image() = default;

    // Pictures come from outside (downloads, books, files the user picks), so a decode never trusts the size a
    // picture claims: the size is read from its header before any pixels are decoded. A picture over
    // kMaxDecodedSide pixels a side is decoded scaled to fit that side; one that claims more than kMaxClaimedPixels
    // pixels, and bytes that are no picture, give a null image.
    static constexpr int kMaxDecodedSide = 4096;
    static constexpr std::int64_t kMaxClaimedPixels = 100'000'000;

    // Decodes any format gdk-pixbuf reads (PNG, JPEG, GIF, ...) within the bounds above; a null image on failure.
    // Files are read in steps, never whole into memory. Any thread.
    // With neededSide, for a picture that will be shown no larger than that many pixels a side: a larger picture whose
    // format decodes cheaply at a fraction of its size (JPEG, at 1/2, 1/4 or 1/8) is decoded at the smallest such
    // fraction whose longer side still holds neededSide pixels, so the caller's own scaling keeps its quality while a
    // large photograph is never decoded whole. Other formats, and pictures no larger than that, decode as above.
    static Image fromFile(const std::string& path, int neededSide = 0);
    // The program's own PNG resource of that name (without its extension); a null image when there is none.
    static Image named(const std::string& name);
    static Image fromData(const std::vector<std::uint8_t>& bytes);
    static Image fromData(const void* bytes, std::size_t length);
    // The same, decoded straight at the size that fits maximum pixels a side (the larger side becomes maximum, the
    // other is rounded) when the picture is larger: a large JPEG is then never decoded whole. scaled tells whether
    // it was. For pictures shown small (covers, thumbnails).
    static Image fromData(const std::vector<std::uint8_t>& bytes, int maximum, bool* scaled);
    // The picture a "data:" URL carries (base64 or percent-encoded), within the same bounds; a null image for any
    // other address or a payload that is no picture.
    static Image fromDataURL(const std::string& url);
    // Takes a reference to an ARGB32 cairo image surface (the caller keeps its own).
    static Image fromSurface(cairo_surface_t* surface);
    // The pixels of a GDK texture, copied (the caller keeps the texture); a null image for none.
    static Image fromTexture(GdkTexture* texture);
    // A blank transparent image of the given pixel size (for drawing and tests).
    static Image blank(int width, int height);

    bool isNull() const { return !impl_; }
    explicit operator bool() const { return !isNull(); }

    int width() const;
    int height() const;

    // PNG bytes; empty for a null image.
    std::vector<std::uint8_t> pngData() const;
    // PNG bytes written for speed rather than size (the lowest compression level, no alpha channel when every
    // pixel is opaque); what imports store, where a slow encode holds up every book. Any thread.
    std::vector<std::uint8_t> pngDataFast() const;
    bool writePNG(const std::string& path) const;
    // JPEG bytes at a quality from 0 to 1 (gdk-pixbuf's 0 to 100); transparent parts are laid over white.
    // Empty for a null image. Any thread.
    std::vector<std::uint8_t> jpegData(double quality) const;

    // The ARGB32 surface (premultiplied), owned by the image; null for a null image.
    cairo_surface_t* surface() const;
    // A GDK texture of the pixels, made once and kept (main thread only).
    GdkTexture* texture() const;
    // Appends the picture stretched over (x, y, width, height) to a GTK snapshot (main thread
    // only): as the texture, or, throughCairo, as a cairo node that paints the picture's own
    // pixels. GTK's cairo renderer converts a texture anew at every frame it draws, and the
    // texture is a second copy of the pixels; a cairo node costs neither.
    // Paints the picture stretched over (x, y, width, height) into cr at the given alpha, smoothly scaled, as
    // GSK draws a texture.
    void paint(cairo_t* cr, double x, double y, double width, double height, double alpha = 1.0) const;
    void appendToSnapshot(GdkSnapshot* snapshot, double x, double y, double width, double height,
                          bool throughCairo) const;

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

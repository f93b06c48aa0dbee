/*
 * Decodes pictures into cairo ARGB32 surfaces and converts those to PNG, JPEG, GDK textures or
 * drawing. Files, byte buffers and data URLs all pass through decodeBounded(), which feeds a
 * gdk-pixbuf loader in steps while onSizePrepared() limits the size before pixels are decoded. The
 * result goes through fromPixbuf() to fromSurface(), the one place that fills impl_. An image
 * without impl_ is the empty image, which is also how decoding reports failure. The opacity answer
 * and the texture are worked out on first use and then kept, so the pixels must not change after
 * that.
 */
#include "platform/gfx/Image.h"

#include "platform/core/Bundle.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>

namespace gfx {

// Owns one reference to the surface and, once texture() has been called, one to the texture. Held
// by shared_ptr, so both go when the last holder does. In opaque, 1 means yes and 0 means no.
struct Image::Impl {
    cairo_surface_t* surface = nullptr;
    GdkTexture* texture = nullptr;
    mutable std::atomic<int> opaque{-1};  // unknown until asked; racing askers find the same answer
    ~Impl() {
        if (texture) g_object_unref(texture);
        if (surface) cairo_surface_destroy(surface);
    }
};

namespace {

// gdk-pixbuf keeps straight alpha in RGBA byte order; cairo wants premultiplied
// native-endian ARGB32.
cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // Rows may be padded on either side, so each buffer is stepped by its own stride and not by
    // width times channels.
    const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // On failure cairo returns an error surface rather than null, and that has to be destroyed as
    // well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int dstStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const guchar* s = src + static_cast<std::size_t>(y) * srcStride;
        auto* d = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, s += channels) {
            std::uint32_t a = hasAlpha ? s[3] : 255;
            // Division truncates, so 200 at alpha 128 becomes 25600 / 255 = 100. The result can't
            // exceed the alpha, as premultiplied colour requires.
            std::uint32_t r = s[0] * a / 255, g = s[1] * a / 255, b = s[2] * a / 255;
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Cairo must be told that the pixels were written behind its back, as the flush above told it
    // to finish its own drawing first.
    cairo_surface_mark_dirty(surface);
    return surface;
}

Image fromPixbuf(GdkPixbuf* pixbuf) {
    // The pixbuf stays the caller's. A null one gives the empty image, so a failed scaling step
    // can be passed straight in.
    if (!pixbuf) return {};
    // Honour the EXIF orientation of photographs.
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    cairo_surface_t* surface = surfaceFromPixbuf(oriented ? oriented : pixbuf);
    if (oriented) g_object_unref(oriented);
    if (!surface) return {};
    Image image = Image::fromSurface(surface);
    // The image holds its own reference by now, so this drops only the local one.
    cairo_surface_destroy(surface);
    return image;
}

// Cairo calls this repeatedly as the PNG grows; closure is the output vector that pngData() passes
// in.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Bytes handed to the loader at a time: a picture whose header claims too much is stopped after the first step,
// before the rest of a large file is read.
constexpr std::size_t kDecodeStep = 64 * 1024;

// Carries the limits into the size-prepared handler and its verdict back to decodeBounded(). A
// neededSide of 0 means that no particular size was asked for, which turns the reduced JPEG decode
// off.
struct BoundedLoad {
    int maximum = Image::kMaxDecodedSide;
    int neededSide = 0;
    bool refused = false;
    bool scaled = false;
};

// The JPEG decoder reduces by 1/2, 1/4 or 1/8 while it decodes (from the DCT coefficients, at a fraction of the work
// and memory of a whole decode); gdk-pixbuf's loader takes the smallest of these that is at least the size asked for,
// so asking for exactly such a fraction leaves nothing for the loader to rescale afterwards.
bool prepareReducedJPEG(GdkPixbufLoader* loader, int width, int height, BoundedLoad& load) {
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    gchar* name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
    const bool jpeg = name && std::strcmp(name, "jpeg") == 0;
    g_free(name);
    const int longer = std::max(width, height);
    if (!jpeg || longer <= load.neededSide) return false;
    // Rounds up, as a partly filled last block still yields a pixel: 4001 halved is 2001.
    auto reduced = [](int side, int denominator) { return (side + denominator - 1) / denominator; };
    // The loop takes the strongest reduction that still covers neededSide. With a longer side of
    // 4000 and 900 needed, 1/2 gives 2000 and 1/4 gives 1000, but 1/8 gives 500, so it stops at 4.
    int denominator = 1;
    while (denominator < 8 && reduced(longer, denominator * 2) >= load.neededSide) denominator *= 2;
    // False leaves the size to the caller's general limit: either no reduction fits, or even the
    // reduced picture is larger than the maximum.
    if (denominator == 1 || reduced(longer, denominator) > load.maximum) return false;
    load.scaled = true;
    gdk_pixbuf_loader_set_size(loader, reduced(width, denominator), reduced(height, denominator));
    return true;
}

// Runs inside gdk_pixbuf_loader_write(), as soon as the header has given the size and before the
// pixels are decoded.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* load = static_cast<BoundedLoad*>(data);
    // Multiplied in 64 bits, since 50000 x 50000 is already more than a 32-bit int holds.
    if (width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > Image::kMaxClaimedPixels) {
        load->refused = true;
        // Asked for no pixels at all, the format loaders stop here instead of allocating what the header claims.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    // Tried first because a reduction it accepts already respects the maximum; the scaling below
    // would be a second, conflicting request.
    if (load->neededSide > 0 && prepareReducedJPEG(loader, width, height, *load)) return;
    if (width <= load->maximum && height <= load->maximum) return;
    // The larger side becomes the maximum and the other keeps the proportions, rounded.
    const double aspect = static_cast<double>(width) / height;
    // With a maximum of 1500, 6000 x 3000 has an aspect of 2 and becomes 1500 x 750.
    const double w = aspect > 1.0 ? load->maximum : load->maximum * aspect;
    const double h = aspect > 1.0 ? load->maximum / aspect : load->maximum;
    load->scaled = true;
    // The lower bound matters for very thin pictures: 10000 x 1 at a maximum of 1000 would round
    // to a height of 0.
    gdk_pixbuf_loader_set_size(loader, std::clamp(static_cast<int>(std::lround(w)), 1, load->maximum),
                               std::clamp(static_cast<int>(std::lround(h)), 1, load->maximum));
}

// next hands out the following chunk of the picture (its length, 0 at the end, negative on a read error).
Image decodeBounded(const std::function<gssize(const guchar*& chunk)>& next, int maximum = Image::kMaxDecodedSide,
                    bool* scaled = nullptr, int neededSide = 0) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    BoundedLoad load;
    // A caller can lower the limit but not raise it above kMaxDecodedSide, and zero or less counts
    // as 1.
    load.maximum = std::clamp(maximum, 1, Image::kMaxDecodedSide);
    load.neededSide = std::max(neededSide, 0);
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &load);
    bool ok = true;
    bool any = false;
    // Ends at the end of input, on a read error, when the loader rejects a chunk, or once the
    // handler has refused the size.
    while (ok && !load.refused) {
        const guchar* chunk = nullptr;
        const gssize n = next(chunk);
        if (n < 0) ok = false;
        if (n <= 0) break;
        any = true;
        ok = gdk_pixbuf_loader_write(loader, chunk, static_cast<gsize>(n), nullptr);
    }
    // The close stands first in the condition so that it runs even after a failure: a loader has
    // to be closed before its last reference goes. Closing also finishes the decode, so a
    // truncated picture can fail here.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && any && !load.refused;
    Image image;
    if (ok) {
        // Borrowed from the loader, which is therefore released only after the pixels have been
        // converted.
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        const int w = pixbuf ? gdk_pixbuf_get_width(pixbuf) : 0;
        const int h = pixbuf ? gdk_pixbuf_get_height(pixbuf) : 0;
        // A format that never reported its size before decoding is held to the same bounds afterwards.
        if (pixbuf && w > 0 && h > 0 && static_cast<std::int64_t>(w) * h <= Image::kMaxClaimedPixels) {
            if (std::max(w, h) > load.maximum) {
                // One factor for both sides keeps the proportions: 3000 x 2000 at a maximum of
                // 1500 gives 0.5, hence 1500 x 1000.
                const double f = static_cast<double>(load.maximum) / std::max(w, h);
                GdkPixbuf* smaller =
                    gdk_pixbuf_scale_simple(pixbuf, std::max(1, static_cast<int>(std::lround(w * f))),
                                            std::max(1, static_cast<int>(std::lround(h * f))), GDK_INTERP_BILINEAR);
                load.scaled = true;
                image = fromPixbuf(smaller);
                if (smaller) g_object_unref(smaller);
            } else {
                image = fromPixbuf(pixbuf);
            }
        }
    }
    g_object_unref(loader);
    // Set only together with a usable image, and also when the reduction came from the JPEG
    // decoder.
    if (scaled) *scaled = image && load.scaled;
    return image;
}

}  // namespace

Image Image::fromFile(const std::string& path, int neededSide) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    // One buffer serves every step, since each chunk is written to the loader before the next is
    // asked for.
    std::vector<guchar> buffer(kDecodeStep);
    Image image = decodeBounded(
        [&](const guchar*& chunk) -> gssize {
            ssize_t n;
            // A signal can interrupt the read before any data arrives. Without the retry that
            // would count as a read error and lose the picture.
            do {
                n = ::read(fd, buffer.data(), buffer.size());
            } while (n < 0 && errno == EINTR);
            chunk = buffer.data();
            return n;
        },
        kMaxDecodedSide, nullptr, neededSide);
    ::close(fd);
    return image;
}

Image Image::named(const std::string& name) {
    const auto path = core::Bundle::main().pathForResource(name, "png");
    return path ? fromFile(*path) : Image();
}

Image Image::fromData(const std::vector<std::uint8_t>& bytes) { return fromData(bytes.data(), bytes.size()); }

Image Image::fromData(const void* bytes, std::size_t length) {
    if (!bytes || length == 0) return {};
    const auto* at = static_cast<const guchar*>(bytes);
    std::size_t left = length;
    return decodeBounded([&](const guchar*& chunk) -> gssize {
        // The last step is shorter and the one after it returns 0, which marks the end: 150000
        // bytes go out as 65536, 65536, 18928 and 0.
        const std::size_t n = std::min(left, kDecodeStep);
        chunk = at;
        at += n;
        left -= n;
        return static_cast<gssize>(n);
    });
}

Image Image::fromData(const std::vector<std::uint8_t>& bytes, int maximum, bool* scaled) {
    // Cleared up front because the return for empty input never reaches decodeBounded(), which
    // sets it otherwise.
    if (scaled) *scaled = false;
    if (bytes.empty()) return {};
    const guchar* at = bytes.data();
    std::size_t left = bytes.size();
    return decodeBounded(
        [&](const guchar*& chunk) -> gssize {
            const std::size_t n = std::min(left, kDecodeStep);
            chunk = at;
            at += n;
            left -= n;
            return static_cast<gssize>(n);
        },
        maximum, scaled);
}

Image Image::fromDataURL(const std::string& url) {
    // The scheme is matched without regard to case, so "DATA:" is accepted too.
    if (url.size() < 5 || g_ascii_strncasecmp(url.c_str(), "data:", 5) != 0) return {};
    GBytes* bytes = soup_uri_decode_data_uri(url.c_str(), nullptr);
    if (!bytes) return {};
    gsize length = 0;
    const void* data = g_bytes_get_data(bytes, &length);
    // data points into bytes, so decoding has to finish before the unref below.
    Image image = fromData(data, length);
    g_bytes_unref(bytes);
    return image;
}

Image Image::fromSurface(cairo_surface_t* surface) {
    // The rest of the class reads pixels as 32-bit ARGB words from memory, so any other kind of
    // surface or format gives the empty image.
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return {};
    Image image;
    image.impl_ = std::make_shared<Impl>();
    // Shares the pixels instead of copying them. The caller keeps its own reference and still has
    // to release it.
    image.impl_->surface = cairo_surface_reference(surface);
    return image;
}

bool Image::isOpaque() const {
    if (!impl_) return false;
    // Relaxed order is enough, as nothing but this number is passed between threads.
    int known = impl_->opaque.load(std::memory_order_relaxed);
    if (known >= 0) return known == 1;
    cairo_surface_t* s = impl_->surface;
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    bool opaque = data != nullptr;
    for (int y = 0; opaque && y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        // ANDing a whole row leaves the top byte at ff only if every pixel has alpha 255; a single
        // 254 turns it into fe. The outer loop stops at the first row that fails.
        std::uint32_t all = 0xff000000u;
        for (int x = 0; x < w; ++x) all &= row[x];
        opaque = (all & 0xff000000u) == 0xff000000u;
    }
    impl_->opaque.store(opaque ? 1 : 0, std::memory_order_relaxed);
    return opaque;
}

Image Image::blank(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo clears a new image surface, so the picture starts fully transparent.
    Image image = fromSurface(surface);
    cairo_surface_destroy(surface);
    return image;
}

int Image::width() const { return impl_ ? cairo_image_surface_get_width(impl_->surface) : 0; }
int Image::height() const { return impl_ ? cairo_image_surface_get_height(impl_->surface) : 0; }

std::vector<std::uint8_t> Image::pngData() const {
    std::vector<std::uint8_t> out;
    if (!impl_) return out;
    // Bytes written before a failure are dropped, so the caller gets a whole PNG or nothing.
    if (cairo_surface_write_to_png_stream(impl_->surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

namespace {

// The surface's pixels as straight (not premultiplied) RGB, with an alpha channel when asked; without one,
// pixels that are not opaque are laid over white.
GdkPixbuf* straightPixbuf(cairo_surface_t* s, bool withAlpha) {
    // Returns a new pixbuf that the caller owns, or null if it can't be allocated. encodePixbuf()
    // accepts both.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int channels = withAlpha ? 4 : 3;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, withAlpha, 8, w, h);
    if (!pixbuf) return nullptr;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        guchar* d = pixels + static_cast<std::size_t>(y) * rowstride;
        for (int x = 0; x < w; ++x, d += channels) {
            const std::uint32_t p = src[x];
            const std::uint32_t a = p >> 24;
            std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Half-transparent red, stored as 128, 0, 0 with alpha 128, becomes 255, 127, 127 over
            // white. In the other branch alpha 255 needs no change, and alpha 0 is left out
            // because it would divide by zero.
            if (!withAlpha) {
                // Premultiplied colour over white: c + (1 - a) * 255.
                r += 255 - a;
                g += 255 - a;
                b += 255 - a;
            } else if (a != 0xFF && a != 0) {
                // Back from premultiplied to straight alpha, rounded.
                r = (r * 255 + a / 2) / a;
                // A stored 100 at alpha 128 gives (25500 + 64) / 128 = 199. The 200 that
                // surfaceFromPixbuf() stores as 100 thus comes back one lower.
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            // A colour larger than its alpha would come out above 255 and wrap around in the byte.
            d[0] = static_cast<guchar>(std::min<std::uint32_t>(r, 255));
            d[1] = static_cast<guchar>(std::min<std::uint32_t>(g, 255));
            d[2] = static_cast<guchar>(std::min<std::uint32_t>(b, 255));
            if (withAlpha) d[3] = static_cast<guchar>(a);
        }
    }
    return pixbuf;
}

// Takes over the pixbuf and releases it, so callers can pass a fresh one directly. A failed save
// gives an empty vector.
std::vector<std::uint8_t> encodePixbuf(GdkPixbuf* pixbuf, const char* type, const char* key, const char* value) {
    std::vector<std::uint8_t> out;
    if (!pixbuf) return out;
    gchar* buffer = nullptr;
    gsize size = 0;
    // Option names and values are parallel lists, and the null entry ends them.
    char* keys[] = {const_cast<char*>(key), nullptr};
    char* values[] = {const_cast<char*>(value), nullptr};
    if (gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, type, keys, values, nullptr))
        out.assign(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

}  // namespace

std::vector<std::uint8_t> Image::pngDataFast() const {
    if (!impl_) return {};
    // Opaque pictures are written without an alpha channel, which leaves less to compress; level 1
    // favours speed over size.
    return encodePixbuf(straightPixbuf(impl_->surface, !isOpaque()), "png", "compression", "1");
}

std::vector<std::uint8_t> Image::jpegData(double quality) const {
    if (!impl_) return {};
    // Quality runs from 0 to 1 here but from 0 to 100 in the JPEG saver, so 0.85 becomes "85".
    // Transparent parts end up over white, as JPEG has no alpha.
    const int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
    const std::string value = std::to_string(percent);
    return encodePixbuf(straightPixbuf(impl_->surface, false), "jpeg", "quality", value.c_str());
}

bool Image::writePNG(const std::string& path) const {
    return impl_ && cairo_surface_write_to_png(impl_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Borrowed: whoever keeps the surface longer than the image has to take a reference.
cairo_surface_t* Image::surface() const { return impl_ ? impl_->surface : nullptr; }

GdkTexture* Image::texture() const {
    if (!impl_) return nullptr;
    // Built once and then shared by everything that holds this Impl. The pointer returned is
    // borrowed as well.
    if (!impl_->texture) {
        cairo_surface_t* s = impl_->surface;
        cairo_surface_flush(s);
        const int h = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        // Copies the pixels, so the texture doesn't depend on the surface's memory.
        GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(s), static_cast<gsize>(stride) * h);
        // Cairo's ARGB32 is native-endian premultiplied, which GDK names per byte order.
        impl_->texture = gdk_memory_texture_new(cairo_image_surface_get_width(s), h,
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
                                                GDK_MEMORY_B8G8R8A8_PREMULTIPLIED,
#else
                                                GDK_MEMORY_A8R8G8B8_PREMULTIPLIED,
#endif
                                                bytes, stride);
        g_bytes_unref(bytes);
    }
    return impl_->texture;
}

Image Image::fromTexture(GdkTexture* texture) {
    if (!texture) return {};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gdk_texture_get_width(texture),
                                                          gdk_texture_get_height(texture));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_surface_flush(surface);
    // GDK downloads in cairo's own premultiplied ARGB32 layout.
    gdk_texture_download(texture, cairo_image_surface_get_data(surface),
                         static_cast<gsize>(cairo_image_surface_get_stride(surface)));
    // The download wrote straight into the surface's memory, so cairo has to drop whatever it
    // assumed about it.
    cairo_surface_mark_dirty(surface);
    Image image = fromSurface(surface);
    cairo_surface_destroy(surface);
    return image;
}

void Image::appendToSnapshot(GdkSnapshot* snapshot, double x, double y, double width, double height,
                             bool throughCairo) const {
    // Written as !(width > 0) so that NaN is turned away along with zero and negative sizes.
    if (!impl_ || !snapshot || !(width > 0) || !(height > 0)) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                                                    static_cast<float>(width), static_cast<float>(height));
    if (!throughCairo) {
        gtk_snapshot_append_texture(GTK_SNAPSHOT(snapshot), texture(), &area);
        return;
    }
    cairo_surface_t* s = impl_->surface;
    if (cairo_image_surface_get_width(s) <= 0 || cairo_image_surface_get_height(s) <= 0) return;
    // The context draws in the snapshot's own coordinates, so paint() gets the same x and y as the
    // area.
    cairo_t* cr = gtk_snapshot_append_cairo(GTK_SNAPSHOT(snapshot), &area);
    paint(cr, x, y, width, height);
    cairo_destroy(cr);
}

void Image::paint(cairo_t* cr, double x, double y, double width, double height, double alpha) const {
    if (!impl_ || !cr || !(width > 0) || !(height > 0) || !(alpha > 0)) return;
    cairo_surface_t* s = impl_->surface;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // From here on one unit is one image pixel, which is why the rectangle below is w by h. A
    // picture 200 pixels wide drawn at width 100 is scaled by 0.5.
    cairo_scale(cr, width / w, height / h);
    cairo_set_source_surface(cr, s, 0, 0);
    // As GSK draws a texture: smoothly scaled, its edge pixels carried to the edge.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, w, h);
    if (alpha >= 1.0) {
        cairo_fill(cr);
    } else {
        // Painting with alpha covers everything inside the clip, so the clip confines it to the
        // picture. The restore below removes it again together with the transform.
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

}  // namespace gfx

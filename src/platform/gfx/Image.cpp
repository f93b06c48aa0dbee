#include "platform/gfx/Image.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <atomic>
#include <cstring>

namespace gfx {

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
    const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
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
            std::uint32_t r = s[0] * a / 255, g = s[1] * a / 255, b = s[2] * a / 255;
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

Image fromPixbuf(GdkPixbuf* pixbuf) {
    if (!pixbuf) return {};
    // Honour the EXIF orientation of photographs.
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    cairo_surface_t* surface = surfaceFromPixbuf(oriented ? oriented : pixbuf);
    if (oriented) g_object_unref(oriented);
    if (!surface) return {};
    Image image = Image::fromSurface(surface);
    cairo_surface_destroy(surface);
    return image;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Image Image::fromFile(const std::string& path) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    Image image = fromPixbuf(pixbuf);
    if (pixbuf) g_object_unref(pixbuf);
    return image;
}

Image Image::fromData(const std::vector<std::uint8_t>& bytes) { return fromData(bytes.data(), bytes.size()); }

Image Image::fromData(const void* bytes, std::size_t length) {
    if (!bytes || length == 0) return {};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(bytes), length, nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    Image image = ok ? fromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader)) : Image();
    g_object_unref(loader);
    return image;
}

Image Image::fromSurface(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return {};
    Image image;
    image.impl_ = std::make_shared<Impl>();
    image.impl_->surface = cairo_surface_reference(surface);
    return image;
}

bool Image::isOpaque() const {
    if (!impl_) return false;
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
    Image image = fromSurface(surface);
    cairo_surface_destroy(surface);
    return image;
}

int Image::width() const { return impl_ ? cairo_image_surface_get_width(impl_->surface) : 0; }
int Image::height() const { return impl_ ? cairo_image_surface_get_height(impl_->surface) : 0; }

std::vector<std::uint8_t> Image::pngData() const {
    std::vector<std::uint8_t> out;
    if (!impl_) return out;
    if (cairo_surface_write_to_png_stream(impl_->surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

bool Image::writePNG(const std::string& path) const {
    return impl_ && cairo_surface_write_to_png(impl_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* Image::surface() const { return impl_ ? impl_->surface : nullptr; }

GdkTexture* Image::texture() const {
    if (!impl_) return nullptr;
    if (!impl_->texture) {
        cairo_surface_t* s = impl_->surface;
        cairo_surface_flush(s);
        const int h = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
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

}  // namespace gfx

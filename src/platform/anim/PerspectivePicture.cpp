#include "platform/anim/PerspectivePicture.h"

#include <cairo.h>
#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace anim {

namespace {

std::atomic<std::uint64_t> made{0};

using H = PerspectivePicture::Homography;

bool invert(const H& m, H& inv) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return false;
    const double k = 1.0 / det;
    inv = {A * k, -(b * i - c * h) * k, (b * f - c * e) * k, B * k, (a * i - c * g) * k,
           -(a * f - c * d) * k, C * k, -(a * h - b * g) * k, (a * e - b * d) * k};
    return true;
}

struct Corner {
    double x, y;
    bool visible;
};

Corner project(const H& m, double u, double v) {
    const double x = u * m[0] + v * m[3] + m[6];
    const double y = u * m[1] + v * m[4] + m[7];
    const double w = u * m[2] + v * m[5] + m[8];
    if (!(w > 1e-9)) return {0, 0, false};
    return {x / w, y / w, true};
}

struct Job {
    const std::uint32_t* src;
    int srcStride;  // in pixels
    int sw, sh;
    std::uint32_t* dst;
    int dstStride;
    PixelRect area;
    H inv;
    float opacity;
    std::array<Corner, 4> quad;
    bool spans;  // every corner in front of the viewer: rows need only the quad's span
};

// The part of row y (a flat pixel centre) that the quad covers, widened by a pixel for the
// soft edge; false when the row misses it.
bool rowSpan(const std::array<Corner, 4>& quad, const PixelRect& area, double y, int& from, int& to) {
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < 4; ++k) {
        const Corner& p = quad[k];
        const Corner& q = quad[(k + 1) % 4];
        const double y0 = std::min(p.y, q.y) - 1.0, y1 = std::max(p.y, q.y) + 1.0;
        if (y < y0 || y > y1) continue;
        if (std::abs(q.y - p.y) < 1e-9) {
            lo = std::min({lo, p.x, q.x});
            hi = std::max({hi, p.x, q.x});
            continue;
        }
        const double t = std::clamp((y - p.y) / (q.y - p.y), 0.0, 1.0);
        const double x = p.x + t * (q.x - p.x);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    if (lo > hi) return false;
    from = std::max(area.x, static_cast<int>(std::floor(lo)) - 2);
    to = std::min(area.x + area.width, static_cast<int>(std::ceil(hi)) + 2);
    return from < to;
}

// a + (b - a) * f / 256 for the four premultiplied channels at once, two in each half.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
    const std::uint32_t g = 256 - f;
    const std::uint32_t rb = (((a & 0xff00ffu) * g + (b & 0xff00ffu) * f) >> 8) & 0xff00ffu;
    const std::uint32_t ag = (((a >> 8) & 0xff00ffu) * g + ((b >> 8) & 0xff00ffu) * f) & 0xff00ff00u;
    return rb | ag;
}

// The picture's pixel at (x0 + fx/256, y0 + fy/256), from its four neighbours; the pixels
// beyond its edge are transparent, so the edge comes out soft.
inline std::uint32_t bilinear(const std::uint32_t* src, int stride, int sw, int sh, int x0, int y0, std::uint32_t fx,
                              std::uint32_t fy) {
    std::uint32_t p00, p10, p01, p11;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < sw && y0 + 1 < sh) {
        const std::uint32_t* at = src + static_cast<std::ptrdiff_t>(y0) * stride + x0;
        p00 = at[0], p10 = at[1], p01 = at[stride], p11 = at[stride + 1];
    } else {
        auto fetch = [&](int x, int y) -> std::uint32_t {
            if (x < 0 || y < 0 || x >= sw || y >= sh) return 0;
            return src[static_cast<std::ptrdiff_t>(y) * stride + x];
        };
        p00 = fetch(x0, y0), p10 = fetch(x0 + 1, y0);
        p01 = fetch(x0, y0 + 1), p11 = fetch(x0 + 1, y0 + 1);
    }
    return mix(mix(p00, p10, fx), mix(p01, p11, fx), fy);
}

void drawRows(const Job& j, int rowFrom, int rowTo) {
    const H& m = j.inv;
    const std::uint32_t alpha = static_cast<std::uint32_t>(std::lround(j.opacity * 256.0f));
    for (int row = rowFrom; row < rowTo; ++row) {
        const double y = j.area.y + row + 0.5;
        int from = j.area.x, to = j.area.x + j.area.width;
        if (j.spans && !rowSpan(j.quad, j.area, y, from, to)) continue;
        std::uint32_t* out = j.dst + static_cast<std::ptrdiff_t>(row) * j.dstStride;
        double x = from + 0.5;
        double U = x * m[0] + y * m[3] + m[6];
        double V = x * m[1] + y * m[4] + m[7];
        double W = x * m[2] + y * m[5] + m[8];
        for (int px = from; px < to; ++px, U += m[0], V += m[1], W += m[2]) {
            if (!(W > 1e-12)) continue;
            const double k = 1.0 / W;
            const double su = U * k - 0.5, sv = V * k - 0.5;
            if (su <= -1.0 || sv <= -1.0 || su >= j.sw || sv >= j.sh) continue;
            const double fu = std::floor(su), fv = std::floor(sv);
            const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
            const std::uint32_t fx = static_cast<std::uint32_t>((su - fu) * 256.0);
            const std::uint32_t fy = static_cast<std::uint32_t>((sv - fv) * 256.0);
            std::uint32_t c = bilinear(j.src, j.srcStride, j.sw, j.sh, x0, y0, fx, fy);
            if (alpha < 256) c = mix(0, c, alpha);
            out[px - j.area.x] = c;
        }
    }
}

// Threads that draw a picture's rows in bands with the main thread. Started with the first
// large picture and kept for the process: a turn's frames would otherwise start and end seven
// threads each. Main thread only, as drawing is.
class Bands {
public:
    static Bands& shared() {
        static Bands* bands = new Bands();  // never destroyed: its threads wait to the process's end
        return *bands;
    }

    // Calls rows(from, to) over 0..height in bands, on several threads for a large picture, and
    // returns once every band is drawn.
    void run(int width, int height, const std::function<void(int, int)>& rows) {
        const long pixels = static_cast<long>(width) * height;
        if (pixels < 65536 || height < 2) {
            rows(0, height);
            return;
        }
        start();
        // Several bands a thread: on a busy machine a thread that waits for a core holds up
        // only a small band, which the others take over.
        const int bands = std::min(height, 4 * (static_cast<int>(workers_.size()) + 1));
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = &rows;
            per_ = (height + bands - 1) / bands;
            height_ = height;
            bandCount_ = bands;
            next_ = 0;
            finished_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        drawBands();
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return finished_ >= bandCount_; });
        job_ = nullptr;
        bandCount_ = 0;
    }

private:
    void start() {
        if (started_) return;
        started_ = true;
        const int count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) - 1;
        for (int i = 0; i < count; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads: the main thread draws the rest
            }
        }
    }

    void work() {
        pthread_setname_np(pthread_self(), "picture bands");
        std::unique_lock<std::mutex> lock(m_);
        unsigned seen = generation_;
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            lock.unlock();
            drawBands();
            lock.lock();
        }
    }

    // Takes bands of the running job until none is left.
    void drawBands() {
        std::unique_lock<std::mutex> lock(m_);
        while (job_ && next_ < bandCount_) {
            const int band = next_++;
            const std::function<void(int, int)>* job = job_;
            const int from = band * per_, to = std::min(height_, from + per_);
            lock.unlock();
            if (from < to) (*job)(from, to);
            lock.lock();
            if (++finished_ >= bandCount_) done_.notify_all();
        }
    }

    bool started_ = false;
    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* job_ = nullptr;
    int per_ = 0, height_ = 0, bandCount_ = 0, next_ = 0, finished_ = 0;
    unsigned generation_ = 0;
};

// c * f / 255 for the four premultiplied channels at once, rounded.
inline std::uint32_t times255(std::uint32_t c, std::uint32_t f) {
    std::uint32_t rb = (c & 0xff00ffu) * f + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
    std::uint32_t ag = ((c >> 8) & 0xff00ffu) * f + 0x800080u;
    ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// A plane of a stack as the rows see it.
struct Layered {
    const std::uint32_t* src = nullptr;  // null: a plain colour
    int srcStride = 0;
    int sw = 0, sh = 0;
    double cw = 0, ch = 0;     // the colour's size
    std::uint32_t colour = 0;  // premultiplied, opacity applied
    H inv{};
    std::uint32_t alpha = 256;  // a picture's opacity, of 256
    std::array<Corner, 4> quad{};
    bool spans = false;
};

struct StackJob {
    std::vector<Layered> top;  // the top plane first
    std::uint32_t* dst;
    int dstStride;
    PixelRect area;
};

// Lays one plane of a stack under what the row holds already (its planes above), pixels from
// `from` to `to`: front to back, what lies beneath shows through what is not yet covered, and
// a pixel already covered is not sampled.
void underRow(const Layered& p, std::uint32_t* out, const PixelRect& area, double y, int from, int to) {
    const H& m = p.inv;
    const double x = from + 0.5;
    const double U = x * m[0] + y * m[3] + m[6];
    const double V = x * m[1] + y * m[4] + m[7];
    const double W = x * m[2] + y * m[5] + m[8];
    for (int px = from; px < to; ++px) {
        std::uint32_t& acc = out[px - area.x];
        const std::uint32_t left = 255 - (acc >> 24);
        if (left == 0) continue;
        const double dx = px - from;
        const double w = W + dx * m[2];
        if (!(w > 1e-12)) continue;
        const double k = 1.0 / w;
        const double su = (U + dx * m[0]) * k - 0.5, sv = (V + dx * m[1]) * k - 0.5;
        std::uint32_t c;
        if (!p.src) {
            // A plain colour, covering at its edges the share of the pixel that it covers: the
            // pixel's extent in the colour's own units is found from how they change across it.
            const double u = su + 0.5, v = sv + 0.5;
            const double fu = std::max(1e-6, (std::abs(m[0] - u * m[2]) + std::abs(m[3] - u * m[5])) * k);
            const double fv = std::max(1e-6, (std::abs(m[1] - v * m[2]) + std::abs(m[4] - v * m[5])) * k);
            const double cx =
                std::clamp((std::min(u + fu / 2, p.cw) - std::max(u - fu / 2, 0.0)) / fu, 0.0, 1.0);
            const double cy =
                std::clamp((std::min(v + fv / 2, p.ch) - std::max(v - fv / 2, 0.0)) / fv, 0.0, 1.0);
            const std::uint32_t f = static_cast<std::uint32_t>(cx * cy * 255.0 + 0.5);
            if (f == 0) continue;
            c = f >= 255 ? p.colour : times255(p.colour, f);
        } else {
            if (su <= -1.0 || sv <= -1.0 || su >= p.sw || sv >= p.sh) continue;
            // Above -1, so one up truncates as floor does, without a call to it.
            const int iu = static_cast<int>(su + 1.0), iv = static_cast<int>(sv + 1.0);
            const int x0 = iu - 1, y0 = iv - 1;
            const std::uint32_t fx = static_cast<std::uint32_t>((su + 1.0 - iu) * 256.0);
            const std::uint32_t fy = static_cast<std::uint32_t>((sv + 1.0 - iv) * 256.0);
            c = bilinear(p.src, p.srcStride, p.sw, p.sh, x0, y0, fx, fy);
            if (p.alpha < 256) c = mix(0, c, p.alpha);
        }
        acc += left == 255 ? c : times255(c, left);
    }
}

void drawStackRows(const StackJob& j, int rowFrom, int rowTo) {
    for (int row = rowFrom; row < rowTo; ++row) {
        const double y = j.area.y + row + 0.5;
        std::uint32_t* out = j.dst + static_cast<std::ptrdiff_t>(row) * j.dstStride;
        std::fill(out, out + j.area.width, 0u);
        for (const Layered& p : j.top) {
            int from = j.area.x, to = j.area.x + j.area.width;
            if (p.spans && !rowSpan(p.quad, j.area, y, from, to)) continue;
            underRow(p, out, j.area, y, from, to);
        }
    }
}

// The pictures of the last frames, kept for the next ones: a page-sized picture is megabytes
// that the system would otherwise hand out as fresh pages, one fault each, at every frame. A
// kept picture is reused once nothing else holds it (the frame that showed it is gone).
// Main thread only, as drawing is.
std::vector<cairo_surface_t*>& kept() {
    static std::vector<cairo_surface_t*> surfaces;
    return surfaces;
}

cairo_surface_t* reusedSurface(int width, int height, bool cleared = true) {
    for (cairo_surface_t* s : kept())
        if (cairo_surface_get_reference_count(s) == 1 && cairo_image_surface_get_width(s) == width &&
            cairo_image_surface_get_height(s) == height) {
            cairo_surface_flush(s);
            if (cleared)
                std::memset(cairo_image_surface_get_data(s), 0,
                            static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * height);
            cairo_surface_mark_dirty(s);
            return cairo_surface_reference(s);
        }
    return nullptr;
}

guint gReleaseSource = 0;

// Once pictures have not been drawn for a second (the turn has ended), the kept ones go.
gboolean releaseKept(gpointer) {
    gReleaseSource = 0;
    for (cairo_surface_t* s : kept()) cairo_surface_destroy(s);
    kept().clear();
    return G_SOURCE_REMOVE;
}

// Keeps a reference to a picture handed out, dropping the oldest beyond a few frames' worth.
void keep(cairo_surface_t* s) {
    auto& all = kept();
    if (gReleaseSource) g_source_remove(gReleaseSource);
    gReleaseSource = g_timeout_add_seconds(1, releaseKept, nullptr);
    if (std::find(all.begin(), all.end(), s) != all.end()) return;
    all.push_back(cairo_surface_reference(s));
    constexpr std::size_t kKept = 8;
    if (all.size() > kKept) {
        cairo_surface_destroy(all.front());
        all.erase(all.begin());
    }
}

// A picture of the area's size to draw into, kept for the next frames; null when none can be made.
cairo_surface_t* outputSurface(const PixelRect& area, bool cleared) {
    cairo_surface_t* out = reusedSurface(area.width, area.height, cleared);
    if (!out) out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    keep(out);
    cairo_surface_flush(out);
    return out;
}

}  // namespace

PixelRect PerspectivePicture::bounds(int width, int height, const Homography& toFlat, const PixelRect& limit) {
    const std::array<Corner, 4> quad = {project(toFlat, 0, 0), project(toFlat, width, 0),
                                        project(toFlat, width, height), project(toFlat, 0, height)};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Corner& c : quad) {
        if (!c.visible) return limit;
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
    const int left = std::max(limit.x, static_cast<int>(std::floor(x0)) - 1);
    const int top = std::max(limit.y, static_cast<int>(std::floor(y0)) - 1);
    const int right = std::min(limit.x + limit.width, static_cast<int>(std::ceil(x1)) + 1);
    const int bottom = std::min(limit.y + limit.height, static_cast<int>(std::ceil(y1)) + 1);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

cairo_surface_t* PerspectivePicture::draw(cairo_surface_t* source, const Homography& toFlat, const PixelRect& area,
                                          double opacity) {
    if (!source || area.isEmpty() || cairo_surface_status(source) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    Job j{};
    if (!invert(toFlat, j.inv)) return nullptr;
    cairo_surface_flush(source);
    j.sw = cairo_image_surface_get_width(source);
    j.sh = cairo_image_surface_get_height(source);
    if (j.sw <= 0 || j.sh <= 0) return nullptr;
    j.src = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(source));
    j.srcStride = cairo_image_surface_get_stride(source) / 4;
    cairo_surface_t* out = outputSurface(area, true);
    if (!out) return nullptr;
    j.dst = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(out));
    j.dstStride = cairo_image_surface_get_stride(out) / 4;
    j.area = area;
    j.opacity = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    j.quad = {project(toFlat, 0, 0), project(toFlat, j.sw, 0), project(toFlat, j.sw, j.sh), project(toFlat, 0, j.sh)};
    j.spans = std::all_of(j.quad.begin(), j.quad.end(), [](const Corner& c) { return c.visible; });

    // A page-sized picture is a million samples: bands on several threads keep a frame of a
    // turning page short.
    Bands::shared().run(area.width, area.height, [&j](int from, int to) { drawRows(j, from, to); });
    cairo_surface_mark_dirty(out);
    ++made;
    return out;
}

cairo_surface_t* PerspectivePicture::drawStack(const std::vector<Plane>& planes, const PixelRect& area) {
    if (area.isEmpty()) return nullptr;
    StackJob j{};
    j.area = area;
    // Listed from the top down: the rows lay each plane under those above it.
    for (auto plane = planes.rbegin(); plane != planes.rend(); ++plane) {
        Layered l;
        if (!invert(plane->toFlat, l.inv)) continue;
        const double opacity = std::clamp(plane->opacity, 0.0, 1.0);
        if (plane->source) {
            cairo_surface_t* source = plane->source;
            if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS ||
                cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32)
                continue;
            cairo_surface_flush(source);
            l.sw = cairo_image_surface_get_width(source);
            l.sh = cairo_image_surface_get_height(source);
            if (l.sw <= 0 || l.sh <= 0) continue;
            l.src = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(source));
            l.srcStride = cairo_image_surface_get_stride(source) / 4;
            l.alpha = static_cast<std::uint32_t>(std::lround(opacity * 256.0));
            if (l.alpha == 0) continue;
            l.cw = l.sw, l.ch = l.sh;
        } else {
            if (!(plane->width > 0) || !(plane->height > 0)) continue;
            l.cw = plane->width, l.ch = plane->height;
            auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
            const double a = std::clamp(plane->alpha, 0.0, 1.0) * opacity;
            l.colour = byte(a) << 24 | byte(plane->red * a) << 16 | byte(plane->green * a) << 8 | byte(plane->blue * a);
            if ((l.colour >> 24) == 0) continue;
        }
        const H& m = plane->toFlat;
        l.quad = {project(m, 0, 0), project(m, l.cw, 0), project(m, l.cw, l.ch), project(m, 0, l.ch)};
        l.spans = std::all_of(l.quad.begin(), l.quad.end(), [](const Corner& c) { return c.visible; });
        j.top.push_back(l);
    }
    cairo_surface_t* out = outputSurface(area, false);
    if (!out) return nullptr;
    j.dst = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(out));
    j.dstStride = cairo_image_surface_get_stride(out) / 4;
    Bands::shared().run(area.width, area.height, [&j](int from, int to) { drawStackRows(j, from, to); });
    cairo_surface_mark_dirty(out);
    ++made;
    return out;
}

std::uint64_t PerspectivePicture::picturesMade() { return made.load(); }

}  // namespace anim

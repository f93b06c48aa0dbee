/*
 * Settles a page's boxes and rotation once, in the constructor, and later maps and draws boxes
 * from those fixed values. Page space has its origin at the bottom left, the drawing space at the
 * top left, and rotationTransform() is the step between them. drawingTransform() appends scaling
 * and centring to it; draw() takes that step back out before poppler renders, because poppler
 * applies the rotation itself.
 */
#include "Page.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>

#include "platform/pdf/Document.h"

namespace pdf {

namespace {

std::optional<Box> boxOf(const Object& array) {
    if (array.count() < 4) return std::nullopt;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = array.at(i).number();
        if (!n || !std::isfinite(*n)) return std::nullopt;
        v[i] = *n;
    }
    // The two corners may come in any order: [612 792 0 0] gives x 0, y 0, width 612, height 792.
    Box box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
    if (box.isEmpty()) return std::nullopt;
    return box;
}

// The box looked up on the page and, for the inheritable boxes, on its ancestors (a
// bounded climb: a "Parent" chain may loop).
std::optional<Box> inheritedBox(const Object& page, const std::string& key, bool inherit) {
    Object node = page;
    for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
        if (auto box = boxOf(node.get(key))) return box;
        if (!inherit) break;
        node = node.get("Parent");
    }
    return std::nullopt;
}

Box intersection(const Box& a, const Box& b) {
    double x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    double x2 = std::min(a.x + a.width, b.x + b.width), y2 = std::min(a.y + a.height, b.y + b.height);
    // Boxes that do not meet, such as x 0 to 100 and x 150 to 200, give width 0 rather than a
    // negative one, and isEmpty() then holds.
    return {x1, y1, std::max(0.0, x2 - x1), std::max(0.0, y2 - y1)};
}

// Page space into the space poppler draws the rotated crop box in (origin top left).
Transform rotationTransform(const Box& crop, int rotation) {
    // Example with a crop box of 600 by 800 at the origin: the page's corner (0, 0) lands at (0,
    // 800) unturned, (0, 0) at 90, (600, 0) at 180 and (800, 600) at 270.
    const double x1 = crop.x, y1 = crop.y, x2 = crop.x + crop.width, y2 = crop.y + crop.height;
    switch (rotation) {
        case 90:
            return {0, 1, 1, 0, -y1, -x1};
        case 180:
            return {-1, 0, 0, 1, x2, -y1};
        case 270:
            return {0, -1, -1, 0, y2, x2};
        default:
            return {1, 0, 0, -1, -x1, y2};
    }
}

Transform multiply(const Transform& first, const Transform& then) {
    return {then.a * first.a + then.c * first.b,
            then.b * first.a + then.d * first.b,
            then.a * first.c + then.c * first.d,
            then.b * first.c + then.d * first.d,
            then.a * first.tx + then.c * first.ty + then.tx,
            then.b * first.tx + then.d * first.ty + then.ty};
}

cairo_matrix_t matrixOf(const Transform& t) {
    cairo_matrix_t m;
    // cairo takes xx, yx, xy, yy, x0, y0, which is the order of a, b, c, d, tx, ty.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

}  // namespace

ui::Rect Transform::apply(const Box& box) const {
    // A turn or flip changes which corner is smallest, so all four are mapped and the extremes
    // taken.
    ui::Point p[4] = {apply(box.x, box.y), apply(box.x + box.width, box.y), apply(box.x, box.y + box.height),
                      apply(box.x + box.width, box.y + box.height)};
    double x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
    for (const auto& q : p) {
        x1 = std::min(x1, q.x);
        x2 = std::max(x2, q.x);
        y1 = std::min(y1, q.y);
        y2 = std::max(y2, q.y);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

Page::Page(std::shared_ptr<Document> document, PopplerPage* page, Object dictionary, int number)
    : document_(std::move(document)), page_(page), dictionary_(std::move(dictionary)), number_(number) {
    PopplerRectangle crop{};
    poppler_page_get_crop_box(page_, &crop);
    crop_ = {std::min(crop.x1, crop.x2), std::min(crop.y1, crop.y2), std::fabs(crop.x2 - crop.x1),
             std::fabs(crop.y2 - crop.y1)};
    // The angle from the page's own (inherited) "Rotate"; poppler, which draws it, only
    // tells whether the page is turned on its side, so that decides when the two differ.
    int rotate = 0, climbed = 0;
    for (pdf::Object node = dictionary_; node.isDictionary() && rotate == 0; node = node.get("Parent")) {
        if (auto r = node.get("Rotate").number(); r && std::isfinite(*r)) {
            // Taking the remainder first keeps a huge value within int. The nearest node with a
            // number ends the climb, even when that number is 0.
            rotate = static_cast<int>(std::fmod(*r, 360.0));
            break;
        }
        if (++climbed > 64) break;
    }
    // C++ remainders keep the sign, so 360 is added before the second one: -90 becomes 270.
    rotation_ = ((rotate % 360) + 360) % 360;
    if (rotation_ % 90 != 0) rotation_ = 0;
    double width = 0, height = 0;
    poppler_page_get_size(page_, &width, &height);
    const bool sideways =
        crop_.width != crop_.height && std::fabs(width - crop_.height) < 0.5 && std::fabs(height - crop_.width) < 0.5;
    if (sideways != (rotation_ == 90 || rotation_ == 270)) rotation_ = (rotation_ + 90) % 360;
    media_ = inheritedBox(dictionary_, "MediaBox", true).value_or(crop_);
    trim_ = crop_;
    if (auto trim = inheritedBox(dictionary_, "TrimBox", false)) {
        // A trim box reaching past the crop box is cut to it; one wholly outside leaves the crop
        // box.
        Box inside = intersection(*trim, crop_);
        if (!inside.isEmpty()) trim_ = inside;
    }
}

// The body runs before document_ is released, so the page goes while its document still exists.
Page::~Page() { g_object_unref(page_); }

ui::Size Page::rotatedSize(const Box& box) const {
    if (rotation_ == 90 || rotation_ == 270) return {box.height, box.width};
    return {box.width, box.height};
}

Transform Page::drawingTransform(const Box& box, const ui::Rect& rect) const {
    Transform rotate = rotationTransform(crop_, rotation_);
    // Example unrotated: a 600 by 800 box in a 300 by 300 rect gives min(1, 0.5, 0.375) = 0.375,
    // so it shows as 225 by 300 with 37.5 free at left and right.
    ui::Rect shown = rotate.apply(box);
    double scale = 1.0;
    if (shown.width() > 0 && shown.height() > 0)
        scale = std::min({1.0, rect.width() / shown.width(), rect.height() / shown.height()});
    // A rect without width or height gives scale 0, a matrix cairo cannot invert and would flag as
    // an error on the context.
    if (!(scale > 0)) scale = 1.0;
    // Centre the scaled box in rect.
    Transform fit{scale, 0, 0, scale, rect.midX() - scale * shown.midX(), rect.midY() - scale * shown.midY()};
    return multiply(rotate, fit);
}

void Page::draw(cairo_t* cr, const Box& box, const ui::Rect& rect) const {
    if (box.isEmpty()) return;
    Transform toView = drawingTransform(box, rect);
    cairo_save(cr);
    cairo_matrix_t m = matrixOf(toView);
    cairo_transform(cr, &m);
    // The path is laid down in page space after the transform, so the clip turns with the page.
    // Once set, the clip is not moved by the later change of matrix.
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    // poppler draws in the rotated crop box's own space: undo the page-space step.
    cairo_matrix_t rotate = matrixOf(rotationTransform(crop_, rotation_));
    if (cairo_matrix_invert(&rotate) == CAIRO_STATUS_SUCCESS) {
        cairo_transform(cr, &rotate);
        poppler_page_render(page_, cr);
    }
    cairo_restore(cr);
}

}  // namespace pdf

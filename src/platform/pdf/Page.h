#pragma once
// One page of a Document: its boxes (in page space, origin bottom left), rotation and
// dictionary, the drawing transform of a box into a rectangle and the drawing itself.
// Belongs to its document's thread.
#include <memory>

#include "platform/pdf/Object.h"
#include "platform/ui/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _PopplerPage PopplerPage;

namespace pdf {

class Document;

// A rectangle in page space: x, y the lower left corner.
struct Box {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    bool isEmpty() const { return width <= 0.0 || height <= 0.0; }
    bool operator==(const Box&) const = default;
};

// An affine map (x' = a x + c y + tx, y' = b x + d y + ty).
struct Transform {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;
    ui::Point apply(double x, double y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
    // The bounding rectangle of a page-space box after the map.
    ui::Rect apply(const Box& box) const;
};

class Page {
public:
    Page(std::shared_ptr<Document> document, PopplerPage* page, Object dictionary, int number);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    int number() const { return number_; }
    Box mediaBox() const { return media_; }
    Box cropBox() const { return crop_; }
    // The crop box when the page has none (or a useless one).
    Box trimBox() const { return trim_; }
    // 0, 90, 180 or 270, clockwise.
    int rotation() const { return rotation_; }
    // Null without an object view.
    const Object& dictionary() const { return dictionary_; }

    // Page space into view space (origin top left) so that box fills rect: aspect kept,
    // never enlarged, centred, the page's rotation honoured.
    Transform drawingTransform(const Box& box, const ui::Rect& rect) const;
    // The size of box as shown, rotation included.
    ui::Size rotatedSize(const Box& box) const;
    // Draws box of the page into rect through drawingTransform; nothing outside box is
    // drawn.
    void draw(cairo_t* cr, const Box& box, const ui::Rect& rect) const;

private:
    std::shared_ptr<Document> document_;
    PopplerPage* page_;
    Object dictionary_;
    int number_;
    Box media_, crop_, trim_;
    int rotation_ = 0;
};

}  // namespace pdf

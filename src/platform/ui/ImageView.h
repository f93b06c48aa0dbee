#pragma once
// Shows an image placed by the content mode (scale to fill by default).
#include "platform/gfx/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(const gfx::Image& image);

    const gfx::Image& image() const { return image_; }
    void setImage(const gfx::Image& image);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    // The image's size.
    Size sizeThatFits(const Size& size) const override;

    // Where the image goes inside bounds of the given size under a content mode.
    static Rect imageRect(ContentMode mode, const Size& image, const Size& bounds);

protected:
    void snapshotContent(GtkSnapshot* snapshot, const Rect& bounds) override;
    // Alone, with nothing drawn under it, the picture is painted at the view's alpha under the cairo renderer.
    bool drawsOwnAlpha() const override;

private:
    gfx::Image image_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
};

}  // namespace ui

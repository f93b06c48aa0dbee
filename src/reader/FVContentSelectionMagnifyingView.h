#pragma once
// The magnifier over a selection: a picture of the content, scaled, with the magnification
// centre in its middle, inside a round loupe (style 0) or a rounded bar (style 1).
#include <memory>

#include "platform/gfx/Image.h"
#include "platform/ui/View.h"

namespace ui {
class ImageView;
}
class FVContentSelectionMagnifyingFrameView;

class FVContentSelectionMagnifyingView : public ui::View {
public:
    static constexpr double kBarCornerRadius = 5.0;

    static std::shared_ptr<FVContentSelectionMagnifyingView> make(const ui::Rect& frame = {});
    explicit FVContentSelectionMagnifyingView(const ui::Rect& frame = {});

    double magnification() const { return magnification_; }
    void setMagnification(double magnification);
    ui::Point magnificationCenter() const { return magnificationCenter_; }
    void setMagnificationCenter(ui::Point center);
    int magnifyStyle() const { return style_; }
    void setMagnifyStyle(int style);

    // Takes a picture of the view (shown in a window) to magnify; null forgets the picture.
    void snapshotView(ui::View* view);
    const gfx::Image& viewSnapshot() const;
    ui::View* magnifyingContainer() const { return container_.get(); }
    void centerMagnification();

    void layoutSubviews() override;

private:
    void prepare();

    int style_ = 0;
    double magnification_ = 1.25;
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<ui::ImageView> snapshotImageView_;
    std::shared_ptr<FVContentSelectionMagnifyingFrameView> frameView_;
    ui::Point magnificationCenter_;
};

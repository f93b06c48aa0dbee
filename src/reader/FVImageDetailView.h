#pragma once
// The picture panel: a held picture, zoomable, with Copy in the edit menu and, on a phone,
// "Make Cover" and "Add to Photos". Made from the interface file "FVImageDetailView" for one
// showing; the reading screen closes it through the dismiss action. Main thread only.
#include <functional>
#include <memory>

#include "platform/core/MainLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace ui {
class ActivityIndicatorView;
class SegmentedControl;
class Toolbar;
}  // namespace ui
class FVZoomableImageView;
class FVImageDetailView;

class FVImageDetailViewDelegate {
public:
    virtual ~FVImageDetailViewDelegate() = default;
    // Make the shown picture the book's cover.
    virtual void setBookCoverToImageDetailViewImage(FVImageDetailView& view) = 0;
};

class FVImageDetailView : public ui::View, public ui::Responder {
public:
    static constexpr const char* InterfaceName = "FVImageDetailView";
    static constexpr double kFadeDuration = 0.2;
    static constexpr double kDeselectDelay = 0.2;
    enum ImageCommand { MakeCover = 0, AddToPhotos = 1 };

    static std::shared_ptr<FVImageDetailView> loadFromInterface();

    explicit FVImageDetailView(const ui::Rect& frame = {});
    ~FVImageDetailView() override;
    void awakeFromNib();

    const gfx::Image& image() const;
    void setImage(const gfx::Image& image);
    void displayMenuControllerForImage();

    void setDismissTargetAction(std::function<void(FVImageDetailView&)> action) { dismiss_ = std::move(action); }
    void dismissAction();
    // Not retained.
    void setDelegate(FVImageDetailViewDelegate* delegate) { delegate_ = delegate; }
    void imageControlAction();
    void deselectImageControl();

    bool canPerformAction(ui::EditAction action, const void* sender) const override;
    void copy() override;
    static bool shouldAutorotateToInterfaceOrientation(int orientation);

    // Outlets, made by the interface file.
    std::shared_ptr<FVZoomableImageView> imageView;
    std::shared_ptr<ui::Toolbar> toolbar;
    std::shared_ptr<ui::ActivityIndicatorView> loadView;
    std::shared_ptr<ui::SegmentedControl> imageControl;

protected:
    ui::View& responderView() override { return *this; }

private:
    FVImageDetailViewDelegate* delegate_ = nullptr;
    std::function<void(FVImageDetailView&)> dismiss_;
    bool displayMenu_ = false;
    std::shared_ptr<core::Timer> deselectTimer_;
};

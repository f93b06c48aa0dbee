/*
 * Shows one picture in a panel that starts with a spinner and an invisible image view. Once
 * setImage receives a real picture, the commands are enabled, the spinner stops and the picture
 * fades in. A Copy menu asked for earlier is remembered in displayMenu_ and opens at that moment.
 * Both toolbar commands do their work first and then run the dismiss action, which may release the
 * panel.
 */
#include "FVImageDetailView.h"

#include <cmath>

#include "FVDetailPanelInterface.h"
#include "FVSegmentedControlAdditions.h"
#include "FVViewControllerAdditions.h"
#include "FVZoomableImageView.h"
#include "platform/core/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"

namespace {

using FVDetailPanelInterface::Objects;

void buildInterface(Objects& objects) {
    const ui::Rect frame{0, 0, 320, 480};
    auto panel = std::make_shared<FVImageDetailView>(frame);
    panel->setBackgroundColor(gfx::Color::black());

    panel->imageView = std::make_shared<FVZoomableImageView>(frame);
    panel->imageView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // Invisible until setImage fades it in, so the spinner stands alone while the picture is
    // awaited.
    panel->imageView->setAlpha(0.0);
    panel->addSubview(panel->imageView);

    panel->loadView = FVDetailPanelInterface::addSpinner(*panel, ui::ActivityIndicatorViewStyle::White);
    panel->toolbar = FVDetailPanelInterface::addToolbar(*panel);

    // The panel owns the control and the control owns the action, so a shared_ptr captured here
    // would form a cycle and keep the panel alive for good.
    auto* self = panel.get();
    panel->imageControl = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Make Cover", "Add to Photos"},
                                                                 ui::Rect{0, 0, 280, 30});
    panel->imageControl->addAction([self] { self->imageControlAction(); }, ui::ControlEventValueChanged);
    panel->toolbar->setItems({ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace),
                              ui::BarButtonItem::withCustomView(panel->imageControl),
                              ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace)});
    objects.push_back(panel);
}

}  // namespace

std::shared_ptr<FVImageDetailView> FVImageDetailView::loadFromInterface() {
    return FVDetailPanelInterface::load<FVImageDetailView>(InterfaceName, &buildInterface);
}

FVImageDetailView::FVImageDetailView(const ui::Rect& frame) : ui::View(frame) {}

FVImageDetailView::~FVImageDetailView() {
    if (deselectTimer_) deselectTimer_->invalidate();
}

// Needs the outlets in place. The commands stay disabled until there is a picture to act on. The
// titles are set again in the user's language at the ImageCommand indexes, and only then are the
// segments sized to fit them.
void FVImageDetailView::awakeFromNib() {
    imageControl->setEnabled(false);
    imageView->setBottomMargin(toolbar->bounds().height());
    imageControl->setTitle(core::L("Make Cover"), MakeCover);
    imageControl->setTitle(core::L("Add to Photos"), AddToPhotos);
    FVSegmentedControlAdditions::resizeAndTitleSegmentsForControlWidth(*imageControl);
    // On a tablet the picture offers Copy alone.
    if (ui::Device::current().isiPad()) toolbar->setItems({});
}

const gfx::Image& FVImageDetailView::image() const { return imageView->image(); }

// An empty picture only disables the commands: the spinner, the fade and a waiting menu are left
// as they are.
void FVImageDetailView::setImage(const gfx::Image& picture) {
    imageView->setImage(picture);
    imageControl->setEnabled(static_cast<bool>(picture));
    if (!picture) return;
    loadView->stopAnimating();
    // The animation holds its own reference to the image view, not to the panel.
    auto target = imageView;
    ui::View::animate(kFadeDuration, [target] { target->setAlpha(1.0); });
    if (displayMenu_) displayMenuControllerForImage();
}

// Called before the picture is there, it only notes the wish, and setImage calls it again later.
void FVImageDetailView::displayMenuControllerForImage() {
    if (!image()) {
        displayMenu_ = true;
        return;
    }
    displayMenu_ = false;
    // The edit menu asks the first responder what it can do, so the panel must take that role
    // before the menu is updated and shown.
    becomeFirstResponder();
    auto& menu = ui::MenuController::sharedMenuController();
    // An empty rectangle at the middle of the top edge, on a whole point: a width of 321 gives
    // 160.
    menu.setTargetRect({std::floor(bounds().width() * 0.5), 0, 0, 0}, *this);
    menu.update();
    menu.setMenuVisible(true, true);
}

bool FVImageDetailView::canPerformAction(ui::EditAction action, const void*) const {
    return action == ui::EditAction::Copy && static_cast<bool>(image());
}

void FVImageDetailView::copy() {
    if (image()) ui::Pasteboard::generalPasteboard().setImage(image());
}

void FVImageDetailView::dismissAction() {
    if (dismiss_) dismiss_(*this);
}

// Clearing the selection leaves NoSegment, which is no command and is ignored here.
void FVImageDetailView::imageControlAction() {
    const int segment = imageControl->selectedSegmentIndex();
    if (segment == ui::SegmentedControl::NoSegment) return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    // A panel that its dismissal released hears nothing more.
    if (deselectTimer_) deselectTimer_->invalidate();
    // Clears the pressed segment after 0.2 seconds, so the same command can be chosen again. The
    // timer is set up before the command runs, and a previous one is cancelled so that it cannot
    // clear this press early.
    deselectTimer_ = core::Timer::scheduled(kDeselectDelay, false, [weak](core::Timer&) {
        if (auto self = weak.lock()) static_cast<FVImageDetailView*>(self.get())->deselectImageControl();
    });
    // The dismiss action may drop the last outside reference, so this one keeps the panel alive to
    // the end of the method.
    auto keep = shared_from_this();
    if (segment == MakeCover) {
        // The delegate gets the panel before the dismissal, while its picture is still there to
        // read.
        if (delegate_) delegate_->setBookCoverToImageDetailViewImage(*this);
        dismissAction();
    } else if (segment == AddToPhotos) {
        // A picture that cannot be written is logged; the panel closes as after a saved one.
        ui::PhotoAlbum::saveImage(image());
        dismissAction();
    }
}

void FVImageDetailView::deselectImageControl() { imageControl->setSelectedSegmentIndex(ui::SegmentedControl::NoSegment); }

bool FVImageDetailView::shouldAutorotateToInterfaceOrientation(int orientation) {
    return FVViewControllerAdditions::shouldAutorotateToInterfaceOrientation(orientation);
}

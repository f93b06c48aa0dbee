/*
 * Shows the entries of a growing list one at a time and cross-fades between them. A step forward
 * goes through requestOrMove, which moves at once when the list holds the entry and otherwise asks
 * the data source; the answer comes back through setNextImage, which appends it and may move to
 * it. moveToIndex changes idx_ before the fade starts, while imageView_ takes the new view when
 * the fade ends, and nextImageView_ names the incoming view in between. updateButtons then derives
 * the buttons from idx_, loading_ and the entry shown.
 */
#include "FVImageListController.h"

#include <mutex>

#include "FVScreenAdditions.h"
#include "FVZoomableImageView.h"
#include "platform/core/Bundle.h"
#include "platform/gfx/Color.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"

// The screen's own view: it centres the spinner again whenever its size changes (rotation).
class FVImageListController::RootView : public ui::View {
public:
    explicit RootView(const ui::Rect& frame) : ui::View(frame) {}
    // Raw back pointer: the builder sets it and the controller's destructor clears it, because the
    // view is shared and may outlive the controller.
    FVImageListController* owner = nullptr;
    void layoutSubviews() override {
        if (owner) owner->centerSpinner();
    }
};

// Lays the parts out for a 320 by 480 screen; the autoresizing masks adapt them to the real size.
// The order of the addSubview calls matters: the content goes in first, so the bars, labels and
// spinner lie above the images.
void buildImageListInterface(FVImageListController& o) {
    const double width = 320, height = 480, bar = ui::Toolbar::kHeight;
    auto view = std::make_shared<FVImageListController::RootView>(ui::Rect(0, 0, width, height));
    view->owner = &o;
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::black());

    o.contentView_ = std::make_shared<ui::View>(ui::Rect(0, 0, width, height));
    o.contentView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    o.contentView_->setBackgroundColor(gfx::Color::black());
    view->addSubview(o.contentView_);

    // One label serves both messages. It stays in contentView_ for good and is hidden between
    // uses, unlike the image views, which are made anew for a move and removed afterwards.
    o.messageLabel_ = std::make_shared<ui::Label>(ui::Rect(20, bar, width - 40, height - 2 * bar));
    o.messageLabel_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    o.messageLabel_->setTextAlignment(ui::TextAlignment::Center);
    o.messageLabel_->setTextColor(gfx::Color::white());
    o.messageLabel_->setFontSize(20);
    o.messageLabel_->setNumberOfLines(0);
    o.messageLabel_->setHidden(true);
    o.contentView_->addSubview(o.messageLabel_);

    o.topToolbar_ = std::make_shared<ui::Toolbar>(ui::Rect(0, 0, width, bar));
    o.topToolbar_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
    view->addSubview(o.topToolbar_);
    // The title lies over the toolbar as a sibling, not as an item of it, so updateTopBar can
    // replace the items without touching it. It leaves 80 points free on either side for the
    // buttons.
    o.titleLabel_ = std::make_shared<ui::Label>(ui::Rect(80, 0, width - 160, bar));
    o.titleLabel_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
    o.titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    o.titleLabel_->setTextColor(gfx::Color::white());
    o.titleLabel_->setBold(true);
    o.titleLabel_->setFontSize(18);
    view->addSubview(o.titleLabel_);

    o.bottomToolbar_ = std::make_shared<ui::Toolbar>(ui::Rect(0, height - bar, width, bar));
    o.bottomToolbar_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    view->addSubview(o.bottomToolbar_);
    o.indexLabel_ = std::make_shared<ui::Label>(ui::Rect(110, height - bar, width - 220, bar));
    o.indexLabel_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    o.indexLabel_->setTextAlignment(ui::TextAlignment::Center);
    o.indexLabel_->setTextColor(gfx::Color::white());
    o.indexLabel_->setBold(true);
    o.indexLabel_->setFontSize(18);
    view->addSubview(o.indexLabel_);

    // The actions hold the controller by reference, which is why the destructor empties them.
    // Cancel and Select are not placed here: updateTopBar puts them in the top bar once it is
    // known whether there is an image to select.
    o.cancelItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [&o] { o.cancelAction(); });
    o.selectItem_ = ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Done, [&o] { o.selectAction(); });
    o.previousItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Rewind, [&o] { o.previousAction(); });
    o.nextItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FastForward, [&o] { o.nextAction(); });
    o.bottomToolbar_->setItems(
        {o.previousItem_, ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), o.nextItem_});

    o.activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // Just the size is set here; centerSpinner gives the position, on loading and on later
    // layouts.
    const ui::Size spinner = o.activityIndicator_->sizeThatFits({});
    o.activityIndicator_->setFrame(ui::Rect(0, 0, spinner.width, spinner.height));
    view->addSubview(o.activityIndicator_);

    o.setView(view);
}

FVImageListController::FVImageListController()
    : noneMessage_(core::L("No images")), noMoreMessage_(core::L("No more images")) {
    setTitle(core::L("Select Image"));
}

FVImageListController::~FVImageListController() {
    *alive_ = false;
    // The cast yields null when loadView fell back to a plain view, which has no owner to clear.
    if (auto* root = dynamic_cast<RootView*>(isViewLoaded() ? view().get() : nullptr)) root->owner = nullptr;
    // The bar items outlive this screen while GTK holds their widgets.
    for (auto* item : {cancelItem_.get(), selectItem_.get(), previousItem_.get(), nextItem_.get()})
        if (item) item->setAction({});
}

// The builder is registered once per process, under the interface's name, when the first browser
// loads. If loading by name fails the screen gets the plain default view and contentView_ stays
// null; viewDidLoad, setNextImage and moveToIndex test for that.
void FVImageListController::loadView() {
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVImageListController>(InterfaceName, &buildImageListInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVImageListController::viewDidLoad() {
    if (!contentView_) return;
    titleLabel_->setText(title());
    centerSpinner();
    selectItem_->setTitle(core::L("Select"));
    updateButtons();
    // With idx_ still at -1 this asks for index 0. An image handed over before the view was loaded
    // is in the list already and is shown without asking the source.
    requestOrMove(idx_ + 1);
}

void FVImageListController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, animated);
        nav->setToolbarHidden(true, animated);
    }
}

std::optional<gfx::Image> FVImageListController::image() const {
    // The negative test must come first: -1 cast to an unsigned size would be a huge number. The
    // entry returned may itself be empty, which is how a message reports that it has no image.
    if (idx_ < 0 || static_cast<std::size_t>(idx_) >= images_.size()) return std::nullopt;
    return images_[idx_];
}

void FVImageListController::setNextImage(std::optional<gfx::Image> image) {
    images_.push_back(std::move(image));
    const int added = static_cast<int>(images_.size()) - 1;
    // Moves just when the new entry directly follows the one shown. If the reader has stepped back
    // to index 0 while the list holds 0 to 2, a new entry 3 is stored and the screen stays put.
    // Before the view is loaded entries are stored too, and viewDidLoad picks up the first.
    if (added == idx_ + 1 && isViewLoaded() && contentView_) moveToIndex(added);
}

void FVImageListController::nextAction() { requestOrMove(idx_ + 1); }

// Going back needs no source, as the entries before idx_ are in the list.
void FVImageListController::previousAction() {
    if (idx_ > 0) moveToIndex(idx_ - 1);
}

void FVImageListController::selectAction() {
    // Empty while a message stands in the image's place, so selecting then does nothing.
    auto shown = image();
    if (delegate_ && shown) delegate_->imageListControllerDidSelectImage(*this, *shown);
}

void FVImageListController::cancelAction() {
    if (delegate_) delegate_->imageListControllerDidCancel(*this);
}

void FVImageListController::requestOrMove(int index) {
    if (index < static_cast<int>(images_.size())) {
        moveToIndex(index);
        return;
    }
    // A source that answers during the call has already moved through setNextImage: the
    // browser must not move a second time to the same index.
    const bool answered = dataSource_ && dataSource_->imageListControllerLoadImageAtIndex(*this, index);
    // The length is tested again because the source may have appended the entry during the call,
    // whatever it returned. Without a source the answer counts as false and the screen waits for
    // setNextImage.
    if (!answered && index >= static_cast<int>(images_.size())) setLoading();
}

// Waits for the source with every button but Cancel disabled. idx_ keeps its value, so the entry
// that arrives next is still the one at idx_ + 1 and setNextImage moves to it.
void FVImageListController::setLoading() {
    loading_ = true;
    activityIndicator_->startAnimating();
    selectItem_->setEnabled(false);
    previousItem_->setEnabled(false);
    nextItem_->setEnabled(false);
    // The view fades out but remains imageView_, so that the next moveToIndex finds it as the old
    // view and takes it off the screen.
    if (imageView_) {
        auto shown = imageView_;
        ui::View::animate(kFadeDuration, [shown] { shown->setAlpha(0); });
    }
}

// Shows an entry that is already in the list; an index outside it is ignored. An entry with an
// image gets a new zoomable view, an empty one the message label.
void FVImageListController::moveToIndex(int index) {
    if (!contentView_ || index < 0 || index >= static_cast<int>(images_.size())) return;
    idx_ = index;
    loading_ = false;
    std::shared_ptr<ui::View> next;
    if (const auto& entry = images_[index]) {
        auto zoom = std::make_shared<FVZoomableImageView>(view()->bounds());
        // The view fills the whole screen beneath the bars; the margins tell it how much of its
        // height they cover.
        zoom->setTopMargin(FVScreenAdditions::statusBarHeight() + topToolbar_->frame().size.height);
        zoom->setBottomMargin(bottomToolbar_->frame().size.height);
        zoom->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        zoom->setImage(*entry);
        zoom->setAlpha(0);
        // Index 0 puts it beneath the outgoing view and the message label.
        contentView_->insertSubviewAtIndex(zoom, 0);
        next = zoom;
    } else {
        // An empty entry at index 0 means that the source had nothing at all; after two images the
        // empty entry is at index 2 and gets the other message.
        messageLabel_->setText(index == 0 ? noneMessage_ : noMoreMessage_);
        // The label may be the view that is fading out (message after message cannot
        // happen: a message ends the list).
        if (imageView_ != messageLabel_) messageLabel_->setAlpha(0);
        messageLabel_->setHidden(false);
        next = messageLabel_;
    }
    // Marks this move as the current one; the completion below compares against it to learn
    // whether a later move has begun.
    nextImageView_ = next;
    activityIndicator_->stopAnimating();
    selectItem_->setEnabled(true);
    // No stepping until the fade has ended and updateButtons runs.
    previousItem_->setEnabled(false);
    nextItem_->setEnabled(false);
    animating_ = true;
    auto old = imageView_;
    // Counted from 1 for the reader: index 2 reads "3". A message has no number.
    indexLabel_->setText(images_[index] ? std::to_string(index + 1) : std::string());
    ui::View::animate(
        kFadeDuration,
        [next, old] {
            next->setAlpha(1);
            if (old && old != next) old->setAlpha(0);
        },
        [this, alive = std::weak_ptr<bool>(alive_), next, old](bool) {
            // The fade can end after the controller is gone. The captured views keep themselves
            // alive, but no member may be touched then.
            if (alive.expired()) return;
            // A later move has taken over; it finishes the hand-over itself.
            if (nextImageView_ != next) {
                if (old && old != next && old != imageView_ && old != nextImageView_) {
                    if (old == messageLabel_)
                        old->setHidden(true);
                    else
                        old->removeFromSuperview();
                }
                return;
            }
            if (old && old != next) {
                if (old == messageLabel_)
                    old->setHidden(true);
                else
                    old->removeFromSuperview();
            }
            imageView_ = next;
            nextImageView_.reset();
            animating_ = false;
            updateButtons();
        });
}

void FVImageListController::updateButtons() {
    updateTopBar();
    selectItem_->setEnabled(!loading_);
    previousItem_->setEnabled(!loading_ && idx_ > 0);
    // A message ends the list, so there is no next step from it; previous still leads back to the
    // last image.
    nextItem_->setEnabled(!loading_ && image().has_value());
}

void FVImageListController::updateTopBar() {
    std::vector<std::shared_ptr<ui::BarButtonItem>> items{cancelItem_};
    if (image()) {
        items.push_back(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace));
        items.push_back(selectItem_);
    }
    // The count alone tells the two sets apart: 1 item is Cancel, 3 are Cancel, space and Select.
    // The bar is rebuilt when it has to switch between them.
    if (items.size() != topToolbar_->items().size()) topToolbar_->setItems(std::move(items));
}

void FVImageListController::centerSpinner() {
    if (!activityIndicator_ || !isViewLoaded()) return;
    const ui::Rect bounds = view()->bounds();
    ui::Rect frame = activityIndicator_->frame();
    // Cut to whole points to keep the spinner off half positions: a spinner 37 wide in a view 320
    // wide gives 141.5, so x is 141.
    frame.origin.x = static_cast<int>((bounds.size.width - frame.size.width) / 2);
    frame.origin.y = static_cast<int>((bounds.size.height - frame.size.height) / 2);
    activityIndicator_->setFrame(frame);
}

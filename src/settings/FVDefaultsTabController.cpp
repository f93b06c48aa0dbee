/*
 * Runs one tab of the settings screen: its table, the preview it borrows from the defaults
 * controller, and a second table that slides up over the first as a choice list. layoutForViewSize
 * places both tables and reads popupOpen_ to decide whether the list covers the table or waits
 * below the view. While a list is open, its delegate writes a new choice at once and calls back
 * into popupSettingChanged. Done merely closes the list, and Revert writes back the setting
 * remembered at opening.
 */
#include "FVDefaultsTabController.h"

#include <algorithm>

#include "FVDefaultsController.h"
#include "FVDefaultsPopupTableDelegate.h"
#include "FVDeviceAdditions.h"
#include "FVLenientSlider.h"
#include "FVViewAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"

namespace {

// The tab's view: tells the tab when its size changed (a window resize counts as a rotation).
class TabView : public ui::View {
public:
    using View::View;
    std::function<void()> onResize;
    void layoutSubviews() override {
        if (onResize) onResize();
    }
};

}  // namespace

FVDefaultsTabController::FVDefaultsTabController(FVDefaultsController* controller)
    : FVTableViewController(ui::TableViewStyle::Grouped), controller_(controller) {}

// The table holds plain pointers to the list delegate and may outlive this object through its
// view, so they are cleared before the delegate goes. popupTable_ is null if the view was never
// loaded.
FVDefaultsTabController::~FVDefaultsTabController() {
    if (popupTable_) {
        popupTable_->setDataSource(nullptr);
        popupTable_->setDelegate(nullptr);
    }
}

void FVDefaultsTabController::loadView() {
    auto root = std::make_shared<TabView>(ui::Rect{0, 0, 768, 960});
    root->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    root->setBackgroundColor(gfx::Color::white());
    setView(root);
    auto table = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    root->addSubview(table);
    setTableView(table);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The view can be held elsewhere after the controller is gone, so the raw this is used only if
    // the weak pointer still locks.
    root->onResize = [this, weak] {
        if (weak.lock()) layoutForViewSize();
    };
}

// Leaves room for the preview at the top: with a view of 768 by 960 and a preview 300 high, the
// table gets y 300 and height 660. A preview taller than the view gives height 0, not a negative
// one.
ui::Rect FVDefaultsTabController::tableFrame() {
    ui::Rect frame = view()->bounds();
    if (!showsPreview_ || !controller_->bookPreview()) return frame;
    const double top = controller_->bookPreview()->frame().size.height;
    return {0, top, frame.size.width, std::max(0.0, frame.size.height - top)};
}

void FVDefaultsTabController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    tableView()->setFrame(tableFrame());
    popupTable_ = FVViewAdditions::viewWithParentView<ui::TableView>(view().get());
    popupTable_->setHidden(true);
    layoutForViewSize();
}

void FVDefaultsTabController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    // The preview moves into the tab shown. Taken out of one tab and put into another, it
    // stayed blank until its page was loaded again: a moved preview loads its page again (a
    // few lines of text).
    const auto& preview = controller_->bookPreview();
    if (showsPreview_ && preview && preview->superview().get() != view().get()) {
        // Read before addSubview, which changes the superview; a preview that had no parent has
        // not been moved and needs no reload here.
        const bool moved = preview->superview() != nullptr;
        view()->addSubview(preview);
        if (moved) controller_->reloadPreview();
    }
    layoutForViewSize();
}

void FVDefaultsTabController::layoutForViewSize() {
    // A resize can arrive before viewDidLoad has made the list table.
    if (!isViewLoaded() || !popupTable_) return;
    const ui::Rect bounds = view()->bounds();
    const auto& preview = controller_->bookPreview();
    if (showsPreview_ && preview && FVDeviceAdditions::isiPad() && preview->superview().get() == view().get()) {
        ui::Rect frame = preview->frame();
        frame.size.width = bounds.size.width;
        preview->setFrame(frame);
    }
    tableView()->setFrame(tableFrame());
    if (!popupOpen_) {
        const ui::Rect table = tableView()->frame();
        // The closed list keeps the table's size and waits just under the bottom edge: for a table
        // of {0, 300, 768, 660} in a view 960 high it sits at y 960, ready to slide up.
        popupTable_->setFrame({table.origin.x, bounds.size.height, table.size.width, table.size.height});
    } else {
        popupTable_->setFrame(tableView()->frame());
    }
}

std::shared_ptr<FVLabeledViewTableViewCell> FVDefaultsTabController::tableViewCellWithIdentifier(
    const std::string& identifier) {
    auto cell = std::dynamic_pointer_cast<FVLabeledViewTableViewCell>(
        tableView()->dequeueReusableCellWithIdentifier(identifier));
    if (cell) {
        // The row now shown attaches its own action.
        if (auto* slider = dynamic_cast<FVLenientSlider*>(cell->view().get())) {
            // Removal goes by the target this, the one addValueChangedAction registers; left in
            // place, the former row's action would run along with the new one.
            slider->removeTarget(this, ui::ControlEventValueChanged);
            slider->removeTarget(this, ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside);
        } else if (auto* control = dynamic_cast<ui::Control*>(cell->view().get()))
            control->removeAllActions();
        // Undoes any dimming of the control's container left from the row that used the cell
        // before.
        if (cell->view())
            if (auto parent = cell->view()->superview()) parent->setAlpha(1.0);
        return cell;
    }
    cell = std::make_shared<FVLabeledViewTableViewCell>(identifier);
    cell->label().setAdjustsFontSizeToFitWidth(true);
    // The identifier decides the control; one that matches no case yields a cell with just its
    // label.
    if (identifier == ToggleCellIdentifier) {
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto sw = std::make_shared<ui::Switch>();
        sw->sizeToFit();
        cell->setView(sw);
    } else if (identifier == LabelCellIdentifier) {
        auto label = std::make_shared<ui::Label>(ui::Rect{0, 0, 200, 30});
        label->setTextColor(gfx::Color::white(0.5));
        label->setBackgroundColor(gfx::Color::clear());
        label->setTextAlignment(ui::TextAlignment::Right);
        cell->setView(label);
    } else if (identifier == SliderCellIdentifier) {
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto slider = std::make_shared<FVLenientSlider>(ui::Rect{0, 0, 300, 34});
        slider->setTicks(kSliderTicks);
        cell->setView(slider);
        cell->setViewIsLargeControl(true);
    }
    return cell;
}

void FVDefaultsTabController::addValueChangedAction(ui::View* control, std::function<void()> action) {
    if (auto* slider = dynamic_cast<FVLenientSlider*>(control)) {
        slider->addTarget(
            this, [action](FVLenientSlider&) { action(); }, ui::ControlEventValueChanged);
    } else if (auto* c = dynamic_cast<ui::Control*>(control)) {
        c->addAction(std::move(action), ui::ControlEventValueChanged);
    }
}

void FVDefaultsTabController::toggleLargeControlAtIndexPath(const ui::IndexPath& ip) {
    auto* cell = dynamic_cast<FVLabeledViewTableViewCell*>(tableView()->cellForRowAtIndexPath(ip));
    if (!cell) return;
    // One control open at a time: opening another closes the one before.
    for (auto* other : tableView()->visibleCells())
        if (auto* labeled = dynamic_cast<FVLabeledViewTableViewCell*>(other);
            labeled && labeled != cell && labeled->isLargeControlVisible())
            labeled->setLargeControlVisible(false, true);
    cell->toggleLargeControl();
}

// --- the choice list ------------------------------------------------------------------------

void FVDefaultsTabController::showPopupViewWithTableDelegate(std::shared_ptr<FVDefaultsPopupTableDelegate> delegate) {
    if (!delegate) return;
    (void)view();
    // Lets the end of an earlier slide-out recognise that its list has been replaced.
    ++popupGeneration_;
    popupDelegate_ = std::move(delegate);
    popupTable_->setDelegate(popupDelegate_.get());
    popupTable_->setDataSource(popupDelegate_.get());
    // Baseline for Revert, so it has to be read before the first tap can change the setting.
    origPopupSetting_ = popupDelegate_->setting();
    popupOpen_ = true;
    const ui::Rect target = tableView()->frame();
    popupTable_->setHidden(false);
    ui::View::animate(kPopupAnimationDuration, [&] { popupTable_->setFrame(target); });
    popupTable_->reloadData();
    if (popupTable_->numberOfSections() > 0 && popupTable_->numberOfRowsInSection(0) > 0)
        popupTable_->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
    // Emptied first because updatePopupNavigationItems adds Done only where no right item exists;
    // the tab's own button would otherwise stay.
    navigationItem().setLeftBarButtonItem(nullptr);
    navigationItem().setRightBarButtonItem(nullptr);
    updatePopupNavigationItems();
}

void FVDefaultsTabController::updatePopupNavigationItems() {
    if (!popupDelegate_) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto& item = navigationItem();
    if (!item.rightBarButtonItem())
        item.setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak, this] {
            if (weak.lock()) savePopupView();
        }));
    // Revert is present only while there is a difference: in a font list opened on "Courier",
    // choosing "Georgia" adds it and choosing "Courier" again takes it away.
    if (popupDelegate_->setting() == origPopupSetting_) {
        item.setLeftBarButtonItem(nullptr);
    } else if (!item.leftBarButtonItem()) {
        item.setLeftBarButtonItem(
            ui::BarButtonItem::withTitle(core::L("Revert"), ui::BarButtonItemStyle::Bordered, [weak, this] {
                if (weak.lock()) revertPopupView();
            }));
    }
}

// Runs after the setting has been written, by a tap or by Revert. The final reload redraws the
// rows so that the checkmark follows.
void FVDefaultsTabController::popupSettingChanged() {
    if (!popupDelegate_) return;
    updatePopupNavigationItems();
    if (popupDelegate_->requiresReload())
        controller_->reloadPreview();
    else
        controller_->updatePreviewStyleIncludeBackground(true);
    popupTable_->reloadData();
}

void FVDefaultsTabController::revertPopupView() {
    if (!popupOpen_ || !popupDelegate_ || !origPopupSetting_) return;
    popupDelegate_->setSetting(*origPopupSetting_);
    popupSettingChanged();
}

void FVDefaultsTabController::savePopupView() {
    // Nothing is left to write: each choice went into the working copy when tapped.
    if (!popupOpen_) return;
    hidePopupView();
}

void FVDefaultsTabController::hidePopupView() {
    if (!popupTable_) return;
    controller_->restoreNavigationItems(*this);
    popupOpen_ = false;
    const ui::Rect bounds = view()->bounds();
    ui::Rect parked = popupTable_->frame();
    parked.origin.y = bounds.size.height;
    // Captured by value so the completion can tell its own slide-out from a later opening: hidden
    // at generation 1 and reopened at 2, it finds 1 unequal to 2 and leaves the new list alone.
    const unsigned generation = popupGeneration_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::View::animate(
        kPopupAnimationDuration, [&] { popupTable_->setFrame(parked); },
        [weak, this, generation](bool) {
            // A list opened while this one slid away keeps its delegate.
            if (!weak.lock() || generation != popupGeneration_ || popupOpen_) return;
            // The delegate stays until the slide has ended, since the table may still ask it for
            // rows.
            popupTable_->setDelegate(nullptr);
            popupTable_->setDataSource(nullptr);
            popupDelegate_.reset();
            popupTable_->setHidden(true);
        });
    if (auto selected = tableView()->indexPathForSelectedRow()) tableView()->deselectRowAtIndexPath(*selected, false);
    origPopupSetting_.reset();
    // The tab's rows are read afresh so they show the choice just made.
    tableView()->reloadData();
}

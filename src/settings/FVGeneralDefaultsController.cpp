/*
 * Builds the general settings tab: switches, two sliders, two text fields and a reset button in
 * four sections. Rows are filled from the working copy held by the settings screen, and each
 * control writes its change back there; the export switch also writes to the shared store. Text
 * fields report changes through a notification observed only between viewWillAppear and
 * viewWillDisappear, while the delegate calls handle the start and end of editing. The cache
 * slider updates its label late: a drag sets a flag, the release starts a timer, and the timer
 * reloads the table.
 */
#include "FVGeneralDefaultsController.h"

#include "FVButtonTableViewCell.h"
#include "FVDefaultsController.h"
#include "FVDeviceAdditions.h"
#include "FVLenientSlider.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Switch.h"

namespace {

// The top of the cache slider, in steps of 100 Mb. At this value and above the label reads
// "Unlimited" instead of a size.
constexpr std::int64_t kUnlimitedCache = 330;

struct SwitchRow {
    const char* label;
    const char* key;
};

const SwitchRow kFirstSwitches[] = {{"Auto-Load Last Book", "restoreBook"},
                                    {"Enable Notifications", "enableNotifications"},
                                    {"Show Tips", "enableTips"},
                                    {"Export Books to iTunes", "exportBooks"}};
// These fill rows 0 and 1 of section 2, and the thumbnail slider takes row 2. A new entry here
// also needs a higher row count and a new slider position in tableViewCellForRowAtIndexPath.
const SwitchRow kListSwitches[] = {{"Cover Flow", "coverFlow"}, {"Display Thumbnails", "displayThumbnails"}};

}  // namespace

FVGeneralDefaultsController::FVGeneralDefaultsController(FVDefaultsController* controller)
    : FVDefaultsTabController(controller) {}

// The fields are shared with their cells and may outlive this tab, so their plain delegate pointer
// to it has to be cleared.
FVGeneralDefaultsController::~FVGeneralDefaultsController() {
    if (reloadTimer_) reloadTimer_->invalidate();
    for (auto& field : fields_)
        if (field) field->setDelegate(nullptr);
}

// The value counts hundreds of megabytes: 5 reads "500 Mb", 10 reads "1.0 Gb", 25 reads "2.5 Gb"
// and 330 reads "Unlimited".
std::string FVGeneralDefaultsController::cacheSizeLabel(std::int64_t value) {
    std::string size;
    if (value >= kUnlimitedCache)
        size = core::L("Unlimited");
    else if (value <= 9)
        size = core::format("%d Mb", static_cast<int>(value * 100));
    else
        size = core::format("%.1f Gb", static_cast<double>(value) / 10.0);
    return core::fillPlaceholders(core::L("Library Cache Size (%@)"), {size});
}

std::size_t FVGeneralDefaultsController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    // The counts must agree with the switch arrays and with the fixed slider and text rows; a
    // section beyond the fourth has no rows.
    static const std::size_t rows[] = {4, 3, 3, 1};
    return section < 4 ? rows[section] : 0;
}

ui::TextField* FVGeneralDefaultsController::textFieldWithTag(int tag) const {
    // The tag is checked before it is used as an index into fields_, so other tags give null.
    return tag == kTimeoutTag || tag == kDomainTag ? fields_[tag].get() : nullptr;
}

// The tag is also the row's number in section 1. Both text rows share one cell identifier, so
// everything that differs between them is set on each call, not just when the cell is made.
std::shared_ptr<ui::TableViewCell> FVGeneralDefaultsController::textCell(ui::TableView& table, int tag) {
    auto cell = std::dynamic_pointer_cast<FVLabeledViewTableViewCell>(
        table.dequeueReusableCellWithIdentifier(TextCellIdentifier));
    if (!cell) {
        cell = std::make_shared<FVLabeledViewTableViewCell>(TextCellIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->label().setAdjustsFontSizeToFitWidth(true);
        auto field = std::make_shared<ui::TextField>(ui::Rect{0, 0, 200, 31});
        field->setTextAlignment(ui::TextAlignment::Right);
        field->setTextColor(gfx::Color::rgba(0.22, 0.33, 0.53));
        field->setAutocorrection(false);
        cell->setView(field);
    }
    auto field = std::dynamic_pointer_cast<ui::TextField>(cell->view());
    FVDefaultsController& copy = *defaultsController();
    cell->label().setText(core::L(tag == kTimeoutTag ? "Download Timeout" : "Shared Books Domain"));
    if (field) {
        // A reused field may still be listed under the other tag. It is taken out first, so that
        // one field never stands for both settings.
        for (auto& held : fields_)
            if (held == field) held.reset();
        fields_[tag] = field;
        field->setTag(tag);
        field->setDelegate(this);
        field->setKeyboardType(tag == kTimeoutTag ? ui::KeyboardType::NumbersAndPunctuation : ui::KeyboardType::URL);
        field->setText(tag == kTimeoutTag ? std::to_string(copy.integerForKey("downloadTimeout"))
                                          : core::Coerce::toString(copy.objectForKey("bonjourDomain")).value_or(""));
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> FVGeneralDefaultsController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    FVDefaultsController& copy = *defaultsController();
    if (ip.section == 1 && ip.row > 0) return textCell(table, static_cast<int>(ip.row));
    if (ip.section == 3) {
        auto cell = std::dynamic_pointer_cast<FVButtonTableViewCell>(
            table.dequeueReusableCellWithIdentifier(ResetCellIdentifier));
        if (!cell) {
            cell = std::make_shared<FVButtonTableViewCell>(ResetCellIdentifier);
            auto& button = cell->button();
            button.setTitle(core::L("Reset All Settings"));
            cell->setRedButtonStyle();
            // The action is added only when the cell is made, since a reused cell already has it.
            // The weak pointer shows whether the tab still exists before the captured this is
            // used.
            std::weak_ptr<ui::ViewController> weak = weak_from_this();
            button.addAction([weak, this] {
                if (weak.lock()) defaultsController()->resetDefaults();
            });
        }
        return cell;
    }
    const bool slider = (ip.section == 1 && ip.row == 0) || (ip.section == 2 && ip.row == 2);
    auto cell = tableViewCellWithIdentifier(slider ? SliderCellIdentifier : ToggleCellIdentifier);
    if (auto* s = controlOf<FVLenientSlider>(*cell)) {
        if (ip.section == 1) {
            const std::int64_t size = copy.integerForKey("libraryCacheSize");
            cell->label().setText(cacheSizeLabel(size));
            // Both sliders use the same kind of cell, so a reused one may still have the other's
            // range. The limits are therefore set again along with the value.
            s->setMinimumValue(1);
            s->setMaximumValue(kUnlimitedCache);
            s->setValue(static_cast<double>(size));
            addValueChangedAction(s, [this, s] { libraryCacheSizeAction(s->value()); });
            // The label follows once the knob is let go, never in the middle of a drag.
            s->addAction(
                [this] {
                    // The flag is set only by a change of value, so pressing and releasing the
                    // knob without moving it starts no reload.
                    if (reloadAfterRelease_) scheduleCacheReload();
                },
                ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside);
        } else {
            cell->label().setText(core::L("Thumbnail Size"));
            s->setMinimumValue(FVDeviceAdditions::minThumbnailSize());
            s->setMaximumValue(FVDeviceAdditions::maxThumbnailSize());
            s->setValue(copy.floatForKey("thumbnailSize"));
            addValueChangedAction(
                s, [this, s] { defaultsController()->setFloat(static_cast<float>(s->value()), "thumbnailSize"); });
        }
        return cell;
    }
    // Only section 0 and the first two rows of section 2 get this far, which keeps the index
    // inside the arrays.
    const SwitchRow& row = ip.section == 0 ? kFirstSwitches[ip.row] : kListSwitches[ip.row];
    cell->label().setText(core::L(row.label));
    if (auto* sw = controlOf<ui::Switch>(*cell)) {
        sw->setEnabled(true);
        sw->setOn(copy.boolForKey(row.key));
        const std::string key = row.key;
        // Exporting has its own action because it reaches beyond the working copy; the other
        // switches only set their key there.
        if (key == "exportBooks")
            addValueChangedAction(sw, [this, sw] { exportBooksAction(sw->isOn()); });
        else
            addValueChangedAction(sw, [this, sw, key] { defaultsController()->setBool(sw->isOn(), key); });
    }
    return cell;
}

void FVGeneralDefaultsController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    toggleLargeControlAtIndexPath(ip);
}

void FVGeneralDefaultsController::exportBooksAction(bool on) {
    // Written through at once: the shared folder follows the switch even if the screen is cancelled.
    defaultsController()->setBool(on, "exportBooks");
    FolivoDefaults::sharedDefaults().setExportBooks(on);
    if (auto* library = FVLibrary::sharedLibrary()) library->exportBooks(true);
}

// The cast drops the fraction, so a knob at 25.9 stores 25, shown as "2.5 Gb" after the reload.
// The label is left alone here and only the flag is raised.
void FVGeneralDefaultsController::libraryCacheSizeAction(double value) {
    defaultsController()->setInteger(static_cast<std::int64_t>(value), "libraryCacheSize");
    reloadAfterRelease_ = true;
}

void FVGeneralDefaultsController::scheduleCacheReload() {
    reloadAfterRelease_ = false;
    // A second release within the delay cancels the waiting timer, so quick adjustments end in one
    // reload.
    if (reloadTimer_) reloadTimer_->invalidate();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The timer holds the tab weakly, so it does not keep a closed tab alive. The view is checked
    // too, as there may be no table to reload.
    reloadTimer_ = core::Timer::scheduled(kCacheReloadDelay, false, [weak](core::Timer&) {
        auto self = std::dynamic_pointer_cast<FVGeneralDefaultsController>(weak.lock());
        if (self && self->isViewLoaded()) self->tableView()->reloadData();
    });
}

// --- the text rows --------------------------------------------------------------------------

void FVGeneralDefaultsController::viewWillAppear(bool animated) {
    FVDefaultsTabController::viewWillAppear(animated);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // No sender is given, so changes in every text field of the program arrive here and have to be
    // sorted out by comparing pointers.
    textObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, nullptr, [weak, this](const core::Notification& note) {
            if (!weak.lock()) return;
            // Only this tab's own two fields: another field with the same tag (a login prompt
            // over the screen) must not write into the settings.
            for (int tag : {kTimeoutTag, kDomainTag})
                if (fields_[tag] && note.object.pointer() == fields_[tag].get()) textDidChange(*fields_[tag]);
        });
}

void FVGeneralDefaultsController::viewWillDisappear(bool animated) {
    // Focus is given up before the observer goes, so a text change reported during that step still
    // reaches the working copy.
    for (int tag : {kTimeoutTag, kDomainTag})
        if (fields_[tag] && fields_[tag]->isFirstResponder()) fields_[tag]->resignFirstResponder();
    textObserver_.reset();
    FVDefaultsTabController::viewWillDisappear(animated);
}

void FVGeneralDefaultsController::textDidChange(ui::TextField& field) {
    FVDefaultsController& copy = *defaultsController();
    const std::string text = field.text();
    if (field.tag() == kTimeoutTag) {
        // An empty field writes back the number already held, so emptying a field that says 45 in
        // one stroke keeps 45 and does not store 0.
        copy.setInteger(text.empty() ? copy.integerForKey("downloadTimeout") : core::leadingIntegerValue(text),
                        "downloadTimeout");
    } else if (field.tag() == kDomainTag) {
        // An empty domain is not stored; the last non-empty text stays in the copy.
        if (!text.empty()) copy.setObject(text, "bonjourDomain");
    }
}

bool FVGeneralDefaultsController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void FVGeneralDefaultsController::textFieldDidBeginEditing(ui::TextField& field) {
    // The tag serves as the row in section 1, which brings the edited field to the top of the
    // table.
    if (field.tag() == kTimeoutTag || field.tag() == kDomainTag)
        tableView()->scrollToRowAtIndexPath({1, static_cast<std::size_t>(field.tag())},
                                            ui::TableViewScrollPosition::Top, true);
    // Both bar buttons are taken away while a field is being edited. textFieldDidEndEditing has to
    // bring them back, or the screen would be left without them.
    navigationItem().setLeftBarButtonItem(nullptr);
    navigationItem().setRightBarButtonItem(nullptr);
}

// Replaces what was typed with what the copy holds, so a field left empty shows the kept value
// again and the timeout shows the number actually stored.
void FVGeneralDefaultsController::textFieldDidEndEditing(ui::TextField& field) {
    FVDefaultsController& copy = *defaultsController();
    if (field.tag() == kTimeoutTag)
        field.setText(std::to_string(copy.integerForKey("downloadTimeout")));
    else if (field.tag() == kDomainTag)
        field.setText(core::Coerce::toString(copy.objectForKey("bonjourDomain")).value_or(""));
    // Editing also ends by a click elsewhere or a tab switch: the way out comes back each time.
    copy.restoreNavigationItems(*this);
}

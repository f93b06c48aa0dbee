/*
 * Builds the rows for rotation, sleep, page turning, gestures, taps and hold time, and stores what
 * the user sets. Switches and sliders write through their action methods, while the other rows
 * open a popup table. The static pairs of functions translate between a stored value and its
 * localized text, and each reverse function compares with the output of its forward one, so the
 * two cannot drift apart. Some stored values are special: -1 means no rotation lock in
 * "orientation" and no hold in "heldTapDuration".
 */
#include "FVBookControlsController.h"

#include "FVDefaultsController.h"
#include "FVDefaultsPageEffectTableDelegate.h"
#include "FVDefaultsPinchZoomTableDelegate.h"
#include "FVDefaultsTouchDirectionTableDelegate.h"
#include "FVDefaultsVerticalSwipeTableDelegate.h"
#include "FVLenientSlider.h"
#include "platform/core/Bundle.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Switch.h"

namespace {

// Fades the slider's parent view, so that whatever shares it fades too; a slider without a parent
// is left alone. The slider stays usable, and dragging it off the end restores full opacity.
void dim(ui::Slider& slider, bool dimmed) {
    if (auto parent = slider.superview()) parent->setAlpha(dimmed ? FVBookControlsController::kDimmedAlpha : 1.0);
}

}  // namespace

// "Curl" and "Flip" share one text, so the way back is not exact: a stored "Flip" shows as "Turn",
// and choosing "Turn" stores "Curl". Unknown or empty effects show as "None".
std::string FVBookControlsController::stringForPageEffect(const std::string& effect) {
    if (effect == "Curl" || effect == "Flip") return core::L("Turn");
    if (effect == "Slide") return core::L("Slide");
    return core::L("None");
}

// Expects text in the current language, as stringForPageEffect() returns it; anything unmatched
// becomes "None".
std::string FVBookControlsController::pageEffectForString(const std::string& text) {
    if (text == stringForPageEffect("Curl")) return "Curl";
    if (text == stringForPageEffect("Slide")) return "Slide";
    return "None";
}

std::string FVBookControlsController::stringForGestureAdjustsFontSize(bool adjusts) {
    return core::L(adjusts ? "Adjust Font Size" : "Ignore");
}

// Text other than the localized "Adjust Font Size" counts as false, including "Ignore" and unknown
// text.
bool FVBookControlsController::gestureAdjustsFontSizeForString(const std::string& text) {
    return text == stringForGestureAdjustsFontSize(true);
}

std::string FVBookControlsController::stringForGestureAdjustsBrightness(bool adjusts) {
    return core::L(adjusts ? "Adjust Screen Brightness" : "Ignore");
}

bool FVBookControlsController::gestureAdjustsBrightnessForString(const std::string& text) {
    return text == stringForGestureAdjustsBrightness(true);
}

// Only -1 and 0 are tested, so every other number reads as "Next Page"; the reverse function
// likewise falls back to 1.
std::string FVBookControlsController::stringForTouchDirection(std::int64_t direction) {
    if (direction == -1) return core::L("Previous Page");
    if (direction == 0) return core::L("Ignore");
    return core::L("Next Page");
}

std::int64_t FVBookControlsController::touchDirectionForString(const std::string& text) {
    if (text == stringForTouchDirection(-1)) return -1;
    if (text == stringForTouchDirection(0)) return 0;
    return 1;
}

// Sections are switches, page turning, gestures and taps. The row tests in the two methods below
// depend on this layout.
std::size_t FVBookControlsController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    static const std::size_t rows[] = {2, 2, 2, 3};
    return section < 4 ? rows[section] : 0;
}

std::shared_ptr<ui::TableViewCell> FVBookControlsController::tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                                            const ui::IndexPath& ip) {
    FVDefaultsController& copy = *defaultsController();
    if (ip.section == 0) {
        auto cell = tableViewCellWithIdentifier(ToggleCellIdentifier);
        auto* sw = controlOf<ui::Switch>(*cell);
        if (ip.row == 0) {
            cell->label().setText(core::L("Lock Book Rotation"));
            if (sw) {
                // Any orientation but -1 counts as locked.
                sw->setOn(copy.integerForKey("orientation") != -1);
                addValueChangedAction(sw, [this, sw] { lockBookRotationAction(sw->isOn()); });
            }
        } else {
            cell->label().setText(core::L("Disable Sleep"));
            if (sw) {
                // The switch says the opposite of the stored flag: "Disable Sleep" is on when
                // dimScreenWhenIdle is false. disableSleepAction() inverts it again when writing.
                sw->setOn(!copy.boolForKey("dimScreenWhenIdle"));
                addValueChangedAction(sw, [this, sw] { disableSleepAction(sw->isOn()); });
            }
        }
        return cell;
    }
    // The second row of the page-turn section and the third row of the tap section.
    const bool slider = (ip.section == 1 && ip.row == 1) || (ip.section == 3 && ip.row == 2);
    if (slider) {
        auto cell = tableViewCellWithIdentifier(SliderCellIdentifier);
        auto* s = controlOf<FVLenientSlider>(*cell);
        if (!s) return cell;
        if (ip.section == 1) {
            cell->label().setText(core::L("Page Turn Duration"));
            s->setMinimumValue(0.0);
            s->setMaximumValue(1.0);
            s->setValue(copy.floatForKey("transitionDuration"));
            // Dimmed from the start when the stored duration is 0, by the same test that
            // transitionDurationAction() applies during a drag.
            dim(*s, s->value() - s->minimumValue() < kTolerance);
            addValueChangedAction(s, [this, s] { transitionDurationAction(*s); });
        } else {
            cell->label().setText(core::L("Tap & Hold Duration"));
            s->setMinimumValue(0.1);
            s->setMaximumValue(2.1);
            const double held = copy.doubleForKey("heldTapDuration");
            // A negative stored time means the hold is off, and is shown as the slider's far right
            // end: -1 appears at 2.1 and dimmed, while 0.5 appears at 0.5. The range must be set
            // first, because maximumValue() is read here.
            s->setValue(held < 0 ? s->maximumValue() : held);
            dim(*s, s->value() >= s->maximumValue() - kTolerance);
            addValueChangedAction(s, [this, s] { heldTapDurationAction(*s); });
        }
        return cell;
    }
    auto cell = tableViewCellWithIdentifier(LabelCellIdentifier);
    std::string label, value;
    if (ip.section == 1) {
        label = "Page Turn Effect";
        value = stringForPageEffect(core::Coerce::toString(copy.objectForKey("pageEffect")).value_or(""));
    } else if (ip.section == 2 && ip.row == 0) {
        label = "Pinch & Spread";
        value = stringForGestureAdjustsFontSize(copy.boolForKey("gestureAdjustsSize"));
    } else if (ip.section == 2) {
        label = "Vertical Swipe";
        value = stringForGestureAdjustsBrightness(copy.boolForKey("gestureAdjustsBrightness"));
    } else {
        label = ip.row == 0 ? "Left Screen Tap" : "Right Screen Tap";
        // The keys must agree with those handed to the popup in
        // tableViewDidSelectRowAtIndexPath(), or a row would show one side and edit the other.
        value = stringForTouchDirection(copy.integerForKey(ip.row == 0 ? "touchLeftDirection" : "touchRightDirection"));
    }
    cell->label().setText(core::L(label));
    if (auto* v = controlOf<ui::Label>(*cell)) {
        // Clears any typeface the label may carry, so the value shows in the default font.
        v->setFontFamily("");
        v->setText(value);
    }
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void FVBookControlsController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == 1 && ip.row == 0)
        showPopupViewWithTableDelegate(std::make_shared<FVDefaultsPageEffectTableDelegate>(this));
    else if (ip.section == 2 && ip.row == 0)
        showPopupViewWithTableDelegate(std::make_shared<FVDefaultsPinchZoomTableDelegate>(this));
    else if (ip.section == 2)
        showPopupViewWithTableDelegate(std::make_shared<FVDefaultsVerticalSwipeTableDelegate>(this));
    else if (ip.section == 3 && ip.row < 2)
        showPopupViewWithTableDelegate(std::make_shared<FVDefaultsTouchDirectionTableDelegate>(
            this, ip.row == 0 ? "touchLeftDirection" : "touchRightDirection"));
    else
        toggleLargeControlAtIndexPath(ip);
}

// Locking stores the orientation of the moment, so turning the switch off and on again after the
// window changed shape locks to the new one.
void FVBookControlsController::lockBookRotationAction(bool on) {
    // The orientation the screen shows now, as the window's shape gives it.
    defaultsController()->setInteger(on ? defaultsController()->interfaceOrientation() : -1, "orientation");
}

void FVBookControlsController::disableSleepAction(bool on) { defaultsController()->setBool(!on, "dimScreenWhenIdle"); }

// At the left end the stored value is still the slider's own, close to 0; only the dimming marks
// it as off.
void FVBookControlsController::transitionDurationAction(ui::Slider& slider) {
    dim(slider, slider.value() - slider.minimumValue() < kTolerance);
    defaultsController()->setFloat(static_cast<float>(slider.value()), "transitionDuration");
}

// The right end is a switch-off, not a time: from 2.09999 up to 2.1 the stored value is -1, while
// 2.0 is stored as 2.0. The cell method reverses this when it shows the row.
void FVBookControlsController::heldTapDurationAction(ui::Slider& slider) {
    if (slider.value() >= slider.maximumValue() - kTolerance) {
        defaultsController()->setDouble(-1.0, "heldTapDuration");
        dim(slider, true);
    } else {
        defaultsController()->setDouble(slider.value(), "heldTapDuration");
        dim(slider, false);
    }
}

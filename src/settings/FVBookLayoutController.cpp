/*
 * Builds the rows for alignment, hyphenation, spacing and styles, and stores what the user sets.
 * The four sliders are driven by the kSliders table, which gives each row its label, key, range
 * and action, so the cell method treats them alike. Each slider action stores its value first and
 * then refreshes the preview without the background. Alignment and hyphenation are chosen in popup
 * tables, and kAlignments translates alignment values to and from their localized names.
 */
#include "FVBookLayoutController.h"

#include "FVDefaultsController.h"
#include "FVDefaultsHyphenationTableDelegate.h"
#include "FVDefaultsJustifyTableDelegate.h"
#include "FVDeviceAdditions.h"
#include "FVLenientSlider.h"
#include "platform/core/Bundle.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Switch.h"

namespace {

// One slider row. The action is a pointer to a member function, called on the controller when the
// value changes, and it must write the same key that the row reads.
struct SliderRow {
    const char* label;
    const char* key;
    double minimum, maximum;
    void (FVBookLayoutController::*action)(float);
};

// Order is the order of rows on screen, indexed directly by row number. The count must match the
// second section's entry in tableViewNumberOfRowsInSection() and the row test in the cell method.
// The spelling "hotizontalMargin" is the actual key, used again in marginAction(); changing it in
// one place alone would separate reading from writing.
const SliderRow kSliders[] = {
    {"Margins", "hotizontalMargin", 0.0, 0.15, &FVBookLayoutController::marginAction},
    {"Line Spacing", "lineSpacing", 1.0, 3.0, &FVBookLayoutController::lineSpacingAction},
    {"Paragraph Spacing", "paragraphSpacing", 0.0, 6.0, &FVBookLayoutController::paragraphSpacingAction},
    {"Paragraph Indent", "paragraphIndent", 0.0, 75.0, &FVBookLayoutController::paragraphIndentAction},
};

// Stored value first, then the English text that core::L() translates.
const char* const kAlignments[][2] = {
    {"justify", "Justify"}, {"left", "Left"}, {"right", "Right"}, {"center", "Center"}};

}  // namespace

// Compares with the translated names, so the text must be in the current language; unknown text
// gives "justify". For example, the translation of "Left" gives "left".
std::string FVBookLayoutController::justificationForString(const std::string& text) {
    for (const auto& a : kAlignments)
        if (text == core::L(a[1])) return a[0];
    return "justify";
}

// An empty or unknown stored value shows as "Justify", the same default as in the other direction.
std::string FVBookLayoutController::stringForJustification(const std::string& value) {
    for (const auto& a : kAlignments)
        if (value == a[0]) return core::L(a[1]);
    return core::L("Justify");
}

std::size_t FVBookLayoutController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    // The desktop has no status bar to hide: the last section keeps its styles row only.
    static const std::size_t rows[] = {2, 4, 1};
    return section < 3 ? rows[section] : 0;
}

double FVBookLayoutController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return FVDeviceAdditions::isiPad() ? 68.0 : 45.0;
}

std::shared_ptr<ui::TableViewCell> FVBookLayoutController::tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                                          const ui::IndexPath& ip) {
    FVDefaultsController& copy = *defaultsController();
    if (ip.section == 0) {
        auto cell = tableViewCellWithIdentifier(LabelCellIdentifier);
        // One read serves both rows; a key without a string value gives empty text, which
        // stringForJustification() shows as "Justify".
        const std::string stored =
            core::Coerce::toString(copy.objectForKey(ip.row == 0 ? "textAlignment" : "hyphenationLanguage"))
                .value_or("");
        cell->label().setText(core::L(ip.row == 0 ? "Alignment" : "Hyphenation"));
        if (auto* value = controlOf<ui::Label>(*cell))
            value->setText(ip.row == 0 ? stringForJustification(stored)
                                       : FVDefaultsHyphenationTableDelegate::hyphenationLanguageName(stored));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    if (ip.section == 1 && ip.row < 4) {
        const SliderRow& row = kSliders[ip.row];
        auto cell = tableViewCellWithIdentifier(SliderCellIdentifier);
        cell->label().setText(core::L(row.label));
        if (auto* s = controlOf<FVLenientSlider>(*cell)) {
            // The range comes before the value, so that the stored number is set against this
            // row's limits and not those of a reused cell's former row.
            s->setMinimumValue(row.minimum);
            s->setMaximumValue(row.maximum);
            s->setValue(copy.floatForKey(row.key));
            // The pointer is copied so that the closure carries its own action and calls it on
            // this controller.
            auto action = row.action;
            addValueChangedAction(s, [this, s, action] { (this->*action)(static_cast<float>(s->value())); });
        }
        return cell;
    }
    // Only the styles switch is left for this point.
    auto cell = tableViewCellWithIdentifier(ToggleCellIdentifier);
    cell->label().setText(core::L("Display Styles"));
    if (auto* sw = controlOf<ui::Switch>(*cell)) {
        sw->setOn(copy.boolForKey("allowStyles"));
        addValueChangedAction(sw, [this, sw] { allowStylesAction(sw->isOn()); });
    }
    return cell;
}

void FVBookLayoutController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == 0 && ip.row == 0)
        showPopupViewWithTableDelegate(std::make_shared<FVDefaultsJustifyTableDelegate>(this));
    else if (ip.section == 0)
        showPopupViewWithTableDelegate(std::make_shared<FVDefaultsHyphenationTableDelegate>(this));
    else
        toggleLargeControlAtIndexPath(ip);
}

// One slider drives both margins: at 0.05 both keys become 0.05. The row reads back only the
// horizontal key, so the two must be written together.
void FVBookLayoutController::marginAction(float value) {
    defaultsController()->setFloat(value, "hotizontalMargin");
    defaultsController()->setFloat(value, "verticalMargin");
    defaultsController()->updatePreviewStyleIncludeBackground(false);
}

void FVBookLayoutController::lineSpacingAction(float value) {
    defaultsController()->setFloat(value, "lineSpacing");
    defaultsController()->updatePreviewStyleIncludeBackground(false);
}

void FVBookLayoutController::paragraphSpacingAction(float value) {
    defaultsController()->setFloat(value, "paragraphSpacing");
    defaultsController()->updatePreviewStyleIncludeBackground(false);
}

// The preview refresh reads the stored settings, so the value has to be stored first, as in the
// other slider actions.
void FVBookLayoutController::paragraphIndentAction(float value) {
    defaultsController()->setFloat(value, "paragraphIndent");
    defaultsController()->updatePreviewStyleIncludeBackground(false);
}

void FVBookLayoutController::allowStylesAction(bool on) { defaultsController()->setBool(on, "allowStyles"); }

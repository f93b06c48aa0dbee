/*
 * Builds the rows that edit theme, font, colours and background picture, and writes changes
 * through defaultsController(). A switch or slider stores its value under a key and then refreshes
 * the preview; the theme, font and colour rows open a popup table instead. Colour and opacity keys
 * go through themedKey(), so day and night keep separate values, while fontFace and fontScale are
 * shared. A picked picture within the size limit is stored at once; a larger one is scaled on a
 * worker thread and stored back on the main thread, with resizing_ set meanwhile.
 */
#include "FVBookAppearanceController.h"

#include <thread>

#include "FVActionSheetAdditions.h"
#include "FVActivityIndicatorTableViewCell.h"
#include "FVColorSwatchView.h"
#include "FVDefaultsColorTableDelegate.h"
#include "FVDefaultsController.h"
#include "FVDefaultsFontTableDelegate.h"
#include "FVDefaultsThemeTableDelegate.h"
#include "FVDeviceAdditions.h"
#include "FVImageAdditions.h"
#include "FVLenientSlider.h"
#include "FVScalingImageView.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Fonts.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Switch.h"
#include "platform/core/DelegateRef.h"
#include "platform/core/SignalStack.h"

namespace {
// Must stay below kImageRowHeight: 57 in a row of 60 leaves 3 units around the thumbnail.
constexpr double kAccessorySide = 57.0;
}

FVBookAppearanceController::FVBookAppearanceController(FVDefaultsController* controller)
    : FVDefaultsTabController(controller) {
    setShowsPreview(true);
}

// The sheet is shared and may outlive this object, so it must lose its delegate here; a timer that
// has not fired yet is stopped for the same reason.
FVBookAppearanceController::~FVBookAppearanceController() {
    if (imageSheet_) imageSheet_->setDelegate(nullptr);
    if (scaleTimer_) scaleTimer_->invalidate();
}

// Upper-cases the first letter by ASCII arithmetic: for "backgroundColorName", 'b' - 'a' + 'A' is
// 'B', giving "inverseBackgroundColorName". The key must therefore be non-empty and start with a
// lower-case ASCII letter. The result depends on the theme at the time of the call, so callers ask
// again for each read or write instead of keeping the key.
std::string FVBookAppearanceController::themedKey(const std::string& dayKey) const {
    if (!defaultsController()->invertTheme()) return dayKey;
    return "inverse" + std::string(1, static_cast<char>(dayKey[0] - 'a' + 'A')) + dayKey.substr(1);
}

// Sections are theme, font, colours and picture, in that order. The section and row tests in the
// cell, height and selection methods rely on these counts, so a new row means changing all of
// them.
std::size_t FVBookAppearanceController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    static const std::size_t rows[] = {2, 2, 3, 2};
    return section < 4 ? rows[section] : 0;
}

// The picture row gets its own height only while a picture is set; without one it is as tall as
// its neighbours. Setting or deleting the picture therefore needs a table reload.
double FVBookAppearanceController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == 3 && ip.row == 0 && defaultsController()->backgroundImage()) return kImageRowHeight;
    return FVDeviceAdditions::isiPad() ? kTabletRowHeight : kPhoneRowHeight;
}

// Colour rows and the picture row have cell classes of their own, which are dequeued and built
// here; the rest share the toggle, slider and label cells from tableViewCellWithIdentifier(). A
// cell may have served another row before, so text, value and action are set on every call.
std::shared_ptr<ui::TableViewCell> FVBookAppearanceController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                              const ui::IndexPath& ip) {
    FVDefaultsController& copy = *defaultsController();
    // A key without a string value reads as empty text.
    auto stringOf = [&](const std::string& key) { return core::Coerce::toString(copy.objectForKey(key)).value_or(""); };
    if (ip.section == 2) {
        static const char* const labels[] = {"Background Color", "Text Color", "Link Color"};
        // Runs parallel to the labels above, and must keep the same order as the keys in
        // tableViewDidSelectRowAtIndexPath(); otherwise a row would show one colour and edit
        // another.
        static const char* const keys[] = {"backgroundColorName", "foregroundColorName", "linkColorName"};
        auto cell = std::dynamic_pointer_cast<FVLabeledViewTableViewCell>(
            table.dequeueReusableCellWithIdentifier(ColorCellIdentifier));
        if (!cell) {
            cell = std::make_shared<FVLabeledViewTableViewCell>(ColorCellIdentifier);
            cell->label().setAdjustsFontSizeToFitWidth(true);
            cell->setView(FVDefaultsColorSwatch::makeHolder());
        }
        cell->label().setText(core::L(labels[ip.row]));
        if (auto* swatch = FVDefaultsColorSwatch::swatchIn(cell->view().get()))
            FVDefaultsColorSwatch::apply(*swatch->swatch(), stringOf(themedKey(keys[ip.row])));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    if (ip.section == 3 && ip.row == 0) {
        auto cell = std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(
            table.dequeueReusableCellWithIdentifier(ImageCellIdentifier));
        if (!cell) {
            // Its label in the rows' own face and size, its value where theirs stand.
            cell = std::make_shared<FVActivityIndicatorTableViewCell>(ui::TableViewCellStyle::Value1,
                                                                      ImageCellIdentifier);
            if (auto* value = cell->detailTextLabel()) value->setTextColor(gfx::Color::white(0.5));
        }
        if (auto* label = cell->textLabel()) label->setText(core::L("Background Image"));
        setAccessoryForBackgroundImageCell(*cell);
        return cell;
    }
    const bool toggle = ip.section == 0 && ip.row == 1;
    // The second row of the font section (size) and of the picture section (opacity).
    const bool slider = ip.row == 1 && (ip.section == 1 || ip.section == 3);
    auto cell = tableViewCellWithIdentifier(toggle   ? ToggleCellIdentifier
                                            : slider ? SliderCellIdentifier
                                                     : LabelCellIdentifier);
    if (ip.section == 0 && ip.row == 0) {
        cell->label().setText(core::L(copy.invertTheme() ? "Night Theme" : "Theme"));
        if (auto* value = controlOf<ui::Label>(*cell)) {
            // The Font row puts a typeface on this same kind of cell, so the family is reset here
            // in case the cell was used there.
            value->setFontFamily("");
            value->setText(FVDefaultsThemeTableDelegate::themeNameForDefaults(copy));
        }
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else if (toggle) {
        cell->label().setText(core::L("Use Night Theme"));
        if (auto* sw = controlOf<ui::Switch>(*cell)) {
            sw->setOn(copy.invertTheme());
            addValueChangedAction(sw, [this, sw] { invertThemeAction(sw->isOn()); });
        }
    } else if (ip.section == 1 && ip.row == 0) {
        cell->label().setText(core::L("Font"));
        const std::string face = stringOf("fontFace");
        if (auto* value = controlOf<ui::Label>(*cell)) {
            value->setText(face);
            // A face that is not installed shows in the default font.
            value->setFontFamily(gfx::Fonts::hasFamily(face) ? face : "");
        }
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else if (auto* s = controlOf<FVLenientSlider>(*cell)) {
        if (ip.section == 1) {
            cell->label().setText(core::L("Font Size"));
            s->setMinimumValue(0.5);
            s->setMaximumValue(3.0);
            s->setValue(copy.floatForKey("fontScale"));
            addValueChangedAction(s, [this, s] { fontSizeAction(static_cast<float>(s->value())); });
        } else {
            cell->label().setText(core::L("Image Opacity"));
            // The range stops at 0.1, so the slider cannot make the picture vanish entirely;
            // removing it is done through the action sheet.
            s->setMinimumValue(0.1);
            s->setMaximumValue(1.0);
            // Read under the themed key, just as backgroundImageOpacityAction() writes it, so the
            // night theme has its own opacity.
            s->setValue(copy.floatForKey(themedKey("backgroundImageOpacity")));
            addValueChangedAction(s, [this, s] { backgroundImageOpacityAction(static_cast<float>(s->value())); });
        }
    }
    return cell;
}

void FVBookAppearanceController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    FVDefaultsController& copy = *defaultsController();
    auto tab = this;
    if (ip.section == 0 && ip.row == 0) {
        showPopupViewWithTableDelegate(std::make_shared<FVDefaultsThemeTableDelegate>(tab));
    } else if (ip.section == 1 && ip.row == 0) {
        showPopupViewWithTableDelegate(std::make_shared<FVDefaultsFontTableDelegate>(tab, "fontFace"));
    } else if (ip.section == 2) {
        static const char* const keys[] = {"backgroundColorName", "foregroundColorName", "linkColorName"};
        // The last argument is true for the background colour row alone.
        showPopupViewWithTableDelegate(
            std::make_shared<FVDefaultsColorTableDelegate>(tab, themedKey(keys[ip.row]), ip.row == 0));
    } else if (ip.section == 3 && ip.row == 0) {
        // With a picture set, the row stays selected until the sheet is answered, and
        // actionSheetClickedButtonAtIndex() deselects it. Without one the picker opens directly,
        // and since the picker callbacks never touch the selection, it is cleared here first.
        if (copy.backgroundImage()) {
            showBackgroundImageActionSheet();
        } else {
            table.deselectRowAtIndexPath(ip, true);
            showBackgroundImagePicker();
        }
    } else {
        // What remains are the night switch and the two slider rows.
        toggleLargeControlAtIndexPath(ip);
    }
}

// The switch must be stored before the refreshes, since they read the theme. The whole table is
// reloaded because the theme row's label, the three colours and the opacity all change with it.
void FVBookAppearanceController::invertThemeAction(bool on) {
    defaultsController()->setBool(on, "invertColors");
    defaultsController()->updatePreviewStyleIncludeBackground(true);
    tableView()->reloadData();
}

// Size has no bearing on the background, so the preview is refreshed without it. The table is not
// reloaded: the slider being dragged already shows the value.
void FVBookAppearanceController::fontSizeAction(float value) {
    defaultsController()->setFloat(value, "fontScale");
    defaultsController()->updatePreviewStyleIncludeBackground(false);
}

void FVBookAppearanceController::backgroundImageOpacityAction(float value) {
    defaultsController()->setFloat(value, themedKey("backgroundImageOpacity"));
    defaultsController()->updatePreviewStyleIncludeBackground(true);
}

// --- the background picture -----------------------------------------------------------------

void FVBookAppearanceController::setAccessoryForBackgroundImageCell(FVActivityIndicatorTableViewCell& cell) {
    // While a picture is being scaled, the row shows only its activity state, and the thumbnail is
    // left for the reload that follows the scaling.
    if (resizing_) {
        cell.setActivity(true);
        return;
    }
    cell.setActivity(false);
    const gfx::Image& image = defaultsController()->backgroundImage();
    // A null view is set on purpose when there is no picture, so that a reused cell drops the old
    // thumbnail.
    cell.setAccessoryView(
        image ? std::make_shared<FVScalingImageView>(ui::Rect{0, 0, kAccessorySide, kAccessorySide}, image) : nullptr);
    // Without a picture the row reads like its neighbours: the value "None" and the chevron of a
    // row that opens a choice.
    if (auto* value = cell.detailTextLabel()) value->setText(image ? std::string() : core::L("None"));
    cell.setAccessoryType(image ? ui::TableViewCellAccessoryType::None
                                : ui::TableViewCellAccessoryType::DisclosureIndicator);
}

// The sheet is kept in imageSheet_ so that its answer can be recognised and its delegate cleared
// in the destructor.
void FVBookAppearanceController::showBackgroundImageActionSheet() {
    imageSheet_ = ui::ActionSheet::make(core::L("Edit Background Image"),
                                        core::weakDelegate<ui::ActionSheetDelegate>(this), core::L("Cancel"),
                                        core::L("Delete Background Image"), {core::L("Select from Photo Album")});
    FVActionSheetAdditions::showInViewController(*imageSheet_, this);
}

void FVBookAppearanceController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // An answer from any sheet but the one kept is ignored.
    if (&sheet != imageSheet_.get()) return;
    imageSheet_.reset();
    if (auto selected = tableView()->indexPathForSelectedRow()) tableView()->deselectRowAtIndexPath(*selected, true);
    // The platform numbers the destructive button first; the choices keep their own meaning.
    if (index == sheet.destructiveButtonIndex()) {
        // An empty image stands for no picture; the row then falls back to "None" and the normal
        // height.
        defaultsController()->setBackgroundImage({});
        // Any index that is neither destructive nor cancel must be "Select from Photo Album", the
        // sheet's only other button.
        backgroundImageDidChange();
    } else if (index != sheet.cancelButtonIndex()) {
        showBackgroundImagePicker();
    }
}

void FVBookAppearanceController::showBackgroundImagePicker() {
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setDelegate(this);
    // The same limit is checked again when the picture arrives, so a larger one is still scaled
    // down.
    picker->setNeededImageSide(static_cast<int>(FVDeviceAdditions::maxImageSize()));
    FVViewControllerAdditions::presentImagePicker(*this, picker);
}

void FVBookAppearanceController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    FVViewControllerAdditions::dismissImagePicker(picker);
}

// An empty image changes nothing and the present picture stays. Both sides must be within the
// limit to skip scaling: if the limit were 1024, a 1024 by 768 picture would be stored as it is,
// and a 1025 by 768 one scaled.
void FVBookAppearanceController::imagePickerControllerDidFinishPickingImage(ui::ImagePickerController& picker,
                                                                            const gfx::Image& image) {
    FVViewControllerAdditions::dismissImagePicker(picker);
    if (!image) return;
    const double maximum = FVDeviceAdditions::maxImageSize();
    if (image.width() <= maximum && image.height() <= maximum) {
        defaultsController()->setBackgroundImage(image);
        backgroundImageDidChange();
        return;
    }
    // Set before the reload below, which draws the spinner only if it finds this flag.
    resizing_ = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // A single shot with no delay: the work starts from the main loop after this callback has
    // returned. The weak pointer keeps the timer from holding a closed screen alive.
    scaleTimer_ = core::Timer::scheduled(0.0, false, [weak, image](core::Timer&) {
        if (auto self = std::dynamic_pointer_cast<FVBookAppearanceController>(weak.lock()))
            self->scaleDownImageForCoverTimer(image);
    });
    tableView()->reloadData();
}

void FVBookAppearanceController::scaleDownImageForCoverTimer(const gfx::Image& image) {
    // The scaling runs beside the main loop, so the row's spinner is drawn meanwhile; a screen
    // closed by then takes nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The thread is detached and nobody waits for it, so it may hold only the weak pointer and its
    // own copy of the image handle, never a plain this.
    std::thread([weak, image] {
        // A signal stack belongs to a single thread, so each new thread has to install its own.
        core::installSignalStackForThisThread();
        gfx::Image scaled = FVImageAdditions::imageScaledDownToMaximum(image, FVDeviceAdditions::maxImageSize());
        // The defaults and the table are touched on the main thread only, so just the finished
        // image crosses over.
        core::runOnMainThread([weak, scaled] {
            auto self = std::dynamic_pointer_cast<FVBookAppearanceController>(weak.lock());
            if (!self || !self->resizing_) return;
            // Must be cleared before backgroundImageDidChange(): its reload would otherwise draw
            // the spinner again and leave it there.
            self->resizing_ = false;
            self->defaultsController()->setBackgroundImage(scaled);
            self->backgroundImageDidChange();
        });
    }).detach();
}

// Reloads the table as well as the preview, because the picture decides the row's height,
// thumbnail, value text and chevron.
void FVBookAppearanceController::backgroundImageDidChange() {
    defaultsController()->updatePreviewStyleIncludeBackground(true);
    tableView()->reloadData();
}

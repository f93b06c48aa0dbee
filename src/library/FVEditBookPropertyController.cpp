/*
 * Shows a one-row form for a single value and hands the new text to the library, which swaps it
 * for the old one. The table creates the row's field, and the Save button, the change observer and
 * the confirmation all reach it through a weak reference. Saving takes two steps: saveAction only
 * puts up a sheet, and the sheet's destructive button leads to replaceBookValue. That path and
 * Cancel both end in the dismiss action, which may drop the last owner of the controller.
 */
#include "FVEditBookPropertyController.h"

#include "FVBook.h"
#include "FVLibrary.h"
#include "FVTextFieldTableViewCell.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/NavigationController.h"
#include "platform/core/DelegateRef.h"

FVEditBookPropertyController::FVEditBookPropertyController(const std::string& value, int property, std::string name)
    : FVTableViewController(ui::TableViewStyle::Grouped),
      prev_(value),
      value_(value),
      property_(property),
      propertyName_(std::move(name)) {
    setTitle(core::fillPlaceholders(core::L("Edit %@"), {propertyName_}));
    setHidesBottomBarWhenPushed(true);
}

FVEditBookPropertyController::~FVEditBookPropertyController() {
    textObserver_.reset();
    // A sheet still showing keeps itself alive; it must not answer to a gone editor.
    if (sheet_) sheet_->setDelegate(nullptr);
}

// Gives an empty string when the field has not been made or is already gone, so callers treat a
// missing field like blank text.
std::string FVEditBookPropertyController::typedText() const {
    auto field = field_.lock();
    return field ? field->text() : std::string();
}

void FVEditBookPropertyController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(
        ui::BarButtonSystemItem::Cancel, {this, "cancelAction:"}, [this] { cancelAction(); }));
    updateSaveControl();
}

void FVEditBookPropertyController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
    // The row's field is made when the table shows it, so changes are filtered by field here.
    textObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, nullptr, [this](const core::Notification& n) {
            if (auto field = field_.lock(); field && n.object.pointer() == field.get()) updateSaveControl();
        });
}

void FVEditBookPropertyController::viewDidAppear(bool animated) {
    FVTableViewController::viewDidAppear(animated);
    if (auto field = field_.lock()) field->becomeFirstResponder();
}

void FVEditBookPropertyController::viewWillDisappear(bool animated) {
    FVTableViewController::viewWillDisappear(animated);
    // The observer lives only while the screen is showing; viewWillAppear adds it again when the
    // screen returns.
    textObserver_.reset();
}

std::shared_ptr<ui::TableViewCell> FVEditBookPropertyController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                                const ui::IndexPath&) {
    auto cell = FVTextFieldTableViewCell::reusableCell(table, CellIdentifier);
    ui::TextField& field = cell->textField();
    field.setEnablesReturnKeyAutomatically(true);
    field.setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    // Names are typed as they stand; a subject is a word the spelling aids may know.
    field.setAutocorrection(property_ == FVLibrary::PropertySubject);
    field.setPlaceholder(core::fillPlaceholders(core::L("Enter %@"), {FVBook::lowercaseString(propertyName_)}));
    field.setText(value_);
    field_ = cell->sharedTextField();
    // Must come after field_ is set, because the check reads the text through field_ and would
    // otherwise find no field.
    updateSaveControl();
    return cell;
}

void FVEditBookPropertyController::updateSaveControl() {
    using Item = ui::BarButtonItem;
    // Blank text would be stored as an empty value in every book: no Save for it.
    const bool offer = !field_.expired() && !FVLibrary::trimmedValue(typedText()).empty();
    // A Save button already in place is left alone, so typing more letters does not replace it at
    // each change.
    if (!offer)
        navigationItem().setRightBarButtonItem(nullptr);
    else if (!navigationItem().rightBarButtonItem())
        navigationItem().setRightBarButtonItem(
            Item::withSystemItem(ui::BarButtonSystemItem::Save, {this, "saveAction:"}, [this] { saveAction(); }));
}

void FVEditBookPropertyController::saveAction() {
    // A second tap while the sheet is up is ignored, so there is one question at a time.
    if (FVLibrary::trimmedValue(typedText()).empty() || (sheet_ && sheet_->isVisible())) return;
    // A former sheet that is no longer visible loses its delegate before it is replaced, so a late
    // answer cannot reach this controller.
    if (sheet_) sheet_->setDelegate(nullptr);
    sheet_ =
        ui::ActionSheet::make(core::fillPlaceholders(core::L("Are you sure you want to change all books with this %@?"),
                                                     {FVBook::lowercaseString(propertyName_)}),
                              core::weakDelegate<ui::ActionSheetDelegate>(this), core::L("Cancel"), title());
    sheet_->showInView(*view());
}

void FVEditBookPropertyController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (&sheet != sheet_.get()) return;
    const bool confirmed = index == sheet.destructiveButtonIndex();
    auto shown = std::move(sheet_);  // alive until this answer is done
    shown->setDelegate(nullptr);
    if (!confirmed) return;
    // The text is read again at the moment of confirmation instead of being remembered from
    // saveAction, so the blank check has to be repeated too.
    const std::string typed = typedText();
    if (FVLibrary::trimmedValue(typed).empty()) return;
    // prev_ keeps the value the screen was opened with, since that is what the books are searched
    // for. With no shared library value_ stays as it was, and the screen still closes.
    if (FVLibrary* library = FVLibrary::sharedLibrary()) value_ = library->replaceBookValue(prev_, typed, property_);
    // The opener may release this controller inside the action; keep holds it until the function
    // returns.
    auto keep = weak_from_this().lock();
    if (dismiss_) dismiss_(*this);
}

// value_ is not touched here, so the opener reads back the value it passed in.
void FVEditBookPropertyController::cancelAction() {
    auto keep = weak_from_this().lock();
    if (dismiss_) dismiss_(*this);
}

/*
 * Asks for one string in a single table row and hands itself to the dismiss callback when done.
 * The result is left in string_: a value after saving, empty optional after cancelling. The save
 * button exists only while the text is acceptable, and is rebuilt on each text change, when the
 * row is made and when the screen appears.
 */
#include "FVInputStringController.h"
#include "FVViewControllerAdditions.h"

#include "platform/ui/NavigationController.h"

FVInputStringController::FVInputStringController() = default;

void FVInputStringController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [this] { cancelAction(); }));
}

void FVInputStringController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
    // The row's field is made when the table shows it, so changes are filtered by field here.
    textObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, {}, [this](const core::Notification& n) {
            if (auto field = field_.lock(); field && n.object.pointer() == field.get()) updateSaveControl();
        });
    // The row may not exist yet; the text then counts as empty and no save button is shown.
    updateSaveControl();
}

void FVInputStringController::viewDidAppear(bool animated) {
    FVTableViewController::viewDidAppear(animated);
    // Focus waits until the screen has appeared, and is skipped if the row has no field yet.
    if (auto field = field_.lock()) field->becomeFirstResponder();
}

void FVInputStringController::viewWillDisappear(bool animated) {
    FVTableViewController::viewWillDisappear(animated);
    // Pairs with viewWillAppear, which registers a new observer each time the screen returns.
    textObserver_.reset();
}

std::shared_ptr<ui::TableViewCell> FVInputStringController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath&) {
    // The cell may be a recycled one, so every field setting is applied again below.
    auto cell = FVTextFieldTableViewCell::reusableCell(table, kCellIdentifier);
    ui::TextField& field = cell->textField();
    field.setKeyboardType(static_cast<ui::KeyboardType>(keyboardType_));
    // The prefill is only a hint behind the empty field: it is not entered as text, so it alone
    // doesn't bring up the save button.
    field.setPlaceholder(prefillText_.empty() ? promptLabel_ : prefillText_);
    // An address is typed as it stands: no spelling marks or corrections.
    field.setAutocorrection(keyboardType_ != kKeyboardTypeURL);
    field.setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field.setText(string_.value_or(""));
    field_ = cell->sharedTextField();
    // Brings the button into line with the text just put in, without waiting for a change notice.
    updateSaveControl();
    return cell;
}

void FVInputStringController::updateSaveControl() {
    auto field = field_.lock();
    const std::string text = field ? field->text() : std::string();
    // Empty text is refused before the validator runs, so validators needn't handle it.
    const bool allowed = !text.empty() && (!validate_ || validate_(text));
    if (!allowed) {
        navigationItem().setRightBarButtonItem(nullptr);
        return;
    }
    auto action = [this] { saveAction(); };
    if (saveLabel_.empty())
        navigationItem().setRightBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Save, action));
    else
        navigationItem().setRightBarButtonItem(
            ui::BarButtonItem::withTitle(saveLabel_, ui::BarButtonItemStyle::Done, action));
}

void FVInputStringController::saveAction() {
    auto field = field_.lock();
    // If the field is gone the result is an empty string, which still differs from a cancel.
    string_ = field ? field->text() : std::string();
    // Called last, once the result is in place; nothing here uses the controller afterwards.
    if (dismiss_) dismiss_(*this);
}

void FVInputStringController::cancelAction() {
    // Drops any starting value too, so the callback can tell a cancel from an unchanged text.
    string_.reset();
    if (dismiss_) dismiss_(*this);
}

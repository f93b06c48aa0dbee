/*
 * Edits one string in a one-field table screen. The table's row request fills the field from
 * string_ and keeps a weak reference to it in field_. From then on, text changes refresh the clear
 * icon and the Save button. Save copies the field's text into string_ and Cancel empties it to
 * nullopt. Both then call dismiss_ with this controller.
 */
#include "FVInputStringController.h"

#include <gtk/gtk.h>

#include "platform/ui/NavigationController.h"

FVInputStringController::FVInputStringController() = default;

void FVInputStringController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [this] { cancelAction(); }));
}

void FVInputStringController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
    // The row's field is made when the table shows it, so changes are filtered by field here.
    textObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, {}, [this](const core::Notification& n) {
            if (auto field = field_.lock(); field && n.object.pointer() == field.get()) {
                updateClearButton();
                updateSaveControl();
            }
        });
    // On a first appearance the row may not exist yet; field_ is then empty and Save is absent
    // until the row is made.
    updateSaveControl();
}

void FVInputStringController::viewDidAppear(bool animated) {
    FVTableViewController::viewDidAppear(animated);
    if (auto field = field_.lock()) field->becomeFirstResponder();
}

void FVInputStringController::viewWillDisappear(bool animated) {
    FVTableViewController::viewWillDisappear(animated);
    textObserver_.reset();
}

std::shared_ptr<ui::TableViewCell> FVInputStringController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath&) {
    // The unchecked cast relies on kCellIdentifier standing for this cell type alone.
    auto cell = std::static_pointer_cast<FVTextFieldTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = std::make_shared<FVTextFieldTableViewCell>(kCellIdentifier);
    ui::TextField& field = cell->textField();
    field.setKeyboardType(static_cast<ui::KeyboardType>(keyboardType_));
    // The prefill is only a placeholder: with an empty string_ and a prefill of "Notes", the field
    // still counts as empty, so Save stays away.
    field.setPlaceholder(prefillText_.empty() ? promptLabel_ : prefillText_);
    GtkWidget* entry = field.entryWidget();
    if (keyboardType_ == kKeyboardTypeURL && GTK_IS_ENTRY(entry)) {
        gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_URL);
        gtk_entry_set_input_hints(GTK_ENTRY(entry), GTK_INPUT_HINT_NO_SPELLCHECK);
    }
    // The clear button.
    if (GTK_IS_ENTRY(entry) && !g_object_get_data(G_OBJECT(entry), "folivo-clear")) {
        g_object_set_data(G_OBJECT(entry), "folivo-clear", GINT_TO_POINTER(1));
        g_signal_connect(entry, "icon-press", G_CALLBACK(+[](GtkEntry* e, GtkEntryIconPosition pos, gpointer) {
                             if (pos == GTK_ENTRY_ICON_SECONDARY) gtk_editable_set_text(GTK_EDITABLE(e), "");
                         }),
                         nullptr);
    }
    // For a new cell the observer cannot match the field until field_ is set, so both updates are
    // called by hand afterwards.
    field.setText(string_.value_or(""));
    field_ = cell->sharedTextField();
    updateClearButton();
    updateSaveControl();
    return cell;
}

void FVInputStringController::updateClearButton() {
    auto field = field_.lock();
    if (!field || !GTK_IS_ENTRY(field->entryWidget())) return;
    // A null icon name makes GTK remove the icon.
    gtk_entry_set_icon_from_icon_name(GTK_ENTRY(field->entryWidget()), GTK_ENTRY_ICON_SECONDARY,
                                      field->text().empty() ? nullptr : "edit-clear-symbolic");
}

void FVInputStringController::updateSaveControl() {
    auto field = field_.lock();
    const std::string text = field ? field->text() : std::string();
    // Empty text is refused before validate_ is asked; without a validator, non-empty text passes.
    const bool allowed = !text.empty() && (!validate_ || validate_(text));
    if (!allowed) {
        navigationItem().setRightBarButtonItem(nullptr);
        return;
    }
    auto action = [this] { saveAction(); };
    if (saveLabel_.empty())
        navigationItem().setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Save, action));
    else
        navigationItem().setRightBarButtonItem(
            ui::BarButtonItem::withTitle(saveLabel_, ui::BarButtonItemStyle::Done, action));
}

void FVInputStringController::saveAction() {
    auto field = field_.lock();
    // A vanished field gives an empty string, which still differs from Cancel's nullopt.
    string_ = field ? field->text() : std::string();
    if (dismiss_) dismiss_(*this);
}

void FVInputStringController::cancelAction() {
    string_.reset();
    if (dismiss_) dismiss_(*this);
}

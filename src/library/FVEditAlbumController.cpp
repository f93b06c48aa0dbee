/*
 * Edits one name in a one-row table and stores it as a new or renamed user collection. The typed
 * text is copied into name_ on each change while the screen is visible, and updateControls derives
 * the Save button from it. Save writes to the library and then calls the dismiss action; Cancel
 * calls that action alone.
 */
#include "FVEditAlbumController.h"

#include "FVLibrary.h"
#include "FVTextFieldTableViewCell.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"

FVEditAlbumController::FVEditAlbumController(std::shared_ptr<FVAlbum> album)
    : FVTableViewController(ui::TableViewStyle::Grouped),
      album_(std::move(album)),
      name_(album_ ? album_->name() : std::string()),
      new_(!album_) {
    setTitle(core::L(new_ ? "Add Collection" : "Edit Collection"));
    setHidesBottomBarWhenPushed(true);
}

// The observer's handler captures this directly, so the registration must not outlive the
// controller.
FVEditAlbumController::~FVEditAlbumController() { textObserver_.reset(); }

std::optional<std::string> FVEditAlbumController::tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) {
    return core::L("Name");
}

void FVEditAlbumController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
}

void FVEditAlbumController::viewDidAppear(bool animated) {
    FVTableViewController::viewDidAppear(animated);
    updateControls();
    if (auto field = field_.lock()) field->becomeFirstResponder();
    // The name follows the field on every change, so Save and its button see the current text.
    textObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, nullptr, [this](const core::Notification& n) {
            // The notification is observed for text fields in general; only a change in this row's
            // own field may alter name_.
            if (auto field = field_.lock(); field && n.object.pointer() == field.get()) {
                name_ = field->text();
                updateControls();
            }
        });
}

void FVEditAlbumController::viewWillDisappear(bool animated) {
    FVTableViewController::viewWillDisappear(animated);
    textObserver_.reset();
    // Takes the final text now that the observer is gone, so a cell made again later starts from
    // it.
    if (auto field = field_.lock()) name_ = field->text();
}

std::shared_ptr<ui::TableViewCell> FVEditAlbumController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                         const ui::IndexPath&) {
    auto cell = FVTextFieldTableViewCell::reusableCell(table, CellIdentifier);
    ui::TextField& field = cell->textField();
    field.setEnablesReturnKeyAutomatically(true);
    field.setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field.setPlaceholder(core::L("Enter collection name"));
    field.setText(name_);
    // Held weakly because the cell owns the field: once the cell is gone, callers fall back on
    // name_.
    field_ = cell->sharedTextField();
    updateControls();
    return cell;
}

void FVEditAlbumController::updateControls() {
    // Until the row's field exists there is nothing to edit, so the buttons wait for it.
    if (field_.expired()) return;
    using Item = ui::BarButtonItem;
    if (!navigationItem().leftBarButtonItem())
        navigationItem().setLeftBarButtonItem(
            Item::withSystemItem(ui::BarButtonSystemItem::Cancel, {this, "cancelAction:"}, [this] { cancelAction(); }));
    // The library refuses a blank name; offering Save for one would do nothing, silently.
    if (FVLibrary::trimmedValue(name_).empty())
        navigationItem().setRightBarButtonItem(nullptr);
    else if (!navigationItem().rightBarButtonItem())
        navigationItem().setRightBarButtonItem(
            Item::withSystemItem(ui::BarButtonSystemItem::Save, {this, "saveAction:"}, [this] { saveAction(); }));
}

void FVEditAlbumController::saveAction() {
    if (auto field = field_.lock()) name_ = field->text();
    if (FVLibrary::trimmedValue(name_).empty()) return;
    // With no library nothing is stored, yet the dismiss action below still runs.
    if (FVLibrary* library = FVLibrary::sharedLibrary()) {
        // new_ stays true after a save, so album_ is tested as well: a second Save renames the
        // collection just created instead of adding another.
        if (new_ && !album_)
            album_ = library->createUserAlbumWithName(name_);
        else if (album_)
            library->updateUserAlbum(album_, name_);
    }
    // The dismiss action may drop the opener's last reference; this one keeps the controller, and
    // the action stored in it, alive until the call returns.
    auto keep = weak_from_this().lock();
    if (dismiss_) dismiss_(*this);
}

void FVEditAlbumController::cancelAction() {
    auto keep = weak_from_this().lock();
    if (dismiss_) dismiss_(*this);
}

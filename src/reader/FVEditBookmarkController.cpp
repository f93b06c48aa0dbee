/*
 * A one-field form that names a new bookmark or renames an existing one. The constructors settle
 * which of the two it is, and building the table's row fills the text field from the held name.
 * From then on the field is the source of truth: typing sends a notification that ends in
 * updateControls, which shows or removes Save. Save and Cancel both end in dismiss, and only Save
 * writes to the library first.
 */
#include "FVEditBookmarkController.h"

#include "FVBook.h"
#include "FVBookmark.h"
#include "FVLibrary.h"
#include "FVTextFieldTableViewCell.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"

namespace {
constexpr const char* kInterfaceName = "FVEditBookmarkController";
constexpr const char* kNameCell = "NameTableCell";
}  // namespace

FVEditBookmarkController::FVEditBookmarkController(std::shared_ptr<FVBookmark> bookmark, std::shared_ptr<FVBook> book,
                                                   std::string name, std::string location, double bookPosition,
                                                   double readPosition)
    : FVTableViewController(ui::TableViewStyle::Grouped),
      bookmark_(std::move(bookmark)),
      book_(std::move(book)),
      name_(std::move(name)),
      location_(std::move(location)),
      bookPosition_(bookPosition),
      readPosition_(readPosition) {
    // Tests the member, because the parameter has already been moved from. The flag is set once
    // here, so it stays true after Save has stored a new bookmark in bookmark_.
    new_ = bookmark_ == nullptr;
    setTitle(core::L(new_ ? "Add Bookmark" : "Edit Bookmark"));
    setHidesBottomBarWhenPushed(true);
}

FVEditBookmarkController::FVEditBookmarkController(std::shared_ptr<FVBook> book, std::string name,
                                                   std::string location, double bookPosition, double readPosition)
    : FVEditBookmarkController(nullptr, std::move(book), std::move(name), std::move(location), bookPosition,
                               readPosition) {}

// The bookmark is copied, not moved, into the first argument: the other arguments read it too, and
// their order of evaluation is not fixed. A null bookmark gives empty texts and position 0, and as
// there is no book either, Save then writes nothing.
FVEditBookmarkController::FVEditBookmarkController(std::shared_ptr<FVBookmark> bookmark, double readPosition)
    : FVEditBookmarkController(bookmark, nullptr, bookmark ? bookmark->name() : std::string(),
                               bookmark ? bookmark->location() : std::string(),
                               bookmark ? bookmark->bookPosition() : 0.0, readPosition) {}

// The observer's callback captures this, so it must be gone before the other members are.
FVEditBookmarkController::~FVEditBookmarkController() { textObserver_.reset(); }

void FVEditBookmarkController::loadView() { loadTableInterface(kInterfaceName, ui::TableViewStyle::Grouped); }

void FVEditBookmarkController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
}

// The field exists only once the table has made its row, hence the null check. Each text change is
// routed to updateControls, so Save follows the typing.
void FVEditBookmarkController::viewDidAppear(bool) {
    updateControls();
    if (field_) field_->becomeFirstResponder();
    textObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, {}, [this](const core::Notification&) { textDidChange(); });
}

// Ends the observation begun in viewDidAppear, so typing is heard only while the editor is on
// screen.
void FVEditBookmarkController::viewWillDisappear(bool) {
    textObserver_.reset();
    // A view shown again later shows what was typed.
    if (field_) name_ = field_->text();
}

std::optional<std::string> FVEditBookmarkController::tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) {
    return core::L("Name");
}

std::shared_ptr<ui::TableViewCell> FVEditBookmarkController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath&) {
    auto cell = FVTextFieldTableViewCell::reusableCell(table, kNameCell);
    ui::TextField& field = cell->textField();
    field.setEnablesReturnKeyAutomatically(true);
    field.setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field.setPlaceholder(core::L("Enter bookmark name"));
    // Text typed before the row was made again stays.
    field.setText(field_ && field_ != cell->sharedTextField() ? field_->text() : name_);
    // Must come after the text has been carried over from the old field and before updateControls,
    // which reads field_ to decide on Save.
    field_ = cell->sharedTextField();
    updateControls();
    return cell;
}

// Runs on every text change, so each bar item is made once, kept, and set only when the bar holds
// another. Going from "" to "A" puts Save in the bar, and deleting the "A" takes it out again.
void FVEditBookmarkController::updateControls() {
    if (!field_) return;
    if (!cancelItem_)
        cancelItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [this] { cancelAction(); });
    if (navigationItem().leftBarButtonItem() != cancelItem_) navigationItem().setLeftBarButtonItem(cancelItem_);
    if (!field_->text().empty()) {
        if (!saveItem_)
            saveItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Save, [this] { saveAction(); });
        if (navigationItem().rightBarButtonItem() != saveItem_) navigationItem().setRightBarButtonItem(saveItem_);
    } else if (navigationItem().rightBarButtonItem()) {
        navigationItem().setRightBarButtonItem(nullptr);
    }
}

// Without a row the held name is saved. An empty name returns early and leaves the editor open.
void FVEditBookmarkController::saveAction() {
    const std::string name = field_ ? field_->text() : name_;
    if (name.empty()) return;
    name_ = name;
    if (FVLibrary* library = FVLibrary::sharedLibrary()) {
        if (bookmark_) {
            library->updateBookmark(*bookmark_, name);
        } else if (book_) {
            // A name the library refuses (blank) stores nothing: the editor still closes.
            bookmark_ = library->createBookmarkWithName(name, location_, bookPosition_, readPosition_, *book_);
        }
    }
    dismiss();
}

void FVEditBookmarkController::cancelAction() { dismiss(); }

// The editor must be owned by a shared_ptr, or shared_from_this has nothing to share.
void FVEditBookmarkController::dismiss() {
    // The action may release the editor: keep it alive through the call.
    auto keep = shared_from_this();
    if (dismiss_) dismiss_(*this);
}

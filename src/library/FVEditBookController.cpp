/*
 * Edits a copy of a book's title, author, subjects, collections and cover, and writes it to the
 * library on Save. The constructor loads the copy; text fields, checklists, the image picker and
 * the web cover lookup change it, and Cancel simply closes. Deleting, or returning a loan, goes
 * through a confirmation sheet and acts on the library at once. The flags loading_, bookGone_ and
 * closed_ decide whether Save is offered, and updateButtons must run after one of them changes.
 * Callbacks that may arrive late hold the editor weakly or are detached in the destructor.
 */
#include "FVEditBookController.h"

#include <algorithm>
#include <filesystem>

#include "FVActionSheetAdditions.h"
#include "FVActivityIndicatorTableViewCell.h"
#include "FVBaseTableViewCell.h"
#include "FVBookDrop.h"
#include "FVBookInfoHelper.h"
#include "FVButtonTableViewCell.h"
#include "FVDataDownloadManager.h"
#include "FVDeviceAdditions.h"
#include "FVImageAdditions.h"
#include "FVLibrary.h"
#include "FVScalingImageView.h"
#include "FVSelectGroupsController.h"
#include "FVStringAdditions.h"
#include "FVTextFieldTableViewCell.h"
#include "FVURLAdditions.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"
#include "platform/core/Strings.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/core/DelegateRef.h"

namespace {

// Rows of section 1. Collections comes last because it is left out when there are no user
// collections, and the other two must keep their numbers.
constexpr std::size_t kCoverRow = 0, kSubjectsRow = 1, kCollectionsRow = 2;

// Subjects once each, in the order chosen.
std::vector<std::string> subjectSet(const std::vector<std::string>& subjects) {
    // Subjects A, B, A become A, B. Each entry is searched for in the result so far, which keeps
    // the order but costs quadratic time, fine for short lists.
    std::vector<std::string> out;
    for (const auto& s : subjects)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

}  // namespace

FVEditBookController::FVEditBookController(std::shared_ptr<FVBook> book)
    : FVTableViewController(ui::TableViewStyle::Grouped), book_(std::move(book)) {
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (book_) {
        bookTitle_ = book_->title();
        bookAuthor_ = book_->author();
    }
    Albums albums;
    Subjects subjects;
    if (library && book_) {
        albums = library->userAlbumsWithBook(*book_);
        subjects = library->subjectsForBook(*book_);
        userAlbumCount_ = library->userAlbumCount();
        const std::string cover = library->imageFileForBook(*book_, false);
        // The error code overload reports a file that cannot be examined as not regular instead of
        // throwing out of the constructor.
        std::error_code ec;
        if (!cover.empty() && std::filesystem::is_regular_file(cover, ec)) bookImage_ = gfx::Image::fromFile(cover);
    }
    // Shared and constant, so that a checklist can hand back the same array and checklistDismissed
    // can recognise an unchanged choice by its pointer alone.
    bookAlbums_ = std::make_shared<const Albums>(std::move(albums));
    bookSubjects_ = std::make_shared<const Subjects>(std::move(subjects));
    setTitle(core::L("Edit"));
    setHidesBottomBarWhenPushed(true);

    // A book deleted elsewhere cannot be saved any more: Save goes until the opener closes the editor.
    deletedObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        FVLibrary::DeletedBookNotification, nullptr, [this](const core::Notification& n) {
            // The payload must hold exactly a shared FVBook pointer, otherwise the cast gives null
            // and the notice is ignored. Books are compared by objectId, since the sender may hold
            // another object for the same book.
            const auto* deleted = std::any_cast<std::shared_ptr<FVBook>>(&n.payload);
            if (!book_ || !deleted || !*deleted || (*deleted)->objectId() != book_->objectId()) return;
            bookGone_ = true;
            updateButtons();
        });
}

FVEditBookController::~FVEditBookController() {
    // Several handlers and delegates point straight at this editor, so each is cut off here.
    // Observers go first, so that cancelling the downloads cannot call back into a half-destroyed
    // object.
    deletedObserver_.reset();
    textObserver_.reset();
    coverObserver_.reset();
    if (coverDownloadMgr_) coverDownloadMgr_->cancelAllDownloads();
    if (resizeTimer_) resizeTimer_->invalidate();
    // A delegate is cleared only while it is still this editor, so one that has been set to
    // something else is left alone.
    if (bookDrop_ && bookDrop_->delegate() == this) bookDrop_->setDelegate(nullptr);
    if (sheet_ && sheet_->delegate() == this) sheet_->setDelegate(nullptr);
    if (alert_ && alert_->delegate() == this) alert_->setDelegate(nullptr);
    if (picker_ && picker_->delegate() == this) picker_->setDelegate(nullptr);
    if (imageList_) {
        imageList_->setDataSource(nullptr);
        imageList_->setDelegate(nullptr);
    }
}

void FVEditBookController::dismiss() {
    if (dismiss_) dismiss_(*this);
}

void FVEditBookController::setBookImage(const gfx::Image& image) {
    // Setting the cover that is already there must not raise bookImageChanged_, because that flag
    // makes Save write the cover file. Removing a cover from a book without one is therefore no
    // change, and neither is setting an image that shares the present surface.
    if (image.isNull() && bookImage_.isNull()) return;
    if (!image.isNull() && !bookImage_.isNull() && image.surface() == bookImage_.surface()) return;
    bookImage_ = image;
    bookImageChanged_ = true;
}

void FVEditBookController::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    // Before the view exists there are no buttons to adjust; viewWillAppear brings them up to date
    // later.
    if (isViewLoaded()) updateButtons();
}

bool FVEditBookController::returnsBook() const {
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (!library || !book_) return false;
    // A book counts as returnable only with non-empty loan data and a loan still running. An
    // expiration of 0 means no end date. With the clock at 1000, an expiration of 1500 gives true
    // and one of 900 gives false, so the book is offered for deletion instead.
    const auto loanData = library->loanDataForBook(*book_);
    if (!loanData || loanData->empty()) return false;
    const double expiration = book_->expirationTime();
    return expiration == 0 || expiration > core::timeIntervalSinceReferenceDate();
}

// --- the fields ---------------------------------------------------------------------------------

ui::TextField* FVEditBookController::titleField() const {
    // Looked up afresh on each call, since a reload can replace the cell. The result is null
    // without a table, or when the table has no such cell at the moment, so callers must check it.
    auto* cell =
        tableView() ? dynamic_cast<FVTextFieldTableViewCell*>(tableView()->cellForRowAtIndexPath({0, 0})) : nullptr;
    return cell ? &cell->textField() : nullptr;
}

ui::TextField* FVEditBookController::authorField() const {
    auto* cell =
        tableView() ? dynamic_cast<FVTextFieldTableViewCell*>(tableView()->cellForRowAtIndexPath({0, 1})) : nullptr;
    return cell ? &cell->textField() : nullptr;
}

bool FVEditBookController::fieldsShown() const { return titleField() && authorField(); }

std::string FVEditBookController::fieldText(int row) const {
    ui::TextField* field = row == 0 ? titleField() : authorField();
    // The live field wins; without one, the text kept from the last change stands in. Any row
    // other than 0 is taken as the author.
    if (field) return field->text();
    return row == 0 ? bookTitle_ : bookAuthor_;
}

bool FVEditBookController::textFieldShouldReturn(ui::TextField& field) {
    // Return just ends the typing. It does not save.
    field.resignFirstResponder();
    return false;
}

// --- appearing ----------------------------------------------------------------------------------

void FVEditBookController::viewDidLoad() { FVTableViewController::viewDidLoad(); }

void FVEditBookController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
    // Typed texts are kept on every change, so a reload of the table (a new cover) never loses them.
    textObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, nullptr, [this](const core::Notification& n) {
            const void* field = n.object.pointer();
            // This check matters for the comparisons below: a missing title field is null too, so
            // a null sender would match it and title->text() would go through a null pointer.
            if (!field) return;
            // Both fields are looked up at the time of the change, so the handler still works
            // after a reload has made new cells. Changes in fields of other screens fall through
            // to the return.
            if (ui::TextField* title = titleField(); title == field)
                bookTitle_ = title->text();
            else if (ui::TextField* author = authorField(); author == field)
                bookAuthor_ = author->text();
            else
                return;
            updateButtons();
        });
    updateButtons();
}

void FVEditBookController::viewDidAppear(bool animated) {
    FVTableViewController::viewDidAppear(animated);
    updateButtons();
}

void FVEditBookController::viewWillDisappear(bool animated) {
    FVTableViewController::viewWillDisappear(animated);
    textObserver_.reset();
    // Last reading before the screen is covered, for example by a checklist. If a field is
    // missing, fieldText returns the kept text and the assignment changes nothing.
    bookTitle_ = fieldText(0);
    bookAuthor_ = fieldText(1);
}

void FVEditBookController::tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell&, const ui::IndexPath& ip) {
    if (ip.section != 0) return;
    // The cell is placed after this call: the buttons look at the fields on the next turn.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The timer may fire after the editor has closed, hence the weak reference.
    core::Timer::scheduled(0, false, [weak](core::Timer&) {
        if (auto self = std::dynamic_pointer_cast<FVEditBookController>(weak.lock())) self->updateButtons();
    });
}

void FVEditBookController::updateButtons() {
    // Works out both bar buttons from the current state, so it can be called at any time and as
    // often as needed. Until both text fields can be found it leaves the bar as it is; the timer
    // started in tableViewWillDisplayCell calls again once the cells are in place.
    if (!isViewLoaded() || !fieldsShown()) return;
    ui::NavigationItem& item = navigationItem();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // While a return is running there is neither Cancel nor a back button, so the user cannot
    // leave before the answer arrives.
    if (!loading_) {
        if (!item.leftBarButtonItem())
            item.setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak] {
                if (auto self = std::dynamic_pointer_cast<FVEditBookController>(weak.lock())) self->cancelAction();
            }));
        if (item.hidesBackButton()) item.setHidesBackButton(false);
    } else {
        item.setLeftBarButtonItem(nullptr);
        item.setHidesBackButton(true);
    }
    // A title of blanks would be stored empty: it cannot be saved.
    const bool canSave =
        !loading_ && !bookGone_ && !closed_ && !FVStringAdditions::stringByTrimmingWhitespace(fieldText(0)).empty();
    // A button is made only when it is missing, so calling this on each typed letter does not keep
    // replacing it.
    if (canSave) {
        if (!item.rightBarButtonItem())
            item.setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Save, [weak] {
                if (auto self = std::dynamic_pointer_cast<FVEditBookController>(weak.lock())) self->saveAction();
            }));
    } else if (item.rightBarButtonItem()) {
        item.setRightBarButtonItem(nullptr);
    }
}

// --- the table ----------------------------------------------------------------------------------

std::size_t FVEditBookController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    switch (section) {
        case 0:
            return 2;
        case 1:
            // The collection count is read once, in the constructor, so the number of rows stays
            // the same while the editor is open.
            return userAlbumCount_ != 0 ? 3 : 2;
        default:
            return 1;
    }
}

std::optional<std::string> FVEditBookController::tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) {
    if (section == 0) return core::L("Title & Author");
    return std::nullopt;
}

double FVEditBookController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // A cover fixes the height of its row at 60 on all devices. Without one it is like the others:
    // 68 on an iPad, 45 elsewhere.
    if (ip.section == 1 && ip.row == kCoverRow && bookImage_) return 60;
    return FVDeviceAdditions::isiPad() ? 68 : 45;
}

std::shared_ptr<ui::TableViewCell> FVEditBookController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                        const ui::IndexPath& ip) {
    if (ip.section == 0) {
        auto cell = std::dynamic_pointer_cast<FVTextFieldTableViewCell>(
            table.dequeueReusableCellWithIdentifier(PropertyCellIdentifier));
        // Settings common to both rows are made once, when the cell is created. A reused cell may
        // come from the other row, so its text is set each time below.
        if (!cell) {
            cell = std::make_shared<FVTextFieldTableViewCell>(PropertyCellIdentifier);
            cell->textField().setAutocorrection(false);
            cell->textField().setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
            cell->textField().setDelegate(this);
        }
        // Filled from the kept texts, not from the book, so what has been typed survives a reload.
        cell->textField().setText(ip.row == 0 ? bookTitle_ : bookAuthor_);
        return cell;
    }
    if (ip.section == 1 && ip.row == kCoverRow) {
        auto cell = std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(
            table.dequeueReusableCellWithIdentifier(CoverCellIdentifier));
        if (!cell)
            cell = std::make_shared<FVActivityIndicatorTableViewCell>(ui::TableViewCellStyle::Default,
                                                                      CoverCellIdentifier);
        cell->textLabel()->setText(core::L("Cover Image"));
        cell->setActivity(resizing_);
        // During scaling bookImage_ is still the old cover, so no preview is set. The reload after
        // scaling comes through here again and puts the new one in.
        if (!resizing_) {
            cell->setAccessoryView(
                bookImage_ ? std::make_shared<FVScalingImageView>(ui::Rect{0, 0, PreviewSide, PreviewSide}, bookImage_)
                           : nullptr);
        }
        return cell;
    }
    if (ip.section == 1) {
        auto cell = std::dynamic_pointer_cast<FVBaseTableViewCell>(
            table.dequeueReusableCellWithIdentifier(CollectionsCellIdentifier));
        if (!cell)
            cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, CollectionsCellIdentifier);
        cell->textLabel()->setText(core::L(ip.row == kSubjectsRow ? "Subjects" : "Collections"));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    auto cell =
        std::dynamic_pointer_cast<FVButtonTableViewCell>(table.dequeueReusableCellWithIdentifier(DeleteCellIdentifier));
    if (!cell) {
        cell = std::make_shared<FVButtonTableViewCell>(DeleteCellIdentifier);
        cell->setRedButtonStyle();
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        cell->button().addAction([weak] {
            auto self = std::dynamic_pointer_cast<FVEditBookController>(weak.lock());
            if (!self) return;
            // Decided at the moment of the tap, not when the cell was made: a loan may run out
            // while the editor is open, and then the book can only be deleted.
            if (self->returnsBook())
                self->returnAction();
            else
                self->deleteAction();
        });
    }
    cell->button().setTitle(core::L(returnsBook() ? "Return Book" : "Delete Book"));
    return cell;
}

void FVEditBookController::updateCoverAccessory() {
    if (!tableView()) return;
    // The row's height follows the cover too, so the whole table is laid out again.
    tableView()->reloadData();
}

void FVEditBookController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section != 1) return;
    if (ip.row == kCoverRow) {
        // The row stays selected while the sheet is up; the sheet's answer deselects it.
        showCoverSheet();
        return;
    }
    table.deselectRowAtIndexPath(ip, true);
    showChecklist(ip.row == kSubjectsRow);
}

// --- the cover ----------------------------------------------------------------------------------

void FVEditBookController::showCoverSheet() {
    // Built button by button: the delete choice (when there is a cover) comes third, "Cancel" always last.
    sheet_ = ui::ActionSheet::make(core::L("Edit Cover Image"), core::weakDelegate<ui::ActionSheetDelegate>(this),
                                   std::nullopt, std::nullopt,
                                   {core::L("Select from Photo Album"), core::L("Lookup on Web")});
    // The first two buttons are 0 and 1. With a cover, delete is 2 and Cancel 3; without one,
    // Cancel itself is 2.
    if (bookImage_) sheet_->setDestructiveButtonIndex(sheet_->addButtonWithTitle(core::L("Delete Cover Image")));
    sheet_->setCancelButtonIndex(sheet_->addButtonWithTitle(core::L("Cancel")));
    sheetKind_ = SheetKind::Cover;
    FVActionSheetAdditions::showInViewController(*sheet_, this);
}

void FVEditBookController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // An answer from a sheet that has since been replaced is ignored.
    if (&sheet != sheet_.get()) return;
    const SheetKind kind = sheetKind_;
    // Cleared before acting, since the action may put up another sheet or alert.
    sheetKind_ = SheetKind::None;
    if (kind == SheetKind::Cover) {
        if (index == 0) {
            picker_ = std::make_shared<ui::ImagePickerController>();
            picker_->setDelegate(this);
            picker_->setNeededImageSide(static_cast<int>(FVDeviceAdditions::maxImageSize()));
            FVViewControllerAdditions::presentImagePicker(*this, picker_);
        } else if (index == 1) {
            startCoverLookup();
        } else if (index == 2 && index == sheet.destructiveButtonIndex()) {
            // Index 2 alone is not enough to get here, because it is Cancel when the book has no
            // cover; the destructive index tells the two apart. The stored cover stays until Save.
            setBookImage({});
            if (tableView()) tableView()->reloadData();
        }
        if (tableView()) tableView()->deselectRowAtIndexPath({1, kCoverRow}, true);
        return;
    }
    // Delete and return confirmations share this path: anything but the destructive button leaves
    // the book alone.
    if (index != sheet.destructiveButtonIndex()) return;
    // The loan may have expired while the sheet was up: look again.
    if (returnsBook())
        startReturn();
    else
        deleteBook();
}

void FVEditBookController::imagePickerControllerDidFinishPickingImage(ui::ImagePickerController& picker,
                                                                      const gfx::Image& image) {
    FVViewControllerAdditions::dismissImagePicker(picker);
    // An empty image leaves the present cover as it was, though the picker has already been
    // closed.
    if (!image) return;
    const double maximum = FVDeviceAdditions::maxImageSize();
    // One side over the limit is enough. With a limit of 1000, an image of 1200 by 800 is scaled,
    // while one of 1000 by 1000 is taken as it is.
    if (image.width() > maximum || image.height() > maximum) {
        resizing_ = true;
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        // Scaled on the next turn of the loop, so the row's spinner shows first; an editor gone by then takes
        // nothing.
        resizeTimer_ = core::Timer::scheduled(0, false, [weak, image](core::Timer&) {
            // The image was captured by value and the editor weakly, so the callback needs nothing
            // from the picker any more.
            auto self = std::dynamic_pointer_cast<FVEditBookController>(weak.lock());
            if (!self) return;
            self->setBookImage(FVImageAdditions::imageScaledDownToMaximum(image, FVDeviceAdditions::maxImageSize()));
            self->resizing_ = false;
            self->updateCoverAccessory();
        });
    } else {
        setBookImage(image);
    }
    // Shows the new cover at once for a small image, or the spinner for one waiting to be scaled.
    if (tableView()) tableView()->reloadData();
}

void FVEditBookController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    FVViewControllerAdditions::dismissImagePicker(picker);
}

// --- the cover lookup ---------------------------------------------------------------------------

std::optional<std::string> FVEditBookController::coverLookupAddress(int index) const {
    // The stored title and author, not the texts being typed.
    const std::string title = book_ ? book_->title() : std::string();
    const std::string author = book_ ? book_->author() : std::string();
    // One of the two is enough for a search; with neither there is nothing to ask for.
    if (title.empty() && author.empty()) return std::nullopt;
    const core::Value base = FolivoDefaults::sharedDefaults().objectForKey(CoverSearchAddressKey);
    if (!base.isString() || base.string().empty()) return std::nullopt;
    // Trailing slashes are dropped from the configured base because the path added below begins
    // with one.
    std::string address = base.string();
    while (!address.empty() && address.back() == '/') address.pop_back();
    // The list counts from 0 and the service from 1, so the first cover asks for index=1. Title
    // and author are escaped because a character such as an ampersand would otherwise start a new
    // parameter.
    address += "/covers.php?mode=r&size=l&index=" + std::to_string(index + 1);
    if (!title.empty()) address += "&title=" + FVURLAdditions::stringByAddingPercentEscapes(title);
    if (!author.empty()) address += "&author=" + FVURLAdditions::stringByAddingPercentEscapes(author);
    const auto url = net::URL::withString(address);
    // The base comes from the defaults and may be malformed; an address that does not parse or has
    // no host counts as no address.
    if (!url || url->host().empty()) return std::nullopt;
    return address;
}

void FVEditBookController::startCoverLookup() {
    // Ends an earlier lookup first, so that its downloads cannot answer into the new list.
    releaseCoverLookup();
    coverDownloadMgr_ = std::make_unique<FVDataDownloadManager>();
    coverDownloadMgr_->setQueuePolicy(FVDataDownloadManager::ReplaceAll);
    coverObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        FVDataDownloadManager::StatusChangeNotification, core::Tag(CoverDownloadTag),
        [this](const core::Notification& n) {
            // The tag is a constant shared by all editors, so another manager's notification can
            // arrive here. The pointer comparison lets through only this editor's own.
            const auto* manager = std::any_cast<const FVDataDownloadManager*>(&n.payload);
            if (manager && *manager == coverDownloadMgr_.get()) coverDownloadChanged();
        });
    imageList_ = std::make_shared<FVImageListController>();
    // The list asks for its covers one index at a time through
    // imageListControllerLoadImageAtIndex, so no download is started here.
    imageList_->setDataSource(this);
    imageList_->setDelegate(this);
    imageList_->setTitle(core::L("Cover Lookup"));
    imageList_->setNoneMessage(core::L("No covers found"));
    imageList_->setNoMoreMessage(core::L("No more covers found"));
    presentModalViewController(imageList_, true);
}

bool FVEditBookController::imageListControllerLoadImageAtIndex(FVImageListController& controller, int index) {
    // The return value tells whether the answer was given on the spot. If no download can start,
    // an empty image is set and the result is true; otherwise it is false, and
    // coverDownloadChanged supplies the image later.
    const auto address = coverLookupAddress(index);
    if (!address || !coverDownloadMgr_ ||
        !coverDownloadMgr_->startDownloadDataAtURL(net::URL::withString(*address), core::Tag(CoverDownloadTag))) {
        controller.setNextImage(std::nullopt);
        return true;
    }
    return false;
}

void FVEditBookController::coverDownloadChanged() {
    if (!coverDownloadMgr_) return;
    // All covers of a lookup use this one tag. The result is therefore read and cleared before the
    // list gets its image: a load started from there must not meet the previous cover's data.
    const core::Tag tag(CoverDownloadTag);
    const int status = coverDownloadMgr_->downloadStatusForDataWithTag(tag);
    // Notices about a download still in progress stop here; only a finished or failed one moves
    // the list on.
    if (status != FVDataDownloadManager::StatusDone && status != FVDataDownloadManager::StatusFailed) return;
    gfx::Image image;
    // Data that is not a readable image leaves image null, so the list is told the same as after a
    // failed download.
    if (status == FVDataDownloadManager::StatusDone)
        if (auto data = coverDownloadMgr_->dataWithTag(tag)) image = gfx::Image::fromData(*data);
    // Posts the status again (now unknown), which the handler above ignores.
    coverDownloadMgr_->clearDataWithTag(tag);
    // The list may have been closed while the download ran; its result is then dropped.
    if (!imageList_ || !imageList_->presentingViewController()) return;
    std::optional<gfx::Image> next;
    if (image) next = FVImageAdditions::imageScaledDownToMaximum(image, FVDeviceAdditions::maxImageSize());
    imageList_->setNextImage(std::move(next));
}

void FVEditBookController::releaseCoverLookup() {
    // The observer goes before the cancelling, so a status posted by the cancel does not reach
    // coverDownloadChanged.
    coverObserver_.reset();
    if (coverDownloadMgr_) coverDownloadMgr_->cancelAllDownloads();
    coverDownloadMgr_.reset();
}

void FVEditBookController::imageListControllerDidCancel(FVImageListController& controller) {
    // The lookup is stopped and the list detached before it is dismissed, so it asks for no more
    // covers while it closes. imageList_ still owns the controller, which keeps the reference
    // valid here.
    releaseCoverLookup();
    controller.setDataSource(nullptr);
    controller.setDelegate(nullptr);
    controller.dismissModalViewControllerAnimated(true);
}

void FVEditBookController::imageListControllerDidSelectImage(FVImageListController& controller,
                                                             const gfx::Image& image) {
    // Closes the list the same way as Cancel does. The image needs no scaling, because
    // coverDownloadChanged already limited its size before handing it to the list.
    imageListControllerDidCancel(controller);
    setBookImage(image);
    if (tableView()) tableView()->reloadData();
}

// --- checklists ---------------------------------------------------------------------------------

void FVEditBookController::showChecklist(bool subjects) {
    auto* nav = navigationController();
    if (!nav || !book_) return;
    // The checklist starts from the choice made so far in this editor, not from the library, so
    // opening it a second time shows earlier unsaved changes.
    if (subjects)
        checklist_ = std::make_shared<FVSelectSubjectsController>(book_, bookSubjects_);
    else
        checklist_ = std::make_shared<FVSelectAlbumsController>(book_, bookAlbums_);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    checklist_->setDismissTarget([weak] {
        if (auto self = std::dynamic_pointer_cast<FVEditBookController>(weak.lock())) self->checklistDismissed();
    });
    nav->pushViewController(checklist_, true);
}

void FVEditBookController::checklistDismissed() {
    if (!checklist_) return;
    // A cancelled checklist hands back the very array it was given: only a different one is a new choice.
    if (auto* list = dynamic_cast<FVSelectSubjectsController*>(checklist_.get())) {
        // Pointers are compared, not contents. The chosen list is copied into a new array, so the
        // editor's copy cannot change with the checklist's.
        auto chosen = list->selectedSubjects();
        if (chosen && chosen != bookSubjects_) bookSubjects_ = std::make_shared<const Subjects>(*chosen);
    } else if (auto* list = dynamic_cast<FVSelectAlbumsController*>(checklist_.get())) {
        auto chosen = list->selectedAlbums();
        if (chosen && chosen != bookAlbums_) bookAlbums_ = std::make_shared<const Albums>(*chosen);
    }
    auto* nav = navigationController();
    // Pops only if the checklist is still on top; otherwise a different screen would be removed.
    if (nav && nav->topViewController() == checklist_) nav->popViewControllerAnimated(true);
}

// --- save, cancel, delete, return ---------------------------------------------------------------

void FVEditBookController::saveAction() {
    FVLibrary* library = FVLibrary::sharedLibrary();
    // Repeats the conditions of updateButtons, because the state may have changed since the button
    // was made or the method may be called directly.
    if (!library || !book_ || loading_ || bookGone_ || closed_) return;
    const std::string title = fieldText(0), author = fieldText(1);
    if (FVStringAdditions::stringByTrimmingWhitespace(title).empty()) return;
    // Kept before the library call, so that a reload after a failure still shows what was typed.
    bookTitle_ = title;
    bookAuthor_ = author;
    try {
        library->updateBook(book_, title, author, *bookAlbums_, subjectSet(*bookSubjects_));
    } catch (const core::Exception& e) {
        // Nothing closes: the typed texts stay for another try.
        showError(e.reason());
        return;
    }
    // A cover that cannot be stored has been reported; the editor stays so the user can choose again.
    if (bookImageChanged_) {
        std::optional<gfx::Image> cover;
        // With the cover deleted in the editor, the optional stays empty, and that is how
        // setImageForBook is told to store none.
        if (bookImage_) cover = bookImage_;
        // The texts, subjects and collections are already stored by now. The flag stays set after
        // a failure, so the next Save tries the cover again.
        if (!FVBookInfoHelper::setImageForBook(cover, book_)) return;
        bookImageChanged_ = false;
    }
    dismiss();
}

void FVEditBookController::cancelAction() { dismiss(); }

void FVEditBookController::deleteAction() {
    sheet_ = FVBookInfoHelper::deleteConfirmationActionSheetForBook(*book_);
    sheet_->setDelegate(core::weakDelegate<ui::ActionSheetDelegate>(this));
    // The handler treats Delete and Return alike and asks returnsBook again, so the kind mainly
    // keeps this sheet apart from the cover sheet.
    sheetKind_ = SheetKind::Delete;
    FVActionSheetAdditions::showInViewController(*sheet_, this);
}

void FVEditBookController::returnAction() {
    sheet_ = FVBookInfoHelper::returnConfirmationActionSheetForBook(*book_);
    sheet_->setDelegate(core::weakDelegate<ui::ActionSheetDelegate>(this));
    sheetKind_ = SheetKind::Return;
    FVActionSheetAdditions::showInViewController(*sheet_, this);
}

void FVEditBookController::startReturn() {
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (!library || !book_) return;
    // Set before the drop starts, so Save and Cancel are gone while it runs. Both outcomes,
    // failure and success, must reset it.
    setLoading(true);
    const std::string loanData = library->loanDataForBook(*book_).value_or("");
    bookDrop_ = FVBookDrop::bookDropForBook(book_, loanData);
    if (!bookDrop_) {
        // No return service exists in this program: the return fails at once, and the user may delete the book
        // instead, try again, or keep it.
        FVBookDrop unavailable(book_, loanData);
        // Takes the ordinary failure path, which ends the loading state and shows the alert. The
        // temporary object only fills the parameter, which the handler does not use.
        bookDropDidFailWithError(unavailable,
                                 FVBookDrop::bookDropErrorWithMessage(core::L("No return service is available.")));
        return;
    }
    bookDrop_->setDelegate(this);
    bookDrop_->setReleaseOnCompletion(true);
    // The drop is given a reference to itself because both outcome handlers reset bookDrop_ while
    // the drop is still calling them. The delegate is set before the start, so that an immediate
    // answer is not missed.
    bookDrop_->retainUntilCompletion(bookDrop_);
    bookDrop_->startBookDrop();
}

void FVEditBookController::bookDropDidFailWithError(FVBookDrop&, const core::Error& error) {
    // Detached before the reference is let go, so the drop cannot call this editor again.
    if (bookDrop_) bookDrop_->setDelegate(nullptr);
    bookDrop_.reset();
    setLoading(false);
    if (!isViewLoaded()) return;
    // An older alert loses its link to the editor before the new one replaces it.
    if (alert_ && alert_->delegate() == this) alert_->setDelegate(nullptr);
    alert_ = ui::AlertView::make(
        core::L("Error!"), core::fillPlaceholders(core::L("Error returning loaned book: %@"), {error.description}),
        core::weakDelegate<ui::AlertViewDelegate>(this), core::L("Cancel"),
        {core::L("Delete Book"), core::L("Retry Return")});
    alert_->show();
}

void FVEditBookController::bookDropDidSucceed(FVBookDrop&) {
    if (bookDrop_) bookDrop_->setDelegate(nullptr);
    bookDrop_.reset();
    setLoading(false);
    // The loan has been handed back, so the book is now removed from the library without another
    // question.
    deleteBook();
}

void FVEditBookController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (&alert != alert_.get()) return;
    // The buttons follow the order in which the alert was made: 0 is Cancel, 1 deletes without
    // returning and 2 tries the return again. Cancel needs no code, since loading has already
    // ended.
    if (index == 1)
        deleteBook();
    else if (index == 2)
        startReturn();
}

void FVEditBookController::deleteBook() {
    FVLibrary* library = FVLibrary::sharedLibrary();
    // closed_ makes a second call do nothing, so the book is not deleted twice and the dismiss
    // action does not run again from here.
    if (!library || !book_ || closed_) return;
    try {
        library->deleteBook(book_);
    } catch (const core::Exception& e) {
        // closed_ is still false here, so the editor stays open and the user can try again.
        showError(e.reason());
        return;
    }
    // A later Save would write rows and cover files for a book that is gone: the editor closes itself, once.
    closed_ = true;
    // Takes Save away before the opener is told, in case it leaves the editor on screen for a
    // while.
    updateButtons();
    dismiss();
}

void FVEditBookController::showError(const std::string& reason) {
    // The error alert has no delegate, as its OK needs no answer. The previous alert is detached
    // first, so a late tap on it cannot start a deletion or a return.
    if (alert_ && alert_->delegate() == this) alert_->setDelegate(nullptr);
    alert_ = ui::AlertView::make(core::L("Error!"), reason, nullptr, core::L("OK"));
    alert_->show();
}

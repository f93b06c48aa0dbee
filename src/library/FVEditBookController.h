#pragma once
// The "Edit" screen of one library book: title and author, its collections and subjects, its
// cover (a picked picture, a cover found by the web lookup, or none), and deleting the book or
// returning a loaned one. Nothing is written until Save; Cancel leaves the book as it was. The
// opener hands it a dismiss action, performed when the editor closes (Save, Cancel, or after
// it has deleted its book). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVAlbum.h"
#include "FVBook.h"
#include "FVBookDrop.h"
#include "FVImageListController.h"
#include "FVTableViewController.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/TextField.h"

class FVDataDownloadManager;
class FVSelectGroupsController;

class FVEditBookController : public FVTableViewController,
                             public ui::TextFieldDelegate,
                             public ui::ActionSheetDelegate,
                             public ui::AlertViewDelegate,
                             public ui::ImagePickerControllerDelegate,
                             public FVBookDropDelegate,
                             public FVImageListControllerDataSource,
                             public FVImageListControllerDelegate {
public:
    using DismissAction = std::function<void(FVEditBookController&)>;
    using Albums = std::vector<std::shared_ptr<FVAlbum>>;
    using Subjects = std::vector<std::string>;

    static constexpr const char* PropertyCellIdentifier = "PropertyTableCell";
    static constexpr const char* CoverCellIdentifier = "CoverTableCell";
    static constexpr const char* CollectionsCellIdentifier = "CollectionsTableCell";
    static constexpr const char* DeleteCellIdentifier = "DeleteTableCell";
    // The tag of the cover lookup's downloads (spelled as the rest of the program knows it).
    static constexpr const char* CoverDownloadTag = "CoverDownlaodTag";
    // The settings key of the cover lookup service's base address (scheme, host and port).
    static constexpr const char* CoverSearchAddressKey = "coverSearchAddress";
    static constexpr double PreviewSide = 57;

    explicit FVEditBookController(std::shared_ptr<FVBook> book);
    ~FVEditBookController() override;

    const std::shared_ptr<FVBook>& book() const { return book_; }
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    // Performs the dismiss action (what Cancel does).
    void dismiss();

    // The cover as it will be saved; a null image for none.
    const gfx::Image& bookImage() const { return bookImage_; }
    void setBookImage(const gfx::Image& image);
    bool bookImageChanged() const { return bookImageChanged_; }
    bool resizing() const { return resizing_; }
    bool loading() const { return loading_; }
    void setLoading(bool loading);
    std::int64_t userAlbumCount() const { return userAlbumCount_; }
    const std::string& bookTitle() const { return bookTitle_; }
    const std::string& bookAuthor() const { return bookAuthor_; }
    const std::shared_ptr<const Albums>& bookAlbums() const { return bookAlbums_; }
    const std::shared_ptr<const Subjects>& bookSubjects() const { return bookSubjects_; }
    // Whether the red button returns the book (loan data, not expired) rather than deleting it.
    bool returnsBook() const;

    // The bar buttons and the red button.
    void saveAction();
    void cancelAction();
    void deleteAction();
    void returnAction();

    // The two fields, once section 0 shows them; null before.
    ui::TextField* titleField() const;
    ui::TextField* authorField() const;
    // The sheet or alert shown last (tests answer them).
    const std::shared_ptr<ui::ActionSheet>& shownSheet() const { return sheet_; }
    const std::shared_ptr<ui::AlertView>& shownAlert() const { return alert_; }
    const std::shared_ptr<FVImageListController>& imageList() const { return imageList_; }
    const std::shared_ptr<ui::ImagePickerController>& imagePicker() const { return picker_; }
    const std::shared_ptr<FVSelectGroupsController>& checklist() const { return checklist_; }
    // The address of cover result index (from 0) for the stored title and author; none when both are empty or no
    // service address is set.
    std::optional<std::string> coverLookupAddress(int index) const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell&, const ui::IndexPath& ip) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void imagePickerControllerDidFinishPickingImage(ui::ImagePickerController& picker,
                                                    const gfx::Image& image) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    bool imageListControllerLoadImageAtIndex(FVImageListController& controller, int index) override;
    void imageListControllerDidSelectImage(FVImageListController& controller, const gfx::Image& image) override;
    void imageListControllerDidCancel(FVImageListController& controller) override;

    // The return's outcome (no return service exists, so a return fails at once).
    void bookDropDidFailWithError(FVBookDrop& drop, const core::Error& error) override;
    void bookDropDidSucceed(FVBookDrop& drop) override;

private:
    enum class SheetKind { None, Cover, Delete, Return };

    void updateButtons();
    void updateCoverAccessory();
    void showCoverSheet();
    void startCoverLookup();
    void releaseCoverLookup();
    void coverDownloadChanged();
    void startReturn();
    // Deletes the book; on success the editor closes itself. Failures show an alert.
    void deleteBook();
    void showError(const std::string& reason);
    void showChecklist(bool subjects);
    void checklistDismissed();
    bool fieldsShown() const;
    std::string fieldText(int row) const;

    std::shared_ptr<FVBook> book_;
    std::int64_t userAlbumCount_ = 0;
    std::string bookTitle_, bookAuthor_;
    std::shared_ptr<const Albums> bookAlbums_;
    std::shared_ptr<const Subjects> bookSubjects_;
    gfx::Image bookImage_;
    bool bookImageChanged_ = false;
    bool resizing_ = false;
    bool loading_ = false;
    // The book was deleted elsewhere: Save is withheld until the opener closes the editor.
    bool bookGone_ = false;
    // The book was deleted here: the dismiss action has run.
    bool closed_ = false;
    DismissAction dismiss_;

    SheetKind sheetKind_ = SheetKind::None;
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<ui::ImagePickerController> picker_;
    std::shared_ptr<FVImageListController> imageList_;
    std::shared_ptr<FVSelectGroupsController> checklist_;
    std::shared_ptr<FVBookDrop> bookDrop_;
    std::unique_ptr<FVDataDownloadManager> coverDownloadMgr_;
    core::ObserverToken coverObserver_;
    core::ObserverToken textObserver_;
    core::ObserverToken deletedObserver_;
    std::shared_ptr<core::Timer> resizeTimer_;
};

#pragma once
// Adds a bookmark under a proposed name, or renames one: a single name field. Save shows only
// while the field holds a character; saving writes the library (which trims and capitalises
// the name) and runs the dismiss action, as Cancel does without writing. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FVTableViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TextField.h"

class FVBook;
class FVBookmark;

class FVEditBookmarkController : public FVTableViewController {
public:
    using DismissAction = std::function<void(FVEditBookmarkController&)>;

    // The designated one: a null bookmark makes the editor for a new bookmark.
    FVEditBookmarkController(std::shared_ptr<FVBookmark> bookmark, std::shared_ptr<FVBook> book, std::string name,
                             std::string location, double bookPosition, double readPosition);
    // A new bookmark of the book at that place.
    FVEditBookmarkController(std::shared_ptr<FVBook> book, std::string name, std::string location,
                             double bookPosition, double readPosition);
    // An existing bookmark: its name, location and book position.
    FVEditBookmarkController(std::shared_ptr<FVBookmark> bookmark, double readPosition);
    ~FVEditBookmarkController() override;

    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    bool isNew() const { return new_; }
    // After Save: the stored bookmark (new or renamed); the given one or null before.
    const std::shared_ptr<FVBookmark>& bookmark() const { return bookmark_; }
    const std::string& name() const { return name_; }
    // The field of the one row; null while the row is not shown.
    ui::TextField* textFieldForName() const { return field_.get(); }

    void saveAction();
    void cancelAction();
    void textDidChange() { updateControls(); }
    void updateControls();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 1; }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;

private:
    void dismiss();

    std::shared_ptr<FVBookmark> bookmark_;
    std::shared_ptr<FVBook> book_;
    std::string name_;
    std::string location_;
    double bookPosition_ = 0.0;
    double readPosition_ = 0.0;
    bool new_ = true;
    DismissAction dismiss_;
    std::shared_ptr<ui::TextField> field_;
    std::shared_ptr<ui::BarButtonItem> cancelItem_;
    std::shared_ptr<ui::BarButtonItem> saveItem_;
    core::ObserverToken textObserver_;
};

#pragma once
// The book picker of a user collection: every book of the library by title, less those the
// collection already holds, ticked in any order. Save adds the ticked books to the collection
// in the order they were ticked; Save and Cancel both call the dismiss action, whose owner
// closes the screen. Books compare by object id: the library hands out new objects for the
// same book on each read. Main thread only.
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "FVAlbum.h"
#include "FVBook.h"
#include "FVBookTableHelper.h"
#include "FVTableViewController.h"
#include "platform/core/NotificationCenter.h"

class FVSelectBooksController : public FVTableViewController {
public:
    using DismissAction = std::function<void(FVSelectBooksController&)>;
    using Books = std::vector<std::shared_ptr<FVBook>>;

    FVSelectBooksController(std::shared_ptr<FVAlbum> album, const Books& excludedBooks);
    ~FVSelectBooksController() override;

    const std::shared_ptr<FVAlbum>& album() const { return album_; }
    // In the order they were ticked.
    const Books& selectedBooks() const { return selectedBooks_; }
    FVBookTableHelper& bookHelper() { return *bookHelper_; }
    // The dismiss action's owner is not kept alive by the picker.
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }

    // Reads the books again; ticked books no longer listed leave the selection.
    void reloadBooks(bool updateTable);
    void updateControls();
    void saveAction();
    void cancelAction();
    bool isSelected(const FVBook& book) const;

    void viewWillAppear(bool animated) override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

private:
    void booksDidChange();

    std::shared_ptr<FVAlbum> album_;
    std::unique_ptr<FVBookTableHelper> bookHelper_;
    std::unordered_set<unsigned int> excludeBooks_;
    Books selectedBooks_;
    DismissAction dismiss_;
    std::vector<core::ObserverToken> observers_;
};

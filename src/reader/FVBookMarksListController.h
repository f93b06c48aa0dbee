#pragma once
// What the bookmarks and annotations tabs of the jumps panel have in common: a table of the
// marks a book holds, read from the library on each appearance, with the book and page view
// they are placed by, the panel's dismiss action, and the Edit/Done controls that switch the
// table's editing (the Cancel control steps aside meanwhile). Each tab says how many marks it
// lists, how it reloads them and which control it shows with nothing to edit. Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "FVBookTargetPosition.h"
#include "FVTableViewController.h"
#include "platform/ui/BarButtonItem.h"

class FVBaseTableViewCell;
class FVBook;
class FVBookView;
class FVInfoTableViewCell;

class FVBookMarksListController : public FVTableViewController {
public:
    void setBook(std::shared_ptr<FVBook> book) { book_ = std::move(book); }
    const std::shared_ptr<FVBook>& book() const { return book_; }
    void setBookView(std::shared_ptr<FVBookView> view) { bookView_ = std::move(view); }
    const std::shared_ptr<FVBookView>& bookView() const { return bookView_; }

    // Performs the dismiss target given to the tab.
    void dismissAction();
    // Starts or ends editing the table.
    virtual void editAction() = 0;
    void updateControls();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

protected:
    // The tab's title and the name of its interface file.
    FVBookMarksListController(const char* title, const char* interfaceName);

    void setDismissCall(std::function<void()> call) { dismiss_ = std::move(call); }
    bool editing() const;
    // How many marks the tab lists, and their reload from the library.
    virtual std::size_t markCount() const = 0;
    virtual void reloadMarks() = 0;
    // The right control while browsing a book with no marks (null: none).
    virtual std::shared_ptr<ui::BarButtonItem> emptyListControl() { return nullptr; }
    // A row's cells: the grey placeholder and a mark's name over its place in the contents.
    static std::shared_ptr<FVBaseTableViewCell> placeholderCell(ui::TableView& table, const char* identifier);
    static std::shared_ptr<FVInfoTableViewCell> markCell(ui::TableView& table, const char* identifier, bool disclosure,
                                                         ui::LineBreakMode nameBreak);
    // The contents entry that holds a read position, on one line; empty when there is none.
    std::string contentsLabelForTarget(const FVBookTargetPosition& target) const;

    std::shared_ptr<FVBook> book_;
    std::shared_ptr<FVBookView> bookView_;

private:
    const char* interfaceName_;
    std::shared_ptr<ui::BarButtonItem> cancelControl_;
    std::function<void()> dismiss_;
};

#pragma once
// The table of the library's authors: one row per author with the number of books and their
// first titles, in letter sections once the list is long. A row opens the author's books, or
// while editing the editor that renames the author in every book. It reloads itself on the
// library's book notifications. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "FVBookTableHelper.h"
#include "FVTableManager.h"
#include "platform/core/NotificationCenter.h"

class FVBook;

class FVAuthorsTableManager : public FVTableManager {
public:
    static constexpr const char* PlaceholderCellIdentifier = "NoAuthorsTableCell";
    // Up to this many authors fit one plain list; more get letter sections and the index.
    static constexpr std::size_t MaximumUnsectionedAuthors = 20;

    explicit FVAuthorsTableManager(FVTableViewController* controller);
    ~FVAuthorsTableManager() override;

    FVBookTableHelper& tableHelper() { return *tableHelper_; }
    std::size_t authorCount() const { return tableHelper_->itemCount(); }
    // The author of a row, or none for the placeholder row.
    std::optional<std::string> authorAtIndexPath(const ui::IndexPath& ip);

    void reloadAuthors(bool updateTable);
    // Leaves edit mode when nothing is editable any more, and tells the delegate.
    void updateStatus();
    // The upper-cased first letter of the author's sort key; "#" for anything but a letter.
    static std::string firstLetterOfComparisonAuthor(const std::string& author);

    // The first book of the author whose row is near the top of the visible area, or null.
    std::shared_ptr<FVBook> topScrollBook();
    // Scrolls the book's author to the top.
    void setTopScrollBook(const std::shared_ptr<FVBook>& book);

    bool editable() const override { return authorCount() > 0; }
    bool editing() const override;
    void setEditing(bool editing) override;

    // Data source and delegate.
    std::size_t numberOfSectionsInTableView(ui::TableView&) override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    std::size_t tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, std::size_t) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

private:
    bool sectioned() const { return authorCount() > MaximumUnsectionedAuthors; }

    std::unique_ptr<FVBookTableHelper> tableHelper_;
    std::vector<core::ObserverToken> observers_;
    // Lets an editor that outlives the manager skip its call back.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

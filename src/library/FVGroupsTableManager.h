#pragma once
// The table of the library's groups: a section "Collections" with the built-in collections
// (the latest reads, and the loans while any book is on loan) followed by the reader's own
// collections, and a section "Subjects". While editing, an add row heads the collections, the
// reader's collections can be renamed, deleted and dragged into order, and a subject opens the
// editor that renames it in every book. It reloads itself on the library's book and collection
// notifications. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookTableHelper.h"
#include "FVTableManager.h"
#include "platform/core/FrameCoalescer.h"
#include "platform/core/NotificationCenter.h"

class FVAlbum;
class FVBook;

class FVGroupsTableManager : public FVTableManager {
public:
    static constexpr const char* PlaceholderCellIdentifier = "NoGroupsTableCell";
    // The condition and sort of the loans collection.
    static constexpr const char* LoansCondition = "> 0";

    explicit FVGroupsTableManager(FVTableViewController* controller);
    ~FVGroupsTableManager() override;

    FVBookTableHelper& tableHelper() { return *tableHelper_; }
    // The built-in collections at the top of the list: 1, or 2 with the loans.
    std::size_t builtins() const { return builtins_; }
    // The last group is a subject.
    bool hasSubjects() const;
    // The collection or subject of a row; none for the add row and the placeholder.
    std::optional<FVBookTableHelper::GroupKey> groupAtIndexPath(const ui::IndexPath& ip);

    void reloadGroups(bool updateTable);
    std::string sectionTitleForItem(const FVBookTableHelper::Item& item) const;
    // The add row while editing (section 0), "No Subjects" (section 1).
    bool usePlaceholderCellInSection(std::size_t section) const;

    // Pushes the collection editor: a new collection without an album.
    void editAlbum(const std::shared_ptr<FVAlbum>& album);
    void presentAlbum(const std::shared_ptr<FVAlbum>& album, bool isUserAlbum, const std::string& placeholderText);

    bool editable() const override { return tableHelper_->itemCount() > builtins_; }
    bool editing() const override;
    void setEditing(bool editing) override { setEditing(editing, true); }
    void setEditing(bool editing, bool updateTable);
    bool addable() const override { return true; }
    void add() override { editAlbum(nullptr); }

    // Data source and delegate.
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::TableView&,
                                                                         const ui::IndexPath& ip) override;
    void tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& ip) override;
    bool tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    ui::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(ui::TableView& table, const ui::IndexPath& from,
                                                                    const ui::IndexPath& proposed) override;
    void tableViewMoveRowAtIndexPath(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to) override;

private:
    void libraryDidDeleteAlbum(const core::Notification& notification);
    void updateFirstItemIndexPath();
    bool isAddRow(const ui::IndexPath& ip) const;
    bool isBuiltinRow(const ui::IndexPath& ip) const;
    // Listed collections past the built-ins.
    std::size_t userAlbumCount() const;
    void showError(const std::string& reason);

    std::unique_ptr<FVBookTableHelper> tableHelper_;
    std::size_t builtins_ = 1;
    std::vector<core::ObserverToken> observers_;
    // Lets an editor that outlives the manager skip its call back.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<core::FrameCoalescer> reloadLater_;  // last: gone first, with its call
};

#pragma once
// The bookmarks tab of the jumps panel. It fills and edits the reading screen's own bookmark
// list object in place, so the reader sees every add and delete without reading the library.
// Browsing, a bookmark row goes to its page; editing, row 0 "Bookmark Current Page" adds one,
// bookmark i sits at row i + 1 and opens the rename editor, and rows delete. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookMarksListController.h"
#include "FVBookTargetPosition.h"

class FVBaseTableViewCell;
class FVBookmark;
class FVEditBookmarkController;

class FVBookmarksController : public FVBookMarksListController {
public:
    using DismissAction = std::function<void(FVBookmarksController&)>;
    using BookmarkList = std::shared_ptr<std::vector<std::shared_ptr<FVBookmark>>>;
    static constexpr const char* InterfaceName = "FVBookmarksController";

    FVBookmarksController();

    // The reading screen's own list object; the tab refills and edits it, never replaces it.
    void setBookmarks(BookmarkList bookmarks) { bookmarks_ = std::move(bookmarks); }
    const BookmarkList& bookmarks() const { return bookmarks_; }
    bool bookmarksChanged() const { return bookmarksChanged_; }
    void setDefaultBookmarkName(std::string name) { defaultName_ = std::move(name); }
    const std::string& defaultBookmarkName() const { return defaultName_; }
    void setCurrentBookPosition(double position) { currentBookPosition_ = position; }
    double currentBookPosition() const { return currentBookPosition_; }
    void setCurrentReadPosition(double position) { currentReadPosition_ = position; }
    double currentReadPosition() const { return currentReadPosition_; }

    void setDismissTarget(DismissAction action);
    // The chosen bookmark's read position as a target; nothing until one was chosen.
    std::optional<FVBookTargetPosition> targetPosition() const;

    void addBookmark();
    void reloadBookmarks();
    void editAction() override;
    void stylePlaceholderCell(FVBaseTableViewCell& cell);
    void dismissEditBookmarkAction(FVEditBookmarkController& editor);

    void viewWillAppear(bool animated) override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::TableView&,
                                                                         const ui::IndexPath& ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& ip) override;

protected:
    std::size_t markCount() const override { return bookmarkCount(); }
    void reloadMarks() override { reloadBookmarks(); }
    // With no bookmarks to edit, the right control adds one.
    std::shared_ptr<ui::BarButtonItem> emptyListControl() override;

private:
    std::size_t bookmarkCount() const { return bookmarks_ ? bookmarks_->size() : 0; }
    // The bookmark a row shows, or null for the extra row and the placeholder.
    std::shared_ptr<FVBookmark> bookmarkAtRow(std::size_t row) const;
    std::string detailForBookmark(const FVBookmark& bookmark) const;
    void pushEditor(const std::shared_ptr<FVEditBookmarkController>& editor);

    BookmarkList bookmarks_;
    bool bookmarksChanged_ = false;
    std::string defaultName_;
    std::shared_ptr<FVBookmark> addedBookmark_;
    double selectedReadPosition_ = -1.0;
    double currentReadPosition_ = -1.0;
    double currentBookPosition_ = 0.0;
};

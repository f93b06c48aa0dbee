#pragma once
// The table of one collection of books: all books, the latest reads, the recent imports
// (with the downloads in progress above them), a user collection, or the books of one
// author, subject or the loans. It keeps the rows in step with the library and the download
// queue through their notifications, and lets the user sort, reorder, delete or remove
// books, open a book or its information, add books to a user collection and download a
// typed address. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookTableHelper.h"
#include "FVTableManager.h"
#include "platform/core/FrameCoalescer.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"

class FVAlbum;
class FVBook;
class FVCatalogEntry;
class FVCatalogEntryHelper;
namespace ui {
class ViewController;
}

class FVAlbumTableManager : public FVTableManager, public ui::ActionSheetDelegate, public ui::AlertViewDelegate {
public:
    static constexpr const char* PlaceholderCellIdentifier = "NoBooksTableCell";
    static constexpr const char* IncompleteCellIdentifier = "IncompleteTableCell";
    // Tags of the entry sheets: the download sheet, and the cancel sheet.
    static constexpr int DownloadSheetTag = 1;
    static constexpr int CancelSheetTag = 0;
    // Lists of at least this many books sorted by title or author get letter sections.
    static constexpr std::size_t MinimumIndexedBooks = 20;

    FVAlbumTableManager(FVTableViewController* controller, std::shared_ptr<FVAlbum> album, bool isUserAlbum);
    ~FVAlbumTableManager() override;

    const std::shared_ptr<FVAlbum>& album() const { return album_; }
    bool isUserAlbum() const { return user_; }
    bool isRecentImportsAlbum() const { return recent_; }
    const std::string& addText() const { return addText_; }
    void setAddText(std::string text);
    const std::string& placeholderText() const { return placeholderText_; }
    void setPlaceholderText(std::string text);
    std::int64_t allBookCount() const { return allBookCount_; }
    FVBookTableHelper& tableHelper() { return *tableHelper_; }
    FVCatalogEntryHelper* incompleteHelper() const { return incompleteHelper_.get(); }
    const std::shared_ptr<FVCatalogEntry>& incompleteActionTarget() const { return incompleteActionTarget_; }
    // The downloads in progress as last read from the download manager.
    const std::vector<std::shared_ptr<FVCatalogEntry>>& incompleteEntries() const { return incomplete_; }

    int sort() const;
    // A different code is stored with the album and the list reloads.
    void setSort(int sort);
    bool supportsSort(int sort) const;
    bool sortable() const override;
    bool editable() const override;
    bool editing() const override;
    void setEditing(bool editing) override { setEditing(editing, true); }
    void setEditing(bool editing, bool updateTable);
    bool addable() const override;
    void add() override;

    // The book of the row near the top of the visible area, or null.
    std::shared_ptr<FVBook> topScrollBook();
    void setTopScrollBook(const std::shared_ptr<FVBook>& book);

    // Answers whether a download was started; a book already imported gets an alert.
    bool downloadEntryWithURL(const std::optional<net::URL>& url,
                              const std::optional<net::URLRequest>& request = std::nullopt);
    // "http://" goes in front of an address without a scheme; nil for no address.
    static std::optional<net::URL> validateURLString(const std::string& text);

    // Reads the album's books again. With onlyArrivals (books were imported, nothing else said to have changed), a
    // list on screen whose books all stay, in the same order and under the same sections, gets rows for the new books
    // alone; any other change reloads every row.
    void reloadBooks(bool updateTable, bool onlyArrivals = false);
    void updateStatus(bool updateTable);
    void updateFirstBookIndexPath();
    bool usePlaceholderCellForEditing(bool editing) const;
    // The section title of a book row, or null when the list has no letter sections.
    FVBookTableHelper::SectionTitleSelector sectionTitleExtractionSelector() const;
    // The upper-cased first letter of the book's sort key; "#" for anything but a letter.
    static std::string firstLetterOfComparisonTitle(const FVBook& book);
    static std::string firstLetterOfComparisonAuthor(const FVBook& book);
    static std::string firstLetterOfKey(const std::string& key);
    void removeRowAtIndexPath(const ui::IndexPath& ip, bool hadPlaceholder, bool hadSections, std::size_t sectionCount);

    void bookInfoAction(const std::shared_ptr<FVBook>& book);
    void editBook(const std::shared_ptr<FVBook>& book);
    void addBooks();
    void addDownload();
    // Opens a book on the reading screen (any list that opens books goes through here).
    static void presentBook(const std::shared_ptr<FVBook>& book);
    // Where opening a book goes: the application delegate unless a test listens.
    using BookPresenter = std::function<void(const std::shared_ptr<FVBook>&, bool animated)>;
    static void setBookPresenterForTesting(BookPresenter presenter);

    // Data source and delegate.
    std::size_t numberOfSectionsInTableView(ui::TableView&) override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    std::size_t tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, std::size_t) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return editing(); }
    bool tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& ip) override;
    void tableViewMoveRowAtIndexPath(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::TableView& table,
                                                                         const ui::IndexPath& ip) override;
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView& table,
                                                                           const ui::IndexPath& ip) override;
    ui::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(ui::TableView&, const ui::IndexPath& from,
                                                                    const ui::IndexPath& proposed) override;

    // Sheet and alert answers.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int index) override;

private:
    std::string incompleteSectionTitle() const;
    std::string incompleteDetail(const FVCatalogEntry& entry) const;
    bool isPlaceholderRow(const ui::IndexPath& ip) const;
    bool indexSectionsOn() const;
    std::size_t bookCount() const;
    void libraryDidImportBook();
    // Inserts the rows of the books that came into the list since before; false, with nothing done, when the list
    // changed in any other way.
    bool insertArrivedRows(ui::TableView& table, const FVBookTableHelper::Books& before, bool placeholderBefore,
                           const std::optional<std::vector<std::string>>& sectionsBefore, bool thumbsBefore);
    void libraryDidDeleteBook(const core::Notification& n);
    void libraryDidEditBook(const core::Notification& n);
    void downloadStatusDidChange(const core::Notification& n);
    // Removes a listed book's row (or only the model's item while the view is not loaded).
    void removeBookRow(const std::shared_ptr<FVBook>& book);
    void popScreenShowingBook(const FVBook& book);
    void showError(const std::string& reason);

    std::shared_ptr<FVAlbum> album_;
    bool user_;
    bool recent_ = false;
    bool latest_ = false;
    std::string addText_;
    std::string placeholderText_;
    std::int64_t allBookCount_ = 0;
    std::unique_ptr<FVBookTableHelper> tableHelper_;
    std::unique_ptr<FVCatalogEntryHelper> incompleteHelper_;
    std::shared_ptr<FVCatalogEntry> incompleteActionTarget_;
    std::vector<std::shared_ptr<FVCatalogEntry>> incomplete_;
    std::string incompleteTitle_;  // the incomplete section's title as last shown
    // What this manager shows, so that a late answer after it has gone reaches nobody.
    std::shared_ptr<ui::ActionSheet> shownSheet_;
    std::shared_ptr<ui::AlertView> shownAlert_;
    std::vector<core::ObserverToken> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<core::FrameCoalescer> reloadLater_;  // last: gone first, with its call
};

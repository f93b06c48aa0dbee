#pragma once
// A scrolling list of rows in sections, shaped like the phone's table: plain and grouped
// styles, section headers and footers (titles or views), an index strip, cells made and
// reused through the data source, accessories, selection, editing (insert/delete with the
// delete confirmation, reordering with target correction), batch updates, scrolling to a row.
//
// GTK 4.8's list widgets have no sections, so the table flattens its sections into one
// GtkListView model in which headers and footers are rows of their own. The list view binds
// a bounded set of rows around the scroll position, and of those only the rows inside the
// visible area get their cells, so a table of 10,000 rows costs about one screenful of cells.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/View.h"

namespace anim {
class FrameTicker;
}

typedef struct _GtkListItem GtkListItem;
typedef struct _GtkAdjustment GtkAdjustment;

namespace ui {

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6 };

class TableView : public View {
public:
    static constexpr double kDefaultRowHeight = 44.0;

    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    // Not retained.
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }
    TableViewDelegate* delegate() const { return delegate_; }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height) { rowHeight_ = height; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
    // Off: neither the wheel nor a drag moves the rows, and no scroll bar shows.
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    // The vertical scroll bar; hidden, the rows still scroll.
    bool showsVerticalScrollIndicator() const { return showsIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows);
    // Shows the scroll bar for a moment (when there is anything to scroll), as after a reload
    // of more rows; scrollIndicatorFlashCount says how often that was asked for.
    void flashScrollIndicators();
    int scrollIndicatorFlashCount() const { return flashes_; }

    void reloadData();
    std::size_t numberOfSections() const { return sections_.size(); }
    std::size_t numberOfRowsInSection(std::size_t section) const;

    // A cell no longer on screen with that identifier, or null.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell showing the row, or null when the row is not on screen.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // Rows whose cells are at least partly inside the visible area, in order.
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::vector<TableViewCell*> visibleCells() const;
    // The header and footer titles on screen now, top to bottom.
    std::vector<std::string> visibleSectionTitles() const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
    // Animated, the rows glide to the place over kScrollAnimationDuration; a later scroll to a
    // row replaces a glide still running.
    void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated);
    static constexpr double kScrollAnimationDuration = 0.3;
    bool isScrollAnimating() const { return scrollTicker_ != nullptr; }
    // Scrolls as little as brings the rectangle (content coordinates) into view; a rectangle
    // taller than the view shows its top.
    void scrollRectToVisible(const Rect& rect, bool animated);

    // A pointer (or finger) is held down on the list.
    bool isTracking() const { return tracking_; }
    // The rows still move after the pointer that dragged them was released (kinetic scroll).
    bool isDecelerating() const { return decelerating_; }
    // What the list's pointer input does (tests hold a press here too).
    void pointerPressed();
    void pointerReleased();

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);

    // Batch updates: changes between begin and end are shown together; alone, each call is
    // its own batch. The data source must already answer with the new data at endUpdates.
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    void insertSections(const std::set<std::size_t>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::set<std::size_t>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::set<std::size_t>& sections, TableViewRowAnimation animation);

    // What the user does; the widgets call these and tests may too.
    void userSelectRow(const IndexPath& ip);
    void userCommitEditing(TableViewCellEditingStyle style, const IndexPath& ip);
    // A row dragged by its handle and dropped at `proposed` (corrected by the delegate).
    void userMoveRow(const IndexPath& from, const IndexPath& proposed);
    void userSelectSectionIndex(std::size_t index);

    // The index titles shown now.
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    // The flattened list: rows, headers and footers (for tests and benchmarks).
    std::size_t flattenedCount() const { return count_; }
    // How often reloadData ran (tests tell a batch update from a full reload).
    std::size_t reloadDataCount() const { return reloadDataCount_; }
    GtkWidget* listWidget() const { return list_; }
    // The vertical scroll position and range in points.
    double contentOffsetY() const;
    double contentHeight() const;
    void setContentOffsetY(double y);
    // Geometry in content coordinates, from the heights the delegate gives rows, headers and
    // footers: a row's rectangle (empty when there is no such row), the row at a point (none
    // over a header, a footer or past the end) and the visible area. They hold at once,
    // before GTK has laid the rows out.
    Rect rectForRowAtIndexPath(const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForRowAtPoint(const Point& point) const;
    Rect visibleRect() const;

    // Makes a cell's reorder handle draggable (the cell calls it).
    void installReorderDrag(TableViewCell& cell, GtkWidget* handle);
    void reorderDropped(TableViewCell& cell, GtkWidget* handle, double x, double y);

private:
    void applyScrollPolicy();

    void restartDecelerationRest();

    bool tracking_ = false;
    bool movedWhileTracking_ = false;
    bool decelerating_ = false;
    unsigned decelerationSource_ = 0;
    // An offset asked for before the list had grown to reach it.
    std::optional<double> pendingOffsetY_;
    bool scrollEnabled_ = true;
    bool showsIndicator_ = true;
    int flashes_ = 0;
    unsigned flashSource_ = 0;
    struct SectionLayout {
        std::size_t start = 0;  // flattened position of the section's first item
        std::size_t rows = 0;
        bool header = false;
        bool footer = false;
        std::size_t count() const { return rows + (header ? 1 : 0) + (footer ? 1 : 0); }
    };
    enum class Kind { Header, Row, Footer };
    struct Item {
        Kind kind;
        IndexPath ip;
    };
    struct Host;
    struct Pending {
        std::vector<std::size_t> oldPositions;
        std::vector<IndexPath> insertedRows;
        std::set<std::size_t> insertedSections;
        bool any = false;
    };

    void buildLayout(std::vector<SectionLayout>& out, std::size_t& count);
    std::optional<Item> itemAt(std::size_t position) const;
    std::optional<std::size_t> positionOf(const IndexPath& ip) const;
    static std::optional<std::size_t> positionIn(const std::vector<SectionLayout>& layout, const IndexPath& ip);
    void applyPending();
    void bind(GtkListItem* item);
    bool isHostVisible(const Host& host) const;
    void afterLayout();
    void placePendingRow();
    void stopLayoutWatch();
    void materialize(Host& host);
    void unbind(GtkListItem* item);
    void releaseCell(Host& host, std::shared_ptr<TableViewCell> cell);
    void setup(GtkListItem* item);
    void teardown(GtkListItem* item);
    void refreshBoundRows();
    void updateIndexStrip();
    double heightFor(const Item& item);
    // from, when given, says for each new position in the range which old one (counted from the
    // range's start) holds the same row, or -1 for a row that is new.
    void itemsChanged(std::size_t position, std::size_t removed, std::size_t added,
                      const std::vector<std::ptrdiff_t>* from = nullptr);

    TableViewStyle style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    double rowHeight_ = kDefaultRowHeight;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    std::optional<IndexPath> selected_;
    std::vector<SectionLayout> sections_;
    std::size_t count_ = 0;
    bool loaded_ = false;
    std::size_t reloadDataCount_ = 0;
    int updateDepth_ = 0;
    Pending pending_;
    std::vector<std::string> indexTitles_;

    void* model_ = nullptr;                // our GListModel
    std::vector<void*> itemObjects_;        // its item at each position (GObject, made when asked)
    GtkWidget* scrolled_ = nullptr;
    GtkWidget* list_ = nullptr;
    std::shared_ptr<View> indexStrip_;
    std::map<GtkListItem*, std::shared_ptr<Host>> hosts_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusePool_;
    Host* materializingHost_ = nullptr;  // the item whose cell the data source is making
    void* frameClock_ = nullptr;         // the GdkFrameClock whose layout pass we follow
    unsigned long layoutHandler_ = 0;
    std::shared_ptr<anim::FrameTicker> scrollTicker_;
    // A row scrolled to without animation, put exactly in place after GTK's next layout pass.
    struct PendingPlacement {
        IndexPath row;
        TableViewScrollPosition position;
        int triesLeft;
    };
    std::optional<PendingPlacement> pendingPlacement_;
    // The offset scrolled to at the last height of the list, kept through a change of height.
    double keptOffsetY_ = 0.0;
    double keptPageSize_ = 0.0;
    bool restoringOffset_ = false;
    void verticalAdjustmentChanged(GtkAdjustment* adjustment);
    void glideToContentOffsetY(double from, double to, std::function<void()> landed);
    // Moves the rows to the offset at once, as far as the rows' own heights let the list reach;
    // an offset GTK cannot take yet (the new rows are not measured) is taken up when it can.
    void placeContentOffsetY(double to);
    // Moves the rows as part of a placement or glide under way, which goes on.
    void moveContentOffsetY(double y);
    // Makes sure the list takes an offset set while it laid itself out (see the source).
    void confirmOffsetY(double to);
    // The rows changed since GTK last laid the list out: GTK cannot place an offset among rows
    // it has not measured (it keeps its old top row instead), so an offset set meanwhile waits
    // in deferredOffsetY_ for the next layout pass, and answers contentOffsetY() until then.
    bool rowsChangedSinceLayout_ = false;
    std::optional<double> deferredOffsetY_;
    unsigned offsetGeneration_ = 0;
    friend struct TableViewModelAccess;
};

}  // namespace ui

#pragma once
// The books of one collection (an author's, a subject's, the loans, a user collection) on a
// screen of their own, through an album table manager. In edit mode a sort bar slides in
// under the navigation bar with only the sorts the collection supports; the right button is
// Done, Edit or Add as the manager allows. Main thread only.
#include <memory>
#include <string>

#include "FVAlbumTableManager.h"
#include "FVCoverFlowController.h"
#include "FVTableManager.h"
#include "FVTableViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/SegmentedControl.h"

class FVAlbum;
class FVBook;

class FVAlbumController : public FVTableViewController,
                          public FVTableManagerDelegate,
                          public FVCoverFlowControllerSync {
public:
    // Height of the sort bar.
    static constexpr double SortBarHeight = 44.0;

    FVAlbumController(std::shared_ptr<FVAlbum> album, bool isUserAlbum);
    ~FVAlbumController() override;

    FVAlbumTableManager& tableManager() { return *tableManager_; }
    const std::string& placeholderText() const { return tableManager_->placeholderText(); }
    void setPlaceholderText(std::string text) { tableManager_->setPlaceholderText(std::move(text)); }
    std::shared_ptr<FVBook> focusBook() override;
    void setFocusBook(const std::shared_ptr<FVBook>& book) override;
    std::shared_ptr<FVAlbum> albumSortedBy(int& sortedBy) override;

    // The index of each sort's segment; -1 once its segment was removed.
    int titleSortSegment() const { return titleSortSegment_; }
    int authorSortSegment() const { return authorSortSegment_; }
    int recentSortSegment() const { return recentSortSegment_; }
    int naturalSortSegment() const { return naturalSortSegment_; }
    int expirationSortSegment() const { return expirationSortSegment_; }
    // Only the segments that remain count: anything else gives the manual order (0), and a
    // sort without a segment gives -1.
    int sortForSegment(int segment) const;
    int segmentForSort(int sort) const;

    // Null before the view loads.
    ui::SegmentedControl* sortControl() const { return sortControl_.get(); }
    ui::View* sortView() const { return sortView_.get(); }

    void sortAction();
    void editAction();
    void doneAction();
    void addAction();
    void updateControls();
    void tableManagerStatusDidChange(FVTableManager& manager) override;

    // Places a sort bar and the table under it: shown, the bar's top edge is at top and the
    // table starts at its bottom edge; hidden, the bar sits one bar-height higher (behind
    // whatever is above) and the table starts at top. A change moves both in one animation;
    // answers whether anything moved.
    static bool placeSortBar(ui::View& bar, ui::View& table, double top, bool shown);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void libraryDidEditAlbum(const core::Notification& notification);

    std::shared_ptr<FVAlbumTableManager> tableManager_;
    int titleSortSegment_ = 0;
    int authorSortSegment_ = 1;
    int recentSortSegment_ = 2;
    int naturalSortSegment_ = 3;
    int expirationSortSegment_ = 4;
    std::shared_ptr<ui::View> sortView_;
    std::shared_ptr<ui::SegmentedControl> sortControl_;
    core::ObserverToken albumObserver_;
};

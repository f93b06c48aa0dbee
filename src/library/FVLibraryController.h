#pragma once
// The Library tab's root screen: a toolbar with the mode control ("Books", "Authors",
// "Groups") and the Edit, Done or Add button, a sort bar that slides out from behind the
// toolbar while the book list is edited, and the table of the current mode's manager. The
// mode is kept as the tab's sub-tab. Cover flow reads and sets what the list shows through
// FVCoverFlowControllerSync. Main thread only.
#include <memory>

#include "FVCoverFlowController.h"
#include "FVTableManager.h"
#include "FVTableViewController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"

class FVLibraryController : public FVTableViewController,
                            public FVTableManagerDelegate,
                            public FVCoverFlowControllerSync {
public:
    enum Mode { BooksMode = 0, AuthorsMode = 1, GroupsMode = 2 };
    static constexpr double kBarHeight = ui::Toolbar::kHeight;

    FVLibraryController();
    ~FVLibraryController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void modeAction();
    void updateTableManager();
    void sortAction();
    void editAction();
    void doneAction();
    void addAction();
    void updateControls();
    // The sort codes of the Books mode's segments: title, author, recent, manual.
    static int sortForSegment(int segment);
    // NoSegment for a code without a segment.
    static int segmentForSort(int sort);

    void tableManagerStatusDidChange(FVTableManager& manager) override;

    std::shared_ptr<FVAlbum> albumSortedBy(int& sortedBy) override;
    std::shared_ptr<FVBook> focusBook() override;
    void setFocusBook(const std::shared_ptr<FVBook>& book) override;

    // Drops the manager and the controls with the view.
    void releaseView();

    FVTableManager* tableManager() const { return tableManager_.get(); }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::SegmentedControl>& modeControl() const { return modeControl_; }
    const std::shared_ptr<ui::SegmentedControl>& sortControl() const { return sortControl_; }
    const std::shared_ptr<ui::View>& sortView() const { return sortView_; }
    const std::shared_ptr<ui::BarButtonItem>& editControl() const { return editControl_; }
    const std::shared_ptr<ui::BarButtonItem>& doneControl() const { return doneControl_; }
    const std::shared_ptr<ui::BarButtonItem>& addControl() const { return addControl_; }
    const std::shared_ptr<ui::BarButtonItem>& spaceControl() const { return spaceControl_; }

private:
    // The selected mode; Books for none.
    int mode() const;

    std::shared_ptr<FVTableManager> tableManager_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::SegmentedControl> modeControl_;
    std::shared_ptr<ui::SegmentedControl> sortControl_;
    std::shared_ptr<ui::View> sortView_;
    std::shared_ptr<ui::BarButtonItem> editControl_;
    std::shared_ptr<ui::BarButtonItem> doneControl_;
    std::shared_ptr<ui::BarButtonItem> addControl_;
    std::shared_ptr<ui::BarButtonItem> spaceControl_;
    std::shared_ptr<ui::BarButtonItem> modeItem_;
};

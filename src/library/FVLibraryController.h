#pragma once
// The Library tab's root screen: a toolbar with the mode control ("Books", "Authors",
// "Groups") and the Edit, Done or Add button, a sort bar that slides out from behind the
// toolbar while the book list is edited, and the table of the current mode's manager. The
// mode is kept as the tab's sub-tab. Cover flow reads and sets what the list shows through
// FVCoverFlowControllerSync. Main thread only.
#include <memory>

#include "FVCatalogEntryDownloadManager.h"
#include "FVCoverFlowController.h"
#include "FVModeTableScreen.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/AlertViewDelegate.h"

namespace ui {
class AlertView;
}

// Once a pass over the shared folder has ended with files that could not be imported, the
// tab says how many, once, when it is next in view (and whether a full disk or a folder it may
// not use was to blame, in which case they are tried again), and offers the downloads list,
// which names each file with its reason.
class FVLibraryController : public FVModeTableScreen, public FVCoverFlowControllerSync, public ui::AlertViewDelegate {
public:
    enum Mode { BooksMode = 0, AuthorsMode = 1, GroupsMode = 2 };

    FVLibraryController();
    ~FVLibraryController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void updateTableManager() override;
    void sortAction();
    void updateControls() override;
    // The sort codes of the Books mode's segments: title, author, recent, manual.
    static int sortForSegment(int segment);
    // NoSegment for a code without a segment.
    static int segmentForSort(int sort);

    std::shared_ptr<FVAlbum> albumSortedBy(int& sortedBy) override;
    std::shared_ptr<FVBook> focusBook() override;
    void setFocusBook(const std::shared_ptr<FVBook>& book) override;

    // Drops the manager and the controls with the view.
    void releaseView();

    const std::shared_ptr<ui::SegmentedControl>& sortControl() const { return sortControl_; }
    const std::shared_ptr<ui::View>& sortView() const { return sortView_; }

    // The notice of files that could not be imported, while it is shown.
    const std::shared_ptr<ui::AlertView>& importFailuresAlert() const { return failuresAlert_; }
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    void showImportFailuresIfInView();

    core::ObserverToken failuresObserver_;
    FVCatalogEntryDownloadManager::SharedFolderFailures importFailures_;  // of ended passes, not yet told of
    std::shared_ptr<ui::AlertView> failuresAlert_;
    std::shared_ptr<ui::SegmentedControl> sortControl_;
    std::shared_ptr<ui::View> sortView_;
};

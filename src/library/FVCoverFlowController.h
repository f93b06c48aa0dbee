#pragma once
// Placeholder until the real FVCoverFlowController is built: the protocols the shell
// uses, and a bare screen.
#include <memory>

#include "FVAlbum.h"
#include "FVBook.h"
#include "FVPlaceholderViewController.h"

class FVCoverFlowController;

// A book-list screen that the cover flow mirrors.
class FVCoverFlowControllerSync {
public:
    virtual ~FVCoverFlowControllerSync() = default;
    virtual std::shared_ptr<FVAlbum> albumSortedBy(int& sortedBy) = 0;
    virtual std::shared_ptr<FVBook> focusBook() = 0;
    virtual void setFocusBook(const std::shared_ptr<FVBook>& book) = 0;
};

class FVCoverFlowControllerDelegate {
public:
    virtual ~FVCoverFlowControllerDelegate() = default;
    virtual bool coverFlowControllerDidSelectBook(FVCoverFlowController&, const std::shared_ptr<FVBook>&) {
        return false;
    }
};

class FVCoverFlowController : public FVPlaceholderViewController {
public:
    FVCoverFlowController(std::shared_ptr<FVAlbum> album, int sortedBy)
        : FVPlaceholderViewController("Cover Flow"), album_(std::move(album)), sortedBy_(sortedBy) {}
    void setDelegate(FVCoverFlowControllerDelegate* delegate) { delegate_ = delegate; }
    void setCenterBook(std::shared_ptr<FVBook> book) { centerBook_ = std::move(book); }
    std::shared_ptr<FVBook> centerBook() const { return centerBook_; }
    void lockInitialInterfaceOrientation(int orientation) { lockedOrientation_ = orientation; }

private:
    std::shared_ptr<FVAlbum> album_;
    int sortedBy_;
    FVCoverFlowControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<FVBook> centerBook_;
    int lockedOrientation_ = -1;
};

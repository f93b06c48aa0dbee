#pragma once
// Cover flow: the books of one album, in one sort order, as a row of covers in perspective on
// black (FVCoverFlowView). The screen is the row's data source over the library and tells its
// own delegate (the shell) which book was chosen. It follows imports into the library.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FVAlbum.h"
#include "FVBook.h"
#include "FVCoverFlowView.h"
#include "FVLibrary.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ViewController.h"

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
    // True: the book is being opened, and the centre cover leaves.
    virtual bool coverFlowControllerDidSelectBook(FVCoverFlowController&, const std::shared_ptr<FVBook>&) {
        return false;
    }
};

class FVCoverFlowController : public ui::ViewController,
                              public FVCoverFlowDataSource,
                              public FVCoverFlowDelegate {
public:
    static constexpr const char* InterfaceName = "FVCoverFlowController";
    static constexpr const char* PlaceholderCoverName = "placeholder-cover";

    FVCoverFlowController(std::shared_ptr<FVAlbum> album, int sortedBy);
    ~FVCoverFlowController() override;

    FVCoverFlowControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(FVCoverFlowControllerDelegate* delegate) { delegate_ = delegate; }
    // A book that is not among the album's books is ignored.
    void setCenterBook(std::shared_ptr<FVBook> book);
    std::shared_ptr<FVBook> centerBook() const;
    // An interface orientation, or -1 for either landscape one.
    void lockInitialInterfaceOrientation(int orientation) { orientation_ = orientation; }
    int lockedInterfaceOrientation() const { return orientation_; }
    // Reads the album's books again; with reloadView also the covers.
    void reloadBooks(bool reloadView);

    const std::shared_ptr<FVAlbum>& album() const { return album_; }
    int sortedBy() const { return sort_; }
    const FVLibrary::Books& books() const { return books_; }
    FVCoverFlowView* coverFlowView() const { return coverFlowView_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    // The row's data source and delegate.
    int numberOfCoversInCoverFlowView(FVCoverFlowView& view) override;
    gfx::Image coverFlowViewCoverAtIndex(FVCoverFlowView& view, int index) override;
    gfx::Image coverFlowViewDetailedCoverAtIndex(FVCoverFlowView& view, int index) override;
    std::optional<std::string> coverFlowViewTextForCoverAtIndex(FVCoverFlowView& view, int index) override;
    std::optional<std::string> coverFlowViewSecondaryTextForCoverAtIndex(FVCoverFlowView& view, int index) override;
    bool answersCoverKeys() const override { return true; }
    std::optional<std::uint64_t> coverFlowViewKeyForCoverAtIndex(FVCoverFlowView& view, int index) override;
    void coverFlowViewDidSelectCoverAtIndex(FVCoverFlowView& view, int index) override;

private:
    friend void buildCoverFlowInterface(FVCoverFlowController&);

    std::shared_ptr<FVBook> bookAt(int index) const;
    int indexOf(const FVBook& book) const;

    std::shared_ptr<FVAlbum> album_;
    int sort_;
    FVLibrary::Books books_;
    std::shared_ptr<FVBook> centerBook_;
    FVCoverFlowControllerDelegate* delegate_ = nullptr;
    int orientation_ = -1;
    std::shared_ptr<FVCoverFlowView> coverFlowView_;
    core::ObserverToken importObserver_;
    std::shared_ptr<void> keyToken_;
    // Between viewWillDisappear and the next viewWillAppear the screen takes no choice.
    bool leaving_ = false;
};

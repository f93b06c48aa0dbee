#pragma once
// The "Book Info" screen of one catalog entry: the entry's information page (title, author,
// source, description, cover, links) with one button that follows the download status
// (download or purchase, a spinner that offers to cancel, "Read Now", "  Error!  "), and the
// routing of links clicked on the page: feeds open as catalog screens, embedded pages in the
// program's browser, other pages in the desktop's browser after a question. The feed's
// content is shown with page scripts off, and the page may load nothing by itself. Main
// thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FVCatalogEntryHelper.h"
#include "FVGestureView.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class FVBook;
class FVCatalogEntry;
class FVCatalogLink;

class FVCatalogEntryController : public ui::ViewController,
                                 public ui::ActionSheetDelegate,
                                 public ui::AlertViewDelegate,
                                 private FVGestureViewDelegate {
public:
    static constexpr const char* InterfaceName = "FVCatalogEntryController";
    // The spinner item's width, and the room above and below its indicator.
    static constexpr double kDownloadingViewWidth = 70.0;

    explicit FVCatalogEntryController(std::shared_ptr<FVCatalogEntry> entry);
    ~FVCatalogEntryController() override;

    const std::shared_ptr<FVCatalogEntry>& entry() const { return entry_; }
    // The entry's page.
    std::string infoHTML() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The right button for the entry's download status.
    void updateDownloadControl();
    void downloadAction();
    void cancelAction();
    void detailAction();
    void failAction();
    // A new view holding a spinning indicator; tapping it offers to cancel.
    std::shared_ptr<ui::View> downloadingView();
    void postDownloadStatusDidChange(const core::Notification& notification);

    // Where "Read Now" sends the book: the application delegate unless a test replaces it.
    using BookPresenter = std::function<void(const std::shared_ptr<FVBook>&, bool animated)>;
    static void setBookPresenterForTesting(BookPresenter presenter);

    // State and parts, for tests.
    ui::WebView* webView() const { return webView_.get(); }
    const std::optional<std::string>& launchURL() const { return launchURL_; }
    FVGestureView* spinnerGestureView() const { return gestureView_.get(); }
    // The entry link a clicked address stands for (links with an empty address never do).
    std::shared_ptr<FVCatalogLink> linkForURL(const std::string& url) const;

private:
    friend void buildCatalogEntryInterface(FVCatalogEntryController&);

    void loadPage();
    bool webViewShouldStartLoad(const ui::WebNavigationAction& action);
    void followLink(const FVCatalogLink& link, const std::string& address);
    void orientationDidChange();
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int index) override;
    unsigned answeredGestureCalls() const override { return DidTapAndHold; }
    void gestureViewDidTapAndHold(FVGestureView&, bool, ui::Point) override;

    std::shared_ptr<FVCatalogEntry> entry_;
    FVCatalogEntryHelper entryHelper_;
    std::optional<std::string> launchURL_;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<FVGestureView> gestureView_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::shared_ptr<ui::AlertView> alert_;
    core::ObserverToken statusObserver_, postStatusObserver_, orientationObserver_;
    int loadedOrientation_ = 0;
    bool generatingOrientation_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

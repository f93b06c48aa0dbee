#pragma once
// The program's own web browser: shows a web page (or a piece of HTML) with back, forward,
// reload and downloads on its toolbar and a button for the desktop's browser, and turns
// links to books into downloads into the library. Pages may hide the bars with a
// <meta name="folivo-toolbars" content="hide">. It needs a navigation controller. Main
// thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FVGestureView.h"
#include "platform/core/Errors.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class FVDownloadsController;

class FVWebBrowserController : public ui::ViewController,
                               public ui::ActionSheetDelegate,
                               private FVGestureViewDelegate {
public:
    static constexpr const char* InterfaceName = "FVWebBrowserController";
    static constexpr const char* ToolbarScript =
        "function shouldShowToolbar() { var metas = document.getElementsByTagName('meta'); var i; for (i = 0; i < "
        "metas.length; i++) if (metas[i].name == 'folivo-toolbars') return metas[i].content; return null; } "
        "shouldShowToolbar();";
    static constexpr double kFadeDuration = 0.4;
    static constexpr double kSpinnerWidthPortrait = 17.0;
    static constexpr double kSpinnerWidthLandscape = 12.0;
    static constexpr std::size_t kMaximumOfferedNameLength = 50;

    // A URL browser, an HTML browser, or both (the HTML is shown when there is no URL).
    FVWebBrowserController(std::optional<net::URL> url, std::optional<std::string> html);
    explicit FVWebBrowserController(net::URL url) : FVWebBrowserController(std::move(url), std::nullopt) {}
    static std::shared_ptr<FVWebBrowserController> withHTML(std::string html) {
        return std::make_shared<FVWebBrowserController>(std::nullopt, std::move(html));
    }
    ~FVWebBrowserController() override;

    // Also the title of pages that have none.
    void setTitle(const std::string& title) override;
    // The address it was opened on.
    const std::optional<net::URL>& url() const { return url_; }
    const std::optional<std::string>& html() const { return html_; }

    // A "Read" item on the left that goes back to the book (for the reading screen).
    void setBackAction(std::function<void()> action);
    void backAction() {
        if (back_) back_();
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void updateToolbarControlsIncludingVisibility(bool includingVisibility, bool keepHidden);
    void updateExternalBrowserControlHidden(bool hidden);
    // Offers to download the address as a book.
    void downloadBookURL(const std::string& url);
    // The offer's name for an address: the last part without extension, at most 50 characters, else "Book".
    static std::string offeredNameForURL(const std::string& url);

    // State and parts, for the owner and tests.
    ui::WebView* webView() const { return webView_.get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    const std::shared_ptr<ui::BarButtonItem>& backItem() const { return backItem_; }
    const std::shared_ptr<ui::BarButtonItem>& forwardItem() const { return forwardItem_; }
    const std::shared_ptr<ui::BarButtonItem>& reloadItem() const { return reloadItem_; }
    const std::shared_ptr<ui::BarButtonItem>& loadingItem() const { return loadingItem_; }
    const std::shared_ptr<ui::BarButtonItem>& downloadsItem() const { return downloadsItem_; }
    const std::shared_ptr<ui::BarButtonItem>& externalItem() const { return externalItem_; }
    FVGestureView* spinnerGestureView() const { return gestureView_.get(); }
    bool isURLLoading() const { return urlLoading_; }
    bool isReloadable() const { return reloadable_; }
    bool hasDownloaded() const { return downloaded_; }
    const std::optional<net::URLRequest>& request() const { return request_; }

private:
    friend void buildBrowserInterface(FVWebBrowserController&);

    bool webViewShouldStartLoad(const ui::WebNavigationAction& action);
    bool webViewDecideResponse(const std::shared_ptr<ui::WebResponseDecision>& decision);
    // Answers a held response as the load would have gone without an offer.
    void letHeldResponseGo();
    void downloadHeldResponse(std::shared_ptr<FVDownloadsController> downloads);
    void downloadOfferedURL(std::shared_ptr<FVDownloadsController> downloads);
    void webViewDidStartLoad();
    void webViewDidFinishLoad();
    void webViewDidFailLoadWithError(const core::Error& error);
    void removeActivityIndicator();
    void recomputeReloadable() { reloadable_ = urlLoading_ && request_.has_value(); }
    double spinnerWidth() const;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    unsigned answeredGestureCalls() const override { return DidTapAndHold; }
    void gestureViewDidTapAndHold(FVGestureView&, bool, ui::Point) override;

    std::optional<net::URL> url_;
    std::optional<net::URLRequest> request_;
    std::optional<std::string> html_;
    bool urlLoading_ = false;
    bool reloadable_ = false;
    bool downloaded_ = false;
    bool toolbarVisible_ = false;
    // The running load was offered as a download already: its failure offers nothing more.
    bool offered_ = false;
    std::string ownerTitle_;
    std::string offerURL_;
    // A form's reply held while its offer is shown.
    std::shared_ptr<ui::WebResponseDecision> heldResponse_;
    std::function<void()> back_;

    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::View> spinnerView_;
    std::shared_ptr<FVGestureView> gestureView_;
    std::shared_ptr<ui::BarButtonItem> backItem_, forwardItem_, reloadItem_, loadingItem_, downloadsItem_,
        externalItem_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/*
 * Shows a web page in the app, or an HTML string, and turns books met on the way into download
 * offers. The web view's callbacks drive it: a GET for a PDF address is offered as navigation
 * starts, the reply to another method when it arrives, and much of what the view cannot load when
 * the load fails. These paths meet in downloadBookURL, which keeps one sheet at a time; its answer
 * downloads either the held reply or the offered address. request_ follows the main frame,
 * offered_ silences the failure of a load already offered, and heldResponse_ is a decision that
 * still needs an answer. The toolbar is recomputed after each of these steps.
 */
#include "FVWebBrowserController.h"

#include <glib.h>

#include <mutex>

#include "FVActionSheetAdditions.h"
#include "FVBookExploder.h"
#include "FVBookTranslator.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVDownloadsController.h"
#include "FVNetwork.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/core/DelegateRef.h"

namespace {

// GLib returns a new string that must be freed here, so the text is copied out first.
std::string lowered(const std::string& text) {
    gchar* down = g_utf8_strdown(text.c_str(), -1);
    std::string out = down ? down : "";
    g_free(down);
    return out;
}

// Matches an address that ends in .pdf or has .pdf right before a query: both "a.pdf" and
// "a.pdf?id=3" count, "a.pdfx" does not.
bool isPDFAddress(const std::string& url) {
    return core::hasSuffix(url, ".pdf") || url.find(".pdf?") != std::string::npos;
}

// Empty when the address has no valid scheme, which the caller must test before comparing. Lower
// case lets "HTTPS" equal "https".
std::string schemeOf(const std::string& url) {
    char* scheme = g_uri_parse_scheme(url.c_str());
    std::string out = scheme ? lowered(scheme) : std::string();
    g_free(scheme);
    return out;
}

}  // namespace

// Builds the view tree that loadView registers under InterfaceName, and fills the fields
// viewDidLoad relies on: webView_ and activityIndicator_.
void buildBrowserInterface(FVWebBrowserController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 768, 960});
    view->setBackgroundColor(gfx::Color::white());
    auto web = std::make_shared<ui::WebView>(view->bounds(), ui::WebView::Process::Own, ui::WebView::Network::Web);
    web->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // Fades in with its first page.
    web->setAlpha(0);
    auto indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    const ui::Rect frame = indicator->frame();
    // Centred by hand: a 20 by 20 indicator in the 768 by 960 view lands at (374, 470). The four
    // flexible margins below keep it centred when the view is resized.
    indicator->setFrame({(view->bounds().width() - frame.width()) / 2, (view->bounds().height() - frame.height()) / 2,
                         frame.width(), frame.height()});
    indicator->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                   ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    indicator->startAnimating();
    // The web view goes in first so that the indicator is drawn above it.
    view->addSubview(web);
    view->addSubview(indicator);
    owner.setView(view);
    owner.webView_ = web;
    owner.activityIndicator_ = indicator;
}

// Either argument may be missing. With a request the page is loaded from it; without one,
// viewDidLoad falls back to the HTML string, or to an empty page.
FVWebBrowserController::FVWebBrowserController(std::optional<net::URL> url, std::optional<std::string> html)
    : url_(std::move(url)), html_(std::move(html)) {
    // Cached data first: the page the user saw a moment ago comes back at once.
    request_ = FVNetwork::defaultNetwork().requestWithURL(url_, net::CachePolicy::ReturnCacheDataElseLoad);
    urlLoading_ = url_.has_value();
    if (url_) navigationItem().setBackButtonTitle(core::L("Browse"));
    // The page gets the whole height; the way back is the navigation bar.
    setHidesBottomBarWhenPushed(true);
}

FVWebBrowserController::~FVWebBrowserController() {
    *alive_ = false;
    // The sheet and the gesture view are shared objects that may outlive the controller, so they
    // must lose their plain pointer to it.
    if (sheet_) sheet_->setDelegate(nullptr);
    if (gestureView_) gestureView_->setDelegate(nullptr);
    letHeldResponseGo();
    // alive_ still exists while this body runs, so the callbacks' lock() would succeed. They are
    // cleared before stopLoading so that a cancellation it reports cannot reach a controller being
    // destroyed.
    if (webView_) {
        webView_->shouldStartLoad = nullptr;
        webView_->decideResponse = nullptr;
        webView_->didStartLoad = nullptr;
        webView_->didFinishLoad = nullptr;
        webView_->didFailLoad = nullptr;
        webView_->stopLoading();
    }
}

// The owner's title is kept as the fallback for pages without one. webViewDidFinishLoad sets page
// titles through the base class, so they do not overwrite it.
void FVWebBrowserController::setTitle(const std::string& title) {
    ownerTitle_ = title;
    ui::ViewController::setTitle(title);
}

void FVWebBrowserController::setBackAction(std::function<void()> action) {
    back_ = std::move(action);
    std::weak_ptr<bool> alive = alive_;
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(core::L("Read"), ui::BarButtonItemStyle::Bordered, [this, alive] {
            if (alive.lock()) backAction();
        }));
}

// The builder must be registered before loadInterface looks it up by name. Registration happens
// once per process, however many browsers are opened.
void FVWebBrowserController::loadView() {
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVWebBrowserController>(InterfaceName, &buildBrowserInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVWebBrowserController::viewDidLoad() {
    // The callbacks hold alive_ weakly. It expires with the controller, so one that fires later
    // finds lock() empty and touches no member.
    std::weak_ptr<bool> alive = alive_;
    webView_->setPageScriptsEnabled(true);
    webView_->setReportsAllFailures(true);
    // With the controller gone, navigation is simply allowed.
    webView_->shouldStartLoad = [this, alive](const ui::WebNavigationAction& action) {
        return !alive.lock() || webViewShouldStartLoad(action);
    };
    // False leaves the decision to the web view; true means the controller has taken it and will
    // answer it later.
    webView_->decideResponse = [this, alive](const std::shared_ptr<ui::WebResponseDecision>& decision) {
        return alive.lock() && webViewDecideResponse(decision);
    };
    webView_->didStartLoad = [this, alive] {
        if (alive.lock()) webViewDidStartLoad();
    };
    webView_->didFinishLoad = [this, alive] {
        if (alive.lock()) webViewDidFinishLoad();
    };
    webView_->didFailLoad = [this, alive](const core::Error& error) {
        if (alive.lock()) webViewDidFailLoadWithError(error);
    };

    // These three buttons capture the web view itself and not the controller, so they need no
    // check of alive_.
    auto web = webView_;
    backItem_ = ui::BarButtonItem::withImage(gfx::Image::named("back-icon"), ui::BarButtonItemStyle::Plain,
                                             [web] { web->goBack(); });
    forwardItem_ = ui::BarButtonItem::withImage(gfx::Image::named("forward-icon"), ui::BarButtonItemStyle::Plain,
                                                [web] { web->goForward(); });
    reloadItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Refresh, [web] { web->reload(); });
    downloadsItem_ =
        ui::BarButtonItem::withImage(gfx::Image::named("download-icon"), ui::BarButtonItemStyle::Plain, [this, alive] {
            if (!alive.lock() || !navigationController()) return;
            navigationController()->pushViewController(std::make_shared<FVDownloadsController>(), true);
        });
    // The address is read at the tap, so the button opens the page of the latest main-frame
    // navigation and not the one the browser began with.
    externalItem_ = ui::BarButtonItem::withTitle(core::L("Safari"), ui::BarButtonItemStyle::Bordered, [this, alive] {
        if (alive.lock() && request_) ui::Application::openURL(request_->url().absoluteString());
    });

    // The spinner: a small white indicator, with a gesture view over it that stops the load.
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    const ui::Size size = spinner->frame().size;
    spinnerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, size.width, size.height});
    spinner->setFrame({0, 0, size.width, size.height});
    // The toolbar later widens spinnerView_; flexible side margins keep the small indicator in the
    // middle of it.
    spinner->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin);
    spinner->startAnimating();
    spinnerView_->addSubview(spinner);
    gestureView_ = std::make_shared<FVGestureView>(spinnerView_->bounds());
    // Stretches with spinnerView_, so the whole widened area takes the gesture and not just the
    // indicator's own square.
    gestureView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    gestureView_->setDelegate(this);
    spinnerView_->addSubview(gestureView_);

    // Builds the buttons without showing the bar. The load comes last, when the callbacks and the
    // toolbar items it may use exist.
    updateToolbarControlsIncludingVisibility(false, false);
    if (request_)
        webView_->loadRequest(*request_);
    else
        webView_->loadHTMLString(html_.value_or(""), "");
}

// Brings the toolbar back when the user returns, for instance from the downloads list, but only if
// a page had already made it visible.
void FVWebBrowserController::viewWillAppear(bool animated) {
    auto* nav = navigationController();
    if (!nav) return;
    nav->setNavigationBarHidden(false, animated);
    if (toolbarVisible_) nav->setToolbarHidden(false, animated);
}

double FVWebBrowserController::spinnerWidth() const {
    const int orientation = interfaceOrientation();
    const bool landscape =
        orientation == ui::DeviceOrientationLandscapeLeft || orientation == ui::DeviceOrientationLandscapeRight;
    return landscape ? kSpinnerWidthLandscape : kSpinnerWidthPortrait;
}

// Rebuilds the items only when their layout changes, then refreshes the enabled states in any
// case. It can show the bar but never hides it: includingVisibility asks for that and keepHidden
// overrules it.
void FVWebBrowserController::updateToolbarControlsIncludingVisibility(bool includingVisibility, bool keepHidden) {
    // Before viewDidLoad has made the buttons there is nothing to update.
    if (!webView_ || !backItem_) return;
    const bool loading = webView_->isLoading();
    // Seven items when the middle holds the spinner or the reload button, five when there is
    // neither.
    const std::size_t count = loading || reloadable_ ? 7 : 5;
    const auto& items = toolbarItems();
    const double width = spinnerWidth();
    // The size test comes first, so items[2] is read only when seven items exist. If a load ends
    // and the page is reloadable, the count stays 7 but items[2] is still the spinner while
    // loading is false, so the bar is rebuilt with the reload button. A changed spinner width, as
    // after a rotation while loading, also forces a rebuild.
    const bool rebuild =
        items.size() != count || (count == 7 && ((items[2] == loadingItem_) != loading ||
                                                 (loading && loadingItem_ && loadingItem_->width() != width)));
    if (rebuild) {
        auto space = [] { return ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace); };
        if (count == 7) {
            std::shared_ptr<ui::BarButtonItem> middle = reloadItem_;
            if (loading) {
                const ui::Rect frame = spinnerView_->frame();
                spinnerView_->setFrame({frame.origin.x, frame.origin.y, width, frame.height()});
                // A new item: the bar sizes a custom view when it first shows it.
                loadingItem_ = ui::BarButtonItem::withCustomView(spinnerView_);
                loadingItem_->setWidth(width);
                middle = loadingItem_;
            }
            setToolbarItems({backItem_, space(), middle, space(), downloadsItem_, space(), forwardItem_}, false);
        } else {
            setToolbarItems({backItem_, space(), downloadsItem_, space(), forwardItem_}, false);
        }
    }
    backItem_->setEnabled(webView_->canGoBack());
    forwardItem_->setEnabled(webView_->canGoForward());
    downloadsItem_->setEnabled(downloaded_);
    // A first page that cannot be reloaded and has no history gives the bar nothing to do, so it
    // stays as it is.
    if (includingVisibility && !keepHidden && (reloadable_ || webView_->canGoBack() || webView_->canGoForward())) {
        toolbarVisible_ = true;
        if (auto* nav = navigationController()) nav->setToolbarHidden(false, true);
    }
}

// The button needs a reloadable page and a request to open; otherwise the right side of the
// navigation bar is emptied.
void FVWebBrowserController::updateExternalBrowserControlHidden(bool hidden) {
    navigationItem().setRightBarButtonItem(!hidden && reloadable_ && request_ ? externalItem_ : nullptr);
}

// --- the web view ------------------------------------------------------------------------

bool FVWebBrowserController::webViewShouldStartLoad(const ui::WebNavigationAction& action) {
    // Subframes load freely and must not change request_ or offered_, which describe the main
    // page.
    if (!action.mainFrame) return true;
    if (!urlLoading_ && action.type != ui::WebNavigationType::Other) urlLoading_ = true;
    // A new navigation starts with no offer, so its failure is reported unless it is offered
    // itself.
    offered_ = false;
    // An address that does not parse leaves the previous request in place. The method is stored
    // too, because downloadOfferedURL uses it to recognise a form's request.
    if (auto url = net::URL::withString(action.url)) {
        request_ = net::URLRequest(*url);
        request_->setHTTPMethod(action.method);
    }
    // A form's reply is offered when it arrives, so that its download is the reply itself.
    if (action.method == "GET" && isPDFAddress(action.url)) {
        // Set so that, if the view then fails on the same PDF, webViewDidFailLoadWithError raises
        // neither a second offer nor an alert. The load itself goes on.
        offered_ = true;
        downloadBookURL(action.url);
    }
    return true;
}

bool FVWebBrowserController::webViewDecideResponse(const std::shared_ptr<ui::WebResponseDecision>& decision) {
    const auto& response = decision->response();
    // GET replies are left to the web view; one it cannot show comes back as a policy failure and
    // is offered there.
    if (!response.mainFrame || response.method == "GET") return false;
    const bool book = isPDFAddress(response.url) ||
                      FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(response.url, true) ||
                      !response.canShow;
    if (!book) return false;
    offered_ = true;
    downloadBookURL(response.url);
    // Stored only after downloadBookURL, which lets go of any reply held for an earlier offer.
    // Stored before it, this decision would be released at once and the sheet would have nothing
    // to download.
    heldResponse_ = decision;
    return true;
}

void FVWebBrowserController::letHeldResponseGo() {
    // The member is emptied before the decision is answered, so a callback set off by the answer
    // finds nothing held and cannot answer it twice.
    auto held = std::move(heldResponse_);
    heldResponse_.reset();
    if (!held) return;
    // Shown when the view can show it; else the load ends, and its failure offers nothing again.
    if (held->response().canShow)
        held->use();
    else
        held->ignore();
}

void FVWebBrowserController::webViewDidStartLoad() {
    // While activityIndicator_ exists the first page is still loading, and the toolbar is not
    // brought in yet.
    updateToolbarControlsIncludingVisibility(activityIndicator_ == nullptr, false);
}

void FVWebBrowserController::webViewDidFinishLoad() {
    // The page's title and toolbar wish are asked for with waits, during which the browser may
    // be closed and let go: it stays until this call is over.
    auto keep = weak_from_this().lock();
    // Comes before the two control updates below, since both read reloadable_.
    recomputeReloadable();
    std::string title = webView_->evaluateScript("document.title;");
    if (title.empty()) title = ownerTitle_;
    ui::ViewController::setTitle(title);
    // The script declares a function and then calls it: as a program, its value is the call's.
    const bool hide = lowered(webView_->evaluateScript(std::string("eval(\"") + ToolbarScript + "\")")) == "hide";
    // A page that answers "hide" keeps the toolbar from being brought in and loses the external
    // browser button. A toolbar already visible is not hidden.
    updateToolbarControlsIncludingVisibility(!hide, hide);
    updateExternalBrowserControlHidden(hide);
    // Only the first page fades in; afterwards the alpha is no longer 0.
    if (webView_->alpha() == 0) {
        auto web = webView_;
        ui::View::animate(kFadeDuration, [web] { web->setAlpha(1); });
    }
    removeActivityIndicator();
}

// The null pointer left behind also tells webViewDidStartLoad that the first load is over.
void FVWebBrowserController::removeActivityIndicator() {
    if (!activityIndicator_) return;
    activityIndicator_->removeFromSuperview();
    activityIndicator_.reset();
}

// The cases run from quiet to loud: cancelled, already offered, a book protocol, a scheme for
// another application, a reply the view cannot show, and last an alert. Each returns, so a failure
// gets one reaction.
void FVWebBrowserController::webViewDidFailLoadWithError(const core::Error& error) {
    removeActivityIndicator();
    recomputeReloadable();
    if (error.code == ui::WebError::Cancelled) {
        updateToolbarControlsIncludingVisibility(false, false);
        return;
    }
    const std::string url = request_ ? request_->url().absoluteString() : std::string();
    // Copied and cleared, so the flag silences one failure and not the next.
    const bool offered = offered_;
    offered_ = false;
    if (offered) {
        updateToolbarControlsIncludingVisibility(false, false);
        return;
    }
    if (!url.empty() && FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(url, true)) {
        downloadBookURL(url);
        return;
    }
    const std::string scheme = schemeOf(url);
    if (!scheme.empty() && scheme != "http" && scheme != "https") {
        std::string handed = url;
        // The prefix is seven characters long, so "safari+https:" is handed on as "https:".
        if (core::hasPrefix(handed, "safari+")) handed = handed.substr(7);
        // If the system does not open the address, the failure falls through to the checks below.
        if (ui::Application::openURL(handed)) return;
    }
    // The load stopped because the view could not show the content or the policy interrupted it,
    // not because the network failed, so the address is offered as a download.
    if (error.domain == ui::WebError::PolicyDomain &&
        (error.code == ui::WebError::CannotShowMIMEType || error.code == ui::WebError::CannotShowURL ||
         error.code == ui::WebError::FrameLoadInterruptedByPolicyChange)) {
        downloadBookURL(url);
        return;
    }
    updateToolbarControlsIncludingVisibility(true, false);
    updateExternalBrowserControlHidden(false);
    ui::AlertView::make(core::L("Error!"), error.description, nullptr, core::L("OK"))->show();
}

void FVWebBrowserController::gestureViewDidTapAndHold(FVGestureView&, bool, ui::Point) {
    if (webView_) webView_->stopLoading();
    updateToolbarControlsIncludingVisibility(false, false);
}

// --- download offers ---------------------------------------------------------------------

std::string FVWebBrowserController::offeredNameForURL(const std::string& url) {
    // Takes the text after the last slash and drops it from its last dot on:
    // "books/War.and.Peace.epub" gives "War.and.Peace". A name such as ".epub" becomes empty and
    // is replaced by the localized "Book".
    std::string name = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    // The character counting below needs valid UTF-8, so bad bytes are replaced first.
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
        name = valid;
        g_free(valid);
    }
    // The limit counts characters, not bytes; the offset is turned into a byte position so that
    // the cut cannot split a character.
    if (g_utf8_strlen(name.c_str(), -1) > static_cast<glong>(kMaximumOfferedNameLength))
        name.erase(
            static_cast<std::size_t>(g_utf8_offset_to_pointer(name.c_str(), kMaximumOfferedNameLength) - name.c_str()));
    return name.empty() ? core::L("Book") : name;
}

void FVWebBrowserController::downloadBookURL(const std::string& url) {
    updateToolbarControlsIncludingVisibility(false, false);
    // A new offer replaces the old one: the earlier sheet loses its delegate, so a late answer to
    // it does nothing, and the reply held for it is released.
    if (sheet_) sheet_->setDelegate(nullptr);
    letHeldResponseGo();
    // Kept apart from request_, which may move on to another page while the sheet is open.
    offerURL_ = url;
    sheet_ = ui::ActionSheet::make(
        core::fillPlaceholders(core::L("Download '%@' as an electronic book and import it into your library?"),
                               {offeredNameForURL(url)}),
        core::weakDelegate<ui::ActionSheetDelegate>(this), core::L("Cancel"), core::L("Download"), {});
    FVActionSheetAdditions::showInViewController(*sheet_, this);
}

void FVWebBrowserController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // An answer from a sheet that is no longer the current one is ignored.
    if (&sheet != sheet_.get()) return;
    sheet_.reset();
    // Anything but the Download button declines the offer, and a held reply goes back to the web
    // view.
    if (index != sheet.destructiveButtonIndex()) {
        letHeldResponseGo();
        return;
    }
    auto downloads = std::make_shared<FVDownloadsController>();
    if (auto* nav = navigationController()) nav->pushViewController(downloads, true);
    if (heldResponse_)
        downloadHeldResponse(std::move(downloads));
    else
        downloadOfferedURL(std::move(downloads));
    updateToolbarControlsIncludingVisibility(false, false);
}

void FVWebBrowserController::downloadHeldResponse(std::shared_ptr<FVDownloadsController> downloads) {
    // Taking the decision out of the member keeps letHeldResponseGo from answering it as well
    // while the download runs.
    auto held = std::move(heldResponse_);
    heldResponse_.reset();
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    const std::string folder = manager.downloadsDirectory();
    g_mkdir_with_parents(folder.c_str(), 0700);
    // The manager's number goes into the file name, so number 7 is saved as "browser-7" whatever
    // the address looks like.
    const std::string path = core::Paths::join(folder, "browser-" + std::to_string(manager.nextDownloadNumber()));
    const auto url = net::URL::withString(held->response().url);
    std::weak_ptr<bool> alive = alive_;
    // WebKit keeps the reply it already has: the form is not sent a second time.
    held->download(path, FVBookExploder::MaxUnpackedSize,
                   [this, alive, downloads, path, url](const std::optional<core::Error>& error) {
                       // Uses no member, so the user hears of the failure even after the browser
                       // has been closed.
                       if (error) {
                           ui::AlertView::make(core::L("Error!"), error->description, nullptr, core::L("OK"))->show();
                           return;
                       }
                       // The file is handed to the manager before alive is checked: a finished
                       // download is kept even when the browser has gone. Only the button update
                       // needs the controller.
                       auto& manager = FVCatalogEntryDownloadManager::sharedManager();
                       auto entry = url ? manager.downloadEntryWithFile(*url, path) : nullptr;
                       if (!entry) {
                           // No entry took the file, so nothing else would remove it.
                           core::Paths::removeAll(path);
                           return;
                       }
                       if (!alive.lock()) return;
                       downloaded_ = true;
                       updateToolbarControlsIncludingVisibility(false, false);
                   });
}

void FVWebBrowserController::downloadOfferedURL(std::shared_ptr<FVDownloadsController> downloads) {
    // The offer downloads the address it named, over http or https.
    const auto http = FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(offerURL_, false);
    const auto url = http ? net::URL::withString(*http) : std::nullopt;
    std::optional<net::URLRequest> request;
    // When the offered address is still that of the latest request and its method is not GET, that
    // request is passed on, so the download repeats its method. Otherwise request stays empty
    // here.
    if (request_ && request_->httpMethod() != "GET" && request_->url().absoluteString() == offerURL_)
        request = request_;
    // Without an address there are no cookies to ask for, so the downloads controller is called
    // directly.
    if (!url) {
        downloads->downloadEntryWithURL(url, request);
        return;
    }
    // The page may have logged in: the program's request carries the browser's cookies.
    std::weak_ptr<bool> alive = alive_;
    ui::WebView::cookieHeaderForURL(url->absoluteString(),
                                    [this, alive, downloads, url, request](const std::string& cookies) mutable {
                                        if (!cookies.empty()) {
                                            // A request is built only to carry cookies. It
                                            // bypasses caches, so the answer comes from the server
                                            // that sees those cookies and not from an earlier
                                            // copy.
                                            if (!request)
                                                request = FVNetwork::defaultNetwork().requestWithURL(
                                                    url, net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
                                            if (request) request->setValue(cookies, "Cookie");
                                        }
                                        const bool started = downloads->downloadEntryWithURL(url, request);
                                        // The callback holds downloads itself, so the download
                                        // starts even if the browser was closed meanwhile; only
                                        // what follows touches the controller.
                                        if (!started || !alive.lock()) return;
                                        // Enables the downloads button at the next toolbar update,
                                        // which follows at once.
                                        downloaded_ = true;
                                        updateToolbarControlsIncludingVisibility(false, false);
                                    });
}

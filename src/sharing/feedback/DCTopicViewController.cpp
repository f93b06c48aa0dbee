/*
 * Shows one community topic as an HTML page and turns clicks in it into native actions. pageHTML
 * fills a bundled template from topic_, and reloadPage hands the result to the web view each time
 * the page appears. shouldStartLoad then judges every navigation: commentOn and meToo links are
 * refused as pages and run shortly afterwards as methods of this object, while other web links may
 * leave for the browser, usually after an alert. The action button offers reply, mail and browser
 * through a sheet. Replying and me-too need a signed-in user; otherwise a login notification is
 * posted instead.
 */
#include "DCTopicViewController.h"

#include <mutex>

#include "DCComposers.h"
#include "DCFancyDate.h"
#include "DCLoginViewController.h"
#include "DCOAuthParams.h"
#include "FVStringAdditions.h"
#include "GSModelController.h"
#include "oauth/OADataFetcher.h"
#include "oauth/OAMutableURLRequest.h"
#include "oauth/OARequestParameter.h"
#include "oauth/OASignatureProviding.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"
#include "platform/core/DelegateRef.h"

namespace {

// The bundle's resources, read-only, under the web view's private scheme; one token serves
// every page of the process.
const std::string& resourceBase() {
    // Built on the first call and then kept, so the prefix test in shouldStartLoad compares with
    // the very address the page was loaded from. The closing slash makes that test match only what
    // lies below the folder.
    static const std::string base = std::string(ui::WebView::BookScheme) + "://" +
                                    ui::WebView::serveFolder(core::Bundle::main().resourcePath()) + "/";
    return base;
}

std::string escaped(const core::Value& value) {
    return FVStringAdditions::stringByEscapingXMLEntities(DCTopicViewController::fieldText(value));
}

// What a link does runs after the web view's decision, and never inside a wait for a script's
// answer (the me-too runs a script of its own).
void runOutsideWaits(std::function<void()> fn) {
    // A one-shot timer moves the work to a later turn of the main loop. If a script's answer is
    // being awaited at that moment, the function schedules itself again, so it retries about every
    // 10 ms until the wait is over and then runs fn once.
    core::Timer::scheduled(0.01, false, [fn = std::move(fn)](core::Timer&) {
        if (ui::WebView::isWaiting())
            runOutsideWaits(fn);
        else
            fn();
    });
}

bool hasSchemePrefix(const std::string& url, const std::string& prefix) {
    return core::hasPrefix(core::toLower(url.substr(0, prefix.size())), core::toLower(prefix));
}

}  // namespace

DCTopicViewController::DCTopicViewController(core::Value topicDictionary) : topic_(std::move(topicDictionary)) {}

// The sheet, the alert and the web view are shared and may outlive the page. The navigation
// handler holds a plain this, so it has to be removed here.
DCTopicViewController::~DCTopicViewController() {
    if (sheet_) sheet_->setDelegate(nullptr);
    if (alert_) alert_->setDelegate(nullptr);
    if (webView_) webView_->shouldStartLoad = nullptr;
}

// Turns a field into text whether the server sent a string or a number. Null, a missing field and
// other kinds give an empty string.
std::string DCTopicViewController::fieldText(const core::Value& value) {
    if (value.isString()) return value.string();
    if (value.isNumber()) {
        const double number = value.numberAsDouble();
        // Whole numbers take the integer route because %g keeps six digits: 1234567 would become
        // 1.23457e+06, which is useless as an id. A value such as 2.5 goes on to %g.
        if (number == static_cast<double>(core::Coerce::toInteger(value)))
            return std::to_string(core::Coerce::toInteger(value));
        return core::formatDouble(number, "%g");
    }
    return {};
}

// The count is compared as text, so "1" selects the singular wording. Three votes for an idea give
// "3 people like this idea". A style other than the three known here gives no text at all.
std::string DCTopicViewController::meTooText(const core::Value& topic) {
    const std::string count = fieldText(topic["me_too_count"]);
    const std::string style = fieldText(topic["style"]);
    const bool one = count == "1";
    if (style == "idea") return count + core::L(one ? " person likes this idea" : " people like this idea");
    if (style == "question")
        return count + core::L(one ? " person has this question" : " people have this question");
    if (style == "problem") return count + core::L(one ? " person has this problem" : " people have this problem");
    return {};
}

// Each step replaces every occurrence of one placeholder. If the template cannot be found or read,
// html stays empty and the page is blank. Plain fields go through escaping, so a name containing <
// appears as text rather than as markup.
std::string DCTopicViewController::pageHTML(const core::Value& topic, const std::string& imagePath) {
    std::string html;
    if (auto path = core::Bundle::main().pathForResource("DC_topic", "html")) core::Paths::readFile(*path, html);
    const core::Value& author = topic["author"];
    const auto created = DCFancyDate::dateFromString(fieldText(topic["created_at"]));
    html = core::replaceAll(std::move(html), "::imagePath::", imagePath);
    html = core::replaceAll(std::move(html), "::subject::", escaped(topic["subject"]));
    html = core::replaceAll(std::move(html), "::username::", escaped(author["name"]));
    html = core::replaceAll(std::move(html), "::personId::", escaped(author["id"]));
    html = core::replaceAll(std::move(html), "::style::", escaped(topic["style"]));
    html = core::replaceAll(std::move(html), "::meTooCount::", FVStringAdditions::stringByEscapingXMLEntities(meTooText(topic)));
    // The topic's own markup; the page runs none of its scripts.
    html = core::replaceAll(std::move(html), "::content::", fieldText(topic["content"]));
    html = core::replaceAll(std::move(html), "::dateCreated::",
                      FVStringAdditions::stringByEscapingXMLEntities(DCFancyDate::relativeTextWithDate(created, false)));
    html = core::replaceAll(std::move(html), "::topicId::", escaped(topic["id"]));
    return html;
}

// Runs from loadInterface with the controller being loaded. It must set both the view and
// webView_, since the rest of the class reaches the page through that field.
void DCTopicViewController::buildInterface(DCTopicViewController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 416));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // Community posts may show pictures of the web.
    auto web = std::make_shared<ui::WebView>(view->bounds(), ui::WebView::Process::Own, ui::WebView::Network::Web);
    web->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->addSubview(web);
    owner.webView_ = web;
    owner.setView(view);
}

void DCTopicViewController::loadView() {
    static std::once_flag once;
    // The builder is registered once per process, however many topic pages are opened. If loading
    // by name fails, the base class supplies the view and webView_ stays null, which viewDidLoad
    // and reloadPage allow for.
    std::call_once(once, [] { ui::registerInterface<DCTopicViewController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void DCTopicViewController::viewDidLoad() {
    navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Action, [this] { action(); }));
    if (!webView_) return;
    // Scripts, policy and navigation handler are all settled here, before viewWillAppear loads the
    // first page. Switching page scripts off concerns the topic's markup; meToo still runs a
    // script of the app's own in this view.
    webView_->setPageScriptsEnabled(false);
    // The page's own resources come with its policy: its pictures (community posts may show
    // pictures of the web), its styles, nothing else.
    webView_->setContentSecurityPolicy(
        "default-src 'none'; img-src folivo-book: data: http: https:; style-src folivo-book: 'unsafe-inline'; "
        "script-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'");
    webView_->shouldStartLoad = [this](const ui::WebNavigationAction& navigation) { return shouldStartLoad(navigation); };
}

// Rebuilding on each appearance also brings the relative creation date up to date.
void DCTopicViewController::viewWillAppear(bool) { reloadPage(); }

void DCTopicViewController::reloadPage() {
    // Calling view() builds the view, so a page that has not been shown yet can be reloaded too.
    // The content comes from the topic_ already held; nothing is fetched here.
    if (!isViewLoaded()) view();
    if (!webView_) return;
    webView_->loadHTMLString(pageHTML(topic_, resourceBase()), resourceBase());
}

// Compares the parsed scheme, host and port instead of the start of the text, so a longer host
// that merely begins with the same letters does not match. An explicit default port equals an
// omitted one. An empty REST host matches nothing.
bool DCTopicViewController::isRESTHostAddress(const std::string& url) const {
    const auto link = net::URL::withString(url);
    const auto rest = net::URL::withString(GSModelController::RESTAddress());
    return link && rest && !rest->host().empty() && link->scheme() == rest->scheme() &&
           core::toLower(link->host()) == core::toLower(rest->host()) && link->effectivePort() == rest->effectivePort();
}

// True lets the web view load the address; false stops it, whether or not an action was scheduled.
// The order matters: loads started by the app pass first, then anything but a click in the main
// frame is dropped, and only then is the link itself examined.
bool DCTopicViewController::shouldStartLoad(const ui::WebNavigationAction& navigation) {
    if (navigation.startedByView) return true;
    // Nothing but a click of the user's in the page itself may act: a refresh, a redirect or a
    // frame of the topic's markup is refused without a word.
    if (navigation.type != ui::WebNavigationType::LinkClicked || !navigation.mainFrame) return false;
    const std::string& url = navigation.url;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Wraps an action so that it runs after this decision has been returned. The weak pointer
    // drops the action if the page has gone by then.
    auto later = [weak](std::function<void(DCTopicViewController&)> fn) {
        runOutsideWaits([weak, fn = std::move(fn)] {
            if (auto self = std::dynamic_pointer_cast<DCTopicViewController>(weak.lock())) fn(*self);
        });
    };
    if (hasSchemePrefix(url, "commentOn://")) {
        const int replyId = static_cast<int>(core::leadingIntegerValue(url.substr(std::string("commentOn://").size())));
        later([replyId](DCTopicViewController& self) {
            if (DCLoginViewController::isSignedIn())
                self.presentComposer(replyId);
            else
                core::NotificationCenter::defaultCenter().post(DCLoginViewController::LoginActionNotification);
        });
        return false;
    }
    if (hasSchemePrefix(url, "meToo://")) {
        later([](DCTopicViewController& self) {
            if (DCLoginViewController::isSignedIn())
                self.meToo();
            else
                core::NotificationCenter::defaultCenter().post(DCLoginViewController::LoginActionNotification);
        });
        return false;
    }
    if (isRESTHostAddress(url)) return true;
    // The bundle's own files (what the page's images and style come from).
    if (core::hasPrefix(url, resourceBase())) return true;
    const auto link = net::URL::withString(url);
    // An address that cannot be parsed or is not a web address is dropped silently.
    if (!link || !link->isHTTP()) return false;
    core::log("NSNotFound in " + url);
    const core::Value warning = core::UserDefaults::standard().objectForKey(WarningKey);
    // A missing setting counts as a wish to be warned. Only a stored value that reads as false
    // opens the link at once; a stored true leads to the alert like no value does.
    if (!warning.isNull() && !core::Coerce::toBool(warning)) {
        ui::Application::openURL(url);
        return false;
    }
    // The alert reports just a button index, so the address is kept here for
    // alertViewClickedButtonAtIndex.
    lastURL_ = url;
    later([](DCTopicViewController& self) {
        self.alert_ = ui::AlertView::make(core::L("Are you sure?"),
                                          core::L("This link will open in Safari.\nYou can disable this alert in the Settings app."),
                                          &self, core::L("Cancel"), {core::L("Go to Safari")});
        self.alert_->show();
    });
    return false;
}

void DCTopicViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (&alert != alert_.get()) return;
    // The alert fades out after this and may outlive the page.
    alert.setDelegate(nullptr);
    // This may release the alert, so the parameter must not be used afterwards. Index 1 is "Go to
    // Safari"; Cancel opens nothing.
    alert_.reset();
    if (index == 1 && lastURL_) ui::Application::openURL(*lastURL_);
}

void DCTopicViewController::meToo() {
    const int topicId = static_cast<int>(core::Coerce::toInteger(topic_["id"]));
    auto url = net::URL::withString(GSModelController::RESTAddress() + core::format("/topics/%d/me_toos", topicId));
    auto token = OAToken::initWithUserDefaultsUsingServiceProviderName(DCLoginViewController::ProviderName,
                                                                       DCLoginViewController::AccessTokenPrefix);
    // Stays false when the address cannot be built or the request fails, so both cases end in the
    // same error alert.
    bool succeeded = false;
    if (url) {
        auto request = std::make_shared<OAMutableURLRequest>(*url, DCOAuthParams::sharedParams().consumer(), token, "",
                                                             std::make_shared<OAPlaintextSignatureProvider>());
        request->setHTTPMethod("POST");
        request->setValue("text/x-json", "Accept");
        request->setTimeoutInterval(kMeTooTimeout);
        // The result is read straight after this call, and the callback writes to a local variable
        // by reference. The fetch therefore has to finish before it returns, and the main thread
        // waits up to kMeTooTimeout for it.
        OADataFetcher().fetchDataWithRequest(
            request, [&](const OAServiceTicket& ticket, const core::Data&) { succeeded = ticket.didSucceed; },
            [](const OAServiceTicket&, const std::optional<core::Error>&) {});
    }
    if (succeeded) {
        // Depends on the template having an element with the id meTooButton.
        webView_->evaluateScript("document.getElementById('meTooButton').innerHTML='Done!';");
        return;
    }
    core::log("Error posting me too.");
    ui::AlertView::make(core::L("Error"), core::L("An error occurred while attempting to set Me Too."), nullptr,
                        core::L("Dismiss"))
        ->show();
}

void DCTopicViewController::action() {
    // There is no destructive button, so the three titles take the indices 0, 1 and 2 in this
    // order. The switch in actionSheetClickedButtonAtIndex must be changed along with them.
    sheet_ = ui::ActionSheet::make("", core::weakDelegate<ui::ActionSheetDelegate>(this), core::L("Cancel"),
                                   std::nullopt, {core::L("Reply"), core::L("Email Link"), core::L("Open in Safari")});
    sheet_->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet_->showInView(*view());
}

void DCTopicViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (&sheet != sheet_.get()) return;
    sheet.setDelegate(nullptr);
    // The sheet is let go before the chosen action runs, as that action may present something
    // else. The sheet parameter must not be touched after this.
    sheet_.reset();
    switch (index) {
    case 0: replyAction(); break;
    case 1: emailLinkAction(); break;
    case 2: browserAction(); break;
    default: break;
    }
}

void DCTopicViewController::replyAction() {
    if (DCLoginViewController::isSignedIn())
        presentComposer(std::nullopt);
    else
        core::NotificationCenter::defaultCenter().post(DCLoginViewController::LoginActionNotification);
}

// With an id the composer answers that reply; without one, as from replyAction, it answers the
// topic. When no factory is registered or it returns nothing, the call has no effect.
void DCTopicViewController::presentComposer(std::optional<int> replyId) {
    const auto& make = DCComposers::shared().reply;
    if (!make) return;
    auto composer = make(static_cast<int>(core::Coerce::toInteger(topic_["id"])), replyId, this);
    if (!composer) return;
    auto wrapper = std::make_shared<ui::NavigationController>(composer);
    wrapper->setNavigationBarHidden(true);
    ui::ViewController* presenter = navigationController();
    (presenter ? presenter : this)->presentModalViewController(wrapper, true);
}

void DCTopicViewController::emailLinkAction() {
    // The title of the list the page was opened from.
    std::string listTitle;
    if (auto* nav = navigationController()) {
        const auto& stack = nav->viewControllers();
        // Starts at 1 so that there is an entry before the page. For a stack of list and page, i =
        // 1 takes the list's title. A page at the root, or one without a navigation controller,
        // leaves the mail's subject empty.
        for (std::size_t i = 1; i < stack.size(); ++i)
            if (stack[i].get() == this) listTitle = stack[i - 1]->navigationItem().title();
    }
    using OAURLEncodingAdditions::URLEncodedString;
    const std::string link = fieldText(topic_["at_sfn"]);
    // Subject and body are encoded separately, so an & or a line break in a title cannot split the
    // mailto address.
    ui::Application::openURL("mailto:?subject=" + URLEncodedString(listTitle) + "&body=" +
                             URLEncodedString(fieldText(topic_["subject"]) + "\n\n" + link + "\n\n"));
}

// A topic without this field yields an empty link, and nothing is opened.
void DCTopicViewController::browserAction() {
    const std::string link = fieldText(topic_["at_sfn"]);
    const auto url = net::URL::withString(link);
    // Only a web address leaves for the browser.
    if (url && url->isHTTP()) ui::Application::openURL(link);
}

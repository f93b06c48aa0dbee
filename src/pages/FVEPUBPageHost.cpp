#include "FVEPUBPageHost.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/core/WaitScope.h"
#include "platform/ui/WebView.h"

FVEPUBWebPageHost::FVEPUBWebPageHost(const ui::Rect& frame) : FVEPUBWebPageHost(frame, nullptr) {}

FVEPUBWebPageHost::FVEPUBWebPageHost(const ui::Rect& frame, const FVEPUBWebPageHost* sharesProcessWith)
    : webView_(sharesProcessWith ? std::make_shared<ui::WebView>(frame, *sharesProcessWith->webView_)
                                 : std::make_shared<ui::WebView>(frame, ui::WebView::Process::Spare)) {
    // A screen reader meets the page as static text, whose value is the section from the
    // current place on (GTK's label role; set before assistive technology first asks).
    g_object_set(webView_->widget(), "accessible-role", GTK_ACCESSIBLE_ROLE_LABEL, nullptr);
    // Every file of the book comes with the book's policy, frames' documents included; the
    // page template's own policy stays as a second line of defence.
    webView_->setContentSecurityPolicy(ui::WebView::BookContentSecurityPolicy);
    // The reader turns the pages with the keys, even when a click gave the page the focus.
    webView_->setKeysGoToScreen(true);
    webView_->shouldStartLoad = [this](const ui::WebNavigationAction& action) {
        if (action.startedByView) return true;
        // Frames of the book itself (the web view holds them to this book's token); never a
        // link, a form, a refresh elsewhere or a file.
        return action.type == ui::WebNavigationType::Other &&
               core::hasPrefix(action.url, std::string(ui::WebView::BookScheme) + "://") && action.url != baseURL_;
    };
    webView_->didFinishLoad = [this] {
        if (didFinishLoad) didFinishLoad();
    };
    webView_->didFailLoad = [this](const core::Error& error) {
        if (didFailLoad) didFailLoad(error);
    };
    webView_->webProcessTerminated = [this] {
        if (pageProcessEnded) pageProcessEnded();
    };
}

FVEPUBWebPageHost::~FVEPUBWebPageHost() {
    webView_->shouldStartLoad = nullptr;
    webView_->didFinishLoad = nullptr;
    webView_->didFailLoad = nullptr;
    webView_->webProcessTerminated = nullptr;
}

std::shared_ptr<ui::View> FVEPUBWebPageHost::view() { return webView_; }

void FVEPUBWebPageHost::setPageScript(const std::string& source) { webView_->setUserScript(source); }

void FVEPUBWebPageHost::loadHTML(const std::string& html, const std::string& baseURL) {
    baseURL_ = baseURL;
    webView_->loadHTMLString(html, baseURL);
}

bool FVEPUBWebPageHost::isLoading() const { return webView_->isLoading(); }

void FVEPUBWebPageHost::stopLoading() { webView_->stopLoading(); }

void FVEPUBWebPageHost::setOpaque(bool opaque) { webView_->setOpaque(opaque); }

std::string FVEPUBWebPageHost::evaluate(const std::string& expression) { return webView_->evaluateScript(expression); }

std::string FVEPUBWebPageHost::evaluateWaiting(const std::string& expression, double timeout) {
    return webView_->evaluateScript(expression, timeout);
}

void FVEPUBWebPageHost::evaluateLater(const std::string& expression, std::function<void(const std::string&)> done) {
    webView_->evaluateScriptLater(expression, std::move(done));
}

void FVEPUBWebPageHost::waitForLayoutSize() {
    // The page learns its size from the web process a little after the widget is placed;
    // pages counted before that would be pages of the old size.
    GtkWidget* widget = webView_->widget();
    if (!gtk_widget_get_mapped(widget)) return;
    const int wanted = static_cast<int>(std::lround(webView_->bounds().size.width));
    if (wanted <= 0) return;
    // One wait from the first question to the last: input and changes of the book that come
    // between two of its questions wait for its end too.
    core::WaitScope scope;
    core::runMainLoopUntil(
        [&] {
            return gtk_widget_get_width(widget) == wanted &&
                   core::leadingIntegerValue(webView_->evaluateScript("window.innerWidth", 1.0)) == wanted;
        },
        3.0);
}

void FVEPUBWebPageHost::setAccessibleValue(const std::string& value) { webView_->setAccessibleValue(value); }

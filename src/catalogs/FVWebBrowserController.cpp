#include "FVWebBrowserController.h"

#include "platform/ui/WebView.h"

std::shared_ptr<FVWebBrowserController> FVWebBrowserController::initWithHTML(std::string html) {
    auto browser = std::make_shared<FVWebBrowserController>(*net::URL::withString("about:blank"));
    browser->html_ = std::move(html);
    return browser;
}

void FVWebBrowserController::viewDidLoad() {
    if (!html_.empty()) {
        auto page = std::make_shared<ui::WebView>(view()->bounds());
        page->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        page->setTag(2);
        page->loadHTMLString(html_, "");
        view()->addSubview(page);
        return;
    }
    addCornerButton("Read", 1, [this] { backAction(); });
}

#pragma once
// What the EPUB page view needs of the page it shows: load a page, evaluate an expression
// of the page script and get its answer as text, and hear how loads end. The real host is
// a web view; the view's own logic is tested headless with a recording host.
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Errors.h"
#include "platform/ui/View.h"

namespace ui {
class WebView;
}

class FVEPUBPageHost {
public:
    virtual ~FVEPUBPageHost() = default;

    // The view that shows the page; the page view places it over its bounds.
    virtual std::shared_ptr<ui::View> view() = 0;
    // The page script, run in every page the host loads.
    virtual void setPageScript(const std::string& source) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual bool isLoading() const = 0;
    virtual void stopLoading() = 0;
    // Opaque white, or transparent.
    virtual void setOpaque(bool opaque) = 0;
    // The expression's answer as text; empty when it gave none.
    virtual std::string evaluate(const std::string& expression) = 0;
    // The same, waiting up to the given seconds for the answer (a large page keeps the page
    // busy laying itself out for a while).
    virtual std::string evaluateWaiting(const std::string& expression, double) { return evaluate(expression); }
    // The same without waiting: done gets the answer on a later turn of the loop, unless the
    // host is gone by then (a host that cannot do otherwise answers at once).
    virtual void evaluateLater(const std::string& expression, std::function<void(const std::string&)> done) {
        done(evaluate(expression));
    }
    // Waits until the page has its final size (before it is paginated).
    virtual void waitForLayoutSize() {}
    virtual void setAccessibleValue(const std::string&) {}

    // Set by the page view.
    std::function<void()> didFinishLoad;
    std::function<void(const core::Error&)> didFailLoad;
    std::function<void()> pageProcessEnded;
};

// The host over a real web view. Only the loads the view starts itself and files of the
// book (the book scheme) may load; everything else (links, refreshes, redirects) stays.
class FVEPUBWebPageHost : public FVEPUBPageHost {
public:
    explicit FVEPUBWebPageHost(const ui::Rect& frame);
    // A host whose pages run in the page process of another host's (none: a process of its own).
    FVEPUBWebPageHost(const ui::Rect& frame, const FVEPUBWebPageHost* sharesProcessWith);
    ~FVEPUBWebPageHost() override;

    std::shared_ptr<ui::View> view() override;
    void setPageScript(const std::string& source) override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    bool isLoading() const override;
    void stopLoading() override;
    void setOpaque(bool opaque) override;
    std::string evaluate(const std::string& expression) override;
    std::string evaluateWaiting(const std::string& expression, double timeout) override;
    void evaluateLater(const std::string& expression, std::function<void(const std::string&)> done) override;
    void waitForLayoutSize() override;
    void setAccessibleValue(const std::string& value) override;

    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }

private:
    std::shared_ptr<ui::WebView> webView_;
    std::string baseURL_;
};

#pragma once
// Placeholder until the real FVWebBrowserController (the in-program web browser) is built: it
// shows the address it was opened with and a "Read" control that goes back to the book, or the
// page it was given as HTML.
#include <functional>
#include <memory>
#include <string>

#include "FVPlaceholderViewController.h"
#include "platform/net/URL.h"

class FVWebBrowserController : public FVPlaceholderViewController {
public:
    explicit FVWebBrowserController(net::URL url)
        : FVPlaceholderViewController(url.absoluteString()), url_(std::move(url)) {}
    // Shows a page of our own (scripts in it do not run).
    static std::shared_ptr<FVWebBrowserController> initWithHTML(std::string html);
    const std::string& html() const { return html_; }
    const net::URL& url() const { return url_; }
    // What the "Read" control does.
    void setBackAction(std::function<void()> action) { back_ = std::move(action); }
    void backAction() {
        if (back_) back_();
    }
    void viewDidLoad() override;

private:
    net::URL url_;
    std::string html_;
    std::function<void()> back_;
};

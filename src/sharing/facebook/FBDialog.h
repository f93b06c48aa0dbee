#pragma once
// A floating dialog over the whole window that shows one of Facebook's pages: a rounded,
// semi-transparent grey frame with a blue title bar (icon, the page's title, a close button)
// and a web view. Its pages answer by going to "fbconnect:" addresses; a link clicked to
// anywhere else opens in the desktop's browser. It pops in, fades out, and ends exactly once:
// with success, cancelled or with an error; after that nothing that arrives acts on it. It lies
// above every screen and popover of the window and below alerts. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Errors.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/View.h"

class FBSession;
class FBDialog;

namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class WebView;
}  // namespace ui

class FBDialogDelegate {
public:
    virtual ~FBDialogDelegate() = default;
    virtual void dialogDidSucceed(FBDialog&) {}
    virtual void dialogDidCancel(FBDialog&) {}
    virtual void dialogDidFailWithError(FBDialog&, const core::Error&) {}
    // Whether a link clicked to another address may open in the desktop's browser.
    virtual bool dialogShouldOpenURLInExternalBrowser(FBDialog&, const std::string& /*url*/) { return true; }
};

class FBDialog : public ui::View {
public:
    static constexpr double kBorderWidth = 10;
    static constexpr double kTitleMarginX = 8;
    static constexpr double kTitleMarginY = 4;
    static constexpr double kPadding = 10;
    static constexpr double kTransitionDuration = 0.3;
    static constexpr double kPopInFirstStep = 0.2;
    static constexpr double kPopInLaterSteps = 0.15;

    // The dialog's size, centre and rotation for an application frame, on a tablet or not, in an
    // interface orientation (1 portrait, 2 upside down, 3 landscape left, 4 landscape right).
    // Only a phone turns and swaps: the desktop sizes the dialog from the window as it is.
    struct Geometry {
        ui::Size size;
        ui::Point center;
        ui::AffineTransform rotation;
    };
    static Geometry geometryForFrame(const ui::Rect& applicationFrame, bool tablet, int orientation);
    static ui::AffineTransform rotationForOrientation(int orientation);

    // On the given session (null: the shared one), which the dialog does not own.
    explicit FBDialog(FBSession* session = nullptr);
    ~FBDialog() override;

    void setDelegate(FBDialogDelegate* delegate) { delegate_ = delegate; }
    FBDialogDelegate* delegate() const { return delegate_; }
    FBSession* session() const { return session_; }

    std::string title() const;
    void setTitle(const std::string& title);

    // Loads the page, lays the dialog out over the key window and pops it in.
    void show();
    // Ends without success (the close button).
    void cancel() { dismissWithSuccess(false, true); }
    void dismissWithSuccess(bool success, bool animated);
    void dismissWithError(const core::Error& error, bool animated);
    bool isDismissed() const { return dismissed_; }

    // Puts "test_cookie" into the web views' store, then loads the address with the query
    // parameters (escaped) once the store has it. Only GET: a POST with a body is refused.
    void loadURL(const std::string& url, const std::optional<std::string>& method,
                 const std::map<std::string, std::string>& get, const std::map<std::string, std::string>& post);
    const std::optional<std::string>& loadingURL() const { return loadingURL_; }

    // The address of a page with its query parameters, each value escaped.
    static std::string urlWithQuery(const std::string& url, const std::map<std::string, std::string>& query);

    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

    // Parts, for tests.
    ui::WebView* webView() const { return webView_.get(); }
    ui::Button* closeButton() const { return closeButton_.get(); }
    ui::Label* titleLabel() const { return titleLabel_.get(); }
    ui::ImageView* iconView() const { return iconView_.get(); }
    int orientation() const { return orientation_; }
    // Whether a phone's keyboard is up: in landscape the page then takes the border's and the
    // title bar's room, and turning the device does not lay the dialog out again.
    bool showingKeyboard() const { return showingKeyboard_; }

protected:
    // Hooks: the page to load, and the moments around appearing and going.
    virtual void load() {}
    virtual void dialogWillAppear() {}
    virtual void dialogWillDisappear() {}
    // An "fbconnect:" address other than cancel; the base ends with success.
    virtual void dialogDidSucceedWithURL(const std::string& url);

    std::weak_ptr<FBDialog*> aliveToken() const { return alive_; }

private:
    bool shouldStartLoad(const std::string& url, bool linkClicked);
    void pageLoaded();
    void sizeToFitOrientation(bool transform);
    void layoutParts();
    void applyWebOrientation();
    void postDismissCleanup();
    // The window's size or shape changed: the dialog is sized and laid out again.
    void windowChanged();
    void keyboardWillShow();
    void keyboardWillHide();

    FBSession* session_;
    FBDialogDelegate* delegate_ = nullptr;
    std::optional<std::string> loadingURL_;
    int orientation_ = 0;
    bool dismissed_ = false;
    bool showingKeyboard_ = false;
    // How far the page grew for the keyboard (across, down), undone exactly when it hides.
    std::optional<ui::Size> keyboardGrowth_;
    std::shared_ptr<ui::ImageView> iconView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> closeButton_;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    // While shown: the window's Escape reaches the close button, and the window's size, the
    // device's orientation and the keyboard are watched.
    std::shared_ptr<void> escapeToken_;
    std::vector<core::ObserverToken> observations_;
    std::shared_ptr<FBDialog*> alive_;
};

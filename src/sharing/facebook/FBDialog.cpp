/*
 * Shows a page of the service in a framed dialog over the key window and reports one ending to the
 * delegate: success, cancel or error. show() adds the parts, starts the page, sizes the dialog,
 * joins the window and pops in. The page reports back by navigating to an address with the
 * fbconnect scheme, which is caught before it loads. Both dismiss methods set the same flag, and
 * later callbacks stop at it. The dialog must be owned by a shared pointer before show(), and
 * callbacks reach it through a weak pointer to a cell that its destructor empties.
 */
#include "FBDialog.h"

#include <cairo.h>
#include <glib.h>

#include <cmath>

#include "FBRequest.h"
#include "FBSession.h"
#include "FVURLAdditions.h"
#include "FVShareSettings.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/gfx/Color.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace {

constexpr gfx::Color kBorderGray{0.3, 0.3, 0.3, 0.8};
constexpr gfx::Color kTitleBlue{0.42578125, 0.515625, 0.703125, 1.0};
constexpr gfx::Color kTitleOutline{0.23, 0.35, 0.6, 1.0};
constexpr gfx::Color kWebOutline{0.3, 0.3, 0.3, 1.0};
constexpr gfx::Color kCloseTitle{167 / 255.0, 184 / 255.0, 216 / 255.0, 1.0};

bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

void setColor(cairo_t* cr, const gfx::Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// A rounded rectangle on half points: inset by 0.5 and moved 0.5 right and down.
void addRoundedRect(cairo_t* cr, ui::Rect r, double radius) {
    const double x = r.origin.x + 0.5 + 0.5, y = r.origin.y + 0.5 + 0.5;
    const double w = r.size.width - 1, h = r.size.height - 1;
    if (radius <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // A new sub-path keeps cairo from drawing a line from an earlier point to the first arc. The
    // arcs run clockwise from the top right corner, and cairo joins them with the straight edges.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Four 1-point lines along the edges, on half points.
void strokeLines(cairo_t* cr, const ui::Rect& r, const gfx::Color& color) {
    // A 1-point line centred on a half point fills one row, where on a whole point it would spread
    // over two. The top line lies just above the rectangle, at y - 0.5; the other three lie inside
    // it.
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    setColor(cr, color);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x + 0.5, y - 0.5);
    cairo_line_to(cr, x + w, y - 0.5);
    cairo_move_to(cr, x + 0.5, y + h - 0.5);
    cairo_line_to(cr, x + w, y + h - 0.5);
    cairo_move_to(cr, x + 0.5, y - 0.5);
    cairo_line_to(cr, x + 0.5, y + h);
    cairo_move_to(cr, x + w - 0.5, y - 0.5);
    cairo_line_to(cr, x + w - 0.5, y + h);
    cairo_stroke(cr);
}

}  // namespace

// --- geometry ---------------------------------------------------------------------------------

ui::AffineTransform FBDialog::rotationForOrientation(int orientation) {
    // Orientation 2 is a half turn; 3 and 4 are quarter turns in opposite directions, as 1.5 pi
    // equals minus half pi. Any other value leaves the dialog upright.
    switch (orientation) {
        case 2: return ui::AffineTransform::makeRotation(-M_PI);
        case 3: return ui::AffineTransform::makeRotation(M_PI * 1.5);
        case 4: return ui::AffineTransform::makeRotation(M_PI / 2);
        default: return ui::AffineTransform::identity();
    }
}

// A tablet's dialog takes 60 percent of the frame, a phone's all of it, less the padding on both
// sides. A 768 by 1024 frame on a tablet gives 460 by 614 before the padding.
FBDialog::Geometry FBDialog::geometryForFrame(const ui::Rect& frame, bool tablet, int orientation) {
    const double scale = tablet ? 0.6 : 1.0;
    const double width = std::floor(scale * frame.size.width) - 2 * kPadding;
    const double height = std::floor(scale * frame.size.height) - 2 * kPadding;
    Geometry g;
    // A phone turns the dialog with itself; the desktop's window has its shape as it is.
    const bool turns = !tablet && isLandscape(orientation);
    // The size is in the dialog's own axes, before the rotation. On a phone in landscape the two
    // sides are swapped, and the quarter turn lays them along the frame again.
    g.size = turns ? ui::Size{height, width} : ui::Size{width, height};
    // Rounded up to keep the centre's offset whole: a frame 375 wide is centred at 188 from its
    // left edge.
    g.center = {frame.origin.x + std::ceil(frame.size.width / 2), frame.origin.y + std::ceil(frame.size.height / 2)};
    g.rotation = tablet ? ui::AffineTransform::identity() : rotationForOrientation(orientation);
    return g;
}

// --- the frame --------------------------------------------------------------------------------

FBDialog::FBDialog(FBSession* session)
    : ui::View(ui::Rect{0, 0, 0, 0}),
      session_(session ? session : FBSession::session()),
      alive_(std::make_shared<FBDialog*>(this)) {
    setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0));
    setAutoresizesSubviews(true);
    setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);

    iconView_ = std::make_shared<ui::ImageView>(gfx::Image::named("FBConnect.bundle/images/fbicon"));

    closeButton_ = std::make_shared<ui::Button>(ui::Rect{}, ui::ButtonType::Custom);
    closeButton_->setImage(gfx::Image::named("FBConnect.bundle/images/close"));
    closeButton_->setTitleStyle(kCloseTitle, true, 12, gfx::Color::rgba(0, 0, 0, 0), ui::Size{0, 0});
    closeButton_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleBottomMargin);
    std::weak_ptr<FBDialog*> alive = alive_;
    closeButton_->addAction([alive] {
        if (auto self = alive.lock(); self && *self) (*self)->cancel();
    });

    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(core::L("Connect to Facebook"));
    titleLabel_->setTextColor(gfx::Color::white());
    titleLabel_->setFont(ui::Font::boldSystemFont(ui::Device::current().isiPad() ? 18 : 14));
    titleLabel_->setAutoresizingMask(ui::AutoresizingFlexibleRightMargin | ui::AutoresizingFlexibleBottomMargin);

    webView_ = std::make_shared<ui::WebView>(ui::Rect{}, ui::WebView::Process::Own, ui::WebView::Network::Web);
    webView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    webView_->setReportsAllFailures(false);
    // The service's sign-in and permission pages are forms that need their own scripts.
    webView_->setPageScriptsEnabled(true);
    // A dialog that has gone refuses each navigation. A load that the view started itself does not
    // count as a clicked link, even when its type says so.
    webView_->shouldStartLoad = [alive](const ui::WebNavigationAction& action) {
        auto self = alive.lock();
        if (!self || !*self) return false;
        return (*self)->shouldStartLoad(action.url, action.type == ui::WebNavigationType::LinkClicked &&
                                                        !action.startedByView);
    };
    webView_->didFinishLoad = [alive] {
        if (auto self = alive.lock(); self && *self) (*self)->pageLoaded();
    };
    webView_->didFailLoad = [alive](const core::Error& error) {
        auto self = alive.lock();
        if (!self || !*self) return;
        // A navigation the dialog refused itself is no failure of the page.
        if (error.domain == ui::WebError::PolicyDomain && error.code == ui::WebError::FrameLoadInterruptedByPolicyChange)
            return;
        // A load that was stopped is no failure either; the errors that remain close the dialog.
        if (error.code == ui::WebError::Cancelled) return;
        (*self)->dismissWithError(error, true);
    };

    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                  ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
}

// The cell is emptied first, so that pending callbacks find no dialog. The handlers are dropped as
// well, since the web view is shared and may live longer than the dialog.
FBDialog::~FBDialog() {
    *alive_ = nullptr;
    if (webView_) {
        webView_->shouldStartLoad = nullptr;
        webView_->didFinishLoad = nullptr;
        webView_->didFailLoad = nullptr;
    }
}

std::string FBDialog::title() const { return titleLabel_->text(); }

void FBDialog::setTitle(const std::string& title) { titleLabel_->setText(title); }

// With transform set, the old rotation is taken off before the bounds and centre change and the
// new one is put on afterwards, so the size is not set on a turned view. Without it the present
// transform stays.
void FBDialog::sizeToFitOrientation(bool transform) {
    if (transform) setTransform(ui::AffineTransform::identity());
    ui::Window* window = ui::Window::keyWindow();
    // The application frame is the window's bounds: there is no status bar.
    const ui::Rect frame = window ? window->bounds() : ui::Rect{0, 0, 768, 1024};
    // Remembered so that windowChanged can tell a turn from a mere change of size.
    orientation_ = ui::Device::current().orientation();
    const auto g = geometryForFrame(frame, ui::Device::current().isiPad(), orientation_);
    setBounds(ui::Rect{0, 0, g.size.width, g.size.height});
    setCenter(g.center);
    if (transform) setTransform(g.rotation);
}

void FBDialog::windowChanged() {
    // Turning while a phone's keyboard is up leaves the dialog as it is.
    if (dismissed_ || !superview() || showingKeyboard_) return;
    // The orientation and size are taken first, because sizeToFitOrientation overwrites both.
    const int before = orientation_;
    const bool turned = ui::Device::current().orientation() != before;
    const ui::Size size = bounds().size;
    // A turn of a phone re-applies the rotation; the desktop only sizes the dialog again.
    sizeToFitOrientation(turned && !ui::Device::current().isiPad());
    // The parts depend only on the size, so a dialog that merely moved is not laid out again.
    if (!(bounds().size == size)) layoutParts();
    if (turned) applyWebOrientation();
}

// The width inside leaves the border and one point of outline on each side. The title bar's height
// comes from the fitted label and its margins. The close button is a square of that height at the
// right, and the label is kept short enough to leave it room.
void FBDialog::layoutParts() {
    const double W = bounds().size.width, H = bounds().size.height;
    const double innerWidth = W - (kBorderWidth + 1) * 2;
    // Both are fitted anew at each layout. The label's frame set below is taller than its text, so
    // without this the title bar would grow by two margins each time.
    iconView_->sizeToFit();
    titleLabel_->sizeToFit();
    const ui::Size icon = iconView_->bounds().size;
    const double titleHeight = titleLabel_->bounds().size.height + kTitleMarginY * 2;
    titleLabel_->setFrame({kBorderWidth + kTitleMarginX + icon.width + kTitleMarginX, kBorderWidth,
                           innerWidth - (titleHeight + icon.width + kTitleMarginX * 2), titleHeight});
    iconView_->setFrame({kBorderWidth + kTitleMarginX, kBorderWidth + std::floor(titleHeight / 2 - icon.height / 2),
                         icon.width, icon.height});
    closeButton_->setFrame({W - (titleHeight + kBorderWidth), kBorderWidth, titleHeight, titleHeight});
    // The page starts below the title bar and ends one point above the bottom border, at H -
    // kBorderWidth - 1. That point is for the outline that drawRect draws.
    webView_->setFrame({kBorderWidth + 1, kBorderWidth + titleHeight, innerWidth, H - (titleHeight + 1 + kBorderWidth * 2)});
    spinner_->sizeToFit();
    // pageLoaded hides the spinner, so a layout after that does not start it again.
    if (!spinner_->isHidden()) spinner_->startAnimating();
    // Done after the page has its frame, since the spinner sits at the page's centre.
    spinner_->setCenter(webView_->center());
    setNeedsDisplay();
}

void FBDialog::show() {
    // The parts join the dialog only now that it is owned: a view added while its superview
    // is still being made has no link back to it, and a later change of its frame would
    // never be laid out (the page's growth for a phone's keyboard).
    for (const std::shared_ptr<ui::View>& part : std::initializer_list<std::shared_ptr<ui::View>>{
             iconView_, closeButton_, titleLabel_, webView_, spinner_})
        if (!part->superview()) addSubview(part);
    load();
    // No rotation yet: the pop-in below sets the transform, with rotation and scale together.
    sizeToFitOrientation(false);
    layoutParts();
    ui::Window* window = ui::Window::keyWindow();
    // Without a key window the page has been started and the parts laid out, but the dialog joins
    // no window and observes nothing.
    if (!window) return;
    // Above every screen and popover; alerts keep themselves above it.
    window->addSubview(shared_from_this());
    std::weak_ptr<FBDialog*> watched = alive_;
    // The window gets a way to cancel the dialog. The token is kept until postDismissCleanup, as
    // are the observers below.
    escapeToken_ = window->addDialog(shared_from_this(), [watched] {
        if (auto self = watched.lock(); self && *self) (*self)->cancel();
    });
    auto& center = core::NotificationCenter::defaultCenter();
    // A turn may bring both notices. The second finds the same orientation and size, so
    // windowChanged lays nothing out again.
    for (const char* name : {ui::Window::DidResizeNotification, ui::Device::OrientationDidChangeNotification})
        observations_.push_back(center.addObserver(name, {}, [watched](const core::Notification&) {
            if (auto self = watched.lock(); self && *self) (*self)->windowChanged();
        }));
    observations_.push_back(center.addObserver(ui::KeyboardWillShowNotification, {}, [watched](const core::Notification&) {
        if (auto self = watched.lock(); self && *self) (*self)->keyboardWillShow();
    }));
    observations_.push_back(center.addObserver(ui::KeyboardWillHideNotification, {}, [watched](const core::Notification&) {
        if (auto self = watched.lock(); self && *self) (*self)->keyboardWillHide();
    }));
    dialogWillAppear();
    applyWebOrientation();

    // Only the rotation is used here, and it does not depend on the frame, so the dialog's own
    // bounds will do.
    const ui::AffineTransform rotation = geometryForFrame(bounds(), ui::Device::current().isiPad(), orientation_).rotation;
    // Almost zero but not zero, as a transform scaled by 0 has no inverse.
    setTransform(rotation.concat(ui::AffineTransform::makeScale(0.001, 0.001)));
    std::weak_ptr<FBDialog*> alive = alive_;
    // One step of the pop-in. The cell is tested before dismissed_ is read, because this may be
    // gone when a step is called from the end of the one before. A dialog dismissed midway takes
    // no further step and is left to fade.
    auto step = [this, alive, rotation](double scale, double duration, std::function<void(bool)> next) {
        if (auto self = alive.lock(); !self || !*self || dismissed_) return;
        ui::View::animate(duration, [this, rotation, scale] {
            setTransform(rotation.concat(ui::AffineTransform::makeScale(scale, scale)));
        }, std::move(next));
    };
    // The scale goes from 0.001 to 1.1, then 0.9, then 1.0; each step starts when the one before
    // has ended.
    step(1.1, kPopInFirstStep, [step](bool) {
        step(0.9, kPopInLaterSteps, [step](bool) { step(1.0, kPopInLaterSteps, {}); });
    });
}

// --- a phone's keyboard ------------------------------------------------------------------------

void FBDialog::keyboardWillShow() {
    // A tablet's keyboard leaves the dialog room enough. A second notice while the keyboard
    // is up (another kind of keyboard) grows nothing again.
    if (dismissed_ || ui::Device::current().isiPad() || showingKeyboard_) return;
    // Set even for an upright phone, where the page does not grow, because windowChanged holds
    // still while the keyboard is up.
    showingKeyboard_ = true;
    if (!isLandscape(ui::Device::current().orientation())) return;
    // The growth is kept and not worked out again on hiding, so the page shrinks by exactly what
    // it grew, even if the title's height has changed.
    keyboardGrowth_ = ui::Size{kPadding + kBorderWidth, kPadding + kBorderWidth + titleLabel_->frame().size.height};
    // A negative inset grows the frame on both sides, so the width gains twice the stored width
    // and the height twice the stored height. The page then covers the title bar and the border.
    webView_->setFrame(webView_->frame().insetBy(-keyboardGrowth_->width, -keyboardGrowth_->height));
}

void FBDialog::keyboardWillHide() {
    // A hide notice without a show before it changes nothing, so the page cannot shrink twice.
    if (dismissed_ || !showingKeyboard_) return;
    showingKeyboard_ = false;
    // What grew shrinks back, even if the device turned meanwhile.
    if (keyboardGrowth_) webView_->setFrame(webView_->frame().insetBy(keyboardGrowth_->width, keyboardGrowth_->height));
    keyboardGrowth_.reset();
}

// --- drawing ----------------------------------------------------------------------------------

void FBDialog::drawRect(cairo_t* cr, const ui::Rect&) {
    const ui::Rect r = bounds();
    cairo_save(cr);
    setColor(cr, kBorderGray);
    // The origin is moved back half a point because the helper adds a whole one: for a dialog 300
    // wide the path runs from 0.5 to 299.5, inside the bounds.
    addRoundedRect(cr, ui::Rect{r.origin.x - 0.5, r.origin.y - 0.5, r.size.width, r.size.height}, 10);
    cairo_fill(cr);

    const ui::Rect titleRect{std::ceil(r.origin.x + kBorderWidth), std::ceil(r.origin.y + kBorderWidth),
                             r.size.width - kBorderWidth * 2, titleLabel_->frame().size.height};
    setColor(cr, kTitleBlue);
    cairo_rectangle(cr, titleRect.origin.x, titleRect.origin.y, titleRect.size.width, titleRect.size.height);
    cairo_fill(cr);
    strokeLines(cr, titleRect, kTitleOutline);

    // One point taller than the page, so the bottom line falls in the row just below the web view
    // and is not covered by it.
    const ui::Rect webRect{titleRect.origin.x, titleRect.origin.y + titleRect.size.height,
                           r.size.width - kBorderWidth * 2, webView_->frame().size.height + 1};
    // The top line of this outline lies on the same row as the bottom line of the title's, so the
    // one drawn last shows there.
    strokeLines(cr, webRect, kWebOutline);
    cairo_restore(cr);
}

// --- pages ------------------------------------------------------------------------------------

std::string FBDialog::urlWithQuery(const std::string& url, const std::map<std::string, std::string>& query) {
    // The pairs come in the order of their names, and only the values are escaped: a = "R&D" and b
    // = "2" add "?a=R%26D&b=2". The names must need no escaping, and the address must not have a
    // query already.
    if (query.empty()) return url;
    std::string pairs;
    for (const auto& [name, value] : query)
        pairs += (pairs.empty() ? "" : "&") + name + "=" + FVURLAdditions::stringByAddingPercentEscapes(value);
    return url + "?" + pairs;
}

void FBDialog::loadURL(const std::string& url, const std::optional<std::string>& method,
                       const std::map<std::string, std::string>& get, const std::map<std::string, std::string>& post) {
    // The method is compared without regard to case. A POST without fields passes this test and is
    // loaded like any other page.
    if (method && g_ascii_strcasecmp(method->c_str(), "POST") == 0 && !post.empty()) {
        // A web view here cannot load a POST with a body.
        core::log("A dialog page sent as a POST with a body is not loaded: " + url);
        return;
    }
    const std::string address = urlWithQuery(url, get);
    // Kept for two tests: the cookie callback below compares it to see whether its page is still
    // wanted, and shouldStartLoad lets this address through.
    loadingURL_ = address;
    std::weak_ptr<FBDialog*> alive = alive_;
    // The page expects the cookie: it loads only once the store holds it.
    ui::WebView::addCookie("test_cookie", "1", FVShareSettings::text("facebookCookieDomain"), "/", [alive, address] {
        auto self = alive.lock();
        // The dialog may have been dismissed, or another page asked for, while the cookie was
        // being stored; this load is then dropped.
        if (!self || !*self || (*self)->dismissed_ || (*self)->loadingURL_ != address) return;
        auto parsed = net::URL::withString(address);
        if (!parsed) {
            (*self)->dismissWithError(core::Error{"NSURLErrorDomain", -1000, core::L("The address is not valid.")}, true);
            return;
        }
        (*self)->webView_->loadRequest(net::URLRequest(*parsed));
    });
}

// Decides in order: a dismissed dialog loads nothing, an fbconnect address ends the dialog, the
// dialog's own page and whatever was not clicked load here, and a clicked link goes outside.
bool FBDialog::shouldStartLoad(const std::string& url, bool linkClicked) {
    if (dismissed_) return false;
    auto parsed = net::URL::withString(url);
    if (parsed && parsed->scheme() == "fbconnect") {
        const auto colon = url.find(':');
        const std::string rest = url.substr(colon + 1);
        // "fbconnect:cancel" is accepted with or without the two slashes. Any other address of the
        // scheme counts as success.
        if (rest == "cancel" || rest == "//cancel")
            dismissWithSuccess(false, true);
        else
            dialogDidSucceedWithURL(url);
        return false;
    }
    // Redirects, forms and scripts are not clicks, so the steps of a sign-in stay in the dialog.
    if ((loadingURL_ && url == *loadingURL_) || !linkClicked) return true;
    // The delegate can keep a clicked link from being opened outside; without a delegate it is
    // opened. Either way it does not load in the dialog.
    if (!delegate_ || delegate_->dialogShouldOpenURLInExternalBrowser(*this, url)) ui::Application::openURL(url);
    return false;
}

void FBDialog::pageLoaded() {
    if (dismissed_) return;
    // The title is asked for with a wait, during which the dialog may be closed and let go.
    auto keep = weak_from_this().lock();
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    const std::string pageTitle = webView_->evaluateScript("document.title");
    if (!pageTitle.empty()) setTitle(pageTitle);
    // The attribute sits on the body of the page, so a newly loaded page needs it again.
    applyWebOrientation();
}

void FBDialog::applyWebOrientation() {
    if (!webView_) return;
    // The page learns of landscape from an attribute on its body, and upright means no attribute.
    // The test of document.body covers a page that has no body yet.
    webView_->evaluateScriptWithoutWaiting(isLandscape(ui::Device::current().orientation())
                                               ? "document.body && document.body.setAttribute('orientation', 90);"
                                               : "document.body && document.body.removeAttribute('orientation');");
}

// The address is not read here: reaching this method is already success.
void FBDialog::dialogDidSucceedWithURL(const std::string&) { dismissWithSuccess(true, true); }

// --- the one ending ---------------------------------------------------------------------------

void FBDialog::dismissWithSuccess(bool success, bool animated) {
    if (dismissed_) return;
    // Set before the delegate is told, so a delegate that dismisses the dialog again from its
    // handler causes no second ending.
    dismissed_ = true;
    // The delegate may let go of its last reference in its handler. This one keeps the dialog
    // alive through the method, and the animation's completion carries it on to the cleanup.
    auto keep = std::static_pointer_cast<FBDialog>(shared_from_this());
    if (delegate_) {
        if (success)
            delegate_->dialogDidSucceed(*this);
        else
            delegate_->dialogDidCancel(*this);
    }
    dialogWillDisappear();
    // A cookie callback still on its way no longer matches an address.
    loadingURL_.reset();
    if (!animated) {
        postDismissCleanup();
        return;
    }
    std::weak_ptr<FBDialog*> alive = alive_;
    ui::View::animate(kTransitionDuration, [this] { setAlpha(0); }, [keep](bool) { keep->postDismissCleanup(); });
}

// Shares the flag with dismissWithSuccess, so an error that comes after success or cancel is
// dropped. The dialog is kept alive through the delegate call and the fade in the same way.
void FBDialog::dismissWithError(const core::Error& error, bool animated) {
    if (dismissed_) return;
    dismissed_ = true;
    auto keep = std::static_pointer_cast<FBDialog>(shared_from_this());
    if (delegate_) delegate_->dialogDidFailWithError(*this, error);
    dialogWillDisappear();
    loadingURL_.reset();
    if (!animated) {
        postDismissCleanup();
        return;
    }
    ui::View::animate(kTransitionDuration, [this] { setAlpha(0); }, [keep](bool) { keep->postDismissCleanup(); });
}

// Runs after the fade, or at once without one. Dropping the token and the observers ends the
// window's hold on the callbacks before the view leaves it. Both callers still hold the dialog, so
// leaving the window cannot destroy it midway.
void FBDialog::postDismissCleanup() {
    escapeToken_.reset();
    observations_.clear();
    webView_->stopLoading();
    removeFromSuperview();
}

/*
 * Turns clicks on a picture into logging in to or out of Facebook. A GTK click gesture drives the
 * highlight and, on a release inside the bounds, touchUpInside, which logs a connected session out
 * or shows a login dialog for one that is not. The session reports back through its delegate
 * calls; these, like changes of style, session or highlight, lead to updateImage, which sets
 * picture and spoken label together.
 */
#include "FBLoginButton.h"

#include <gtk/gtk.h>

#include "FBLoginDialog.h"
#include "FBSession.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ImageView.h"

FBLoginButton::FBLoginButton(const ui::Rect& frame) : ui::Control(frame) {
    setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0));
    imageView_ = std::make_shared<ui::ImageView>(bounds());
    imageView_->setContentMode(ui::ContentMode::Center);
    imageView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    addSubview(imageView_);

    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, FBLoginButton* self) {
                         // Claiming the press keeps gestures on parent widgets from acting on it
                         // too.
                         gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                         core::guardCallback([&] { self->setHighlighted(true); });
                     }),
                     this);
    g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, FBLoginButton* self) {
                         core::guardCallback([&] {
                             self->setHighlighted(false);
                             const auto size = self->bounds().size;
                             // A release outside the bounds only drops the highlight. The far
                             // edges are excluded: at a width of 90, x = 89.5 counts and x = 90
                             // does not.
                             if (x >= 0 && y >= 0 && x < size.width && y < size.height) self->touchUpInside();
                         });
                     }),
                     this);
    g_signal_connect(click, "cancel", G_CALLBACK(+[](GtkGesture*, GdkEventSequence*, FBLoginButton* self) {
                         core::guardCallback([&] { self->setHighlighted(false); });
                     }),
                     this);
    // The widget takes ownership of the gesture, so no unref follows.
    gtk_widget_add_controller(widget(), GTK_EVENT_CONTROLLER(click));

    setSession(FBSession::session());
    // setSession returns early when the shared session is null, so the first picture needs this
    // call, and it must come before sizeToFit measures the image.
    updateImage();
    if (frame.size.width == 0 && frame.size.height == 0) sizeToFit();
}

FBLoginButton::~FBLoginButton() {
    if (session_) session_->removeDelegate(this);
}

void FBLoginButton::setStyle(Style style) {
    style_ = style;
    updateImage();
}

void FBLoginButton::setSession(FBSession* session) {
    // Setting the same session again must not register the button as its delegate twice.
    if (session == session_) return;
    if (session_) session_->removeDelegate(this);
    session_ = session;
    if (session_) session_->addDelegate(this);
    updateImage();
}

void FBLoginButton::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    updateImage();
}

// Being connected outranks the style: a pressed StyleWide button gives "login2_down" when signed
// out, but "logout_down" when connected.
std::string FBLoginButton::imageName() const {
    const std::string down = highlighted_ ? "_down" : "";
    if (session_ && session_->isConnected()) return "FBConnect.bundle/images/logout" + down;
    switch (style_) {
        case StyleNormal: return "FBConnect.bundle/images/login" + down;
        case StyleWide: return "FBConnect.bundle/images/login2" + down;
    }
    return {};
}

void FBLoginButton::updateImage() {
    const std::string name = imageName();
    imageView_->setImage(name.empty() ? gfx::Image() : gfx::Image::named(name));
    const bool connected = session_ && session_->isConnected();
    accessibilityLabel_ = core::L(connected ? "Disconnect from Facebook" : "Connect to Facebook");
    // A screen reader hears it as a button with that name.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessibilityLabel_.c_str(),
                                   -1);
}

ui::Size FBLoginButton::sizeThatFits(const ui::Size&) const {
    const gfx::Image& image = imageView_->image();
    return image ? ui::Size{static_cast<double>(image.width()), static_cast<double>(image.height())} : ui::Size{0, 0};
}

void FBLoginButton::touchUpInside() {
    sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    if (!session_) return;
    if (session_->isConnected()) {
        session_->logout();
        return;
    }
    // A dialog ends only once, so each login gets a new one; the member keeps it alive after this
    // method returns.
    loginDialog_ = std::make_shared<FBLoginDialog>(session_);
    loginDialog_->show();
}

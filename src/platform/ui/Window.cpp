#include "platform/ui/Window.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/WaitScope.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {
Window* gKeyWindow = nullptr;
struct EditMenuEscape {
    std::function<bool()> hook;
    std::weak_ptr<View> menu;
};
EditMenuEscape& editMenuEscape() {
    static EditMenuEscape escape;
    return escape;
}

bool isInside(const View* view, const View* ancestor) {
    for (const View* v = view; v; v = v->superview().get())
        if (v == ancestor) return true;
    return false;
}

bool isShown(const std::shared_ptr<View>& view) {
    for (auto v = view; v; v = v->superview())
        if (v->isHidden()) return false;
    return true;
}

// What a user sends: presses, moves, wheel and touchpad steps, touches and keys. Crossings,
// focus changes and the like keep their way, since the window's state follows them.
bool isPutOffInput(GdkEvent* event) {
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
        case GDK_TOUCHPAD_SWIPE:
        case GDK_TOUCHPAD_PINCH:
        case GDK_TOUCHPAD_HOLD:
            return true;
        default:
            return false;
    }
}

// The user's click on a button of an alert or a sheet, so its delegate hears it as one.
bool pressButton(GtkWidget* button) {
    if (!button || !gtk_widget_get_sensitive(button)) return false;
    g_signal_emit_by_name(button, "clicked");
    return true;
}
}  // namespace

Window::Window(const Rect& frame) : View(frame) {
    GtkWidget* w = gtk_window_new();
    gtkWindow_ = GTK_WINDOW(g_object_ref(w));
    if (Application* app = Application::shared()) {
        if (g_application_get_is_registered(G_APPLICATION(app->gtkApplication())))
            gtk_window_set_application(gtkWindow_, app->gtkApplication());
    }
    gtk_window_set_default_size(gtkWindow_, static_cast<int>(std::lround(frame.size.width)),
                                 static_cast<int>(std::lround(frame.size.height)));
    gtk_window_set_resizable(gtkWindow_, TRUE);
    gtk_window_set_title(gtkWindow_, "Folivo");
    gtk_window_set_child(gtkWindow_, widget());
    g_signal_connect(gtkWindow_, "realize", G_CALLBACK(onRealize), this);
    g_signal_connect(gtkWindow_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(gtkWindow_, "close-request", G_CALLBACK(onCloseRequest), this);
    // Input that comes while a synchronous wait iterates the main loop (a script call's answer,
    // a page drawn) would reach handlers that may be the very code waiting: it is put off, in
    // order, until the waits have ended, and then delivered as it came. First of the window's
    // controllers, so that no key or pointer handler sees it before.
    GtkEventController* waits = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(waits, GTK_PHASE_CAPTURE);
    g_signal_connect(waits, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, Window* self) -> gboolean {
                         if (!core::WaitScope::active() || !isPutOffInput(event)) return FALSE;
                         GdkDisplay* display =
                             GDK_DISPLAY(g_object_ref(gtk_widget_get_display(GTK_WIDGET(self->gtkWindow_))));
                         gdk_event_ref(event);
                         core::putOffUntilWaitsEnd([event, display] {
                             gdk_display_put_event(display, event);
                             gdk_event_unref(event);
                             g_object_unref(display);
                         });
                         return TRUE;
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(gtkWindow_), waits);
    // Capture phase: the window decides before the focused control, which would otherwise
    // take the arrows for moves of the focus between buttons. A key the window does not use
    // goes on to that control.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                    Window* self) -> gboolean {
                         const Key key = keyForKeyval(keyval, state);
                         if (key == Key::Other) return FALSE;
                         bool handled = false;
                         core::guardCallback([&] { handled = self->handleKey(key); });
                         return handled;
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(gtkWindow_), keys);
    // The window's own view starts at the origin whatever frame was asked for.
    setFrame({{0, 0}, frame.size});
}

Window::~Window() {
    if (gKeyWindow == this) gKeyWindow = nullptr;
    if (surface_) g_signal_handlers_disconnect_by_data(surface_, this);
    g_signal_handlers_disconnect_by_data(gtkWindow_, this);
    rootViewController_.reset();
    gtk_window_set_child(gtkWindow_, nullptr);
    gtk_window_destroy(gtkWindow_);
    g_object_unref(gtkWindow_);
}

void Window::setTitle(const std::string& title) { gtk_window_set_title(gtkWindow_, title.c_str()); }

Window* Window::keyWindow() { return gKeyWindow; }

void Window::makeKeyAndVisible() {
    if (gKeyWindow != this) {
        gKeyWindow = this;
        Device::current().keyWindowDidChange();
    }
    if (Application* app = Application::shared(); app && !gtk_window_get_application(gtkWindow_)) {
        if (g_application_get_is_registered(G_APPLICATION(app->gtkApplication())))
            gtk_window_set_application(gtkWindow_, app->gtkApplication());
    }
    gtk_window_present(gtkWindow_);
    if (!shown_) {
        shown_ = true;
        if (rootViewController_) {
            rootViewController_->beginAppearanceTransition(true, false);
            rootViewController_->endAppearanceTransition();
        }
    }
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) return;
    auto old = std::move(rootViewController_);
    if (old && shown_) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded() && old->view()->superview().get() == this) old->view()->removeFromSuperview();
    if (old && shown_) old->endAppearanceTransition();
    rootViewController_ = std::move(controller);
    if (!rootViewController_) return;
    auto view = rootViewController_->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    if (shown_) rootViewController_->beginAppearanceTransition(true, false);
    insertSubviewAtIndex(view, 0);
    if (shown_) rootViewController_->endAppearanceTransition();
}

void Window::allocateSubviews(int width, int height) {
    const Size size{static_cast<double>(width), static_cast<double>(height)};
    if (!(size == bounds().size)) {
        setBoundsSizeFromAllocation(size);
        setCenter({width / 2.0, height / 2.0});
        Device::current().windowDidResize(this);
        core::NotificationCenter::defaultCenter().post(DidResizeNotification, static_cast<const void*>(this));
        // A flipped shape is offered to the screens, which may refuse it and keep theirs;
        // from the main loop rather than inside GTK's layout pass, so they may change views.
        if (!shapeOfferQueued_) {
            shapeOfferQueued_ = true;
            std::weak_ptr<View> weak = weak_from_this();
            ViewAnimation::runSoon([weak] {
                auto self = std::static_pointer_cast<Window>(weak.lock());
                if (!self) return;
                self->shapeOfferQueued_ = false;
                const Size shape = self->bounds().size;
                if (self->rootViewController_ && shape.width > 0 && shape.height > 0)
                    self->rootViewController_->offerInterfaceOrientation(
                        Device::orientationForShape(shape.width, shape.height));
            });
        }
    }
    View::allocateSubviews(width, height);
}

void Window::onRealize(GtkWindow*, Window* self) { self->connectSurface(); }

void Window::connectSurface() {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtkWindow_));
    if (!surface || surface == surface_) return;
    if (surface_) g_signal_handlers_disconnect_by_data(surface_, this);
    surface_ = surface;
    g_signal_connect(surface, "notify::state", G_CALLBACK(onSurfaceState), this);
}

void Window::onActiveChanged(GtkWindow* window, void*, Window* self) {
    core::guardCallback([&] {
        if (self != gKeyWindow) return;
        if (Application* app = Application::shared()) app->handleWindowActive(gtk_window_is_active(window));
    });
}

void Window::onSurfaceState(void* surface, void*, Window* self) {
    core::guardCallback([&] {
        const bool minimized = gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
        if (minimized == self->minimized_) return;
        self->minimized_ = minimized;
        if (self != gKeyWindow) return;
        if (Application* app = Application::shared()) app->handleWindowMinimized(minimized);
    });
}

int Window::onCloseRequest(GtkWindow*, Window* self) {
    core::guardCallback([&] {
        // Closing the main window quits the program; other windows just hide.
        Application* app = Application::shared();
        if (app && self == gKeyWindow)
            app->terminate();
        else
            gtk_widget_set_visible(GTK_WIDGET(self->gtkWindow_), FALSE);
    });
    return TRUE;
}

Key Window::keyForKeyval(unsigned keyval, unsigned modifiers) {
    const unsigned ctrl = GDK_CONTROL_MASK;
    const unsigned others = GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK;
    if ((modifiers & ctrl) && !(modifiers & others))
        return keyval == GDK_KEY_q || keyval == GDK_KEY_Q ? Key::Quit : Key::Other;
    // Other chords belong to the controls and the desktop (Ctrl+Left moves by words).
    if (modifiers & (ctrl | others)) return Key::Other;
    switch (keyval) {
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return Key::Left;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return Key::Right;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return Key::Up;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return Key::Down;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return Key::PageUp;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return Key::PageDown;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return Key::Home;
    case GDK_KEY_End: case GDK_KEY_KP_End: return Key::End;
    case GDK_KEY_space: return Key::Space;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return Key::Return;
    case GDK_KEY_Escape: return Key::Escape;
    case GDK_KEY_F8: return Key::F8;
    default: return Key::Other;
    }
}

std::shared_ptr<void> Window::addKeyHandler(const std::shared_ptr<View>& view, KeyHandler handler) {
    auto shared = std::make_shared<KeyHandler>(std::move(handler));
    keyHandlers_.push_back({view, shared});
    return shared;
}

std::shared_ptr<void> Window::addDialog(const std::shared_ptr<View>& dialog, std::function<void()> close) {
    auto shared = std::make_shared<std::function<void()>>(std::move(close));
    dialogs_.push_back({dialog, shared});
    return shared;
}

void Window::setEditMenuEscapeHook(std::function<bool()> hook, std::weak_ptr<View> menu) {
    editMenuEscape() = {std::move(hook), std::move(menu)};
}

bool Window::openOverlay(bool escape) {
    // An alert: Escape is its cancel button (an alert without one stays: Escape stops there).
    const auto& alerts = AlertView::visibleAlerts();
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
        const auto& alert = *it;
        if (alert->window() != this) continue;
        if (escape) pressButton(alert->buttonWidgetAtIndex(alert->cancelButtonIndex()));
        return true;
    }
    // A floating dialog: its close action.
    std::erase_if(dialogs_, [](const DialogEntry& e) { return e.view.expired() || e.close.expired(); });
    for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) {
        const auto& entry = *it;
        auto view = entry.view.lock();
        auto close = entry.close.lock();
        if (!view || !close || view->window() != this || !isShown(view)) continue;
        if (escape && *close) (*close)();
        return true;
    }
    // The edit menu stands over nothing: Escape only hides it.
    if (auto& hook = editMenuEscape().hook; escape && hook && hook()) return true;
    // The topmost popover, as a click outside it; one modal in its popover ignores Escape.
    const auto& popovers = PopoverController::visiblePopovers();
    for (auto it = popovers.rbegin(); it != popovers.rend(); ++it) {
        const auto& popover = *it;
        const auto& content = popover->contentViewController();
        if (!content || !content->isViewLoaded() || content->view()->window() != this) continue;
        if (escape && !content->isModalInPopover()) popover->backdropClicked();
        return true;
    }
    // An action sheet: its cancel button.
    const auto& sheets = ActionSheet::visibleSheets();
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
        const auto& sheet = *it;
        if (sheet->window() != this) continue;
        if (escape) pressButton(sheet->buttonWidgetAtIndex(sheet->cancelButtonIndex()));
        return true;
    }
    return false;
}

bool Window::focusedControlKeepsKeys() const {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(gtkWindow_));
    if (!focus || !gtk_widget_get_mapped(focus)) return false;
    if (GTK_IS_EDITABLE(focus)) return gtk_editable_get_editable(GTK_EDITABLE(focus));
    if (GTK_IS_TEXT_VIEW(focus)) return true;
    // A web page scrolls and edits with the keys, unless it is a page being read.
    const GType webView = g_type_from_name("WebKitWebView");  // 0 until a web view was made
    for (GtkWidget* w = focus; w && webView; w = gtk_widget_get_parent(w))
        if (g_type_is_a(G_OBJECT_TYPE(w), webView)) return !g_object_get_data(G_OBJECT(w), KeysToScreenData);
    return false;
}

View* Window::topmostScreen() const {
    // Views that take no input (a fading splash) are not screens, nor is the edit menu; alerts,
    // sheets and popovers were dealt with before.
    const auto menu = editMenuEscape().menu.lock();
    const auto& subviews = this->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (!(*it)->isHidden() && (*it)->isUserInteractionEnabled() && *it != menu) return it->get();
    return nullptr;
}

bool Window::handleKey(Key key) {
    if (key == Key::Other) return false;
    Application* app = Application::shared();
    if (key == Key::Quit) {
        if (!app) return false;
        app->terminate();
        return true;
    }
    const bool escape = key == Key::Escape;
    // Escape closes the first thing open over the screens; any other key goes to the control
    // with the focus inside it, and no screen hears it.
    if (openOverlay(escape)) return escape;
    if (!escape && focusedControlKeepsKeys()) return false;

    std::erase_if(keyHandlers_, [](const KeyEntry& e) { return e.view.expired() || e.handler.expired(); });
    const auto entries = keyHandlers_;  // a handler may add or drop handlers
    const View* screen = topmostScreen();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        auto view = it->view.lock();
        auto handler = it->handler.lock();
        if (!view || !handler || view->window() != this) continue;
        // Only views on display in the screen on top: hidden and covered ones hear nothing.
        if (!isShown(view) || (view.get() != this && screen && !isInside(view.get(), screen))) continue;
        if ((*handler)(key)) return true;
    }
    return app && app->handleKeyCommand(key);
}

bool Window::snapshotPNG(const std::string& path) {
    GtkWidget* w = GTK_WIDGET(gtkWindow_);
    // A window shown a moment ago may not be mapped or drawn yet on a busy display: give it
    // a little time (only then is the loop turned, so a ready window is pictured at once).
    const gint64 deadline = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
    auto wait = [&] {
        if (g_get_monotonic_time() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
        return true;
    };
    GskRenderNode* node = nullptr;
    int width = 0, height = 0;
    GskRenderer* renderer = nullptr;
    do {
        width = gtk_widget_get_width(w);
        height = gtk_widget_get_height(w);
        renderer = gtk_native_get_renderer(GTK_NATIVE(gtkWindow_));
        if (!gtk_widget_get_mapped(w) || width <= 0 || height <= 0 || !renderer) continue;
        GdkPaintable* paintable = gtk_widget_paintable_new(w);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
        node = gtk_snapshot_free_to_node(snapshot);
        g_object_unref(paintable);
    } while (!node && wait());
    if (!node) return false;
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    if (!texture) return false;
    const bool ok = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    return ok;
}

}  // namespace ui

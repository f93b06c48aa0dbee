#include "platform/ui/Window.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/core/MainLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {
Window* gKeyWindow = nullptr;
}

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
    // Bubble phase: the focused control has had the key first.
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, Window* self) -> gboolean {
                         const Key key = keyForKeyval(keyval);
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

Key Window::keyForKeyval(unsigned keyval) {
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

bool Window::handleKey(Key key) {
    std::erase_if(keyHandlers_, [](const KeyEntry& e) { return e.view.expired() || e.handler.expired(); });
    const auto entries = keyHandlers_;  // a handler may add or drop handlers
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        auto view = it->view.lock();
        auto handler = it->handler.lock();
        if (!view || !handler || view->window() != this) continue;
        // Only views on display: hidden ones and their subviews hear nothing.
        bool shown = true;
        for (auto v = view; v && shown; v = v->superview()) shown = !v->isHidden();
        if (shown && (*handler)(key)) return true;
    }
    Application* app = Application::shared();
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

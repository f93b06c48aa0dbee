#pragma once
// The program's window: a GTK window (768 x 1024 at first, resizable) whose content is
// this view. Its bounds follow the GTK window's size, and subviews with autoresizing
// masks follow them. The key window is the one made key and visible last.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Key.h"
#include "platform/ui/View.h"

typedef struct _GtkWindow GtkWindow;

namespace ui {

class ViewController;

class Window : public View {
public:
    static constexpr Size kDefaultSize{768, 1024};

    explicit Window(const Rect& frame = {{0, 0}, kDefaultSize});
    ~Window() override;

    GtkWindow* gtkWindow() const { return gtkWindow_; }
    void setTitle(const std::string& title);

    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    static Window* keyWindow();

    // The controller whose view fills the window, below every other subview. It gets
    // its appearance calls when the window is shown.
    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Renders what the window shows now into a PNG file (for tests and bug reports).
    // The window must be shown; false when it cannot be rendered or written.
    bool snapshotPNG(const std::string& path);

    // Keys that the focused control does not take (a text field keeps its arrows) go to the
    // handlers of views shown in this window, newest first, until one answers true; a key
    // none of them takes goes to the application as a keyboard command. A handler lives as
    // long as the answered token and its view.
    using KeyHandler = std::function<bool(Key key)>;
    std::shared_ptr<void> addKeyHandler(const std::shared_ptr<View>& view, KeyHandler handler);
    // What a key press does (the window's key controller calls it; tests may too).
    bool handleKey(Key key);
    static Key keyForKeyval(unsigned keyval);

protected:
    void allocateSubviews(int width, int height) override;

private:
    void connectSurface();
    static void onRealize(GtkWindow* window, Window* self);
    static void onActiveChanged(GtkWindow* window, void* pspec, Window* self);
    static void onSurfaceState(void* surface, void* pspec, Window* self);
    static int onCloseRequest(GtkWindow* window, Window* self);

    GtkWindow* gtkWindow_ = nullptr;
    void* surface_ = nullptr;  // the GdkSurface whose state we watch
    bool minimized_ = false;
    bool shown_ = false;
    std::shared_ptr<ViewController> rootViewController_;
    struct KeyEntry {
        std::weak_ptr<View> view;
        std::weak_ptr<KeyHandler> handler;
    };
    std::vector<KeyEntry> keyHandlers_;
};

}  // namespace ui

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

    // Posted on the default centre (object: the window) when the window's size changed, before
    // its views are placed at the new size.
    static constexpr const char* DidResizeNotification = "FolivoWindowDidResizeNotification";

    // Renders what the window shows now into a PNG file (for tests and bug reports).
    // The window must be shown; false when it cannot be rendered or written.
    bool snapshotPNG(const std::string& path);

    // Keys are caught before any control sees them and decided in one place, handleKey:
    // - Ctrl+Q quits, whatever is shown;
    // - while an alert, a dialog, a popover or an action sheet is open it has the keyboard:
    //   Escape closes the first open one of these (an alert or a sheet by its cancel button, a
    //   dialog by its close action, the edit menu by hiding, the topmost popover as a click
    //   outside unless it is modal in its popover), any other key goes to the control in it
    //   that has the focus, and no screen hears it;
    // - a control being edited (text field, text view, a web view other than a reading page)
    //   keeps its keys, Escape included once nothing above has taken it;
    // - every other key goes to the key handlers of the views on display in the topmost
    //   screen of the window (a presented screen covers those under it), newest first, until
    //   one answers true, then to the application as a keyboard command.
    // A key nobody takes goes on to the focused control (a button's Space, a list's arrows).
    // A handler lives as long as the answered token and its view.
    using KeyHandler = std::function<bool(Key key)>;
    std::shared_ptr<void> addKeyHandler(const std::shared_ptr<View>& view, KeyHandler handler);
    // A dialog floating over the screens (a sign-in form): while its view is shown in this
    // window it has the keyboard, and Escape runs close. Lives as long as the answered token.
    std::shared_ptr<void> addDialog(const std::shared_ptr<View>& dialog, std::function<void()> close);
    // The edit menu's part of Escape: the hook hides a shown menu and answers true, or answers
    // false when none is shown. The program has one edit menu, so one hook; null removes it.
    // The menu's view stands over the screens without being one: the screen below it still
    // hears the other keys.
    static void setEditMenuEscapeHook(std::function<bool()> hook, std::weak_ptr<View> menu = {});
    // What a key press does (the window's key controller calls it; tests may too). True when
    // the key was used.
    bool handleKey(Key key);
    // The key of a GDK key value with its modifier state (GdkModifierType bits).
    static Key keyForKeyval(unsigned keyval, unsigned modifiers = 0);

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
    bool shapeOfferQueued_ = false;  // a new shape waits to be offered to the screens
    std::shared_ptr<ViewController> rootViewController_;
    struct KeyEntry {
        std::weak_ptr<View> view;
        std::weak_ptr<KeyHandler> handler;
    };
    std::vector<KeyEntry> keyHandlers_;
    struct DialogEntry {
        std::weak_ptr<View> view;
        std::weak_ptr<std::function<void()>> close;
    };
    std::vector<DialogEntry> dialogs_;

    // Whether something stands open over the screens (alert, dialog, popover, sheet); with
    // escape the first of them is closed, the edit menu hidden before popovers.
    bool openOverlay(bool escape);
    bool focusedControlKeepsKeys() const;
    View* topmostScreen() const;
};

}  // namespace ui

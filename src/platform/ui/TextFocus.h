#pragma once
// The keyboard focus of a text widget (a field or a text view): taking it, giving it up, and a
// call when editing begins and when it ends. Focus on a child of the widget (a GtkEntry's text)
// counts. A window that merely stops being the active one (another window came to the front)
// does not end editing: the widget keeps that window's focus and has the keys again when the
// window comes back, as a field keeps its keyboard while its program is in the background.
// Main thread only.
#include <functional>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkRoot GtkRoot;
typedef struct _GtkEventController GtkEventController;

namespace ui {

class TextFocus {
public:
    // changed(true) when editing begins, changed(false) when it ends; once each.
    explicit TextFocus(std::function<void(bool editing)> changed);
    ~TextFocus();
    TextFocus(const TextFocus&) = delete;
    TextFocus& operator=(const TextFocus&) = delete;

    // Follows this widget from now on (one that replaces another widget: the new one).
    void watch(GtkWidget* widget);
    bool isEditing() const { return editing_; }

    bool grab();
    void resign();
    // The window's focus is on the widget or inside it, whether or not the window is active.
    bool isFocused() const;

private:
    static bool holdsFocus(GtkWidget* widget);
    void entered();
    void left(GtkWidget* widget);
    void setEditing(bool editing);
    // While the window is inactive no focus events come: its focus widget is watched instead.
    void watchInactiveWindow();
    void stopWatchingWindow();

    std::function<void(bool)> changed_;
    GtkWidget* widget_ = nullptr;
    std::vector<GtkEventController*> controllers_;
    GtkRoot* inactiveRoot_ = nullptr;
    unsigned long rootHandler_ = 0;
    bool editing_ = false;
};

}  // namespace ui

#pragma once
// First responder for views that are not text widgets (a selection of words, a picture): the
// view that the edit menu's commands go to. Becoming first responder gives the view's widget
// the keyboard focus, so a text field that had it stops editing; the view stops being first
// responder when the focus moves on to another widget of its window, when it resigns, or when
// it goes. Text widgets keep their own focus through TextFocus. Main thread only.
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkEventController GtkEventController;

namespace ui {

class View;

// The edit menu's commands (the platform's copy: and selectAll:).
enum class EditAction { Copy, SelectAll };

// Mixed into a view: class SelectionView : public View, public Responder.
class Responder {
public:
    Responder() = default;
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // What the edit menu may offer; `sender` is the menu.
    virtual bool canPerformAction(EditAction action, const void* sender) const;
    virtual void copy() {}
    virtual void selectAll() {}
    // Runs the command when it is offered now; false otherwise.
    bool performAction(EditAction action, const void* sender);

    bool becomeFirstResponder();
    void resignFirstResponder();
    bool isFirstResponder() const { return current() == this; }
    // The plain view that is first responder now, or null.
    static Responder* current();

protected:
    // The view whose widget takes the focus.
    virtual View& responderView() = 0;

private:
    void focusLeft();
    void stopWatchingRoot();
    GtkWidget* widget_ = nullptr;
    GtkEventController* focus_ = nullptr;
    // The window whose focus widget is watched while this view is first responder.
    void* root_ = nullptr;
    unsigned long rootHandler_ = 0;
};

}  // namespace ui

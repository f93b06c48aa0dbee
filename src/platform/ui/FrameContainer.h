#pragma once
// The GTK widget behind every ui::View: it places its children at their views'
// frames and transforms and draws the view's background and content.
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;

namespace ui {

class View;

class FrameContainer {
public:
    static GtkWidget* create(View* owner);
    static View* owner(GtkWidget* widget);
    static void clearOwner(GtkWidget* widget);
    // True while any frame container is placing its children: views changed then
    // are placed by that same pass, so they need not ask GTK for another one.
    static bool isAllocating();

    // Called by the widget's size_allocate and snapshot (the view's private hooks).
    static void allocateBridge(View* view, int width, int height);
    static void snapshotBridge(View* view, GtkSnapshot* snapshot, int width, int height);
};

}  // namespace ui

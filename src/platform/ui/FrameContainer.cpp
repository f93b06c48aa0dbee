/*
 * Defines a GtkWidget subclass that hands its layout and drawing to the ui::View that owns it. GTK
 * calls the class functions, which reach the view through the two bridges, inside a FramePhase and
 * guardCallback. The widget's view pointer is a plain back pointer that keeps nothing alive. Once
 * clearOwner has nulled it, allocation does nothing and drawing only paints the child widgets.
 */
#include "platform/ui/FrameContainer.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"
#include "platform/ui/View.h"

G_BEGIN_DECLS
#define UI_TYPE_FRAME_CONTAINER (ui_frame_container_get_type())
G_DECLARE_FINAL_TYPE(UiFrameContainer, ui_frame_container, UI, FRAME_CONTAINER, GtkWidget)
G_END_DECLS

struct _UiFrameContainer {
    GtkWidget parent_instance;
    ui::View* view;
};

G_DEFINE_TYPE(UiFrameContainer, ui_frame_container, GTK_TYPE_WIDGET)

namespace {
// A depth and not a flag, because placing a child container can run its size_allocate inside its
// parent's. With one nested container the count goes 1, 2, 1, 0, so isAllocating stays true until
// the outermost pass ends.
int gAllocating = 0;
}

static void ui_frame_container_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural, int*, int*) {
    // Views are placed by frame: nothing below asks for room.
    *minimum = 0;
    *natural = 0;
}

static void ui_frame_container_size_allocate(GtkWidget* widget, int width, int height, int) {
    auto* self = UI_FRAME_CONTAINER(widget);
    if (!self->view) return;
    ++gAllocating;
    core::FramePhase phase;
    core::guardCallback([&] { ui::FrameContainer::allocateBridge(self->view, width, height); });
    --gAllocating;
}

static void ui_frame_container_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* self = UI_FRAME_CONTAINER(widget);
    if (self->view) {
        core::FramePhase phase;
        core::guardCallback([&] {
            ui::FrameContainer::snapshotBridge(self->view, snapshot, gtk_widget_get_width(widget),
                                               gtk_widget_get_height(widget));
        });
        return;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        gtk_widget_snapshot_child(widget, child, snapshot);
}

static void ui_frame_container_dispose(GObject* object) {
    // GTK expects a widget to unparent its own children before the parent class disposes it. Each
    // unparent takes the child off the list, so asking for the first child again moves on, and a
    // repeated dispose finds none left.
    GtkWidget* widget = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(ui_frame_container_parent_class)->dispose(object);
}

static void ui_frame_container_class_init(UiFrameContainerClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = ui_frame_container_measure;
    widgetClass->size_allocate = ui_frame_container_size_allocate;
    widgetClass->snapshot = ui_frame_container_snapshot;
    G_OBJECT_CLASS(klass)->dispose = ui_frame_container_dispose;
    gtk_widget_class_set_css_name(widgetClass, "folivo-view");
}

static void ui_frame_container_init(UiFrameContainer* self) { self->view = nullptr; }

namespace ui {

GtkWidget* FrameContainer::create(View* owner) {
    // The new widget comes with a floating reference, which whoever sinks it first takes over.
    auto* self = static_cast<UiFrameContainer*>(g_object_new(UI_TYPE_FRAME_CONTAINER, nullptr));
    self->view = owner;
    return GTK_WIDGET(self);
}

View* FrameContainer::owner(GtkWidget* widget) {
    // The type check lets callers pass a widget of another class, which answers null like a
    // container whose owner was cleared.
    if (!widget || !UI_IS_FRAME_CONTAINER(widget)) return nullptr;
    return UI_FRAME_CONTAINER(widget)->view;
}

void FrameContainer::clearOwner(GtkWidget* widget) {
    if (widget && UI_IS_FRAME_CONTAINER(widget)) UI_FRAME_CONTAINER(widget)->view = nullptr;
}

bool FrameContainer::isAllocating() { return gAllocating > 0; }

void FrameContainer::allocateBridge(View* view, int width, int height) { view->allocateSubviews(width, height); }

void FrameContainer::snapshotBridge(View* view, GtkSnapshot* snapshot, int width, int height) {
    view->snapshot(snapshot, width, height);
}

}  // namespace ui

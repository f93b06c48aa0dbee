/*
 * Builds a row of grouped GTK toggle buttons and keeps selected_ in step with them in both
 * directions. A press runs the toggled handler, which stores the button's index and sends the
 * action. A change from code sets selected_ first and lets sync() push it into the buttons with
 * syncing_ raised, so the handler ignores the echo. Each button carries its own index as object
 * data, which has to be renumbered after a removal.
 */
#include "platform/ui/SegmentedControl.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/core/MainLoop.h"

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles, const Rect& frame) : Control(frame) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "linked");
    gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
    GtkWidget* group = nullptr;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        GtkWidget* b = gtk_toggle_button_new_with_label(titles[i].c_str());
        if (group) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(b), GTK_TOGGLE_BUTTON(group));
        group = group ? group : b;
        g_object_set_data(G_OBJECT(b), "folivo-segment", GINT_TO_POINTER(static_cast<int>(i)));
        g_signal_connect(b, "toggled", G_CALLBACK(+[](GtkToggleButton* button, SegmentedControl* self) {
                             // Choosing a segment toggles two buttons, the old one off and the new
                             // one on. The one going off is skipped, so a press sends one event.
                             if (self->syncing_ || !gtk_toggle_button_get_active(button)) return;
                             core::guardCallback([&] {
                                 self->selected_ =
                                     GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "folivo-segment"));
                                 self->sendActionsForControlEvents(ControlEventValueChanged);
                             });
                         }),
                         this);
        gtk_box_append(GTK_BOX(box), b);
        segments_.push_back({std::move(titles[i]), 0.0, b});
    }
    setContentWidget(box);
}

std::string SegmentedControl::titleForSegmentAtIndex(std::size_t index) const {
    return index < segments_.size() ? segments_[index].title : std::string();
}

void SegmentedControl::setTitle(const std::string& title, std::size_t index) {
    if (index >= segments_.size()) return;
    segments_[index].title = title;
    gtk_button_set_label(GTK_BUTTON(segments_[index].button), title.c_str());
}

double SegmentedControl::widthForSegmentAtIndex(std::size_t index) const {
    return index < segments_.size() ? segments_[index].width : 0.0;
}

void SegmentedControl::setWidth(double width, std::size_t index) {
    if (index >= segments_.size()) return;
    segments_[index].width = width;
    // Minus one clears the request and leaves the size to GTK; a width of 79.6 is requested as 80.
    gtk_widget_set_size_request(segments_[index].button, width > 0 ? static_cast<int>(std::lround(width)) : -1, -1);
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An index outside the row, such as -4, or 5 with three segments, becomes NoSegment.
    const int next = index >= 0 && static_cast<std::size_t>(index) < segments_.size() ? index : NoSegment;
    const bool changed = next != selected_;
    selected_ = next;
    sync();
    if (changed) {
        // An action may release the last outside reference to this control, so it is held until
        // the sending is done.
        auto keep = weak_from_this().lock();
        sendActionsForControlEvents(ControlEventValueChanged);
    }
}

void SegmentedControl::removeSegmentAtIndex(std::size_t index, bool) {
    if (index >= segments_.size()) return;
    GtkWidget* button = segments_[index].button;
    // The handler goes first, so that taking the button out of the box cannot call back into it.
    g_signal_handlers_disconnect_by_data(button, this);
    gtk_box_remove(GTK_BOX(contentWidget()), button);
    segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(index));
    // Without new numbers, the button that was third would still report 2 after the first one is
    // gone.
    for (std::size_t i = 0; i < segments_.size(); ++i)
        g_object_set_data(G_OBJECT(segments_[i].button), "folivo-segment", GINT_TO_POINTER(static_cast<int>(i)));
    // The selection follows its segment; it is not a new choice, so nothing is sent.
    if (selected_ == static_cast<int>(index))
        selected_ = NoSegment;
    else if (selected_ > static_cast<int>(index))
        --selected_;
    // With index 2 selected, removing segment 0 makes selected_ 1, which is still the same button.
    sync();
}

void SegmentedControl::sync() {
    syncing_ = true;
    // With NoSegment no index matches, so every button is set inactive.
    for (std::size_t i = 0; i < segments_.size(); ++i)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(segments_[i].button), static_cast<int>(i) == selected_);
    syncing_ = false;
}

GtkWidget* SegmentedControl::segmentWidget(std::size_t index) const {
    return index < segments_.size() ? segments_[index].button : nullptr;
}

}  // namespace ui

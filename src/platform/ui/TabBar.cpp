/*
 * Shows a row of tabs, each a GTK button with icon, title and badge, and lets the user rearrange
 * them by drag and drop. items_ and tabs_ run in parallel: index i names an item and the widgets
 * that show it, and a change handler on the item calls refresh(i). Buttons stay where they are;
 * rearranging moves items between slots, then rewires and redraws those slots. Customizing starts
 * in beginCustomizingItems, which offers items in a panel above the bar, and ends in
 * endCustomizingAnimated, which reports the result. A click passes the tab's index to pressed_ and
 * does not change the selection here.
 */
#include "platform/ui/TabBar.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Style.h"

namespace ui {

namespace {
constexpr int kImageSize = 28;
constexpr const char* kTabPrefix = "tab:";
constexpr const char* kItemPrefix = "item:";

// The panel of offered items: a hint over a grid of tiles, each a drag source.
class CustomizingPanel : public View {
public:
    explicit CustomizingPanel(GtkWidget* content) { setContentWidget(content); }
};

// "tab:3" or "item:7" of a drag, as its prefix and number.
bool parseDragText(const char* text, std::string& kind, std::size_t& index) {
    // Accepts a prefix followed by one to six digits: "item:12" gives "item:" and 12, while
    // "tab:", "tab:-1" and "tab:1234567" are refused. The outputs are written just on success.
    if (!text) return false;
    const std::string s = text;
    for (const char* prefix : {kTabPrefix, kItemPrefix}) {
        const std::string p = prefix;
        // Any program can drop text here: only short numbers are read.
        if (s.rfind(p, 0) == 0 && s.size() > p.size() && s.size() - p.size() <= 6 &&
            std::all_of(s.begin() + static_cast<long>(p.size()), s.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            kind = p;
            // At most six digits get this far, so stoul can neither throw nor overflow.
            index = static_cast<std::size_t>(std::stoul(s.substr(p.size())));
            return true;
        }
    }
    return false;
}

// The caller owns the returned provider. It holds its own copy of the string, so the local value
// is cleared here.
GdkContentProvider* dragContent(const std::string& text) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, text.c_str());
    GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
    g_value_unset(&value);
    return provider;
}
}  // namespace

TabBar::TabBar(const Rect& frame) : View(frame) {
    Style::install();
    box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_set_homogeneous(GTK_BOX(box_), TRUE);
    gtk_widget_set_halign(box_, GTK_ALIGN_CENTER);
    setContentWidget(box_);
    setBackgroundColor(gfx::Color::white(0.1));
}

TabBar::~TabBar() {
    // The panel is a subview of the bar's superview, not of the bar, so it would stay on screen
    // after the bar is gone.
    if (panel_) panel_->removeFromSuperview();
    // Items are shared and may outlive the bar, and their handlers capture this.
    for (auto& item : items_)
        if (item) item->setChangeHandler(nullptr);
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items) {
    // The old handlers go before the new ones are set: an item may be in both lists, and clearing
    // it later would undo its new handler.
    for (auto& item : items_)
        if (item) item->setChangeHandler(nullptr);
    while (GtkWidget* c = gtk_widget_get_first_child(box_)) gtk_box_remove(GTK_BOX(box_), c);
    items_ = std::move(items);
    // The old widget pointers are of no use once the buttons have left the box, so each record
    // starts afresh.
    tabs_.assign(items_.size(), Tab{});
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Tab& tab = tabs_[i];
        tab.button = gtk_button_new();
        gtk_widget_add_css_class(tab.button, "folivo-tab");
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
        // Icon and title stand together in the middle of the tab's height, whatever it is.
        gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
        tab.image = gtk_image_new();
        gtk_image_set_pixel_size(GTK_IMAGE(tab.image), kImageSize);
        tab.title = gtk_label_new("");
        gtk_widget_add_css_class(tab.title, "folivo-tab-title");
        gtk_box_append(GTK_BOX(column), tab.image);
        gtk_box_append(GTK_BOX(column), tab.title);
        // The badge sits on the tab's top right corner, over the image.
        GtkWidget* overlay = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(overlay), column);
        tab.badge = gtk_label_new("");
        gtk_widget_add_css_class(tab.badge, "folivo-badge");
        gtk_widget_set_halign(tab.badge, GTK_ALIGN_END);
        gtk_widget_set_valign(tab.badge, GTK_ALIGN_START);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), tab.badge);
        gtk_button_set_child(GTK_BUTTON(tab.button), overlay);
        // The click handler is given just the button and the bar, so the button carries its index.
        // The number stays right because a button keeps its slot until setItems builds new ones.
        g_object_set_data(G_OBJECT(tab.button), "folivo-tab-index", GSIZE_TO_POINTER(i));
        g_signal_connect(tab.button, "clicked", G_CALLBACK(onClicked), this);
        installDrag(tab.button, i);
        gtk_box_append(GTK_BOX(box_), tab.button);
        watchItem(i);
        refresh(i);
    }
    // A selection beyond the new end becomes -1, the largest size_t, which matches no tab. The
    // call after it marks the chosen one among the new buttons, which start without the class.
    if (selected_ >= items_.size()) selected_ = static_cast<std::size_t>(-1);
    setSelectedIndex(selected_);
}

void TabBar::watchItem(std::size_t i) {
    // The handler is bound to the slot, not the item's identity, so an item that changes slot
    // needs this call again or it would redraw its old place. A null item gets no handler.
    if (i < items_.size() && items_[i]) items_[i]->setChangeHandler([this, i] { refresh(i); });
}

void TabBar::refresh(std::size_t i) {
    // items_ has the same length as tabs_, so this check covers both.
    if (i >= tabs_.size()) return;
    const Tab& tab = tabs_[i];
    const TabBarItem* item = items_[i].get();
    gtk_label_set_text(GTK_LABEL(tab.title), item ? item->title().c_str() : "");
    if (item && item->image()) {
        gtk_image_set_from_paintable(GTK_IMAGE(tab.image), GDK_PAINTABLE(item->image().texture()));
        gtk_widget_set_visible(tab.image, TRUE);
    } else {
        gtk_image_clear(GTK_IMAGE(tab.image));
        // A hidden image takes no room, so the title alone is centred.
        gtk_widget_set_visible(tab.image, FALSE);
    }
    // An empty string still counts as a badge; a missing value or a missing item hides it.
    const bool badge = item && item->badgeValue().has_value();
    gtk_label_set_text(GTK_LABEL(tab.badge), badge ? item->badgeValue()->c_str() : "");
    gtk_widget_set_visible(tab.badge, badge);
    gtk_widget_set_sensitive(tab.button, !item || item->isEnabled());
}

// Takes any index: one beyond the end leaves no tab marked. It does not call pressed_, so code can
// select a tab without setting off a press.
void TabBar::setSelectedIndex(std::size_t index) {
    selected_ = index;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (i == index)
            gtk_widget_add_css_class(tabs_[i].button, "selected");
        else
            gtk_widget_remove_css_class(tabs_[i].button, "selected");
    }
}

GtkWidget* TabBar::buttonWidgetAtIndex(std::size_t index) const {
    return index < tabs_.size() ? tabs_[index].button : nullptr;
}

std::string TabBar::titleAtIndex(std::size_t index) const {
    return index < tabs_.size() ? gtk_label_get_text(GTK_LABEL(tabs_[index].title)) : "";
}

std::string TabBar::badgeTextAtIndex(std::size_t index) const {
    // refresh() hides the badge when there is no value. This reads the label's own flag, so the
    // answer does not depend on whether the bar is on screen.
    if (index >= tabs_.size() || !gtk_widget_get_visible(tabs_[index].badge)) return {};
    return gtk_label_get_text(GTK_LABEL(tabs_[index].badge));
}

void TabBar::onClicked(GtkWidget* button, TabBar* self) {
    core::guardCallback([&] {
        // While customizing, a click does not choose a tab.
        if (self->customizing_) return;
        const std::size_t i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "folivo-tab-index"));
        // Calls a copy, so the function stays alive even if it sets another one while it runs.
        if (auto pressed = self->pressed_) pressed(i);
    });
}

}  // namespace ui

namespace ui {

// --- customising ----------------------------------------------------------------

bool TabBar::isOffered(const std::shared_ptr<TabBarItem>& item) const {
    // Being offered is what makes a tab movable or replaceable: the drag, the drop and the dashed
    // border all ask here. Items are compared by pointer, so another item with the same title does
    // not count. An empty slot stays fixed.
    return item && std::find(offered_.begin(), offered_.end(), item) != offered_.end();
}

void TabBar::installDrag(GtkWidget* button, std::size_t index) {
    // A tab is dragged to move it, and takes drops of tabs and offered items; both only
    // while arranging.
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
    g_object_set_data(G_OBJECT(source), "folivo-tab-index", GSIZE_TO_POINTER(index));
    g_signal_connect(source, "prepare",
                     G_CALLBACK(+[](GtkDragSource* src, double, double, TabBar* self) -> GdkContentProvider* {
                         // A null content stops the drag before it starts, so outside customizing
                         // the tab is a plain button.
                         if (!self->customizing_) return nullptr;
                         const std::size_t i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(src), "folivo-tab-index"));
                         if (i >= self->items_.size() || !self->isOffered(self->items_[i])) return nullptr;
                         return dragContent(kTabPrefix + std::to_string(i));
                     }),
                     this);
    gtk_widget_add_controller(button, GTK_EVENT_CONTROLLER(source));

    GtkDropTarget* target =
        gtk_drop_target_new(G_TYPE_STRING, static_cast<GdkDragAction>(GDK_ACTION_MOVE | GDK_ACTION_COPY));
    g_object_set_data(G_OBJECT(target), "folivo-tab-index", GSIZE_TO_POINTER(index));
    g_signal_connect(
        target, "drop",
        G_CALLBACK(+[](GtkDropTarget* tgt, const GValue* value, double, double, TabBar* self) -> gboolean {
            // Stays FALSE on the early returns below, which tells GTK that the drop was refused.
            gboolean taken = FALSE;
            core::guardCallback([&] {
                const std::size_t to = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(tgt), "folivo-tab-index"));
                std::string kind;
                std::size_t from = 0;
                if (!G_VALUE_HOLDS_STRING(value) || !parseDragText(g_value_get_string(value), kind, from)) return;
                const bool isTab = kind == kTabPrefix;
                const auto& items = self->items_;
                // The text may come from another program or an earlier session, so it is checked
                // against the present state. The prefix says which list the number belongs to:
                // "tab:3" counts in items_, "item:3" in offered_.
                taken = self->customizing_ && to < items.size() && self->isOffered(items[to]) &&
                        (isTab ? from < items.size() && self->isOffered(items[from]) : from < self->offered_.size());
                if (!taken) return;
                // Applied once the drag has let go of the tab's widgets.
                std::weak_ptr<View> weak = self->weak_from_this();
                // The bar may be gone when the timer fires, so weak is tested before self is used.
                // Both methods check customizing_ and the indexes again, so a session that ended
                // in between turns the drop into nothing.
                core::Timer::scheduled(0, false, [weak, self, isTab, from, to](core::Timer&) {
                    if (weak.expired()) return;
                    if (isTab)
                        self->userMoveTab(from, to);
                    else
                        self->userDropCustomizingItem(from, to);
                });
            });
            return taken;
        }),
        this);
    gtk_widget_add_controller(button, GTK_EVENT_CONTROLLER(target));
}

void TabBar::beginCustomizingItems(std::vector<std::shared_ptr<TabBarItem>> items) {
    // A session still open is ended first, so it reports its own result before its lists are
    // replaced.
    if (customizing_) endCustomizingAnimated(false);
    offered_ = std::move(items);
    // The arrangement at the start, kept to tell at the end whether the user changed it.
    itemsBeforeCustomizing_ = items_;
    customizing_ = true;
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (isOffered(items_[i])) gtk_widget_add_css_class(tabs_[i].button, "customizing");

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(column, 24);
    gtk_widget_set_margin_start(column, 16);
    gtk_widget_set_margin_end(column, 16);
    GtkWidget* hint = gtk_label_new(
        core::L("Drag a command onto a tab below to put it there. Drag the tabs to change their order.").c_str());
    gtk_label_set_wrap(GTK_LABEL(hint), TRUE);
    gtk_widget_add_css_class(hint, "folivo-customize-hint");
    gtk_box_append(GTK_BOX(column), hint);
    GtkWidget* grid = gtk_flow_box_new();
    gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(grid), GTK_SELECTION_NONE);
    gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(grid), TRUE);
    gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(grid), 5);
    gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(grid), 10);
    gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(grid), 10);
    gtk_widget_set_halign(grid, GTK_ALIGN_CENTER);
    for (std::size_t i = 0; i < offered_.size(); ++i) {
        const TabBarItem* item = offered_[i].get();
        GtkWidget* tile = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_widget_add_css_class(tile, "folivo-customize-tile");
        GtkWidget* image = gtk_image_new();
        gtk_image_set_pixel_size(GTK_IMAGE(image), kImageSize);
        if (item && item->image())
            gtk_image_set_from_paintable(GTK_IMAGE(image), GDK_PAINTABLE(item->image().texture()));
        GtkWidget* title = gtk_label_new(item ? item->title().c_str() : "");
        gtk_widget_add_css_class(title, "folivo-tab-title");
        gtk_box_append(GTK_BOX(tile), image);
        gtk_box_append(GTK_BOX(tile), title);
        GtkDragSource* source = gtk_drag_source_new();
        // The index can be fixed when the tile is made, because offered_ does not change during a
        // session.
        GdkContentProvider* content = dragContent(kItemPrefix + std::to_string(i));
        gtk_drag_source_set_content(source, content);
        // The drag source holds its own reference to the content.
        g_object_unref(content);
        // Copy, because the tile stays in the panel after a drop; a dragged tab uses move. The
        // drop target accepts both.
        gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
        // The hot spot is half of kImageSize each way, so a 28-pixel icon is held at its middle.
        if (item && item->image()) gtk_drag_source_set_icon(source, GDK_PAINTABLE(item->image().texture()), 14, 14);
        gtk_widget_add_controller(tile, GTK_EVENT_CONTROLLER(source));
        gtk_flow_box_append(GTK_FLOW_BOX(grid), tile);
    }
    gtk_box_append(GTK_BOX(column), grid);

    panel_ = std::make_shared<CustomizingPanel>(column);
    panel_->setBackgroundColor(gfx::Color::rgba(0.08, 0.10, 0.14));
    panel_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    layoutPanel();
}

void TabBar::layoutPanel() {
    auto parent = superview();
    // The panel is kept when the bar has no superview, so a later call can still place it.
    if (!panel_ || !parent) return;
    // It covers the bar's superview from the top down to the bar.
    panel_->setFrame({0, 0, parent->bounds().width(), std::max(0.0, frame().minY())});
    // The panel is inserted on the first call; after that just its frame follows the bar. It lies
    // below the bar in the stacking order.
    if (panel_->superview() != parent) parent->insertSubviewBelow(panel_, this);
}

void TabBar::endCustomizingAnimated(bool) {
    if (!customizing_) return;
    customizing_ = false;
    for (const Tab& tab : tabs_) gtk_widget_remove_css_class(tab.button, "customizing");
    if (panel_) panel_->removeFromSuperview();
    panel_.reset();
    offered_.clear();
    // Pointers are compared in order, so two tabs swapped count as a change, while a tab moved
    // away and back does not.
    const bool changed = items_ != itemsBeforeCustomizing_;
    itemsBeforeCustomizing_.clear();
    // Runs last, with the session's state already cleared, so the handler may begin a new session.
    // It is called through a copy, as it may also replace didEndCustomizing_.
    if (auto handler = didEndCustomizing_) handler(items_, changed);
}

bool TabBar::userDropCustomizingItem(std::size_t itemIndex, std::size_t tabIndex) {
    if (!customizing_ || itemIndex >= offered_.size() || tabIndex >= items_.size()) return false;
    // A tab that is not offered has no tile in the panel, so once replaced the user could not drag
    // it back.
    if (!isOffered(items_[tabIndex])) return false;
    const auto item = offered_[itemIndex];
    auto on = std::find(items_.begin(), items_.end(), item);
    // An item already on the bar trades places and does not appear twice: with tabs A, B, C,
    // dropping C on A gives C, B, A.
    if (on != items_.end()) {
        const auto j = static_cast<std::size_t>(on - items_.begin());
        std::swap(items_[j], items_[tabIndex]);
        watchItem(j);
        refresh(j);
    } else {
        // The item leaves the bar, and its handler would go on redrawing a slot it no longer
        // holds.
        if (items_[tabIndex]) items_[tabIndex]->setChangeHandler(nullptr);
        items_[tabIndex] = item;
    }
    watchItem(tabIndex);
    refresh(tabIndex);
    return true;
}

bool TabBar::userMoveTab(std::size_t from, std::size_t to) {
    if (!customizing_ || from >= items_.size() || to >= items_.size()) return false;
    if (!isOffered(items_[from]) || !isOffered(items_[to])) return false;
    if (from == to) return true;
    // Only the movable tabs shift; a tab that stays keeps its place.
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (isOffered(items_[i])) slots.push_back(i);
    std::vector<std::shared_ptr<TabBarItem>> movable;
    for (std::size_t i : slots) movable.push_back(items_[i]);
    // a and b are positions among the movable tabs, not on the bar. The isOffered checks above
    // make sure that both are found.
    const auto a = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), from) - slots.begin());
    const auto b = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), to) - slots.begin());
    auto moved = movable[a];
    movable.erase(movable.begin() + static_cast<long>(a));
    // With A, B, C, D and B fixed, slots are 0, 2, 3. Moving tab 0 to 3 gives a = 0 and b = 2:
    // erasing A leaves C, D, inserting at 2 gives C, D, A, and the bar reads C, B, D, A. After the
    // erase b is at most the new size, so the insertion is in range.
    movable.insert(movable.begin() + static_cast<long>(b), moved);
    for (std::size_t k = 0; k < slots.size(); ++k) items_[slots[k]] = movable[k];
    // Several items may have shifted, so each movable slot gets its handler and its widgets
    // renewed.
    for (std::size_t i : slots) {
        watchItem(i);
        refresh(i);
    }
    return true;
}

}  // namespace ui

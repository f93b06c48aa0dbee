#include "platform/ui/TableView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/anim/FrameTicker.h"
#include "platform/anim/TimingFunction.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"

// --- the flattened model: as many items as the table has rows, headers and footers; the
// items themselves carry nothing (a list item's position says which row it shows) ---------
//
// Each position keeps its item object while it exists. GTK hands a changed range's widgets
// back to the positions whose items it finds again, so a reload rebinds the list items it has
// rather than tearing a couple of hundred down and making them anew.

namespace ui {
namespace {
// Each item object carries a stamp of what its row shows, new whenever the row's content may
// have changed (a reload, or a change over its place); a cell made for a stamp still fits the
// row while the stamp stands.
GQuark contentStampQuark() {
    static const GQuark quark = g_quark_from_static_string("folivo-table-content");
    return quark;
}
std::uintptr_t nextContentStamp() {
    static std::uintptr_t last = 0;
    return ++last;
}
std::uintptr_t contentStamp(gpointer object) {
    return object ? reinterpret_cast<std::uintptr_t>(g_object_get_qdata(G_OBJECT(object), contentStampQuark())) : 0;
}
void restamp(gpointer object) {
    g_object_set_qdata(G_OBJECT(object), contentStampQuark(), reinterpret_cast<gpointer>(nextContentStamp()));
}
}  // namespace

struct TableViewModelAccess {
    static std::size_t count(TableView* t) { return t ? t->count_ : 0; }
    static gpointer item(TableView* t, std::size_t position) {
        if (!t || position >= t->count_ || position >= t->itemObjects_.size()) return nullptr;
        auto& object = t->itemObjects_[position];
        if (!object) {
            object = g_object_new(G_TYPE_OBJECT, nullptr);
            restamp(object);
        }
        return g_object_ref(object);
    }
};
}  // namespace ui

struct _UiTableModel {
    GObject parent;
    ui::TableView* table;
};
G_DECLARE_FINAL_TYPE(UiTableModel, ui_table_model, UI, TABLE_MODEL, GObject)

static GType ui_table_model_get_item_type(GListModel*) { return G_TYPE_OBJECT; }
static guint ui_table_model_get_n_items(GListModel* m) {
    return static_cast<guint>(ui::TableViewModelAccess::count(UI_TABLE_MODEL(m)->table));
}
static gpointer ui_table_model_get_item(GListModel* m, guint position) {
    return ui::TableViewModelAccess::item(UI_TABLE_MODEL(m)->table, position);
}
static void ui_table_model_iface_init(GListModelInterface* iface) {
    iface->get_item_type = ui_table_model_get_item_type;
    iface->get_n_items = ui_table_model_get_n_items;
    iface->get_item = ui_table_model_get_item;
}
G_DEFINE_TYPE_WITH_CODE(UiTableModel, ui_table_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, ui_table_model_iface_init))
static void ui_table_model_class_init(UiTableModelClass*) {}
static void ui_table_model_init(UiTableModel* self) { self->table = nullptr; }

namespace ui {

namespace {
constexpr double kPlainHeaderHeight = 24.0;
constexpr double kPlainFooterHeight = 48.0;
constexpr double kGroupedHeaderHeight = 36.0;
constexpr double kGroupedGap = 12.0;
constexpr double kIndexWidth = 22.0;
const gfx::Color kGroupedBackground = gfx::Color::rgba(0.84, 0.86, 0.9);
const gfx::Color kPlainHeaderBackground = gfx::Color::rgba(0.66, 0.71, 0.78, 0.95);
constexpr double kPlainHeaderTextInset = 12.0;
}  // namespace

// The view inside one list item: it takes the size GTK gives it, and holds a cell or a
// section header/footer. GTK keeps a couple of hundred list items bound around the scroll
// position and rebinds them all when the position jumps, so a bound item only records what it
// shows; after each layout pass the items inside the visible area get their cells from the
// data source, and items that left it give theirs back for reuse.
struct TableView::Host : View {
    Host() : View(Rect{0, 0, 320, 44}) {}
    void allocateSubviews(int width, int height) override {
        setBoundsSizeFromAllocation({static_cast<double>(width), static_cast<double>(height)});
        View::allocateSubviews(width, height);
    }
    bool pending = false;  // bound, but its cell or decoration not made yet
    std::shared_ptr<TableViewCell> cell;
    // The cell this item showed last, back in the reuse pool but still placed here: handing it
    // out again for this item saves moving its widgets to another parent.
    std::shared_ptr<TableViewCell> parked;
    std::shared_ptr<View> decoration;   // header or footer
    std::shared_ptr<Label> titleLabel;  // our own header/footer label, kept for the next title
    GtkListItem* item = nullptr;
    // GTK 4.8 unbinds and binds again every item whose position moved: a row that only moved
    // keeps its cell, and the picture GTK holds of it, rather than being filled and drawn anew.
    // The item object and its content stamp the cell was made for, and the cell an unbind took
    // out, until the bind that follows says whether it stays.
    gpointer shownObject = nullptr;
    std::uintptr_t shownStamp = 0;
    std::shared_ptr<TableViewCell> unbound;
};

TableView::TableView(const Rect& frame, TableViewStyle style) : View(frame), style_(style) {
    Style::install();
    auto* model = UI_TABLE_MODEL(g_object_new(ui_table_model_get_type(), nullptr));
    model->table = this;
    model_ = model;
    GtkNoSelection* selection = gtk_no_selection_new(G_LIST_MODEL(g_object_ref(model)));
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    auto connect = [&](const char* signal, void (*fn)(TableView*, GtkListItem*)) {
        struct Thunk {
            void (*fn)(TableView*, GtkListItem*);
            TableView* table;
        };
        g_signal_connect_data(
            factory, signal, G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
                auto* t = static_cast<Thunk*>(data);
                // The list view makes and binds its items while it lays out.
                core::FramePhase phase;
                core::guardCallback([&] { t->fn(t->table, item); });
            }),
            new Thunk{fn, this}, [](gpointer data, GClosure*) { delete static_cast<Thunk*>(data); }, GConnectFlags(0));
    };
    connect("setup", [](TableView* t, GtkListItem* i) { t->setup(i); });
    connect("bind", [](TableView* t, GtkListItem* i) { t->bind(i); });
    connect("unbind", [](TableView* t, GtkListItem* i) { t->unbind(i); });
    connect("teardown", [](TableView* t, GtkListItem* i) { t->teardown(i); });
    list_ = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
    gtk_widget_add_css_class(list_, "folivo-table");
    scrolled_ = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), list_);
    // With scrolling off, wheel and touchpad scrolls stop here, before the scrolled window.
    GtkEventController* scrollStop = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    gtk_event_controller_set_propagation_phase(scrollStop, GTK_PHASE_CAPTURE);
    g_signal_connect(scrollStop, "scroll",
                     G_CALLBACK(+[](GtkEventControllerScroll*, double, double, TableView* self) -> gboolean {
                         return !self->scrollEnabled_;
                     }),
                     this);
    gtk_widget_add_controller(scrolled_, scrollStop);
    // Presses and releases anywhere on the list, seen before the rows and never claimed: the
    // list is tracking while one is held.
    GtkEventController* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    g_signal_connect(presses, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, TableView* self) {
                         const GdkEventType type = gdk_event_get_event_type(event);
                         core::guardCallback([&] {
                             if (type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN)
                                 self->pointerPressed();
                             else if (type == GDK_BUTTON_RELEASE || type == GDK_TOUCH_END ||
                                      type == GDK_TOUCH_CANCEL)
                                 self->pointerReleased();
                         });
                         return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(scrolled_, presses);
    // A change of the list's height keeps the offset scrolled to, which is where every row's
    // place is counted from; GTK's list would keep a row at its relative height instead, and the
    // rows would move under a reader turning the window.
    GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
    for (const char* signal : {"changed", "value-changed"})
        g_signal_connect(vertical, signal,
                         G_CALLBACK(+[](GtkAdjustment* a, TableView* self) { self->verticalAdjustmentChanged(a); }),
                         this);
    // The visible items are known once GTK has placed them: after each layout pass of the
    // window (while the list is on screen), cells are made and given back.
    g_signal_connect(list_, "map", G_CALLBACK(+[](GtkWidget* list, TableView* self) {
                         GdkFrameClock* clock = gtk_widget_get_frame_clock(list);
                         if (!clock || self->layoutHandler_) return;
                         self->frameClock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
                         self->layoutHandler_ =
                             g_signal_connect_after(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, TableView* table) {
                                                        core::FramePhase phase;
                                                        core::guardCallback([&] { table->afterLayout(); });
                                                    }),
                                                    self);
                     }),
                     this);
    g_signal_connect(list_, "unmap", G_CALLBACK(+[](GtkWidget*, TableView* self) { self->stopLayoutWatch(); }), this);
    setContentWidget(scrolled_);
    setBackgroundColor(style == TableViewStyle::Grouped ? kGroupedBackground : gfx::Color::white());
}

TableView::~TableView() {
    if (auto ticker = std::move(scrollTicker_)) ticker->cancel();
    if (flashSource_) g_source_remove(flashSource_);
    if (decelerationSource_) g_source_remove(decelerationSource_);
    stopLayoutWatch();
    g_signal_handlers_disconnect_by_data(list_, this);
    g_signal_handlers_disconnect_by_data(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_)), this);
    // Take the model away first, while the list items can still be torn down through us; then
    // nothing of GTK's asks this table anything again.
    gtk_list_view_set_model(GTK_LIST_VIEW(list_), nullptr);
    UI_TABLE_MODEL(model_)->table = nullptr;
    setContentWidget(nullptr);
    hosts_.clear();
    g_object_unref(model_);
    for (void* object : itemObjects_)
        if (object) g_object_unref(object);
}

void TableView::setDataSource(TableViewDataSource* dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

std::size_t TableView::numberOfRowsInSection(std::size_t section) const {
    return section < sections_.size() ? sections_[section].rows : 0;
}

void TableView::buildLayout(std::vector<SectionLayout>& out, std::size_t& count) {
    out.clear();
    count = 0;
    if (!dataSource_) return;
    const std::size_t n = dataSource_->numberOfSectionsInTableView(*this);
    out.reserve(n);
    for (std::size_t s = 0; s < n; ++s) {
        SectionLayout l;
        l.start = count;
        l.rows = dataSource_->tableViewNumberOfRowsInSection(*this, s);
        const auto title = dataSource_->tableViewTitleForHeaderInSection(*this, s);
        l.header = style_ == TableViewStyle::Grouped || (title && !title->empty()) ||
                   (delegate_ && delegate_->tableViewHeightForHeaderInSection(*this, s) > 0);
        const auto footer = dataSource_->tableViewTitleForFooterInSection(*this, s);
        l.footer =
            (footer && !footer->empty()) || (delegate_ && delegate_->tableViewHeightForFooterInSection(*this, s) > 0);
        count += l.count();
        out.push_back(l);
    }
}

std::optional<TableView::Item> TableView::itemAt(std::size_t position) const {
    if (position >= count_) return std::nullopt;
    auto it = std::upper_bound(sections_.begin(), sections_.end(), position,
                               [](std::size_t p, const SectionLayout& l) { return p < l.start; });
    if (it == sections_.begin()) return std::nullopt;
    --it;
    const std::size_t s = static_cast<std::size_t>(it - sections_.begin());
    std::size_t off = position - it->start;
    if (it->header) {
        if (off == 0) return Item{Kind::Header, {s, 0}};
        --off;
    }
    if (off < it->rows) return Item{Kind::Row, {s, off}};
    return Item{Kind::Footer, {s, 0}};
}

std::optional<std::size_t> TableView::positionIn(const std::vector<SectionLayout>& layout, const IndexPath& ip) {
    if (ip.section >= layout.size() || ip.row >= layout[ip.section].rows) return std::nullopt;
    return layout[ip.section].start + (layout[ip.section].header ? 1 : 0) + ip.row;
}

std::optional<std::size_t> TableView::positionOf(const IndexPath& ip) const { return positionIn(sections_, ip); }

void TableView::itemsChanged(std::size_t position, std::size_t removed, std::size_t added,
                             const std::vector<std::ptrdiff_t>* from) {
    auto& objects = itemObjects_;
    if (objects.size() < position + removed) objects.resize(position + removed, nullptr);
    if (from && from->size() == added) {
        // Each row that stays takes its object along: GTK gives its list item back to it, and
        // the row keeps its cell. New rows get their objects when asked.
        std::vector<void*> range(added, nullptr);
        std::vector<bool> taken(removed, false);
        for (std::size_t i = 0; i < added; ++i) {
            const std::ptrdiff_t old = (*from)[i];
            if (old < 0 || static_cast<std::size_t>(old) >= removed || taken[static_cast<std::size_t>(old)]) continue;
            taken[static_cast<std::size_t>(old)] = true;
            range[i] = objects[position + static_cast<std::size_t>(old)];
        }
        for (std::size_t j = 0; j < removed; ++j)
            if (!taken[j] && objects[position + j]) g_object_unref(objects[position + j]);
        const auto first = objects.begin() + static_cast<std::ptrdiff_t>(position);
        objects.erase(first, first + static_cast<std::ptrdiff_t>(removed));
        objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(position), range.begin(), range.end());
    } else {
        // The range's first positions keep their objects (their list items are rebound to what
        // now stands there, made afresh); the objects of positions that went are dropped, new
        // positions get theirs when asked. The positions after the range move with their
        // objects, so no object stands at two places.
        const std::size_t kept = std::min(removed, added);
        for (std::size_t i = position; i < position + kept; ++i)
            if (objects[i]) restamp(objects[i]);
        if (removed > added) {
            const auto first = objects.begin() + static_cast<std::ptrdiff_t>(position + kept);
            const auto last = objects.begin() + static_cast<std::ptrdiff_t>(position + removed);
            for (auto it = first; it != last; ++it)
                if (*it) g_object_unref(*it);
            objects.erase(first, last);
        } else if (added > removed) {
            objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(position + removed), added - removed,
                           nullptr);
        }
    }
    for (std::size_t i = count_; i < objects.size(); ++i)
        if (objects[i]) g_object_unref(objects[i]);
    objects.resize(count_, nullptr);
    // GTK lays the changed rows out on its next pass; until then the offset is ours to keep.
    if (frameClock_ && (removed > 0 || added > 0)) {
        rowsChangedSinceLayout_ = true;
        gtk_widget_queue_allocate(list_);
    }
    g_list_model_items_changed(G_LIST_MODEL(model_), static_cast<guint>(position), static_cast<guint>(removed),
                               static_cast<guint>(added));
}

void TableView::reloadData() {
    ++reloadDataCount_;
    const std::size_t old = count_;
    // A reload keeps the offset scrolled to (GTK's list would start its new rows at the top):
    // the offset is placed again, within the new rows' reach, once GTK has laid them out.
    if (frameClock_ && old > 0 && !deferredOffsetY_ && !scrollTicker_) deferredOffsetY_ = contentOffsetY();
    buildLayout(sections_, count_);
    loaded_ = true;
    pending_ = {};
    if (selected_ && !positionOf(*selected_)) selected_.reset();
    updateIndexStrip();
    itemsChanged(0, old, count_);
}

// --- list items ----------------------------------------------------------------------------

void TableView::setup(GtkListItem* item) {
    auto host = std::make_shared<Host>();
    host->item = item;
    host->setAutoresizesSubviews(true);
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer data) {
                         auto* item = static_cast<GtkListItem*>(data);
                         GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
                         auto* host = static_cast<Host*>(View::fromWidget(w));
                         if (!host || !host->cell || !host->cell->tableView()) return;
                         TableView* table = host->cell->tableView();
                         const guint pos = gtk_list_item_get_position(item);
                         core::guardCallback([&] {
                             if (auto it = table->itemAt(pos); it && it->kind == Kind::Row)
                                 table->userSelectRow(it->ip);
                         });
                     }),
                     item);
    gtk_widget_add_controller(host->widget(), GTK_EVENT_CONTROLLER(click));
    gtk_list_item_set_activatable(item, FALSE);
    gtk_list_item_set_selectable(item, FALSE);
    gtk_list_item_set_child(item, host->widget());
    hosts_[item] = host;
}

void TableView::teardown(GtkListItem* item) {
    auto it = hosts_.find(item);
    if (it == hosts_.end()) return;
    auto host = it->second;
    hosts_.erase(it);
    if (auto cell = std::move(host->unbound)) releaseCell(*host, std::move(cell));
    if (host->parked) host->parked->removeFromSuperview();
    gtk_list_item_set_child(item, nullptr);
}

double TableView::heightFor(const Item& item) {
    if (item.kind == Kind::Row) {
        const double h = delegate_ ? delegate_->tableViewHeightForRowAtIndexPath(*this, item.ip) : -1;
        return h >= 0 ? h : rowHeight_;
    }
    double h = -1;
    if (delegate_)
        h = item.kind == Kind::Header ? delegate_->tableViewHeightForHeaderInSection(*this, item.ip.section)
                                      : delegate_->tableViewHeightForFooterInSection(*this, item.ip.section);
    if (h >= 0) return h;
    const auto title = item.kind == Kind::Header
                           ? dataSource_->tableViewTitleForHeaderInSection(*this, item.ip.section)
                           : dataSource_->tableViewTitleForFooterInSection(*this, item.ip.section);
    if (style_ == TableViewStyle::Grouped) return title && !title->empty() ? kGroupedHeaderHeight : kGroupedGap;
    // A plain footer is a note under the list: room for two lines.
    if (item.kind == Kind::Footer) return title && !title->empty() ? kPlainFooterHeight : kPlainHeaderHeight;
    return kPlainHeaderHeight;
}

void TableView::bind(GtkListItem* listItem) {
    auto hit = hosts_.find(listItem);
    if (hit == hosts_.end() || !dataSource_) return;
    Host& host = *hit->second;
    auto unbound = std::move(host.unbound);
    const auto item = itemAt(gtk_list_item_get_position(listItem));
    if (!item) {
        if (unbound) releaseCell(host, std::move(unbound));
        return;
    }
    const double height = heightFor(*item);
    gtk_widget_set_size_request(host.widget(), -1, static_cast<int>(std::lround(height)));
    const double width = std::max(1.0, bounds().width() - (indexTitles_.empty() ? 0 : kIndexWidth));
    host.setFrame({0, 0, width, height});
    gpointer object = gtk_list_item_get_item(listItem);
    if (unbound && item->kind == Kind::Row && object && object == host.shownObject &&
        contentStamp(object) == host.shownStamp) {
        // The same row, moved: its cell stays as it is drawn, with its place's selection.
        host.cell = std::move(unbound);
        host.pending = false;
        host.cell->setEditing(editing_, false);
        host.cell->setSelected(selected_ && *selected_ == item->ip, false);
        return;
    }
    if (unbound) releaseCell(host, std::move(unbound));
    host.pending = true;
}

void TableView::stopLayoutWatch() {
    if (layoutHandler_ && frameClock_) g_signal_handler_disconnect(frameClock_, layoutHandler_);
    layoutHandler_ = 0;
    if (frameClock_) g_object_unref(frameClock_);
    frameClock_ = nullptr;
}

void TableView::afterLayout() {
    // A cell an unbind took out with no bind after it goes back to the pool.
    for (auto& [item, host] : hosts_)
        if (auto cell = std::move(host->unbound)) releaseCell(*host, std::move(cell));
    if (!dataSource_) return;
    std::vector<Host*> hide;
    std::vector<GtkListItem*> show;  // by list item: the data source may change the table meanwhile
    for (auto& [item, host] : hosts_) {
        if (!host->pending && !host->cell) continue;
        const bool visible = isHostVisible(*host);
        if (host->pending && visible)
            show.push_back(item);
        else if (host->cell && !visible)
            hide.push_back(host.get());
    }
    // Cells that left the visible area go to the pool first, so the coming rows can have them.
    for (Host* host : hide) {
        auto cell = std::move(host->cell);
        host->cell.reset();
        host->pending = true;
        cell->prepareForReuse();
        if (cell->reuseIdentifier().empty()) {
            cell->removeFromSuperview();
            continue;
        }
        if (host->parked && host->parked != cell) host->parked->removeFromSuperview();
        host->parked = cell;
        reusePool_[cell->reuseIdentifier()].push_back(std::move(cell));
    }
    for (GtkListItem* item : show) {
        auto it = hosts_.find(item);
        if (it == hosts_.end() || !it->second->pending) continue;
        auto keep = it->second;
        materialize(*keep);
    }
    rowsChangedSinceLayout_ = false;
    if (auto deferred = std::exchange(deferredOffsetY_, std::nullopt)) {
        placeContentOffsetY(*deferred);
        // The rows' bounds still stand where the old offset put them: a row waiting to be put
        // exactly in place is measured after the next pass.
        return;
    }
    placePendingRow();
}

bool TableView::isHostVisible(const Host& host) const {
    // The list view leaves the items outside its visible area unplaced (not child-visible,
    // with whatever bounds they had).
    GtkWidget* itemWidget = gtk_widget_get_parent(host.widget());
    if (!itemWidget || !gtk_widget_get_child_visible(itemWidget) || !gtk_widget_get_mapped(host.widget())) return false;
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(host.widget(), list_, &b)) return false;
    return b.origin.y + b.size.height > 0 && b.origin.y < gtk_widget_get_height(list_);
}

void TableView::materialize(Host& host) {
    host.pending = false;
    if (!dataSource_ || !host.item) return;
    const auto item = itemAt(gtk_list_item_get_position(host.item));
    if (!item) return;
    const double width = host.bounds().width(), height = host.bounds().height();
    if (item->kind != Kind::Row) {
        std::shared_ptr<View> deco;
        if (delegate_)
            deco = item->kind == Kind::Header ? delegate_->tableViewViewForHeaderInSection(*this, item->ip.section)
                                              : delegate_->tableViewViewForFooterInSection(*this, item->ip.section);
        if (!deco) {
            const auto title = item->kind == Kind::Header
                                   ? dataSource_->tableViewTitleForHeaderInSection(*this, item->ip.section)
                                   : dataSource_->tableViewTitleForFooterInSection(*this, item->ip.section);
            if (!host.titleLabel) host.titleLabel = std::make_shared<Label>();
            auto& label = host.titleLabel;
            label->setText(title.value_or(""));
            label->setBold(item->kind == Kind::Header);
            label->setFontSize(item->kind == Kind::Header ? 16 : 14);
            // White only on a plain header's bar; a plain footer lies on the list's white.
            label->setTextColor(style_ == TableViewStyle::Grouped || item->kind == Kind::Footer
                                    ? gfx::Color::rgba(0.3, 0.34, 0.42)
                                    : gfx::Color::white());
            label->setNumberOfLines(item->kind == Kind::Footer ? 0 : 1);
            label->setLineBreakMode(item->kind == Kind::Footer ? LineBreakMode::WordWrap
                                                               : LineBreakMode::TailTruncation);
            label->setTextAlignment(item->kind == Kind::Footer ? TextAlignment::Center : TextAlignment::Left);
            deco = label;
        }
        // A row's cell parked here from before stays in the pool, but is not drawn under the
        // header.
        if (host.parked) {
            host.parked->removeFromSuperview();
            host.parked.reset();
        }
        // A plain header's bar spans the whole item; its title keeps the rows' text inset from the
        // edges.
        const bool plainHeader = style_ == TableViewStyle::Plain && item->kind == Kind::Header;
        host.setBackgroundColor(plainHeader && deco == host.titleLabel ? std::optional<gfx::Color>(kPlainHeaderBackground)
                                                                      : std::nullopt);
        const double inset = plainHeader ? (deco == host.titleLabel ? kPlainHeaderTextInset : 0)
                             : style_ == TableViewStyle::Grouped || item->kind == Kind::Footer ? 20
                                                                                               : 0;
        deco->setFrame({inset, 0, std::max(0.0, width - 2 * inset), height});
        deco->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        host.decoration = deco;
        if (deco->superview().get() != &host) host.addSubview(deco);
        return;
    }
    if (host.decoration) {
        host.decoration->removeFromSuperview();
        host.decoration.reset();
    }
    host.setBackgroundColor(std::nullopt);
    materializingHost_ = &host;
    auto cell = dataSource_->tableViewCellForRowAtIndexPath(*this, item->ip);
    materializingHost_ = nullptr;
    // The cell last shown here went to another use, or stays unused in the pool: not shown here.
    if (host.parked && host.parked != cell) host.parked->removeFromSuperview();
    host.parked.reset();
    if (!cell) return;
    const double inset = style_ == TableViewStyle::Grouped ? 10 : 0;
    cell->setFrame({inset, 0, std::max(0.0, width - 2 * inset), std::max(0.0, height - 1)});
    // A reused cell of the same size got new content: it lays itself out for it (a label
    // placed for a shorter text before was cut short).
    cell->setNeedsLayout();
    cell->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    const bool canEdit = dataSource_->tableViewCanEditRowAtIndexPath(*this, item->ip);
    const auto editStyle = !canEdit    ? TableViewCellEditingStyle::None
                           : delegate_ ? delegate_->tableViewEditingStyleForRowAtIndexPath(*this, item->ip)
                                       : TableViewCellEditingStyle::Delete;
    const std::string deleteTitle =
        delegate_ ? delegate_->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, item->ip) : "Delete";
    cell->attachToTable(this, editStyle, dataSource_->tableViewCanMoveRowAtIndexPath(*this, item->ip), deleteTitle);
    cell->setEditing(editing_, false);
    cell->setSelected(selected_ && *selected_ == item->ip, false);
    host.cell = cell;
    host.shownObject = gtk_list_item_get_item(host.item);
    host.shownStamp = contentStamp(host.shownObject);
    if (cell->superview().get() != &host) host.addSubview(cell);
    if (delegate_) delegate_->tableViewWillDisplayCell(*this, *cell, item->ip);
}

void TableView::unbind(GtkListItem* listItem) {
    auto hit = hosts_.find(listItem);
    if (hit == hosts_.end()) return;
    Host& host = *hit->second;
    host.pending = false;
    if (host.decoration) {
        // Out of the item, whatever it is: the item may show a row next, and a title left in it
        // would be drawn over that row. Our own label is kept for the next header.
        host.decoration->removeFromSuperview();
        host.decoration.reset();
        host.setBackgroundColor(std::nullopt);
    }
    if (auto cell = std::move(host.cell)) {
        host.cell.reset();
        // Given back by the bind that follows, unless that bind is for another row.
        if (auto previous = std::exchange(host.unbound, std::move(cell))) releaseCell(host, std::move(previous));
    }
}

void TableView::releaseCell(Host& host, std::shared_ptr<TableViewCell> cell) {
    cell->prepareForReuse();
    if (!cell->reuseIdentifier().empty()) {
        if (host.parked && host.parked != cell) host.parked->removeFromSuperview();
        host.parked = cell;
        reusePool_[cell->reuseIdentifier()].push_back(std::move(cell));
    } else {
        cell->removeFromSuperview();
    }
}

void TableView::refreshBoundRows() {
    for (auto& [item, host] : hosts_)
        if (host->cell) {
            const auto it = itemAt(gtk_list_item_get_position(item));
            // Whether a row may be edited or moved can follow the editing state itself.
            if (it && it->kind == Kind::Row && dataSource_ && host->cell->isEditing() != editing_) {
                const bool canEdit = dataSource_->tableViewCanEditRowAtIndexPath(*this, it->ip);
                const auto style = !canEdit    ? TableViewCellEditingStyle::None
                                   : delegate_ ? delegate_->tableViewEditingStyleForRowAtIndexPath(*this, it->ip)
                                               : TableViewCellEditingStyle::Delete;
                host->cell->attachToTable(
                    this, style, dataSource_->tableViewCanMoveRowAtIndexPath(*this, it->ip),
                    delegate_ ? delegate_->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, it->ip)
                              : "Delete");
            }
            host->cell->setEditing(editing_, false);
            host->cell->setSelected(it && selected_ && *selected_ == it->ip, false);
        }
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    auto& pool = it->second;
    // The cell already placed in the item being filled comes first.
    if (materializingHost_ && materializingHost_->parked) {
        auto own = std::find(pool.begin(), pool.end(), materializingHost_->parked);
        if (own != pool.end()) {
            auto cell = *own;
            pool.erase(own);
            return cell;
        }
    }
    auto cell = std::move(pool.back());
    pool.pop_back();
    // Taken from the item it was parked in.
    for (auto& [item, host] : hosts_)
        if (host->parked == cell) {
            host->parked.reset();
            if (host.get() != materializingHost_) cell->removeFromSuperview();
        }
    return cell;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    const auto pos = positionOf(ip);
    if (!pos) return nullptr;
    for (const auto& [item, host] : hosts_)
        if (host->cell && gtk_list_item_get_position(item) == *pos) return host->cell.get();
    return nullptr;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [item, host] : hosts_)
        if (host->cell.get() == &cell) {
            const auto it = itemAt(gtk_list_item_get_position(item));
            if (it && it->kind == Kind::Row) return it->ip;
        }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    const double visible = gtk_widget_get_height(scrolled_);
    for (const auto& [item, host] : hosts_) {
        if (!host->cell || !gtk_widget_get_mapped(host->widget())) continue;
        graphene_rect_t b;
        if (!gtk_widget_compute_bounds(host->widget(), scrolled_, &b)) continue;
        if (b.origin.y + b.size.height <= 0 || b.origin.y >= visible) continue;
        if (const auto it = itemAt(gtk_list_item_get_position(item)); it && it->kind == Kind::Row)
            out.push_back(it->ip);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (const auto& ip : indexPathsForVisibleRows())
        if (auto* c = cellForRowAtIndexPath(ip)) out.push_back(c);
    return out;
}

std::vector<std::string> TableView::visibleSectionTitles() const {
    std::vector<std::pair<unsigned, std::string>> shown;
    for (const auto& [item, host] : hosts_)
        if (host->titleLabel && host->decoration == host->titleLabel && isHostVisible(*host))
            shown.emplace_back(gtk_list_item_get_position(item), host->titleLabel->text());
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> out;
    for (auto& s : shown) out.push_back(std::move(s.second));
    return out;
}

// --- selection and scrolling --------------------------------------------------------------

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
    if (ip && !positionOf(*ip)) return;
    selected_ = ip;
    refreshBoundRows();
    if (ip && position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool) {
    if (selected_ && *selected_ == ip) {
        selected_.reset();
        refreshBoundRows();
    }
}

double TableView::contentOffsetY() const {
    if (deferredOffsetY_) return *deferredOffsetY_;
    return gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_)));
}
double TableView::contentHeight() const {
    return gtk_adjustment_get_upper(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_)));
}
namespace {
// How long the rows must rest after a release before the list counts as still.
constexpr unsigned kDecelerationRestMs = 120;
}  // namespace

void TableView::pointerPressed() {
    pendingOffsetY_.reset();
    deferredOffsetY_.reset();
    ++offsetGeneration_;
    tracking_ = true;
    movedWhileTracking_ = false;
}

void TableView::pointerReleased() {
    if (!tracking_) return;
    tracking_ = false;
    if (!movedWhileTracking_) return;
    // A drag let go: the rows may glide on; they are decelerating until they rest.
    decelerating_ = true;
    restartDecelerationRest();
}

void TableView::restartDecelerationRest() {
    if (decelerationSource_) g_source_remove(decelerationSource_);
    decelerationSource_ = g_timeout_add(kDecelerationRestMs, +[](gpointer data) -> gboolean {
        auto* self = static_cast<TableView*>(data);
        self->decelerationSource_ = 0;
        self->decelerating_ = false;
        return G_SOURCE_REMOVE;
    }, this);
}

void TableView::scrollRectToVisible(const Rect& rect, bool animated) {
    const Rect visible = visibleRect();
    double to = visible.y();
    if (rect.y() < visible.y() || rect.height() > visible.height())
        to = rect.y();
    else if (rect.maxY() > visible.maxY())
        to = rect.maxY() - visible.height();
    if (auto ticker = std::move(scrollTicker_)) ticker->cancel();
    pendingOffsetY_.reset();
    if (animated) {
        glideToContentOffsetY(contentOffsetY(), to, {});
        return;
    }
    placeContentOffsetY(to);
}

void TableView::placeContentOffsetY(double to) {
    // Right after a reload GTK has not measured the new rows yet: the rows' own heights say how
    // far the list will reach.
    double extent = 0;
    for (std::size_t p = 0; p < count_; ++p)
        if (const auto it = itemAt(p)) extent += heightFor(*it);
    const double last = std::max(0.0, std::max(contentHeight(), extent) - visibleRect().height());
    to = std::clamp(to, 0.0, last);
    pendingOffsetY_.reset();
    ++offsetGeneration_;
    if (rowsChangedSinceLayout_ && frameClock_) {
        deferredOffsetY_ = to;
        gtk_widget_queue_allocate(list_);
        return;
    }
    moveContentOffsetY(to);
    // Not reachable until the list has grown: taken up again when it has.
    if (std::abs(contentOffsetY() - to) > 0.5)
        pendingOffsetY_ = to;
    else
        confirmOffsetY(to);
}

void TableView::confirmOffsetY(double to) {
    // The list hears of a value set while it configures its adjustment only later, if at all:
    // its own record of the row at the top would put the rows back on the next layout. Once
    // the layout pass is over the value is announced again (or set again, when the list has
    // already moved it), so the list takes it as its own.
    const unsigned generation = ++offsetGeneration_;
    struct Args {
        std::weak_ptr<View> view;
        double to;
        unsigned generation;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* args = static_cast<Args*>(data);
            auto view = args->view.lock();
            if (!view) return G_SOURCE_REMOVE;
            auto* table = static_cast<TableView*>(view.get());
            if (table->offsetGeneration_ != args->generation || table->tracking_ || table->scrollTicker_)
                return G_SOURCE_REMOVE;
            GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(table->scrolled_));
            const double last =
                std::max(0.0, gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
            const double to = std::clamp(args->to, 0.0, last);
            if (std::abs(gtk_adjustment_get_value(adjustment) - to) < 0.5)
                g_signal_emit_by_name(adjustment, "value-changed");
            else
                gtk_adjustment_set_value(adjustment, to);
            return G_SOURCE_REMOVE;
        },
        new Args{weak_from_this(), to, generation}, [](gpointer data) { delete static_cast<Args*>(data); });
}

void TableView::verticalAdjustmentChanged(GtkAdjustment* adjustment) {
    if (pendingOffsetY_ && !restoringOffset_) {
        const double page = gtk_adjustment_get_page_size(adjustment);
        if (gtk_adjustment_get_upper(adjustment) - page >= *pendingOffsetY_ - 0.5) {
            const double to = *pendingOffsetY_;
            pendingOffsetY_.reset();
            restoringOffset_ = true;
            gtk_adjustment_set_value(adjustment, to);
            restoringOffset_ = false;
            keptOffsetY_ = gtk_adjustment_get_value(adjustment);
            keptPageSize_ = page;
            confirmOffsetY(to);
            return;
        }
    }
    if (tracking_) movedWhileTracking_ = true;
    // Still moving: the rest is counted from now.
    if (decelerating_) restartDecelerationRest();
    if (restoringOffset_) return;
    const double page = gtk_adjustment_get_page_size(adjustment);
    if (page <= 0) return;
    if (keptPageSize_ > 0 && page != keptPageSize_) {
        keptPageSize_ = page;
        const double to = std::clamp(keptOffsetY_, 0.0, std::max(0.0, gtk_adjustment_get_upper(adjustment) - page));
        if (gtk_adjustment_get_value(adjustment) != to) {
            restoringOffset_ = true;
            gtk_adjustment_set_value(adjustment, to);
            restoringOffset_ = false;
        }
        return;
    }
    keptPageSize_ = page;
    keptOffsetY_ = gtk_adjustment_get_value(adjustment);
}

void TableView::setContentOffsetY(double y) {
    // The caller's place wins over what an earlier scroll to a row still had to do after the
    // next layout pass: that would put the rows back where the row was.
    pendingPlacement_.reset();
    pendingOffsetY_.reset();
    ++offsetGeneration_;
    moveContentOffsetY(y);
}

void TableView::moveContentOffsetY(double y) {
    deferredOffsetY_.reset();
    gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_)), y);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
    const auto pos = positionOf(ip);
    if (!pos) return {};
    auto* self = const_cast<TableView*>(this);
    double y = 0;
    for (std::size_t p = 0; p < *pos; ++p)
        if (const auto it = itemAt(p)) y += self->heightFor(*it);
    return {0, y, bounds().width(), self->heightFor(Item{Kind::Row, ip})};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const Point& point) const {
    if (point.y < 0) return std::nullopt;
    auto* self = const_cast<TableView*>(this);
    double y = 0;
    for (std::size_t p = 0; p < count_; ++p) {
        const auto it = itemAt(p);
        if (!it) continue;
        const double h = self->heightFor(*it);
        if (point.y < y + h) return it->kind == Kind::Row ? std::optional<IndexPath>(it->ip) : std::nullopt;
        y += h;
    }
    return std::nullopt;
}

Rect TableView::visibleRect() const {
    const double height =
        scrolled_ && gtk_widget_get_height(scrolled_) > 0 ? gtk_widget_get_height(scrolled_) : bounds().height();
    return {0, contentOffsetY(), bounds().width(), height};
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    const auto pos = positionOf(ip);
    if (!pos) return;
    if (auto ticker = std::move(scrollTicker_)) ticker->cancel();
    pendingPlacement_.reset();
    // The rows' heights are known before GTK lays them out, so the place is worked out here.
    const Rect row = rectForRowAtIndexPath(ip);
    const Rect visible = visibleRect();
    double to = visible.y();
    switch (position) {
        case TableViewScrollPosition::Top:
            to = row.y();
            break;
        case TableViewScrollPosition::Middle:
            to = row.midY() - visible.height() / 2;
            break;
        case TableViewScrollPosition::Bottom:
            to = row.maxY() - visible.height();
            break;
        case TableViewScrollPosition::None:
            if (row.y() < visible.y())
                to = row.y();
            else if (row.maxY() > visible.maxY())
                to = row.maxY() - visible.height();
            break;
    }
    if (animated) {
        // The rows glide there from where they stand. Heights GTK measured itself (headers without a given height) can differ from the
        // delegate's: the row is put exactly in place once the glide has brought it in.
        std::weak_ptr<View> weak = weak_from_this();
        glideToContentOffsetY(contentOffsetY(), to, [weak, ip, position] {
            if (auto view = weak.lock())
                static_cast<TableView*>(view.get())->scrollToRowAtIndexPath(ip, position, false);
        });
        return;
    }
    // GTK 4.8 has no gtk_list_view_scroll_to: the list's own action brings the row into view.
    gtk_widget_activate_action(list_, "list.scroll-to-item", "u", static_cast<guint>(*pos));
    if (position == TableViewScrollPosition::None) return;
    // Straight to the worked-out place (after GTK's next layout pass when the rows have just
    // changed), so the place holds even when the row is not yet drawn.
    placeContentOffsetY(to);
    // Then, once the row is placed, the adjustment puts it where asked. That has to wait for
    // GTK's next layout pass: the rows' bounds read any earlier still stand where the last
    // offset put them, and the row would end up off by the last scroll step.
    pendingPlacement_ = PendingPlacement{ip, position, 3};
    if (frameClock_) {
        gtk_widget_queue_allocate(list_);
        return;
    }
    // Not on screen yet: no layout pass is followed, so a low idle stands in for it.
    std::weak_ptr<View> weak = weak_from_this();
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) -> gboolean {
            auto* weak = static_cast<std::weak_ptr<View>*>(data);
            if (auto view = weak->lock()) core::guardCallback([&] { static_cast<TableView*>(view.get())->placePendingRow(); });
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<View>(weak), [](gpointer data) { delete static_cast<std::weak_ptr<View>*>(data); });
}

void TableView::placePendingRow() {
    if (!pendingPlacement_) return;
    const PendingPlacement placement = *pendingPlacement_;
    TableViewCell* cell = cellForRowAtIndexPath(placement.row);
    graphene_rect_t b;
    if (!cell || !cell->superview() || !gtk_widget_compute_bounds(cell->superview()->widget(), scrolled_, &b)) {
        // The row may come in with a later pass; a few tries, then it is given up.
        if (--pendingPlacement_->triesLeft <= 0) pendingPlacement_.reset();
        return;
    }
    pendingPlacement_.reset();
    const double visible = gtk_widget_get_height(scrolled_);
    double delta = b.origin.y;
    if (placement.position == TableViewScrollPosition::Middle)
        delta = b.origin.y + b.size.height / 2 - visible / 2;
    else if (placement.position == TableViewScrollPosition::Bottom)
        delta = b.origin.y + b.size.height - visible;
    moveContentOffsetY(contentOffsetY() + delta);
}

void TableView::glideToContentOffsetY(double from, double to, std::function<void()> landed) {
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
    // Where the adjustment can actually go, so the glide ends where it lands.
    const double last = std::max(0.0, gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
    to = std::clamp(to, 0.0, last);
    if (std::abs(to - from) < 0.5) {
        moveContentOffsetY(to);
        if (landed) landed();
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    const anim::TimingFunction timing = anim::TimingFunction::easeInEaseOut();
    auto table = [weak]() -> TableView* { return static_cast<TableView*>(weak.lock().get()); };
    scrollTicker_ = anim::FrameTicker::start(
        scrolled_, kScrollAnimationDuration,
        [table, from, to, timing](double t) {
            if (TableView* self = table()) self->moveContentOffsetY(from + (to - from) * timing.evaluate(t));
        },
        [table, weak, to, landed] {
            auto keep = weak.lock();
            if (TableView* self = table()) {
                self->scrollTicker_.reset();
                self->moveContentOffsetY(to);
                if (landed) landed();
            }
        });
}

// --- editing --------------------------------------------------------------------------------

void TableView::setEditing(bool editing, bool) {
    if (editing_ == editing) return;
    editing_ = editing;
    refreshBoundRows();
}

void TableView::userSelectRow(const IndexPath& ip) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_) || !positionOf(ip)) return;
    auto target = delegate_ ? delegate_->tableViewWillSelectRowAtIndexPath(*this, ip) : std::optional<IndexPath>(ip);
    if (!target || !positionOf(*target)) return;
    if (selected_ && *selected_ != *target) {
        const IndexPath old = *selected_;
        selected_.reset();
        refreshBoundRows();
        if (delegate_) delegate_->tableViewDidDeselectRowAtIndexPath(*this, old);
    }
    selected_ = target;
    refreshBoundRows();
    if (delegate_) delegate_->tableViewDidSelectRowAtIndexPath(*this, *target);
}

void TableView::userCommitEditing(TableViewCellEditingStyle style, const IndexPath& ip) {
    if (!dataSource_ || !positionOf(ip)) return;
    dataSource_->tableViewCommitEditingStyle(*this, style, ip);
}

void TableView::userMoveRow(const IndexPath& from, const IndexPath& proposedIn) {
    if (!dataSource_ || !positionOf(from) || !dataSource_->tableViewCanMoveRowAtIndexPath(*this, from)) return;
    // A row dropped past the end of a section lands at its end; the row itself leaves its own
    // section first, so that section has one place fewer.
    auto clampTo = [&](IndexPath p) {
        if (sections_.empty()) return from;
        p.section = std::min(p.section, sections_.size() - 1);
        const std::size_t limit = sections_[p.section].rows - (p.section == from.section ? 1 : 0);
        p.row = std::min(p.row, limit);
        return p;
    };
    IndexPath to = clampTo(proposedIn);
    if (delegate_) to = clampTo(delegate_->tableViewTargetIndexPathForMoveFromRowAtIndexPath(*this, from, to));
    if (to == from) return;
    const std::size_t oldFrom = *positionOf(from);
    dataSource_->tableViewMoveRowAtIndexPath(*this, from, to);
    std::vector<SectionLayout> layout;
    std::size_t count = 0;
    buildLayout(layout, count);
    const std::size_t newTo = positionIn(layout, to).value_or(oldFrom);
    sections_ = std::move(layout);
    const std::size_t lo = std::min(oldFrom, newTo), hi = std::max(oldFrom, newTo);
    if (selected_ && *selected_ == from) selected_ = to;
    itemsChanged(lo, hi - lo + 1, hi - lo + 1);
}

void TableView::userSelectSectionIndex(std::size_t index) {
    if (!dataSource_ || index >= indexTitles_.size()) return;
    const std::size_t section = dataSource_->tableViewSectionForSectionIndexTitle(*this, indexTitles_[index], index);
    if (section >= sections_.size()) return;
    if (sections_[section].rows > 0) {
        scrollToRowAtIndexPath({section, 0}, TableViewScrollPosition::Top, false);
        return;
    }
    const std::size_t pos = sections_[section].start;
    gtk_widget_activate_action(list_, "list.scroll-to-item", "u", static_cast<guint>(pos));
}

namespace {
void onReorderDragEnd(GtkGestureDrag* g, double dx, double dy, gpointer data) {
    auto* cell = static_cast<TableViewCell*>(data);
    if (TableView* table = cell->tableView()) {
        double sx = 0;
        double sy = 0;
        gtk_gesture_drag_get_start_point(g, &sx, &sy);
        GtkWidget* handle = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
        core::guardCallback([&] { table->reorderDropped(*cell, handle, sx + dx, sy + dy); });
    }
}
}  // namespace

void TableView::installReorderDrag(TableViewCell& cell, GtkWidget* handle) {
    GtkGesture* drag = gtk_gesture_drag_new();
    g_signal_connect(drag, "drag-end", G_CALLBACK(onReorderDragEnd), &cell);
    gtk_widget_add_controller(handle, GTK_EVENT_CONTROLLER(drag));
}

void TableView::reorderDropped(TableViewCell& cell, GtkWidget* handle, double x, double y) {
    double lx = 0, ly = 0;
    if (!gtk_widget_translate_coordinates(handle, list_, x, y, &lx, &ly)) return;
    const auto from = indexPathForCell(cell);
    if (!from) return;
    // The row under the drop point; a header stands for its section's start, a footer for its end.
    for (const auto& [item, host] : hosts_) {
        graphene_rect_t b;
        if (!gtk_widget_compute_bounds(host->widget(), list_, &b)) continue;
        if (ly < b.origin.y || ly >= b.origin.y + b.size.height) continue;
        const auto it = itemAt(gtk_list_item_get_position(item));
        if (!it) return;
        IndexPath to = it->ip;
        if (it->kind == Kind::Footer) to.row = numberOfRowsInSection(to.section);
        userMoveRow(*from, to);
        return;
    }
}

// --- batch updates ---------------------------------------------------------------------------

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
    if (updateDepth_ > 0) --updateDepth_;
    if (updateDepth_ == 0) applyPending();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    pending_.any = true;
    pending_.insertedRows.insert(pending_.insertedRows.end(), rows.begin(), rows.end());
    if (updateDepth_ == 0) applyPending();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    pending_.any = true;
    for (const auto& ip : rows)
        if (auto p = positionOf(ip)) pending_.oldPositions.push_back(*p);
    if (selected_ && std::find(rows.begin(), rows.end(), *selected_) != rows.end()) selected_.reset();
    if (updateDepth_ == 0) applyPending();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    pending_.any = true;
    for (const auto& ip : rows)
        if (auto p = positionOf(ip)) pending_.oldPositions.push_back(*p);
    pending_.insertedRows.insert(pending_.insertedRows.end(), rows.begin(), rows.end());
    if (updateDepth_ == 0) applyPending();
}

void TableView::insertSections(const std::set<std::size_t>& sections, TableViewRowAnimation) {
    pending_.any = true;
    pending_.insertedSections.insert(sections.begin(), sections.end());
    if (updateDepth_ == 0) applyPending();
}

void TableView::deleteSections(const std::set<std::size_t>& sections, TableViewRowAnimation) {
    pending_.any = true;
    for (std::size_t s : sections) {
        if (s >= sections_.size()) continue;
        for (std::size_t i = 0; i < sections_[s].count(); ++i) pending_.oldPositions.push_back(sections_[s].start + i);
        if (selected_ && selected_->section == s) selected_.reset();
    }
    if (updateDepth_ == 0) applyPending();
}

void TableView::reloadSections(const std::set<std::size_t>& sections, TableViewRowAnimation animation) {
    beginUpdates();
    deleteSections(sections, animation);
    insertSections(sections, animation);
    endUpdates();
}

void TableView::applyPending() {
    if (!pending_.any) return;
    Pending p = std::move(pending_);
    pending_ = {};
    const std::size_t oldCount = count_;
    std::vector<SectionLayout> layout;
    std::size_t newCount = 0;
    buildLayout(layout, newCount);
    // One change covering everything between the first and the last touched place: the rows
    // before it and after it are the same in both layouts and keep their cells.
    std::size_t lo = std::min(oldCount, newCount);
    std::size_t tail = std::min(oldCount, newCount);
    auto touchOld = [&](std::size_t pos) {
        lo = std::min(lo, pos);
        tail = std::min(tail, oldCount - 1 - std::min(pos, oldCount - 1));
    };
    auto touchNew = [&](std::size_t pos) {
        lo = std::min(lo, pos);
        tail = std::min(tail, newCount - 1 - std::min(pos, newCount - 1));
    };
    for (std::size_t pos : p.oldPositions) touchOld(pos);
    for (const auto& ip : p.insertedRows)
        if (auto pos = positionIn(layout, ip)) touchNew(*pos);
    for (std::size_t s : p.insertedSections)
        if (s < layout.size())
            for (std::size_t i = 0; i < layout[s].count(); ++i) touchNew(layout[s].start + i);
    // Section headers that appear or vanish, and counts that changed without being announced,
    // are caught by comparing the section shapes.
    for (std::size_t s = 0; s < std::min(layout.size(), sections_.size()); ++s) {
        const auto& a = sections_[s];
        const auto& b = layout[s];
        if (a.header != b.header || a.footer != b.footer) {
            touchOld(a.start);
            touchNew(b.start);
        }
    }
    if (layout.size() != sections_.size() && p.insertedSections.empty() && p.oldPositions.empty()) lo = 0, tail = 0;
    // The announced changes must add up to the data source's new counts; when they do not,
    // the whole list is shown afresh rather than rows being lost or doubled.
    std::size_t oldRows = 0, newRows = 0, deletedRows = 0, insertedRows = p.insertedRows.size();
    for (const auto& l : sections_) oldRows += l.rows;
    for (const auto& l : layout) newRows += l.rows;
    for (std::size_t pos : std::set<std::size_t>(p.oldPositions.begin(), p.oldPositions.end()))
        if (const auto it = itemAt(pos); it && it->kind == Kind::Row) ++deletedRows;
    for (std::size_t s : p.insertedSections)
        if (s < layout.size()) insertedRows += layout[s].rows;
    if (oldRows + insertedRows != newRows + deletedRows) {
        core::log("Table update of " + std::to_string(deletedRows) + " deleted and " + std::to_string(insertedRows) +
                  " inserted rows does not match the new count " + std::to_string(newRows) + " (was " +
                  std::to_string(oldRows) + "); reloading");
        lo = 0, tail = 0;
    }
    lo = std::min(lo, std::min(oldCount, newCount));
    tail = std::min(tail, std::min(oldCount, newCount) - lo);
    const std::size_t removed = oldCount - lo - tail, added = newCount - lo - tail;
    // Rows only put in, into the same sections: the rows between them are the ones that were
    // there, each in order, and keep their cells.
    std::vector<std::ptrdiff_t> from;
    bool onlyInserted = p.oldPositions.empty() && p.insertedSections.empty() && layout.size() == sections_.size() &&
                        added >= removed && !(lo == 0 && tail == 0 && oldCount > 0);
    for (std::size_t s = 0; onlyInserted && s < layout.size(); ++s)
        onlyInserted = layout[s].header == sections_[s].header && layout[s].footer == sections_[s].footer;
    if (onlyInserted) {
        std::set<std::size_t> inserted;
        for (const auto& ip : p.insertedRows)
            if (auto pos = positionIn(layout, ip)) inserted.insert(*pos);
        std::ptrdiff_t next = 0;
        from.reserve(added);
        for (std::size_t i = 0; i < added; ++i) from.push_back(inserted.count(lo + i) ? -1 : next++);
        if (static_cast<std::size_t>(next) != removed) from.clear(), onlyInserted = false;
    }
    sections_ = std::move(layout);
    count_ = newCount;
    if (selected_ && !positionOf(*selected_)) selected_.reset();
    updateIndexStrip();
    itemsChanged(lo, removed, added, onlyInserted ? &from : nullptr);
}

// --- index strip ------------------------------------------------------------------------------

void TableView::updateIndexStrip() {
    std::vector<std::string> titles =
        dataSource_ ? dataSource_->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    if (titles == indexTitles_ && (indexStrip_ || titles.empty())) return;
    indexTitles_ = std::move(titles);
    if (indexStrip_) {
        indexStrip_->removeFromSuperview();
        indexStrip_.reset();
    }
    if (indexTitles_.empty()) return;
    struct Strip : View {
        using View::View;
        void setBox(GtkWidget* box) { setContentWidget(box); }
    };
    auto strip = std::make_shared<Strip>(Rect{bounds().width() - kIndexWidth, 0, kIndexWidth, bounds().height()});
    strip->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleHeight);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
    for (std::size_t i = 0; i < indexTitles_.size(); ++i) {
        GtkWidget* b = gtk_button_new_with_label(indexTitles_[i].c_str());
        gtk_button_set_has_frame(GTK_BUTTON(b), FALSE);
        gtk_widget_add_css_class(b, "folivo-table-index");
        g_object_set_data(G_OBJECT(b), "folivo-index", GINT_TO_POINTER(static_cast<int>(i)));
        g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkWidget* button, TableView* self) {
                             const auto i = static_cast<std::size_t>(
                                 GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "folivo-index")));
                             core::guardCallback([&] { self->userSelectSectionIndex(i); });
                         }),
                         this);
        gtk_box_append(GTK_BOX(box), b);
    }
    strip->setBox(box);
    indexStrip_ = strip;
    addSubview(strip);
}

void TableView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    applyScrollPolicy();
    if (!enabled) setContentOffsetY(0);
}

void TableView::applyScrollPolicy() {
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), GTK_POLICY_NEVER,
                                   scrollEnabled_ && showsIndicator_ ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL);
}

void TableView::setShowsVerticalScrollIndicator(bool shows) {
    showsIndicator_ = shows;
    applyScrollPolicy();
}

void TableView::flashScrollIndicators() {
    ++flashes_;
    if (!scrollEnabled_ || !showsIndicator_) return;
    // GTK shows overlay scroll bars only while the pointer moves; a classic bar for a second
    // stands in for the flash.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled_), FALSE);
    if (flashSource_) g_source_remove(flashSource_);
    flashSource_ = g_timeout_add(
        1000,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<TableView*>(data);
            self->flashSource_ = 0;
            core::guardCallback([self] {
                gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(self->scrolled_), TRUE);
            });
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace ui

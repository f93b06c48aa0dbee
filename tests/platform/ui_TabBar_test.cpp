// Arranging the tabs of a tab bar through its drag sources and drop targets.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/TabBar.h"

namespace {

template <class Controller>
Controller* controllerOf(GtkWidget* widget, GType type) {
    GListModel* list = gtk_widget_observe_controllers(widget);
    Controller* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(list) && !found; ++i) {
        GObject* c = static_cast<GObject*>(g_list_model_get_item(list, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) found = reinterpret_cast<Controller*>(c);
        g_object_unref(c);
    }
    g_object_unref(list);
    return found;
}

std::shared_ptr<ui::TabBarItem> item(const std::string& title) {
    auto i = std::make_shared<ui::TabBarItem>();
    i->setTitle(title);
    return i;
}

// Drops text on a tab as GTK does at the end of a drag; answers whether it was taken.
bool drop(ui::TabBar& bar, std::size_t tab, const char* text) {
    GtkDropTarget* target = controllerOf<GtkDropTarget>(bar.buttonWidgetAtIndex(tab), GTK_TYPE_DROP_TARGET);
    EXPECT_TRUE(target);
    if (!target) return false;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, text);
    gboolean taken = FALSE;
    g_signal_emit_by_name(target, "drop", &value, 10.0, 10.0, &taken);
    g_value_unset(&value);
    // A drop taken is applied from the loop, after the drag has let go.
    EXPECT_TRUE(testsupport::waitUntilIdle());
    return taken;
}

bool tabDragOffered(ui::TabBar& bar, std::size_t tab) {
    GtkDragSource* source = controllerOf<GtkDragSource>(bar.buttonWidgetAtIndex(tab), GTK_TYPE_DRAG_SOURCE);
    EXPECT_TRUE(source);
    GdkContentProvider* content = nullptr;
    if (source) g_signal_emit_by_name(source, "prepare", 5.0, 5.0, &content);
    if (content) g_object_unref(content);
    return content != nullptr;
}

}  // namespace

TEST(UiTabBar, TabsAreArrangedByDragAndDropOnlyWhileCustomising) {
    FOLIVO_REQUIRE_DISPLAY();
    auto a = item("A"), b = item("B"), c = item("C"), more = item("More"), d = item("D");
    auto parent = std::make_shared<ui::View>(ui::Rect{0, 0, 400, 600});
    auto bar = std::make_shared<ui::TabBar>(ui::Rect{0, 544, 400, ui::TabBar::kHeight});
    parent->addSubview(bar);
    bar->setItems({a, b, c, more});
    std::vector<std::size_t> presses;
    bar->setPressHandler([&](std::size_t i) { presses.push_back(i); });
    int ends = 0;
    bool lastChanged = false;
    bar->setDidEndCustomizingHandler([&](const std::vector<std::shared_ptr<ui::TabBarItem>>&, bool changed) {
        ++ends;
        lastChanged = changed;
    });

    // Not arranging: no drags, drops change nothing.
    EXPECT_FALSE(tabDragOffered(*bar, 0));
    EXPECT_FALSE(drop(*bar, 0, "tab:2"));
    EXPECT_EQ(bar->items(), (std::vector<std::shared_ptr<ui::TabBarItem>>{a, b, c, more}));

    bar->beginCustomizingItems({a, b, c, d});
    ASSERT_TRUE(bar->customizingPanel());
    EXPECT_EQ(bar->customizingPanel()->superview(), parent);
    EXPECT_EQ(bar->customizingPanel()->frame(), (ui::Rect{0, 0, 400, 544}));
    EXPECT_TRUE(tabDragOffered(*bar, 0));
    EXPECT_FALSE(tabDragOffered(*bar, 3));  // "More" is not offered and stays

    EXPECT_TRUE(drop(*bar, 1, "item:3"));  // D onto B
    EXPECT_TRUE(drop(*bar, 0, "tab:2"));   // C to the front
    for (const char* text : {"garbage", "tab:", "tab:-1", "item:99", "item:99999999999999999999999", "tab:1x"})
        EXPECT_FALSE(drop(*bar, 2, text)) << text;
    EXPECT_FALSE(drop(*bar, 3, "item:0"));  // onto "More": refused
    EXPECT_FALSE(drop(*bar, 0, "tab:3"));   // "More" itself does not move
    EXPECT_EQ(bar->items(), (std::vector<std::shared_ptr<ui::TabBarItem>>{c, a, d, more}));
    EXPECT_EQ(bar->titleAtIndex(2), "D");
    g_signal_emit_by_name(bar->buttonWidgetAtIndex(0), "clicked");
    EXPECT_TRUE(presses.empty());

    bar->endCustomizingAnimated(false);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(lastChanged);
    EXPECT_FALSE(bar->customizingPanel());
    EXPECT_EQ(parent->subviews().size(), 1u);
    g_signal_emit_by_name(bar->buttonWidgetAtIndex(0), "clicked");
    EXPECT_EQ(presses, (std::vector<std::size_t>{0}));
    // B left the bar: its changes no longer reach it; D's do.
    b->setTitle("B2");
    d->setTitle("D2");
    EXPECT_EQ(bar->titleAtIndex(2), "D2");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(bar->titleAtIndex(i), "B2");

    bar->beginCustomizingItems({a, b, c, d});
    bar->endCustomizingAnimated(false);
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(lastChanged);
}

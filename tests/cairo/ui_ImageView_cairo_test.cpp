// A picture fading over the window, as the splash does at start, in a window drawn by GTK's cairo renderer: the
// picture is painted at its alpha, without a group of the view's size, and looks as GTK's own blend would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "PictureSupport.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kSize = 200;

// Whether the node or any node under it is an opacity node.
bool hasOpacityNode(GskRenderNode* node) {
    if (!node) return false;
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_OPACITY_NODE: return true;
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                if (hasOpacityNode(gsk_container_node_get_child(node, i))) return true;
            return false;
        case GSK_TRANSFORM_NODE: return hasOpacityNode(gsk_transform_node_get_child(node));
        case GSK_CLIP_NODE: return hasOpacityNode(gsk_clip_node_get_child(node));
        case GSK_ROUNDED_CLIP_NODE: return hasOpacityNode(gsk_rounded_clip_node_get_child(node));
        case GSK_DEBUG_NODE: return hasOpacityNode(gsk_debug_node_get_child(node));
        default: return false;
    }
}

// What the window's widgets give GSK to draw now.
bool windowDrawsAnOpacityNode(const ui::Window& window) {
    GtkWidget* widget = window.widget();
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    const bool found = hasOpacityNode(node);
    if (node) gsk_render_node_unref(node);
    g_object_unref(paintable);
    return found;
}

TEST(CairoImageView, APictureAloneFadesWithoutAGroupAndLooksAsGTKBlendsIt) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, kSize, kSize});
    auto under = std::make_shared<ui::View>(window->bounds());
    under->setBackgroundColor(gfx::Color::rgba(0, 0, 1));
    window->addSubview(under);
    auto splash = std::make_shared<ui::ImageView>(window->bounds());
    splash->setImage(testsupport::solidImage(kSize, kSize, 1, 0, 0));
    window->addSubview(splash);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    ASSERT_FALSE(ui::rendererDrawsDepth(window->widget())) << "this program's windows must be drawn by cairo";

    splash->setAlpha(0.5);
    const auto halfRedOverBlue = [](const testsupport::Pixel& p) { return testsupport::looksLike(p, 128, 0, 127, 6); };
    gfx::Image shot;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            shot = window->snapshotImage();
            return shot && halfRedOverBlue(testsupport::pixelAt(shot, kSize / 2, kSize / 2));
        },
        10.0))
        << testsupport::describe(testsupport::pixelAt(shot, kSize / 2, kSize / 2));
    EXPECT_FALSE(windowDrawsAnOpacityNode(*window));
    EXPECT_TRUE(halfRedOverBlue(testsupport::pixelAt(shot, 5, 5)));
    EXPECT_TRUE(halfRedOverBlue(testsupport::pixelAt(shot, kSize - 5, kSize - 5)));

    // With a view of its own on it, GTK blends the picture and the view together again: both show at half.
    auto badge = std::make_shared<ui::View>(ui::Rect{0, 0, 40, 40});
    badge->setBackgroundColor(gfx::Color::rgba(0, 1, 0));
    splash->addSubview(badge);
    const auto halfGreenOverBlue = [](const testsupport::Pixel& p) { return testsupport::looksLike(p, 0, 128, 127, 6); };
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            shot = window->snapshotImage();
            return shot && halfGreenOverBlue(testsupport::pixelAt(shot, 20, 20));
        },
        10.0))
        << testsupport::describe(testsupport::pixelAt(shot, 20, 20));
    EXPECT_TRUE(halfRedOverBlue(testsupport::pixelAt(shot, kSize / 2, kSize / 2)));
    EXPECT_TRUE(windowDrawsAnOpacityNode(*window));

    // Whole again, the picture shows as it is.
    badge->removeFromSuperview();
    splash->setAlpha(1.0);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            shot = window->snapshotImage();
            return shot && testsupport::looksLike(testsupport::pixelAt(shot, kSize / 2, kSize / 2), 255, 0, 0, 6);
        },
        10.0))
        << testsupport::describe(testsupport::pixelAt(shot, kSize / 2, kSize / 2));
    EXPECT_FALSE(windowDrawsAnOpacityNode(*window));
}

}  // namespace

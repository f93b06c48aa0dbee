// Layers: 3D transforms, implicit animations and transactions, drawing through GSK.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gsk/gl/gskglrenderer.h>

#include <cmath>

#include "PictureSupport.h"
#include "TestSupport.h"
#include "platform/anim/Layer.h"
#include "platform/anim/PerspectivePicture.h"
#include "platform/anim/Transaction.h"
#include "platform/anim/Transform3D.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace {

// Each row gives a transform, a point in the z = 0 plane and where it should land on screen. apply
// hands back only x and y, so any depth gained in a turn shows up merely through a perspective
// divide. A new transform is tested by adding a row.
TEST(AnimTransform3D, PointsLandWhereTheTransformSays) {
    struct Case {
        const char* name;
        anim::Transform3D t;
        double x, y, wantX, wantY;
    };
    const double quarter = M_PI / 2;
    // In a.concat(b), a acts first. The scale-then-move row pins that order: (3, 1) doubles to (6,
    // 2) and then moves to (7, 2), whereas moving first would give (4, 1) and then (8, 2).
    const Case cases[] = {
        {"translation", anim::Transform3D::makeTranslation(5, -3), 1, 1, 6, -2},
        {"scale", anim::Transform3D::makeScale(2, 3), 1, 1, 2, 3},
        {"quarter turn about y: edge-on", anim::Transform3D::makeRotation(quarter, 0, 1, 0), 10, 4, 0, 4},
        {"half turn about y: mirrored", anim::Transform3D::makeRotation(M_PI, 0, 1, 0), 10, 4, -10, 4},
        {"scale, then move", anim::Transform3D::makeScale(2, 2).concat(anim::Transform3D::makeTranslation(1, 0)), 3, 1,
         7, 2},
        {"perspective leaves the plane alone", anim::Transform3D::makePerspective(500), 30, 40, 30, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double x = 0, y = 0;
        // The results are compared with a tolerance because the sines and cosines are rounded: the
        // cosine of M_PI / 2 comes out as a tiny number, not exactly 0.
        c.t.apply(c.x, c.y, x, y);
        EXPECT_NEAR(c.wantX, x, 1e-4);
        EXPECT_NEAR(c.wantY, y, 1e-4);
    }
    // Turned a little in perspective, one edge comes nearer (taller on screen) and the other recedes.
    const auto turned = anim::Transform3D::makeRotation(0.3, 0, 1, 0).concat(anim::Transform3D::makePerspective(400));
    double lx = 0, ly = 0, rx = 0, ry = 0;
    // Both points have y = 100 and lie equally far from the axis. The turn gives them depths of
    // about 29.6 with opposite signs, so dividing by 1 - 29.6/400 and 1 + 29.6/400 puts one near y
    // = 108 and the other near 93. Without the divide both would stay at 100.
    turned.apply(-100, 100, lx, ly);
    turned.apply(100, 100, rx, ry);
    EXPECT_NE(std::abs(ly), std::abs(ry));
    EXPECT_TRUE(anim::Transform3D::identity().isIdentity());
}

// Checks two things for each transform handed to GSK: the category GSK files it under, and that
// the sixteen matrix entries survive the trip. Checking the category alone would let through a
// transform simplified into the wrong one.
TEST(AnimTransform3D, FlatTransformsReachGSKAsFlatAndUnchanged) {
    using T = anim::Transform3D;
    struct Case {
        const char* name;
        T t;
        // Whether the transform keeps the z = 0 plane flat on the screen. A shear still counts as
        // flat; a turn out of the plane or a perspective does not.
        bool flat;
    };
    const Case cases[] = {
        {"translation", T::makeTranslation(5, -3), true},
        {"scale", T::makeScale(2, 0.5), true},
        {"mirror", T::makeScale(-1, 1), true},
        {"turn in the plane", T::makeRotation(0.7, 0, 0, 1), true},
        {"turn, scale and move",
         T::makeRotation(-2.5, 0, 0, 1).concat(T::makeScale(3, 2)).concat(T::makeTranslation(10, 20)), true},
        {"scale, then turn: a shear", T::makeScale(3, 1).concat(T::makeRotation(0.4, 0, 0, 1)), true},
        {"turn about y", T::makeRotation(0.3, 0, 1, 0), false},
        {"perspective", T::makeRotation(0.3, 1, 0, 0).concat(T::makePerspective(400)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null GskTransform stands for the identity, so appending to null yields this transform
        // alone. No row holds an identity, hence a null result is an error. The returned reference
        // belongs to the test and is released at the end of the loop body.
        GskTransform* g = c.t.appendTo(nullptr);
        ASSERT_NE(nullptr, g);
        // GSK's cairo renderer draws what it does not know to be flat as a placeholder.
        EXPECT_EQ(c.flat, gsk_transform_get_category(g) >= GSK_TRANSFORM_CATEGORY_2D);
        graphene_matrix_t m;
        gsk_transform_to_matrix(g, &m);
        float got[16];
        graphene_matrix_to_float(&m, got);
        // Entry i of Transform3D::m must match entry i of graphene's float array, so a transposed
        // layout would fail here. The tolerance covers graphene's single precision.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(c.t.m[i], got[i], 1e-4) << "entry " << i;
        gsk_transform_unref(g);
    }
}

// Transaction settings nest like a stack and are reached through static calls, so each begin needs
// its commit; one left open would carry its settings into tests that run later in the same
// process.
TEST(AnimTransaction, NestedSettingsAndDefaults) {
    EXPECT_FALSE(anim::Transaction::disableActions());
    EXPECT_EQ(anim::Transaction::kDefaultDuration, anim::Transaction::animationDuration());
    {
        // The scope turns actions off until the closing brace, which the last expectation of the
        // test relies on.
        anim::Transaction::Scope outer(true);
        EXPECT_TRUE(anim::Transaction::disableActions());
        anim::Transaction::begin();
        EXPECT_TRUE(anim::Transaction::disableActions());  // inherited
        // From here the inner transaction differs from the outer one in both settings, so the
        // check after the commit can tell whether the outer value comes back.
        anim::Transaction::setDisableActions(false);
        anim::Transaction::setAnimationDuration(1.5);
        EXPECT_FALSE(anim::Transaction::disableActions());
        EXPECT_EQ(1.5, anim::Transaction::animationDuration());
        anim::Transaction::commit();
        EXPECT_TRUE(anim::Transaction::disableActions());
    }
    EXPECT_FALSE(anim::Transaction::disableActions());
}

// Gives each test a shown window and a root layer with one child. The root starts without a host,
// so changes show at once until a test calls setHost; tests about animation do that first.
class AnimLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands ahead of the window and the layers because the window cannot be made without a
        // display.
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 200, 200});
        window->makeKeyAndVisible();
        root = anim::Layer::make();
        root->setFrame({0, 0, 200, 200});
        child = anim::Layer::make();
        root->addSublayer(child);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp was cut short, in which case root is still
        // null. Otherwise the layers let go of the widget here, while the window that owns it is
        // still alive.
        if (root) root->setHost(nullptr);
    }
    std::shared_ptr<ui::Window> window;
    // Declared after the window, so the layers are destroyed before it.
    std::shared_ptr<anim::Layer> root, child;
};

// Actions are on here, as no scope turns them off; the missing host alone is what keeps the
// changes from animating.
TEST_F(AnimLayerTest, WithoutAHostChangesShowAtOnce) {
    child->setOpacity(0.2);
    child->setFrame({10, 20, 30, 40});
    EXPECT_FALSE(child->isAnimating());
    EXPECT_EQ(0.2, child->presentationOpacity());
    EXPECT_EQ((ui::Rect{10, 20, 30, 40}), child->presentationFrame());
    // With the default anchor the position is the middle of the frame: 10 + 30/2 = 25 and 20 +
    // 40/2 = 40.
    EXPECT_EQ((ui::Point{25, 40}), child->position());
}

TEST_F(AnimLayerTest, HostedChangesAnimateUnlessActionsAreOff) {
    root->setHost(window->widget());
    {
        // Sets the starting state without animation, so that the changes after this block are the
        // ones that animate.
        anim::Transaction::Scope off(true);
        child->setFrame({0, 0, 100, 100});
        child->setContents(gfx::Image::blank(4, 4));
    }
    EXPECT_FALSE(child->isAnimating());
    EXPECT_EQ((ui::Rect{0, 0, 100, 100}), child->presentationFrame());

    // Outside the scope the same kind of setter starts an implicit animation. The model takes the
    // new value immediately, while the presentation value begins at the old one and catches up as
    // the main loop runs.
    child->setOpacity(0.0);
    child->setContents(gfx::Image::blank(8, 8));
    EXPECT_TRUE(child->isAnimating());
    EXPECT_EQ(0.0, child->opacity());             // the model at once
    EXPECT_EQ(1.0, child->presentationOpacity());  // the screen later
    // Animations advance only while the main loop turns, so the test must run it rather than
    // sleep. The wait covers the fade and the change of contents together and gives up after 10
    // seconds.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !child->isAnimating(); }, 10.0));
    EXPECT_EQ(0.0, child->presentationOpacity());
    EXPECT_EQ(8, child->contents().width());

    child->setOpacity(1.0);
    // Dropping the animation before it has run leaves nothing between model and screen, so the
    // presentation jumps straight to 1.0.
    child->removeAllAnimations();
    EXPECT_FALSE(child->isAnimating());
    EXPECT_EQ(1.0, child->presentationOpacity());
}

TEST_F(AnimLayerTest, ExplicitAnimationsRunOnTheFrameClockOfTheHost) {
    root->setHost(window->widget());
    // The animation is added to the root and finds this layer by its name in the key path, so the
    // two must agree.
    child->setName("child");
    {
        anim::Transaction::Scope off(true);
        // A frame 100 wide at x = 0 puts the position at x = 50, which is where the animation
        // starts.
        child->setFrame({0, 0, 100, 100});
    }
    int finished = 0, stopped = 0;
    auto move = anim::BasicAnimation::make("sublayers.child.position.x", 50, 150);
    move->setDuration(0.3);
    // The handler counts into local variables by reference, so both outcomes must have been
    // reported before the test returns. Its flag tells an animation that ran to its end from one
    // that was cut off.
    move->setStopHandler([&](const anim::Animation&, bool done) { (done ? finished : stopped)++; });
    root->addAnimation(*move, "move");
    // Waiting for either outcome ends the wait at once if the animation is wrongly reported as
    // stopped; the next check then names the mistake instead of a timeout.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return finished + stopped > 0; }, 10));
    EXPECT_EQ(1, finished);
    // The animation changes only what is shown. When it is gone the model position of 50 counts
    // again, and 50 less half the width gives x = 0, not the 100 that the final value of 150 would
    // give.
    EXPECT_EQ(0, child->presentationFrame().x()) << "removed at its end: the model shows again";

    // Removing every animation stops a running one, which hears that it did not finish.
    root->addAnimation(*move, "move");
    root->removeAllAnimations();
    EXPECT_FALSE(root->isAnimating());
    // isAnimating is already false, but the handler may be called on a later turn of the main
    // loop, so the count is waited for. The finished count staying at 1 shows that the second run
    // was not also reported as completed.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return stopped > 0; }, 10));
    EXPECT_EQ(1, finished);
    EXPECT_EQ(1, stopped);
}

TEST_F(AnimLayerTest, TreeKeepsZOrderAndDraws) {
    auto top = anim::Layer::make();
    top->setZPosition(1);
    // top goes first in the list although its z position is the higher one, so the order of
    // insertion and the order in depth disagree.
    root->insertSublayerAtIndex(top, 0);
    EXPECT_EQ(root.get(), top->superlayer());
    root->addSublayer(root);  // no cycles
    // The child and top make two; adding the root to itself must have changed nothing.
    EXPECT_EQ(2u, root->sublayers().size());

    root->setBackgroundColor(gfx::Color::white());
    child->setFrame({20, 20, 60, 60});
    child->setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    // The child gets a turn with perspective, so the snapshot passes through the drawing of depth
    // as well as of plain backgrounds.
    child->setTransform(anim::Transform3D::makeRotation(0.6, 0, 1, 0).concat(anim::Transform3D::makePerspective(300)));
    top->setFrame({50, 50, 60, 60});
    top->setBackgroundColor(gfx::Color::rgba(0, 0, 1));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    root->snapshot(snapshot);
    // This call uses up the snapshot and returns a node that the caller owns, or null if nothing
    // was drawn.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_NE(nullptr, node);
    graphene_rect_t b;
    gsk_render_node_get_bounds(node, &b);
    // The root's background spans the full 200, and both sublayers lie within it, so the node as a
    // whole is that wide.
    EXPECT_NEAR(200, b.size.width, 0.5);
    gsk_render_node_unref(node);

    top->removeFromSuperlayer();
    EXPECT_EQ(nullptr, top->superlayer());
    EXPECT_EQ(1u, root->sublayers().size());
}

// A snapshot's node drawn offscreen by one of GSK's renderers.
gfx::Image renderNode(GskRenderNode* node, GskRenderer* renderer, int width, int height) {
    // The fixed origin makes pixel (x, y) of the image the point (x, y) of the root layer. Without
    // a viewport GSK would take the bounds of the node, and pictures with different bounds could
    // not be compared pixel by pixel. The renderer must already be realized.
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gfx::Image image = gfx::Image::fromTexture(texture);
    g_object_unref(texture);
    return image;
}

// Draws the tree once with a renderer of its own and returns the image. The image is empty when
// the tree draws nothing or the renderer cannot be realized, so callers must check it before
// reading pixels.
gfx::Image renderTree(const anim::Layer& root, bool flatten, bool withGL) {
    GtkSnapshot* s = gtk_snapshot_new();
    root.snapshot(s, flatten);
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    GskRenderer* renderer = withGL ? gsk_gl_renderer_new() : gsk_cairo_renderer_new();
    gfx::Image image;
    // Realizing without a surface is enough for drawing into a texture. A renderer that was
    // realized has to be unrealized before its last reference goes, hence the call inside this
    // block.
    if (node && gsk_renderer_realize(renderer, nullptr, nullptr)) {
        image = renderNode(node, renderer, 240, 240);
        gsk_renderer_unrealize(renderer);
    }
    g_object_unref(renderer);
    if (node) gsk_render_node_unref(node);
    return image;
}

// Whether the node or any node under it is of the type.
bool hasNodeOfType(GskRenderNode* node, GskRenderNodeType type) {
    // An empty snapshot gives a null node, which contains nothing.
    if (!node) return false;
    if (gsk_render_node_get_node_type(node) == type) return true;
    // The search goes down only through the kinds of node listed here and takes others as leaves.
    // If layers begin to draw through another kind of wrapper, it needs a case here, or a test
    // that expects a type to be absent would pass without looking inside.
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                if (hasNodeOfType(gsk_container_node_get_child(node, i), type)) return true;
            return false;
        case GSK_TRANSFORM_NODE: return hasNodeOfType(gsk_transform_node_get_child(node), type);
        case GSK_CLIP_NODE: return hasNodeOfType(gsk_clip_node_get_child(node), type);
        case GSK_OPACITY_NODE: return hasNodeOfType(gsk_opacity_node_get_child(node), type);
        case GSK_CROSS_FADE_NODE:
            return hasNodeOfType(gsk_cross_fade_node_get_start_child(node), type) ||
                   hasNodeOfType(gsk_cross_fade_node_get_end_child(node), type);
        default: return false;
    }
}

// Compares two ways of drawing the same moment of a fade: the flattened tree with cairo against
// the unflattened one with GL, whose cross-fade node serves as the reference.
TEST_F(AnimLayerTest, ContentsCrossFadeForTheCairoRendererBlendsAsGSKDoesWithinThePictures) {
    // A picture that turns from red to blue, its fade caught half-way: under the cairo renderer the blend is drawn
    // without GSK's cross-fade node, whose groups would be as large as the whole damaged window.
    root->setFrame({0, 0, 240, 240});
    // Without a host the second setContents would show at once and there would be no fade to
    // catch.
    root->setHost(window->widget());
    {
        anim::Transaction::Scope off(true);
        child->setFrame({40, 30, 160, 180});
        child->setContents(testsupport::solidImage(80, 90, 1, 0, 0));
    }
    {
        // A slow fade: a loaded machine still finds it near half-way for seconds.
        anim::Transaction::Scope on(false);
        // Longer than the 10 seconds allowed below, so the fade cannot run out during the wait.
        anim::Transaction::setAnimationDuration(12.0);
        child->setContents(testsupport::solidImage(80, 90, 0, 0, 1));
    }
    ASSERT_TRUE(child->isAnimating());
    const auto mixed = [](const testsupport::Pixel& p) {
        return p.alpha > 245 && p.red > 40 && p.blue > 40 && p.red < 215 && p.blue < 215;
    };
    // The pictures are compared well inside the blend, not at its edge, where rounding decides
    // whether a pixel counts as mixed.
    const auto nearHalfWay = [](const testsupport::Pixel& p) {
        // Accepts 91 to 164 of 255, roughly 36 to 64 percent of each colour, well within the 41 to
        // 214 that counts as mixed.
        return p.alpha > 245 && p.red > 90 && p.blue > 90 && p.red < 165 && p.blue < 165;
    };
    gfx::Image gl, flat;
    bool flatHadCrossFade = false, glHadCrossFade = false;
    // The condition does the drawing itself: each turn renders both pictures anew, and the turn
    // that returns true leaves its pair in gl and flat for the comparison.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // Both pictures of this turn or none: one renderer failing now must not leave the
            // picture of an earlier moment of the fade to be compared.
            gl = gfx::Image();
            flat = gfx::Image();
            // Both pictures of the same moment: nothing runs between the two snapshots.
            GtkSnapshot* s = gtk_snapshot_new();
            root->snapshot(s, true);
            GskRenderNode* flatNode = gtk_snapshot_free_to_node(s);
            s = gtk_snapshot_new();
            root->snapshot(s, false);
            GskRenderNode* glNode = gtk_snapshot_free_to_node(s);
            // The trees are searched here because their nodes are released before the turn ends.
            flatHadCrossFade = hasNodeOfType(flatNode, GSK_CROSS_FADE_NODE);
            glHadCrossFade = hasNodeOfType(glNode, GSK_CROSS_FADE_NODE);
            GskRenderer* cairoRenderer = gsk_cairo_renderer_new();
            GskRenderer* glRenderer = gsk_gl_renderer_new();
            if (flatNode && gsk_renderer_realize(cairoRenderer, nullptr, nullptr)) {
                flat = renderNode(flatNode, cairoRenderer, 240, 240);
                gsk_renderer_unrealize(cairoRenderer);
            }
            if (glNode && gsk_renderer_realize(glRenderer, nullptr, nullptr)) {
                gl = renderNode(glNode, glRenderer, 240, 240);
                gsk_renderer_unrealize(glRenderer);
            }
            g_object_unref(cairoRenderer);
            g_object_unref(glRenderer);
            if (flatNode) gsk_render_node_unref(flatNode);
            if (glNode) gsk_render_node_unref(glNode);
            // Point (120, 120) is the centre of the child's frame. The images are tested first, so
            // no pixel is read from an empty one.
            return gl && flat && nearHalfWay(testsupport::pixelAt(gl, 120, 120));
        },
        10));
    // Proves that the reference really used GSK's blend and that the flattened tree found another
    // way; otherwise the comparison would say nothing.
    EXPECT_TRUE(glHadCrossFade);
    EXPECT_FALSE(flatHadCrossFade);
    int differing = 0, outside = 0, inside = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            const auto a = testsupport::pixelAt(gl, x, y), b = testsupport::pixelAt(flat, x, y);
            // The child's frame in pixels: 40 + 160 = 200 and 30 + 180 = 210, both exclusive.
            const bool in = x >= 40 && x < 200 && y >= 30 && y < 210;
            // A band two pixels wide along the border, one on each side: columns 39, 40, 199 and
            // 200 and rows 29, 30, 209 and 210. The renderers may smooth the border differently,
            // so it is left out.
            const bool edge = x >= 39 && x <= 200 && y >= 29 && y <= 210 && !(x >= 41 && x < 199 && y >= 31 && y < 209);
            if (edge) continue;
            if (!in) {
                // Any trace of alpha counts here, as a blend that spreads past the picture would
                // leave at least a faint one.
                outside += b.alpha != 0;
                continue;
            }
            inside += mixed(b);
            if (std::abs(a.red - b.red) > 12 || std::abs(a.green - b.green) > 12 || std::abs(a.blue - b.blue) > 12 ||
                std::abs(a.alpha - b.alpha) > 12)
                ++differing;
        }
    EXPECT_EQ(0, outside) << "drawn outside the picture";
    // Inside the band 158 * 178 = 28124 pixels remain, of which more than 25500 must be mixed.
    // This rules out a flattened picture that shows just one of the two colours.
    EXPECT_GT(inside, 150 * 170);
    EXPECT_EQ(0, differing) << "pixels that differ from GSK's blend";
}

TEST_F(AnimLayerTest, DepthFlattenedForTheCairoRendererLooksAsGSKDrawsIt) {
    using T = anim::Transform3D;
    // A page in perspective turned about its left edge, a picture red on the left and blue on
    // the right, with a green square on it that stands a little nearer.
    root->setFrame({0, 0, 240, 240});
    // The perspective sits on the root and applies to its sublayers, so the child itself needs
    // only the turn.
    root->setSublayerTransform(T::makePerspective(300));
    // The middle of the left edge becomes the axis of the turn. The anchor is set before the
    // frame, and the turn after it, so the frame describes the page while it still lies flat.
    child->setAnchorPoint({0, 0.5});
    child->setFrame({40, 30, 160, 180});
    child->setContents(testsupport::redBlueHalves(80, 90));
    child->setTransform(T::makeRotation(0.6, 0, 1, 0));
    auto square = anim::Layer::make();
    square->setFrame({20, 20, 40, 40});
    square->setBackgroundColor(gfx::Color{0, 1, 0, 1});
    child->addSublayer(square);

    const gfx::Image gl = renderTree(*root, false, true);
    const gfx::Image flat = renderTree(*root, true, false);
    // The third picture is the control: it shows that this scene really needs flattening under
    // cairo.
    const gfx::Image unflattened = renderTree(*root, false, false);
    ASSERT_TRUE(gl && flat && unflattened);
    gl.writePNG("anim_depth_gl.png");
    flat.writePNG("anim_depth_flattened.png");

    // Hot pink is what GSK's cairo renderer paints in place of content under a 3D transform.
    auto isPink = [](const testsupport::Pixel& p) { return testsupport::looksLike(p, 255, 105, 180, 30); };
    int pinkUnflattened = 0, pinkFlat = 0, shown = 0, differing = 0, red = 0, blue = 0, green = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            const auto a = testsupport::pixelAt(gl, x, y), b = testsupport::pixelAt(flat, x, y);
            pinkUnflattened += isPink(testsupport::pixelAt(unflattened, x, y));
            pinkFlat += isPink(b);
            // The placeholder is counted before this skip because it may cover pixels that are
            // empty in the other two pictures. Leaving out the empty ones keeps them from
            // inflating shown, on which the permitted number of differences depends.
            if (a.alpha == 0 && b.alpha == 0) continue;
            ++shown;
            red += testsupport::looksLike(b, 255, 0, 0, 40);
            blue += testsupport::looksLike(b, 0, 0, 255, 40);
            green += testsupport::looksLike(b, 0, 255, 0, 40);
            // The edges may fall a pixel apart: only where GSK's picture is even around the pixel.
            bool even = true;
            // A pixel is compared only if its eight neighbours in the GL picture are within 30 of
            // it in every channel, which leaves out the borders between colours and the outline of
            // the page.
            for (int dy = -1; dy <= 1 && even; ++dy)
                for (int dx = -1; dx <= 1 && even; ++dx) {
                    const auto n = testsupport::pixelAt(gl, x + dx, y + dy);
                    even = std::abs(n.red - a.red) < 30 && std::abs(n.green - a.green) < 30 &&
                           std::abs(n.blue - a.blue) < 30 && std::abs(n.alpha - a.alpha) < 30;
                }
            if (!even) continue;
            if (std::abs(a.red - b.red) > 60 || std::abs(a.green - b.green) > 60 || std::abs(a.blue - b.blue) > 60 ||
                std::abs(a.alpha - b.alpha) > 60)
                ++differing;
        }
    // Without flattening the cairo renderer shows its placeholder where the page turns.
    EXPECT_GT(pinkUnflattened, 1000);
    EXPECT_EQ(0, pinkFlat);
    // These minimums show that both halves and the square were drawn. Lying flat, a half covers 80
    // * 180 = 14400 pixels and the square 1600, so there is ample room for the narrowing of the
    // turn.
    EXPECT_GT(red, 2000);
    EXPECT_GT(blue, 2000);
    EXPECT_GT(green, 300);
    // Less than one percent of the drawn pixels may differ: with 20000 shown, at most 199.
    EXPECT_LT(differing, shown / 100) << differing << " of " << shown << " pixels differ";

    // The far edge of the turned page shows shorter than the near one.
    auto columnHeight = [&](int x) {
        int n = 0;
        for (int y = 0; y < 240; ++y) n += testsupport::pixelAt(flat, x, y).alpha > 128;
        return n;
    };
    int leftmost = 0, rightmost = 239;
    while (leftmost < 239 && columnHeight(leftmost) == 0) ++leftmost;
    while (rightmost > 0 && columnHeight(rightmost) == 0) --rightmost;
    // Keeps the two columns measured next, three pixels in from either end, apart and on the page.
    ASSERT_LT(leftmost + 20, rightmost);
    EXPECT_NE(columnHeight(leftmost + 3), columnHeight(rightmost - 3));

    // The next frame, with the page now all green, is drawn into the pictures of the last:
    // nothing of them is left.
    child->setContents(testsupport::solidImage(80, 90, 0, 1, 0));
    // The root has no host in this test, so the new contents show at once and any red or blue
    // found comes from stale pixels, not from a fade.
    const gfx::Image flatNext = renderTree(*root, true, false);
    int allGreen = 0, earlier = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            const auto p = testsupport::pixelAt(flatNext, x, y);
            allGreen += testsupport::looksLike(p, 0, 255, 0, 40);
            earlier += p.alpha > 0 && (p.red > 60 || p.blue > 60);
        }
    // The green now fills the area that the two halves and the square shared, so it must exceed
    // the earlier red and blue together.
    EXPECT_GT(allGreen, red + blue);
    EXPECT_EQ(0, earlier) << "pixels of the earlier frame are left";
}

// A picture of one colour, alpha and all (premultiplied as cairo keeps it).
gfx::Image translucentImage(int width, int height, double red, double green, double blue, double alpha) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // cairo takes the colour unmultiplied and stores it multiplied by alpha: black at 0.6 becomes
    // (0, 0, 0, 153). Painting on a new, fully transparent surface leaves exactly that value.
    cairo_set_source_rgba(cr, red, green, blue, alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
    gfx::Image image = gfx::Image::fromSurface(surface);
    cairo_surface_destroy(surface);
    return image;
}

TEST_F(AnimLayerTest, ATurningPageWithItsShadeAndShadowIsDrawnFlatAsOnePictureThatLooksAsGSKDrawsIt) {
    using T = anim::Transform3D;
    // As a page turns: a shadow beneath it that reaches out past its edge, the page turned in
    // perspective, and a darkening shade and a strip of colour on the page.
    root->setFrame({0, 0, 240, 240});
    root->setSublayerTransform(T::makePerspective(300));
    auto shadow = anim::Layer::make();
    shadow->setFrame({150, 30, 70, 180});
    shadow->setContents(translucentImage(35, 90, 0, 0, 0, 0.6));
    // Index 0 places the shadow before the child, so the page is drawn over it.
    root->insertSublayerAtIndex(shadow, 0);
    child->setAnchorPoint({0, 0.5});
    child->setFrame({40, 30, 160, 180});
    child->setContents(testsupport::redBlueHalves(80, 90));
    child->setTransform(T::makeRotation(0.4, 0, 1, 0));
    auto shade = anim::Layer::make();
    shade->setFrame({0, 0, 160, 180});
    shade->setContents(translucentImage(40, 45, 0, 0, 0, 0.5));
    // The shade covers with 0.5 * 0.8 = 0.4 of black, leaving 0.6 of the page's colour: 255 * 0.6
    // = 153, the value looked for in the pixel counts.
    shade->setOpacity(0.8);
    child->addSublayer(shade);
    auto strip = anim::Layer::make();
    strip->setFrame({150, 0, 10, 180});
    strip->setBackgroundColor(gfx::Color{0, 1, 0, 1});
    // Added after the shade, so the strip lies above it and keeps its full green.
    child->addSublayer(strip);

    const std::uint64_t before = anim::PerspectivePicture::picturesMade();
    const gfx::Image flat = renderTree(*root, true, false);
    // The counter runs on for the whole process, so only the difference matters. It is read before
    // the GL picture is drawn, which keeps that drawing out of the count.
    const std::uint64_t made = anim::PerspectivePicture::picturesMade() - before;
    const gfx::Image gl = renderTree(*root, false, true);
    ASSERT_TRUE(gl && flat);
    gl.writePNG("anim_turn_gl.png");
    flat.writePNG("anim_turn_flattened.png");
    // The three pictures and the strip make one picture, not one for each of them.
    EXPECT_EQ(1u, made);

    int shown = 0, differing = 0, darkRed = 0, darkBlue = 0, green = 0, shadowPast = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            const auto a = testsupport::pixelAt(gl, x, y), b = testsupport::pixelAt(flat, x, y);
            if (a.alpha == 0 && b.alpha == 0) continue;
            ++shown;
            // The page under its shade: 0.6 of its colour shows.
            darkRed += testsupport::looksLike(b, 153, 0, 0, 25);
            darkBlue += testsupport::looksLike(b, 0, 0, 153, 25);
            green += testsupport::looksLike(b, 0, 255, 0, 40);
            // The shadow reaches to x = 150 + 70 = 220. Its alpha of about 153 falls between the
            // two limits, and the low red and blue tell it from the page.
            shadowPast += x > 205 && b.alpha > 80 && b.alpha < 175 && b.red < 20 && b.blue < 20;
            bool even = true;
            for (int dy = -1; dy <= 1 && even; ++dy)
                for (int dx = -1; dx <= 1 && even; ++dx) {
                    const auto n = testsupport::pixelAt(gl, x + dx, y + dy);
                    even = std::abs(n.red - a.red) < 30 && std::abs(n.green - a.green) < 30 &&
                           std::abs(n.blue - a.blue) < 30 && std::abs(n.alpha - a.alpha) < 30;
                }
            if (!even) continue;
            if (std::abs(a.red - b.red) > 40 || std::abs(a.green - b.green) > 40 || std::abs(a.blue - b.blue) > 40 ||
                std::abs(a.alpha - b.alpha) > 40)
                ++differing;
        }
    EXPECT_GT(darkRed, 1500);
    EXPECT_GT(darkBlue, 1500);
    EXPECT_GT(green, 300);
    EXPECT_GT(shadowPast, 300) << "the shadow shows past the page's edge";
    EXPECT_LT(differing, shown / 100) << differing << " of " << shown << " pixels differ";
}

}  // namespace

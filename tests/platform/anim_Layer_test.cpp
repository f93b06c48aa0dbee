// Layers: 3D transforms, implicit animations and transactions, drawing through GSK.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "TestSupport.h"
#include "platform/anim/Layer.h"
#include "platform/anim/Transaction.h"
#include "platform/anim/Transform3D.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace {

TEST(AnimTransform3D, PointsLandWhereTheTransformSays) {
    struct Case {
        const char* name;
        anim::Transform3D t;
        double x, y, wantX, wantY;
    };
    const double quarter = M_PI / 2;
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
        c.t.apply(c.x, c.y, x, y);
        EXPECT_NEAR(c.wantX, x, 1e-4);
        EXPECT_NEAR(c.wantY, y, 1e-4);
    }
    // Turned a little in perspective, one edge comes nearer (taller on screen) and the other recedes.
    const auto turned = anim::Transform3D::makeRotation(0.3, 0, 1, 0).concat(anim::Transform3D::makePerspective(400));
    double lx = 0, ly = 0, rx = 0, ry = 0;
    turned.apply(-100, 100, lx, ly);
    turned.apply(100, 100, rx, ry);
    EXPECT_NE(std::abs(ly), std::abs(ry));
    EXPECT_TRUE(anim::Transform3D::identity().isIdentity());
}

TEST(AnimTransaction, NestedSettingsAndDefaults) {
    EXPECT_FALSE(anim::Transaction::disableActions());
    EXPECT_EQ(anim::Transaction::kDefaultDuration, anim::Transaction::animationDuration());
    {
        anim::Transaction::Scope outer(true);
        EXPECT_TRUE(anim::Transaction::disableActions());
        anim::Transaction::begin();
        EXPECT_TRUE(anim::Transaction::disableActions());  // inherited
        anim::Transaction::setDisableActions(false);
        anim::Transaction::setAnimationDuration(1.5);
        EXPECT_FALSE(anim::Transaction::disableActions());
        EXPECT_EQ(1.5, anim::Transaction::animationDuration());
        anim::Transaction::commit();
        EXPECT_TRUE(anim::Transaction::disableActions());
    }
    EXPECT_FALSE(anim::Transaction::disableActions());
}

class AnimLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 200, 200});
        window->makeKeyAndVisible();
        root = anim::Layer::make();
        root->setFrame({0, 0, 200, 200});
        child = anim::Layer::make();
        root->addSublayer(child);
    }
    void TearDown() override {
        if (root) root->setHost(nullptr);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<anim::Layer> root, child;
};

TEST_F(AnimLayerTest, WithoutAHostChangesShowAtOnce) {
    child->setOpacity(0.2);
    child->setFrame({10, 20, 30, 40});
    EXPECT_FALSE(child->isAnimating());
    EXPECT_EQ(0.2, child->presentationOpacity());
    EXPECT_EQ((ui::Rect{10, 20, 30, 40}), child->presentationFrame());
    EXPECT_EQ((ui::Point{25, 40}), child->position());
}

TEST_F(AnimLayerTest, HostedChangesAnimateUnlessActionsAreOff) {
    root->setHost(window->widget());
    {
        anim::Transaction::Scope off(true);
        child->setFrame({0, 0, 100, 100});
        child->setContents(gfx::Image::blank(4, 4));
    }
    EXPECT_FALSE(child->isAnimating());
    EXPECT_EQ((ui::Rect{0, 0, 100, 100}), child->presentationFrame());

    child->setOpacity(0.0);
    child->setContents(gfx::Image::blank(8, 8));
    EXPECT_TRUE(child->isAnimating());
    EXPECT_EQ(0.0, child->opacity());             // the model at once
    EXPECT_EQ(1.0, child->presentationOpacity());  // the screen later
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !child->isAnimating(); }, 10.0));
    EXPECT_EQ(0.0, child->presentationOpacity());
    EXPECT_EQ(8, child->contents().width());

    child->setOpacity(1.0);
    child->removeAllAnimations();
    EXPECT_FALSE(child->isAnimating());
    EXPECT_EQ(1.0, child->presentationOpacity());
}

TEST_F(AnimLayerTest, ExplicitAnimationsRunOnTheFrameClockOfTheHost) {
    root->setHost(window->widget());
    child->setName("child");
    {
        anim::Transaction::Scope off(true);
        child->setFrame({0, 0, 100, 100});
    }
    int finished = 0, stopped = 0;
    auto move = anim::BasicAnimation::make("sublayers.child.position.x", 50, 150);
    move->setDuration(0.3);
    move->setStopHandler([&](const anim::Animation&, bool done) { (done ? finished : stopped)++; });
    root->addAnimation(*move, "move");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return finished + stopped > 0; }, 10));
    EXPECT_EQ(1, finished);
    EXPECT_EQ(0, child->presentationFrame().x()) << "removed at its end: the model shows again";

    // Removing every animation stops a running one, which hears that it did not finish.
    root->addAnimation(*move, "move");
    root->removeAllAnimations();
    EXPECT_FALSE(root->isAnimating());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return stopped > 0; }, 10));
    EXPECT_EQ(1, finished);
    EXPECT_EQ(1, stopped);
}

TEST_F(AnimLayerTest, TreeKeepsZOrderAndDraws) {
    auto top = anim::Layer::make();
    top->setZPosition(1);
    root->insertSublayerAtIndex(top, 0);
    EXPECT_EQ(root.get(), top->superlayer());
    root->addSublayer(root);  // no cycles
    EXPECT_EQ(2u, root->sublayers().size());

    root->setBackgroundColor(gfx::Color::white());
    child->setFrame({20, 20, 60, 60});
    child->setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    child->setTransform(anim::Transform3D::makeRotation(0.6, 0, 1, 0).concat(anim::Transform3D::makePerspective(300)));
    top->setFrame({50, 50, 60, 60});
    top->setBackgroundColor(gfx::Color::rgba(0, 0, 1));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    root->snapshot(snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_NE(nullptr, node);
    graphene_rect_t b;
    gsk_render_node_get_bounds(node, &b);
    EXPECT_NEAR(200, b.size.width, 0.5);
    gsk_render_node_unref(node);

    top->removeFromSuperlayer();
    EXPECT_EQ(nullptr, top->superlayer());
    EXPECT_EQ(1u, root->sublayers().size());
}

}  // namespace

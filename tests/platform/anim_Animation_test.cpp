// Explicit animations, named sublayers and key paths, layers that draw themselves, contents
// gravity and the sublayer transform.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <vector>

#include "Settling.h"
#include "TestSupport.h"
#include "platform/anim/Animation.h"
#include "platform/anim/Layer.h"
#include "platform/anim/Transaction.h"
#include "platform/core/MainLoop.h"

namespace {

// A tree of three named layers with no host: root > "page" > "shade".
struct Tree {
    // With its anchor at the top left corner a layer's position is its frame's origin. That is why
    // page reads 10 for position.x in the tests below, and not 60, its centre.
    Tree() {
        anim::Transaction::Scope off(true);
        root->setFrame({0, 0, 200, 100});
        page->setName("page");
        page->setAnchorPoint({0, 0});
        page->setFrame({10, 0, 100, 100});
        shade->setName("shade");
        shade->setOpacity(0.5);
        root->addSublayer(page);
        page->addSublayer(shade);
    }
    std::shared_ptr<anim::Layer> root = anim::Layer::make(), page = anim::Layer::make(), shade = anim::Layer::make();
};

// Keeps the stop reports in the order they come: true for an animation that ran to its end, false
// for one that was replaced or removed. The handler holds this object by address, so a Stops must
// stay in place for as long as a report can still arrive.
struct Stops {
    std::vector<bool> reports;
    anim::Animation::StopHandler handler() {
        return [this](const anim::Animation&, bool finished) { reports.push_back(finished); };
    }
};

TEST(AnimKeyPath, NamedSublayersAndNumbers) {
    Tree tree;
    tree.page->setTransform(anim::Transform3D::makeRotation(-0.3, 0, 1, 0));
    EXPECT_EQ(tree.page, tree.root->sublayerNamed("page"));
    EXPECT_EQ(nullptr, tree.root->sublayerNamed("shade")) << "only direct sublayers";
    // A path is walked from the root one name at a time, so
    // "sublayers.page.sublayers.shade.opacity" goes down two levels. An empty want covers the
    // three ways to get no number: a layer that is not there, a property that is not known, and a
    // path that stops at a layer.
    struct Case {
        const char* path;
        std::optional<double> want;
    } cases[] = {
        {"sublayers.page.position.x", 10},
        {"sublayers.page.bounds.size.width", 100},
        {"sublayers.page.bounds.size.height", 100},
        {"sublayers.page.transform.rotation.y", -0.3},
        {"sublayers.page.transform.rotation.x", 0},
        {"sublayers.page.sublayers.shade.opacity", 0.5},
        {"opacity", 1},
        {"sublayers.nothing.opacity", std::nullopt},
        {"sublayers.page.colour", std::nullopt},
        {"sublayers.page", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto v = tree.root->valueForKeyPath(c.path);
        // Both sides must agree on having a value before *v is read below.
        ASSERT_EQ(c.want.has_value(), v.has_value());
        if (c.want) {
            EXPECT_NEAR(*c.want, *v, 1e-6);
        }
    }
    // The angle is read back out of the matrix, so the same page answers for another axis as soon
    // as its transform is replaced.
    tree.page->setTransform(anim::Transform3D::makeRotation(0.25, 1, 0, 0));
    EXPECT_NEAR(0.25, *tree.root->valueForKeyPath("sublayers.page.transform.rotation.x"), 1e-6);
    tree.page->setTransform(anim::Transform3D::makeRotation(0.4, 0, 0, 1));
    EXPECT_NEAR(0.4, *tree.root->valueForKeyPath("sublayers.page.transform.rotation.z"), 1e-6);
}

TEST(AnimKeyframes, ValuesBetweenKeyTimes) {
    // Without key times the values are spread evenly, here at 0, 0.5 and 1. So 0.25 lies half-way
    // from 0 to 10 and gives 5, and 0.75 lies half-way from 10 to 30 and gives 20.
    auto even = anim::KeyframeAnimation::make("opacity", {0, 10, 30});
    // Two equal values hold the animation still until 0.8125, and the whole change falls in the
    // last 0.1875. At 0.90625 half of that has passed: -115 / 2 = -57.5.
    auto timed = anim::KeyframeAnimation::make("opacity", {0, 0, -115}, {0, 0.8125, 1});
    // Two times cannot serve three values, so they are ignored and the even spread applies: the
    // middle value, 10, is met at 0.5.
    auto badTimes = anim::KeyframeAnimation::make("opacity", {0, 10, 30}, {0, 1});
    struct Case {
        const anim::KeyframeAnimation* a;
        double t, want;
    } cases[] = {
        {even.get(), 0, 0},        {even.get(), 0.25, 5},    {even.get(), 0.75, 20},        {even.get(), 1, 30},
        {timed.get(), 0.5, 0},     {timed.get(), 0.8125, 0}, {timed.get(), 0.90625, -57.5}, {timed.get(), 1, -115},
        {badTimes.get(), 0.5, 10},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.want, c.a->valueAt(c.t), 1e-9) << c.t;
    EXPECT_EQ(5, anim::BasicAnimation::make("opacity", 0, 10)->valueAt(0.5));
}

TEST(AnimExplicit, GroupRunsWithoutAHostAndIsKeptAtItsEnd) {
    Tree tree;
    Stops stops;
    // The group is added to the root, and its parts reach page and shade by key path. Nothing is
    // added to those two layers themselves, yet their own presentation values follow.
    auto group = anim::AnimationGroup::make();
    group->addAnimation(anim::BasicAnimation::make("sublayers.page.position.x", 10, 110));
    group->addAnimation(
        anim::KeyframeAnimation::make("sublayers.page.sublayers.shade.opacity", {0.5, 1, 0}, {0, 0.5, 1}));
    // Neither part has a duration of its own, so both run for the group's 0.4 seconds.
    group->setDuration(0.4);
    // Filling forwards and staying on the layer work together: the end values go on showing
    // because the ended animation is still there to supply them.
    group->setFillMode(anim::FillMode::Forwards);
    group->setRemovedOnCompletion(false);
    group->setValue("name", core::Value("turn"));
    group->setStopHandler(stops.handler());
    // The returned pointer is the animation the layer really holds. The lookup by key after the
    // end is compared with it, since the group built above is not on the layer.
    auto added = tree.root->addAnimation(*group, "turn");
    ASSERT_NE(nullptr, added);
    EXPECT_NE(group.get(), added.get()) << "a copy is added";
    EXPECT_EQ("turn", added->valueForKey("name").string());
    EXPECT_TRUE(tree.root->isAnimating());

    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // The position runs from 10 to 110, so a value between 20 and 100 is clearly on the
            // way, at neither end. The wide range leaves room for slow turns of the loop.
            const double x = *tree.root->presentationValueForKeyPath("sublayers.page.position.x");
            return x > 20 && x < 100;
        },
        10));
    EXPECT_EQ(10, *tree.root->valueForKeyPath("sublayers.page.position.x")) << "the model stays";
    EXPECT_TRUE(stops.reports.empty());

    ASSERT_TRUE(core::runMainLoopUntil([&] { return !stops.reports.empty(); }, 10));
    EXPECT_EQ(std::vector<bool>{true}, stops.reports);
    EXPECT_FALSE(tree.root->isAnimating());
    EXPECT_EQ(added, tree.root->animationForKey("turn")) << "kept after its end";
    // The animation has ended but still covers the model: x holds its last value, 110, and the
    // shade its last keyframe, 0.
    EXPECT_EQ(110, *tree.root->presentationValueForKeyPath("sublayers.page.position.x"));
    EXPECT_EQ(110, tree.page->presentationFrame().x());
    EXPECT_EQ(0, tree.shade->presentationOpacity());

    // Taking the kept animation away uncovers the model, so the values below fall back to 10 and
    // 0.5. It must not send a second report, which is why the loop runs a little longer first.
    tree.root->removeAllAnimations();
    ASSERT_TRUE(testsupport::waitPastTimers(0.05));  // past the next step a report would come in
    EXPECT_EQ(std::vector<bool>{true}, stops.reports) << "a finished animation reports once";
    EXPECT_TRUE(tree.root->animationKeys().empty());
    EXPECT_EQ(10, *tree.root->presentationValueForKeyPath("sublayers.page.position.x"));
    EXPECT_EQ(0.5, tree.shade->presentationOpacity());
}

TEST(AnimExplicit, ByDefaultTheModelShowsAgainAfterTheEnd) {
    Tree tree;
    Stops stops;
    auto a = anim::BasicAnimation::make("opacity", 1, 0);
    a->setDuration(0.1);
    a->setStopHandler(stops.handler());
    tree.page->addAnimation(*a, "fade");
    // Read before the loop has turned: the animation starts from 1, the same as the model.
    EXPECT_EQ(1, tree.page->presentationOpacity());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !stops.reports.empty(); }, 10));
    EXPECT_EQ(std::vector<bool>{true}, stops.reports);
    EXPECT_EQ(nullptr, tree.page->animationForKey("fade"));
    // The fade ended at 0, but it never wrote to the model, which still says 1. Code that wants
    // the end value to stay has to set it on the layer as well.
    EXPECT_EQ(1, tree.page->presentationOpacity());
}

TEST(AnimExplicit, ReplacedAnimationHearsNotFinishedLaterAndOnce) {
    Tree tree;
    Stops first, second;
    auto a = anim::BasicAnimation::make("sublayers.page.bounds.size.width", 100, 0);
    // Five seconds is far longer than the 0.2 of its replacement, so the first animation cannot
    // reach its own end before it is replaced.
    a->setDuration(5);
    a->setStopHandler(first.handler());
    auto running = tree.root->addAnimation(*a, "k");
    auto b = anim::BasicAnimation::make("sublayers.page.bounds.size.width", 100, 50);
    b->setDuration(0.2);
    b->setStopHandler(second.handler());
    auto replacing = tree.root->addAnimation(*b, "k");
    EXPECT_TRUE(first.reports.empty()) << "the report comes on a later turn of the loop";
    // The key belongs to the new animation at once, even though the old one has not yet been told
    // that it was stopped.
    EXPECT_EQ(replacing, tree.root->animationForKey("k"));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !second.reports.empty(); }, 10));
    // By the time the second animation has ended the first must have been told, with one report
    // saying it did not finish.
    EXPECT_EQ(std::vector<bool>{false}, first.reports);
    EXPECT_EQ(std::vector<bool>{true}, second.reports);
    EXPECT_EQ(100, tree.page->presentationFrame().width()) << "removed on completion: the model shows";

    // Removing by key reports too; an unknown key path animates nothing and still ends.
    Stops third;
    // No layer is named "missing". Adding the animation still works, and it still owes its report
    // when it is removed.
    auto c = anim::BasicAnimation::make("sublayers.missing.opacity", 1, 0);
    c->setDuration(5);
    c->setStopHandler(third.handler());
    tree.root->addAnimation(*c, "c");
    tree.root->removeAnimationForKey("c");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !third.reports.empty(); }, 10));
    EXPECT_EQ(std::vector<bool>{false}, third.reports);
}

TEST(AnimExplicit, GroupPartsTakeTheGroupsDuration) {
    Tree tree;
    Stops stops;
    auto group = anim::AnimationGroup::make();
    // No duration is set here, which is the case under test: the part must take the group's
    // second.
    auto part = anim::BasicAnimation::make("sublayers.page.position.y", 0, 100);
    auto shortPart = anim::BasicAnimation::make("sublayers.page.position.x", 10, 20);
    shortPart->setDuration(0.05);  // its own, shorter: ends early and, not filling, lets the model show
    group->setAnimations({part, shortPart});
    group->setDuration(1.0);
    group->setStopHandler(stops.handler());
    tree.root->addAnimation(*group, "g");
    // Looked at once more than a quarter of a second has passed: a part that ran for the
    // default quarter would have ended by then.
    const gint64 added = g_get_monotonic_time();
    // Kept outside the condition so that the failure message can print the last value seen.
    double y = 0;
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            // After 0.3 of the 1.0 seconds y should be well inside 0 to 100. The limits 5 and 95
            // allow for easing and for a loop that wakes late.
            y = tree.page->presentationFrame().y();
            return g_get_monotonic_time() - added >= 300000 && y > 5 && y < 95;
        },
        10))
        << "the part runs for the group's second, not the default quarter; last at " << y;
    // The short part ended after 0.05 seconds. Without a forward fill it lets go of x, which reads
    // the model's 10 again and not the 20 it ended on.
    EXPECT_EQ(10, tree.page->presentationFrame().x());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !stops.reports.empty(); }, 10));
}

// Counts its drawings and fills itself with one colour.
class Painted : public anim::Layer {
public:
    static std::shared_ptr<Painted> make() { return std::shared_ptr<Painted>(new Painted()); }
    int draws = 0;

protected:
    // Only the left half is painted, so one row of pixels can show both what was drawn and that
    // the rest starts out clear.
    void drawInContext(cairo_t* cr) override {
        ++draws;
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, size().width / 2, size().height);
        cairo_fill(cr);
    }
};

TEST(AnimDrawing, DrawsWhenAskedAndOnlyThen) {
    auto layer = Painted::make();
    layer->setFrame({0, 0, 40, 10});
    // Setting a frame does not mark the layer, so displayIfNeeded() below has nothing to do and
    // the count stays at 0.
    EXPECT_FALSE(layer->needsDisplay());
    layer->displayIfNeeded();
    EXPECT_EQ(0, layer->draws);
    layer->setNeedsDisplay();
    EXPECT_TRUE(layer->needsDisplay());
    layer->displayIfNeeded();
    // The first call drew and took the mark away, so this second one draws nothing.
    layer->displayIfNeeded();
    EXPECT_EQ(1, layer->draws);
    EXPECT_FALSE(layer->needsDisplay());
    ASSERT_TRUE(layer->contents());
    EXPECT_EQ(40, layer->contents().width());
    EXPECT_EQ(10, layer->contents().height());
    cairo_surface_t* s = layer->contents().surface();
    // The stride counts bytes, so the step to row 5 is made on the byte pointer and the cast to
    // 32-bit pixels comes after it. Columns 5 and 30 lie on either side of the edge at 20.
    const auto* row = cairo_image_surface_get_data(s) + 5 * cairo_image_surface_get_stride(s);
    EXPECT_EQ(0xffff0000u, reinterpret_cast<const uint32_t*>(row)[5]) << "the left half is red";
    EXPECT_EQ(0x00000000u, reinterpret_cast<const uint32_t*>(row)[30]) << "the rest is clear";

    layer->setContentsScale(2);
    // display() draws without a mark, which makes this the second drawing. The 40 points become 80
    // pixels at scale 2.
    layer->display();
    EXPECT_EQ(80, layer->contents().width());

    // Marked, it draws before it is next shown.
    layer->setNeedsDisplay();
    // Placed after the checks that need cairo alone, so those have run before a display is asked
    // for.
    FOLIVO_REQUIRE_DISPLAY();
    GtkSnapshot* snapshot = gtk_snapshot_new();
    layer->snapshot(snapshot);
    // Freeing the snapshot hands over its node, which the caller must release. The node is null
    // when nothing was drawn.
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) gsk_render_node_unref(node);
    // Three drawings in all: the marked one, the direct display() and the one this snapshot called
    // for.
    EXPECT_EQ(3, layer->draws);
    EXPECT_FALSE(layer->needsDisplay());
}

// Measures what a layer really draws by recording it and asking the recorded node for its bounds.
// A layer that draws nothing gives the empty rectangle set at the top. The snapshot is used up by
// the conversion in both cases, so only the node is left to release.
graphene_rect_t boundsOf(const anim::Layer& layer) {
    graphene_rect_t b = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    layer.snapshot(snapshot);
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
        gsk_render_node_get_bounds(node, &b);
        gsk_render_node_unref(node);
    }
    return b;
}

TEST(AnimDrawing, ContentsGravityPlacesTheImage) {
    FOLIVO_REQUIRE_DISPLAY();
    auto layer = anim::Layer::make();
    layer->setFrame({0, 0, 100, 100});
    layer->setContents(gfx::Image::blank(50, 20));
    // The image is 50 by 20 in a layer of 100 by 100. ResizeAspect takes the smaller ratio, 2,
    // giving 100 by 40 with 30 left above. ResizeAspectFill takes the larger, 5, giving 250 by 100
    // that starts at (100 - 250) / 2 = -75, so it reaches past the layer. The other placements
    // keep the size, and Top means y = 0.
    struct Case {
        anim::ContentsGravity g;
        float x, y, w, h;
    } cases[] = {
        {anim::ContentsGravity::Resize, 0, 0, 100, 100},
        {anim::ContentsGravity::ResizeAspect, 0, 30, 100, 40},
        {anim::ContentsGravity::ResizeAspectFill, -75, 0, 250, 100},
        {anim::ContentsGravity::Center, 25, 40, 50, 20},
        {anim::ContentsGravity::Top, 25, 0, 50, 20},
        {anim::ContentsGravity::BottomRight, 50, 80, 50, 20},
        {anim::ContentsGravity::Left, 0, 40, 50, 20},
    };
    for (const auto& c : cases) {
        layer->setContentsGravity(c.g);
        const graphene_rect_t b = boundsOf(*layer);
        SCOPED_TRACE(static_cast<int>(c.g));
        EXPECT_NEAR(c.x, b.origin.x, 0.01);
        EXPECT_NEAR(c.y, b.origin.y, 0.01);
        EXPECT_NEAR(c.w, b.size.width, 0.01);
        EXPECT_NEAR(c.h, b.size.height, 0.01);
    }
    // At two pixels to the point the 50 pixel image is 25 points wide.
    layer->setContentsScale(2);
    layer->setContentsGravity(anim::ContentsGravity::Center);
    EXPECT_NEAR(25, boundsOf(*layer).size.width, 0.01) << "pixels are points at the contents scale";
}

TEST(AnimDrawing, SublayerTransformAddsPerspectiveToTheSublayersTurn) {
    FOLIVO_REQUIRE_DISPLAY();
    auto root = anim::Layer::make();
    root->setFrame({0, 0, 200, 200});
    auto page = anim::Layer::make();
    // Anchored at its left edge, the page turns like a leaf: that edge stays at depth 0 and the
    // right one swings out.
    page->setAnchorPoint({0, 0});
    page->setFrame({0, 0, 100, 200});
    page->setContents(gfx::Image::blank(10, 10));
    page->setTransform(anim::Transform3D::makeRotation(-0.3, 0, 1, 0));
    root->addSublayer(page);
    const graphene_rect_t flat = boundsOf(*root);
    EXPECT_NEAR(200, flat.size.height, 0.5) << "without perspective the turn only narrows the page";
    EXPECT_NEAR(100 * std::cos(0.3), flat.size.width, 0.5);
    anim::Transform3D perspective;
    // Entry 11 divides a point by 1 - z / 220. The right edge stands at z = 100 * sin(0.3), about
    // 29.6, so it grows by about 1.155 and the height of 200 becomes about 231, above the 220
    // asked for below.
    perspective.m[11] = -1.0f / 220.0f;
    root->setSublayerTransform(perspective);
    const graphene_rect_t deep = boundsOf(*root);
    EXPECT_GT(deep.size.height, 220) << "the near edge comes towards the eye and grows";
}

}  // namespace

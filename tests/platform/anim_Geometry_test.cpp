// Layers in depth: zPosition under a perspective, hit testing and point conversion through 3D
// transforms, transforms animated by their parts, and the layout pass.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "PictureSupport.h"
#include "TestSupport.h"
#include "platform/anim/Layer.h"
#include "platform/anim/Transaction.h"
#include "platform/anim/Transform3D.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kDegree = M_PI / 180.0;

// Entry 11 is m34, which makes a point's divisor 1 - z / 220. At z = 0 sizes are unchanged, and at
// z = -88 the divisor is 1.4, the number the expectations below use.
anim::Transform3D perspective220() {
    anim::Transform3D t;
    t.m[11] = -1.0f / 220.0f;
    return t;
}

// Shows a layer tree as a program's view does.
class LayerHostView : public ui::View {
public:
    // The root layer covers the view in the view's own coordinates, so its origin is 0 whatever
    // the frame says. Its opaque black is what picture() waits for, and what litSpan() treats as
    // empty.
    explicit LayerHostView(const ui::Rect& frame) : View(frame), root(anim::Layer::make()) {
        root->setFrame({{0, 0}, frame.size});
        root->setBackgroundColor(gfx::Color::black());
        root->setHost(widget());
    }
    // The root is shared and a test may keep it longer than the view, so it has to let go of the
    // widget before the widget goes.
    ~LayerHostView() override { root->setHost(nullptr); }
    std::shared_ptr<anim::Layer> root;

protected:
    // The rectangle passed in is ignored: the whole layer tree is drawn on every call.
    void snapshotContent(GtkSnapshot* snapshot, const ui::Rect&) override { root->snapshot(snapshot); }
};

// A layer with a plain background and no contents, so a pixel's colour is enough to tell which
// layer it came from.
std::shared_ptr<anim::Layer> coloured(const ui::Rect& frame, double r, double g, double b) {
    auto l = anim::Layer::make();
    l->setFrame(frame);
    l->setBackgroundColor(gfx::Color::rgba(r, g, b));
    return l;
}

// Puts a layer tree in a real window so that tests can compare its geometry with drawn pixels.
// Tests add layers to host->root and then call picture(), which runs the main loop until the view
// has something to show.
class AnimDepthTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 480, 320});
        host = std::make_shared<LayerHostView>(ui::Rect{0, 0, 480, 320});
        window->addSubview(host);
        window->makeKeyAndVisible();
    }
    gfx::Image picture() {
        // The root's black fills the view once the window has laid it out and drawn it.
        gfx::Image image;
        core::runMainLoopUntil(
            [&] {
                // A fresh image is taken on every turn until its corner is opaque. After ten
                // seconds the last one is returned as it is, possibly empty, so callers check it
                // before reading pixels.
                image = host->snapshotImage();
                return image && testsupport::pixelAt(image, 0, 0).alpha == 255;
            },
            10.0);
        return image;
    }
    // The first and last column of row y whose pixel is not black.
    static std::pair<int, int> litSpan(const gfx::Image& image, int y) {
        // Both stay at -1 when the row holds nothing lit. The span runs from the first lit column
        // to the last, and dark gaps between them go unnoticed.
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            const auto p = testsupport::pixelAt(image, x, y);
            // The limit on the three channels together drops the dimmest edge pixels, where a
            // colour is mostly mixed with black. The widths measured below therefore allow a
            // difference of 2.
            if (p.red + p.green + p.blue > 120) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return {first, last};
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<LayerHostView> host;
};

TEST_F(AnimDepthTest, ALayerBackAlongZDrawsSmallerUnderThePerspective) {
    // Changes made under this scope show at once. An implicit animation would let the picture
    // catch a layer half-way.
    anim::Transaction::Scope off(true);
    host->root->setSublayerTransform(perspective220());
    // Centred on (240, 160), the centre of the root, which is the point the perspective shrinks
    // towards. Moved back, the layer gets smaller without sliding sideways, and row 160 keeps
    // cutting through its middle.
    auto cover = coloured({190, 110, 100, 100}, 1, 0, 0);
    host->root->addSublayer(cover);
    const auto near = picture();
    ASSERT_TRUE(near);
    const auto [nearLeft, nearRight] = litSpan(near, 160);
    EXPECT_NEAR(100, nearRight - nearLeft + 1, 2) << "at zPosition 0 the layer keeps its size";

    cover->setZPosition(-88);
    const auto far = picture();
    const auto [farLeft, farRight] = litSpan(far, 160);
    // 88 points back under m34 = -1/220 the layer shows at 1 / 1.4 of its size, about the
    // superlayer's centre.
    EXPECT_NEAR(100 / 1.4, farRight - farLeft + 1, 2);
    // Half of the 100 points, divided by 1.4, is about 35.7, so the left edge moves in from 190 to
    // about 204.3.
    EXPECT_NEAR(240 - 50 / 1.4, farLeft, 2);

    // Without a perspective depth does not show, and the drawing order stays by zPosition.
    host->root->setSublayerTransform(anim::Transform3D::identity());
    auto front = coloured({190, 110, 100, 100}, 0, 0, 1);
    // This blue layer is added last but lies at -100, behind the cover at -88. The order by
    // zPosition wins over the order of adding, so the shared centre must stay red.
    front->setZPosition(-100);
    host->root->addSublayer(front);
    const auto flat = picture();
    const auto [flatLeft, flatRight] = litSpan(flat, 160);
    EXPECT_NEAR(100, flatRight - flatLeft + 1, 2);
    EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(flat, 240, 160), 255, 0, 0, 30))
        << "the higher zPosition is drawn above: " << testsupport::describe(testsupport::pixelAt(flat, 240, 160));
}

// A row of turned layers in perspective, some overlapping, one reaching out of its
// superlayer: wherever the picture shows one layer's colour, hitTest finds that layer.
TEST_F(AnimDepthTest, HitTestFindsTheLayerThePictureShows) {
    anim::Transaction::Scope off(true);
    auto row = anim::Layer::make();
    row->setFrame({0, 40, 480, 220});
    row->setSublayerTransform(perspective220());
    host->root->addSublayer(row);
    // One cover: the left edge of its frame, its turn about the vertical axis in degrees, its
    // zPosition and its colour. No two colours are alike, because the colour is how a pixel is
    // traced back to its layer.
    struct Slot {
        double x, angle, z, r, g, b;
    };
    const Slot slots[] = {
        {-2, 65, -88, 0, 1, 0},   {86, 65, -88, 0, 1, 1}, {262, -65, -88, 1, 1, 0},
        {350, -65, -88, 1, 0, 1}, {130, 0, 0, 1, 0, 0},
    };
    std::vector<std::shared_ptr<anim::Layer>> covers;
    for (const auto& s : slots) {
        auto c = coloured({s.x, 0, 220, 220}, s.r, s.g, s.b);
        // The turn goes about the middle of the cover, so its two side edges end up at different
        // depths while its centre stays at the zPosition.
        c->setTransform(anim::Transform3D::makeRotation(s.angle * kDegree, 0, 1, 0));
        c->setZPosition(s.z);
        row->addSublayer(c);
        covers.push_back(c);
    }
    // A mirror below the centre cover: flipped and standing outside the row's bounds.
    auto mirror = coloured({0, 0, 220, 220}, 0.4, 0.4, 1);
    // Flipped about its own centre and then moved down by 220, the mirror covers y from 220 to 440
    // in its cover, with the edge that was its bottom touching the cover's bottom. In the root
    // that is 260 to 480, below the row, which ends at 260.
    mirror->setTransform(anim::Transform3D::makeScale(1, -1).concat(anim::Transform3D::makeTranslation(0, 220)));
    covers.back()->addSublayer(mirror);
    // Added last, so covers[4] is still the centre cover and covers[5] is its mirror. The checks
    // on hidden layers rely on that order.
    covers.push_back(mirror);

    const auto image = picture();
    ASSERT_TRUE(image);
    int checked = 0, coverHits = 0;
    // Starting at 2 and stopping short of 318 and 478 keeps the five by five neighbourhood inside
    // the 480 by 320 picture. The grid has 79 rows of 119 points, 9401 in all.
    for (int y = 2; y < 318; y += 4) {
        for (int x = 2; x < 478; x += 4) {
            const auto p = testsupport::pixelAt(image, x, y);
            bool even = true;  // away from edges, where a pixel mixes two layers
            for (int dy = -2; dy <= 2 && even; ++dy)
                for (int dx = -2; dx <= 2 && even; ++dx) {
                    const auto q = testsupport::pixelAt(image, x + dx, y + dy);
                    even = std::abs(q.red - p.red) + std::abs(q.green - p.green) + std::abs(q.blue - p.blue) < 12;
                }
            if (!even) continue;
            // Half a point is added to ask about the middle of the pixel, not its corner.
            const anim::Layer* hit = host->root->hitTest({x + 0.5, y + 0.5});
            // A pixel that matches no cover is taken as the root's black background.
            const anim::Layer* shown = host->root.get();
            for (const auto& c : covers) {
                const auto& bg = *c->backgroundColor();
                if (testsupport::looksLike(p, int(bg.red * 255), int(bg.green * 255), int(bg.blue * 255), 12))
                    shown = c.get();
            }
            if (shown == host->root.get() && hit == row.get()) hit = host->root.get();  // the row draws nothing
            ++checked;
            if (shown != host->root.get()) ++coverHits;
            ASSERT_EQ(shown, hit) << "at " << x << "," << y << " the picture shows " << testsupport::describe(p);
        }
    }
    // Pixels near edges are skipped, so these two floors make sure that enough even ones were
    // compared, and that enough of those showed a cover. Without them the loop could pass by
    // checking almost nothing.
    EXPECT_GT(checked, 5000);
    EXPECT_GT(coverHits, 1500);

    // The flat frame of a turned cover is not where it is hit.
    const ui::Rect flat = covers[2]->frame();
    // The cover's centre is at x = 372 in the row but shows near 240 + 132 / 1.4, about 334,
    // because the perspective draws it inwards. Its flat outer edge is therefore no longer over
    // it. The 40 takes the row's own offset into account.
    const ui::Point outerEdge{flat.x() + flat.width() - 3, 40 + 10};
    EXPECT_NE(covers[2].get(), host->root->hitTest(outerEdge));
    // Hidden layers (and what they hold) are passed through, whatever their depth.
    covers[4]->setHidden(true);
    const anim::Layer* behind = host->root->hitTest({240, 150});
    EXPECT_NE(covers[4].get(), behind);
    EXPECT_NE(mirror.get(), behind);
    // The point is below the root's 320 points, so the root itself cannot answer for it. Only the
    // mirror reached this far down, and a layer can be hit outside its superlayer's bounds.
    EXPECT_EQ(nullptr, host->root->hitTest({240, 400})) << "nothing there: the mirror went with its cover";
    host->root->setHidden(true);
    EXPECT_EQ(nullptr, host->root->hitTest({240, 150}));
}

TEST(AnimGeometry, PointsConvertBetweenLayersAndBack) {
    auto root = anim::Layer::make();
    root->setFrame({0, 0, 480, 320});
    root->setSublayerTransform(perspective220());
    auto box = anim::Layer::make();
    box->setFrame({262, 18, 220, 220});
    box->setTransform(anim::Transform3D::makeRotation(-65 * kDegree, 0, 1, 0));
    box->setZPosition(-88);
    root->addSublayer(box);
    auto inner = anim::Layer::make();
    inner->setFrame({20, 30, 100, 100});
    box->addSublayer(inner);
    // A second tree with no turn and no perspective, where conversion is plain addition of origins
    // and can be checked exactly.
    auto flatParent = anim::Layer::make();
    flatParent->setFrame({5, 5, 100, 100});
    auto flatChild = anim::Layer::make();
    flatChild->setFrame({10, 20, 30, 30});
    flatParent->addSublayer(flatChild);

    EXPECT_EQ((ui::Point{11, 21}), flatChild->convertPointToLayer({1, 1}, flatParent.get()));
    // A null layer means the coordinates outside the topmost layer, so flatParent's own origin
    // counts too: 1 + 10 + 5 = 16 and 1 + 20 + 5 = 26.
    EXPECT_EQ((ui::Point{16, 26}), flatChild->convertPointToLayer({1, 1}, nullptr));
    EXPECT_EQ((ui::Point{1, 1}), flatChild->convertPointFromLayer({11, 21}, flatParent.get()));

    // The centre of the turned box shows where its anchor stands after the perspective.
    const ui::Point centre = box->convertPointToLayer({110, 110}, root.get());
    EXPECT_NEAR(240 + (372 - 240) / 1.4, centre.x, 1e-3);
    EXPECT_NEAR(160 + (128 - 160) / 1.4, centre.y, 1e-3);
    // Round trips through the turn and the perspective.
    const ui::Point corners[] = {{0, 0}, {220, 0}, {0, 220}, {73.5, 191.25}};
    for (const auto& p : corners) {
        const ui::Point seen = box->convertPointToLayer(p, root.get());
        const ui::Point back = box->convertPointFromLayer(seen, root.get());
        EXPECT_NEAR(p.x, back.x, 1e-6);
        EXPECT_NEAR(p.y, back.y, 1e-6);
        // Going down from the root passes back through the perspective and the turn, and then into
        // inner, which starts at (20, 30) in the box. The result is the box point less that
        // origin, even where it falls outside inner.
        const ui::Point inInner = root->convertPointToLayer(seen, inner.get());
        EXPECT_NEAR(p.x - 20, inInner.x, 1e-6);
        EXPECT_NEAR(p.y - 30, inInner.y, 1e-6);
    }
    // Inner covers 20 to 120 across and 30 to 130 down in the box. So (200, 200) hits the box
    // itself, and (110, 110) hits inner, which lies on top.
    EXPECT_EQ(box.get(), root->hitTest(box->convertPointToLayer({200, 200}, nullptr)));
    EXPECT_EQ(inner.get(), root->hitTest(box->convertPointToLayer({110, 110}, nullptr)));
    // Turned by a negative angle the right edge comes towards the viewer and shows taller.
    const double leftHeight =
        box->convertPointToLayer({0, 220}, root.get()).y - box->convertPointToLayer({0, 0}, root.get()).y;
    const double rightHeight =
        box->convertPointToLayer({220, 220}, root.get()).y - box->convertPointToLayer({220, 0}, root.get()).y;
    EXPECT_GT(rightHeight, leftHeight);
    const auto local = box->pointFromSuperlayer(centre);
    ASSERT_TRUE(local);
    EXPECT_NEAR(110, local->x, 1e-6);
    // Edge-on (no perspective: seen from straight ahead), no point of the layer shows anywhere.
    root->setSublayerTransform(anim::Transform3D::identity());
    box->setTransform(anim::Transform3D::makeRotation(M_PI / 2, 0, 1, 0));
    // Seen edge-on the layer has no area and its projection cannot be undone, so this returns no
    // value.
    EXPECT_FALSE(box->pointFromSuperlayer({372, 128}));
    // convertPointToLayer() returns a plain point with no empty state, and reports the same case
    // as NaN. Callers have to test for it, since any comparison of order with NaN is false.
    EXPECT_TRUE(std::isnan(root->convertPointToLayer({372, 128}, box.get()).x));
}

TEST(AnimTransform3D, MixedByPartsATurnStaysATurn) {
    using T = anim::Transform3D;
    const T turn = T::makeRotation(-65 * kDegree, 0, 1, 0);
    // The flip gives the matrix a negative determinant, so no turn alone can stand for it. Taking
    // it apart and putting it together again has to keep the sign.
    const T mirror = T::makeScale(1, -1).concat(T::makeTranslation(0, 220));
    struct Case {
        const char* name;
        T from, to;
        double t;
        T want;
    };
    // Half-way, every part goes half of its own way: -65 degrees becomes -32.5, a move of (10, 20)
    // becomes (5, 10), and a scale of 3 becomes 1 + (3 - 1) / 2 = 2. Going from 65 to -65 passes
    // through no turn at all. At 0 and 1 the given matrices must come back, even between a mirror
    // and a turn.
    const Case cases[] = {
        {"half a side turn", T::identity(), turn, 0.5, T::makeRotation(-32.5 * kDegree, 0, 1, 0)},
        {"from one side to the other", T::makeRotation(65 * kDegree, 0, 1, 0), turn, 0.5, T::identity()},
        {"a turn while moving", T::identity(), turn.concat(T::makeTranslation(10, 20, 0)), 0.5,
         T::makeRotation(-32.5 * kDegree, 0, 1, 0).concat(T::makeTranslation(5, 10, 0))},
        {"grow while turning in the plane", T::identity(),
         T::makeRotation(M_PI / 2, 0, 0, 1).concat(T::makeScale(3, 3)), 0.5,
         T::makeRotation(M_PI / 4, 0, 0, 1).concat(T::makeScale(2, 2))},
        {"the start", T::identity(), turn, 0.0, T::identity()},
        {"the end", mirror, turn, 1.0, turn},
        {"a mirror stays itself", mirror, mirror, 0.3, mirror},
        {"a turned mirror stays itself", mirror.concat(turn), mirror.concat(turn), 0.7, mirror.concat(turn)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const T got = T::interpolate(c.from, c.to, c.t);
        for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(c.want.m[i], got.m[i], 1e-4) << "entry " << i;
    }
}

// Entry by entry, a turn mixed half-way would shrink the layer (cos and sin averaged); by
// its parts it stays a turn of the same size.
TEST_F(AnimDepthTest, TransformsAnimateByTheirPartsAndKeepTheSize) {
    struct Case {
        const char* name;
        anim::Transform3D from, to;
        // Reads the turn back from a matrix met on the way. About y the first row holds cos and
        // -sin in entries 0 and 2, and about z it holds cos and sin in entries 0 and 1. A common
        // scale cancels out in atan2.
        std::function<double(const anim::Transform3D&)> angle;
        double scale;
    };
    const Case cases[] = {
        {"a cover turning to the side", anim::Transform3D::identity(),
         anim::Transform3D::makeRotation(-65 * kDegree, 0, 1, 0),
         [](const anim::Transform3D& t) { return std::atan2(-t.m[2], t.m[0]); }, 1.0},
        {"a quarter turn in the plane, grown", anim::Transform3D::identity(),
         anim::Transform3D::makeRotation(M_PI / 2, 0, 0, 1).concat(anim::Transform3D::makeScale(2, 2)),
         [](const anim::Transform3D& t) { return std::atan2(t.m[1], t.m[0]); }, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = coloured({100, 50, 220, 220}, 1, 0, 0);
        {
            // The starting transform is put in place without an animation, so the transaction
            // below has one clear change to animate.
            anim::Transaction::Scope off(true);
            host->root->addSublayer(layer);
            layer->setTransform(c.from);
        }
        // Both changes are made in one transaction and share its second, so depth and turn can be
        // sampled together.
        anim::Transaction::begin();
        anim::Transaction::setAnimationDuration(1.0);
        layer->setTransform(c.to);
        layer->setZPosition(-88);
        anim::Transaction::commit();
        EXPECT_EQ(c.to, layer->transform()) << "the model changes at once";
        EXPECT_TRUE(layer->isAnimating());
        const double end = c.angle(c.to);
        int between = 0;
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                const anim::Transform3D t = layer->presentationTransform();
                const double a = c.angle(t);
                // Samples within 0.05 radians of either end are left out, where a value could not
                // be told from the start or the end.
                if (std::abs(a) > 0.05 && std::abs(a) < std::abs(end) - 0.05) {
                    ++between;
                    // The turned x axis is as long as the scale the same share of the way.
                    const double scale = 1 + (c.scale - 1) * a / end;
                    EXPECT_NEAR(scale, std::hypot(t.m[0], t.m[1], t.m[2]), 1e-3) << "angle " << a;
                    EXPECT_NEAR(scale, std::hypot(t.m[4], t.m[5], t.m[6]), 1e-3) << "angle " << a;
                    const double z = layer->presentationZPosition();
                    EXPECT_TRUE(z < 0 && z > -88) << z;
                }
                // The wait goes on until the animation ends, so one run can take many samples.
                return !layer->isAnimating();
            },
            10.0));
        // The checks on the way sit inside the condition and would be passed over if no sample
        // fell between the ends.
        EXPECT_GT(between, 0) << "seen on the way";
        EXPECT_EQ(c.to, layer->presentationTransform());
        EXPECT_EQ(-88, layer->presentationZPosition());
        layer->removeFromSuperlayer();
    }
}

class CountingLayer : public anim::Layer {
public:
    static std::shared_ptr<CountingLayer> make() { return std::shared_ptr<CountingLayer>(new CountingLayer()); }
    // Counts the passes and stretches the sublayer named "fill" over the layer. The parent in the
    // test has no such sublayer, so for it the pass does nothing but count.
    void layoutSublayers() override {
        ++layouts;
        if (auto s = sublayerNamed("fill")) s->setFrame({{0, 0}, size()});
    }
    int layouts = 0;
};

TEST(AnimLayout, MarkedLayersLayOutOnceWhenAskedOrOnTheNextTurn) {
    auto parent = CountingLayer::make();
    auto child = CountingLayer::make();
    auto fill = anim::Layer::make();
    fill->setName("fill");
    child->addSublayer(fill);
    parent->addSublayer(child);
    // Adding a sublayer does not mark the parent for layout.
    EXPECT_FALSE(parent->needsLayout());

    child->setFrame({0, 0, 40, 30});
    EXPECT_EQ(1, child->layouts) << "a size change lays out at once";
    EXPECT_EQ((ui::Rect{0, 0, 40, 30}), fill->frame());
    EXPECT_FALSE(child->needsLayout());

    // Two marks before a pass are worth one: the child's count goes from 1 to 2, not to 3.
    child->setNeedsLayout();
    child->setNeedsLayout();
    parent->setNeedsLayout();
    // Asked of the parent alone, yet the pass goes down the tree and takes in the marked child as
    // well.
    parent->layoutIfNeeded();
    EXPECT_EQ(1, parent->layouts);
    EXPECT_EQ(2, child->layouts) << "marked sublayers follow, once";
    // The marks were cleared by the pass before, so asking again lays out nothing.
    parent->layoutIfNeeded();
    EXPECT_EQ(2, child->layouts);

    child->setNeedsLayout();
    // Nobody asks for a layout this time: the mark itself has arranged for a pass on a later turn
    // of the main loop.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !child->needsLayout(); }, 10.0));
    EXPECT_EQ(3, child->layouts);
    FOLIVO_REQUIRE_DISPLAY();
    child->setNeedsLayout();
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // The loop does not turn between the mark and this drawing, so the fourth layout can come only
    // from the snapshot, which reaches the child through its parent.
    parent->snapshot(snapshot);
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) gsk_render_node_unref(node);
    EXPECT_EQ(4, child->layouts) << "laid out before it is drawn";
}

}  // namespace

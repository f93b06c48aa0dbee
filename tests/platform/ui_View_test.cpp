// Views: placement by frame in the widget tree, autoresizing, hierarchy and animations.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

using ui::Rect;
using ui::View;

// Where GTK really put a view, in its window's coordinates.
Rect placed(const View& view, const ui::Window& window) {
    // Bounds come back relative to the window's widget, so every ancestor's offset is included: a
    // child at (350, 250) in a container at (10, 20) reads (360, 270). When GTK can't relate the
    // two widgets the answer is an empty Rect.
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(view.widget(), window.widget(), &r)) return {};
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Until GTK has laid out and drawn a frame after the changes so far.
void settle(ui::Window& window) {
    // One drawn frame isn't enough by itself; the idle wait that follows lets work queued by that
    // frame finish before a test reads positions.
    EXPECT_TRUE(testsupport::waitForFrames(GTK_WIDGET(window.gtkWindow()), 1));
    EXPECT_TRUE(testsupport::waitUntilIdle());
}

// Gives each test a shown window that already has a size. An ASSERT that fails in SetUp makes
// gtest skip the test body, so the bodies may use the window without checking it.
class UiViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        // Until GTK has mapped and allocated the window its width is 0 and computed bounds mean
        // nothing, hence both conditions.
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return gtk_widget_get_mapped(window->widget()) && gtk_widget_get_width(window->widget()) > 0; },
            10.0));
    }
    // gtest calls this even when SetUp stopped early, and resetting an empty pointer does no harm.
    void TearDown() override { window.reset(); }
    std::shared_ptr<ui::Window> window;
};

// Pure arithmetic on rectangles, so it uses no fixture and no window. Along each axis the change
// in size is split among the flexible parts in proportion to their old sizes; with no flexible
// part the origin and size stay as they were.
TEST(UiAutoresizing, FramesFollowTheMask) {
    using namespace ui;
    const Size from{400, 300}, to{600, 200};  // 200 wider, 100 lower
    const Rect f{100, 50, 100, 100};           // margins: left 100, right 200, top 50, bottom 150
    // Horizontally, left 100 and right 200 share the 200 as 66.67 and 133.33, so x becomes 166.67.
    // With all three parts flexible 400 grows to 600, each part by half: left 150, width 150.
    // Vertically, height 100 and bottom 150 share the loss of 100, and the height falls by 40 to
    // 60. A flexible top margin takes the whole loss and goes to -50: it is not held at zero.
    struct Case {
        const char* name;
        unsigned mask;
        Rect expected;
    } cases[] = {
        {"none", AutoresizingNone, f},
        {"flexible width and height (18)", AutoresizingFlexibleWidth | AutoresizingFlexibleHeight,
         {100, 50, 300, 0}},
        {"flexible left margin", AutoresizingFlexibleLeftMargin, {300, 50, 100, 100}},
        {"flexible right margin", AutoresizingFlexibleRightMargin, f},
        {"flexible top margin", AutoresizingFlexibleTopMargin, {100, -50, 100, 100}},
        {"both side margins share by size", AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin,
         {100 + 200.0 / 3, 50, 100, 100}},
        {"width and right margin", AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin,
         {100, 50, 100 + 200.0 / 3, 100}},
        {"all three horizontally", AutoresizingFlexibleLeftMargin | AutoresizingFlexibleWidth |
                                       AutoresizingFlexibleRightMargin,
         {150, 50, 150, 100}},
        {"bottom margin and height", AutoresizingFlexibleHeight | AutoresizingFlexibleBottomMargin,
         {100, 50, 100, 100 - 100.0 * 100 / 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = View::autoresizedFrame(f, c.mask, from, to);
        // Some expected values are thirds, which doubles can't hold exactly, so the comparison
        // allows a tiny difference.
        EXPECT_NEAR(c.expected.x(), r.x(), 1e-9);
        EXPECT_NEAR(c.expected.y(), r.y(), 1e-9);
        EXPECT_NEAR(c.expected.width(), r.width(), 1e-9);
        EXPECT_NEAR(c.expected.height(), r.height(), 1e-9);
    }
    // Zero margins on both flexible sides share the change equally (stays centred).
    EXPECT_EQ(Rect(100, 0, 400, 300),
              View::autoresizedFrame({0, 0, 400, 300}, AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin,
                                     from, to));
}

// Checks the model's frames and GTK's real placement separately, because the first change at once
// and the second only after a layout.
TEST_F(UiViewTest, ContainerResizePlacesAutoresizedWidgets) {
    using namespace ui;
    auto container = std::make_shared<View>(Rect{10, 20, 400, 300});
    auto fill = std::make_shared<View>(Rect{0, 0, 400, 300});
    fill->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // This leaves 10 to the right (400 - 350 - 40) and 10 below (300 - 250 - 40). Both margins are
    // fixed by the mask, so at 600 by 500 the view must sit at (550, 450).
    auto corner = std::make_shared<View>(Rect{350, 250, 40, 40});
    corner->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin);
    auto fixed = std::make_shared<View>(Rect{5, 5, 30, 30});
    container->addSubview(fill);
    container->addSubview(corner);
    container->addSubview(fixed);
    window->addSubview(container);
    settle(*window);
    EXPECT_EQ(Rect(10, 20, 400, 300), placed(*fill, *window));
    EXPECT_EQ(Rect(360, 270, 40, 40), placed(*corner, *window));

    container->setFrame({10, 20, 600, 500});
    // Read without settling on purpose: setFrame has to autoresize the subviews before it returns.
    EXPECT_EQ(Rect(0, 0, 600, 500), fill->frame());
    EXPECT_EQ(Rect(550, 450, 40, 40), corner->frame());
    EXPECT_EQ(Rect(5, 5, 30, 30), fixed->frame());
    settle(*window);
    EXPECT_EQ(Rect(10, 20, 600, 500), placed(*fill, *window));
    EXPECT_EQ(Rect(560, 470, 40, 40), placed(*corner, *window));
    EXPECT_EQ(Rect(15, 25, 30, 30), placed(*fixed, *window));

    // Hidden views leave the layout; a transform turns the widget about its centre.
    fixed->setHidden(true);
    // A quarter turn about the centre maps a 40 by 40 square onto itself, so x stays 560. Turned
    // about its top left corner it would lie between 520 and 560 instead. The tolerance covers the
    // rounding in the rotation.
    corner->setTransform(ui::AffineTransform::makeRotation(M_PI / 2));
    settle(*window);
    EXPECT_FALSE(gtk_widget_get_visible(fixed->widget()));
    const Rect turned = placed(*corner, *window);
    EXPECT_NEAR(560, turned.x(), 0.01);
    EXPECT_NEAR(40, turned.width(), 0.01);
}

// Follows a size change from outside the program: the X server resizes the window, its bounds take
// the new size, and the autoresized subview follows them.
TEST_F(UiViewTest, WindowBoundsFollowTheGtkWindow) {
    EXPECT_EQ(Rect(0, 0, 768, 1024), window->bounds());
    auto fill = std::make_shared<View>(window->bounds());
    fill->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    window->addSubview(fill);
    ASSERT_TRUE(testsupport::resizeOnTheServer(*window, 900, 600)) << "the X server did not resize the window";
    // The new size arrives as an event, so the bounds are polled rather than read straight after
    // the resize.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return window->bounds() == Rect(0, 0, 900, 600); }, 10.0));
    settle(*window);
    EXPECT_EQ(Rect(0, 0, 900, 600), window->bounds());
    EXPECT_EQ(Rect(0, 0, 900, 600), fill->frame());
    EXPECT_EQ(Rect(0, 0, 900, 600), placed(*fill, *window));
}

// Each step changes the order in a different way and then compares the model's subviews with GTK's
// children. GTK draws siblings from first to last, so the first child is the one at the back.
TEST_F(UiViewTest, HierarchyOrderIsTheWidgetOrder) {
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    window->addSubview(a);
    window->addSubview(c);
    window->insertSubviewBelow(b, c.get());
    // Walks the GTK children and the model's list, expects the same tags in both, and returns the
    // model's so that the caller can check the order itself.
    auto order = [&] {
        std::vector<int> tags;
        for (GtkWidget* w = gtk_widget_get_first_child(window->widget()); w; w = gtk_widget_get_next_sibling(w))
            tags.push_back(View::fromWidget(w)->tag());
        std::vector<int> model;
        for (auto& v : window->subviews()) model.push_back(v->tag());
        EXPECT_EQ(model, tags);
        return model;
    };
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order());
    // The view is already a subview here, so inserting it again must move it: three tags come
    // back, not four.
    window->insertSubviewAbove(a, c.get());
    EXPECT_EQ((std::vector<int>{2, 3, 1}), order());
    window->sendSubviewToBack(a.get());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order());
    window->bringSubviewToFront(b.get());
    EXPECT_EQ((std::vector<int>{1, 3, 2}), order());
    b->addSubview(a);  // moves
    EXPECT_EQ((std::vector<int>{3, 2}), order());
    // By now this view sits inside another subview, so the lookup has to search below the window's
    // direct children.
    EXPECT_EQ(a.get(), window->viewWithTag(1));
    EXPECT_EQ(window.get(), a->window());
    a->removeFromSuperview();
    EXPECT_EQ(nullptr, a->superview());
    EXPECT_EQ(nullptr, a->window());
    EXPECT_EQ(nullptr, gtk_widget_get_parent(a->widget()));
}

// A view that makes its part in its constructor, before anything owns the view.
class Assembled : public View {
public:
    // Members are initialised before the constructor's body runs, so the part exists here although
    // it is declared further down.
    Assembled() : View({0, 0, 100, 100}) { addSubview(part); }
    const std::shared_ptr<View> part = std::make_shared<View>(Rect{0, 0, 10, 10});
};

// Covers the link from part to superview when no shared pointer owned the superview at the time
// the part was added.
TEST_F(UiViewTest, APartMadeInAConstructorMovesToAnotherViewAndLeavesTheFirst) {
    auto first = std::make_shared<Assembled>();
    window->addSubview(first);
    EXPECT_EQ(first, first->part->superview());
    EXPECT_EQ(window.get(), first->part->window());
    auto second = std::make_shared<View>(Rect{0, 0, 50, 50});
    window->addSubview(second);
    second->addSubview(first->part);
    EXPECT_TRUE(first->subviews().empty()) << "moved, not held by both";
    EXPECT_EQ(std::vector<std::shared_ptr<View>>{first->part}, second->subviews());
    EXPECT_EQ(second->widget(), gtk_widget_get_parent(first->part->widget()));
    // A view owned but never placed links its parts once a subview joins it.
    auto lone = std::make_shared<Assembled>();
    lone->addSubview(std::make_shared<View>());
    EXPECT_EQ(lone, lone->part->superview());
    lone->part->removeFromSuperview();
    // Only the unnamed view that joined later is left.
    EXPECT_EQ(1u, lone->subviews().size());
}

// Follows one animation through its stages: the model's value at once, the presented value part
// way, then a single end that reports success and takes the view out of the window.
TEST_F(UiViewTest, FadeCompletesAfterPlaying) {
    // The splash's fade: 0.5 s ease-in to alpha 0, then removal in the completion.
    auto splash = std::make_shared<ui::ImageView>(window->bounds());
    window->addSubview(splash);
    settle(*window);
    bool done = false, finished = false;
    double midway = -1;
    View::animate(0.5, ui::AnimationCurve::EaseIn, [&] { splash->setAlpha(0.0); }, [&](bool f) {
        done = true;
        finished = f;
        splash->removeFromSuperview();
    });
    EXPECT_EQ(0.0, splash->alpha());              // the model changes at once
    EXPECT_EQ(1.0, splash->presentationAlpha());  // the screen follows
    // Seen part way: the screen fades while the model is already there.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            // Each poll stores the presented alpha and stops at the first value strictly between 0
            // and 1. Stopping on done as well makes a skipped fade fail at the check below instead
            // of running into the timeout.
            midway = splash->presentationAlpha();
            return done || (midway > 0.0 && midway < 1.0);
        },
        10));
    EXPECT_FALSE(done);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return done; }, 10));
    EXPECT_TRUE(finished);
    EXPECT_GT(midway, 0.0);
    EXPECT_LT(midway, 1.0);
    EXPECT_EQ(0.0, splash->presentationAlpha());
    EXPECT_EQ(nullptr, splash->superview());
}

// A completion must come exactly once whatever the animation had to do, because callers put their
// clean-up in it. Its argument is false only in the case where another change takes over.
TEST_F(UiViewTest, CompletionAlwaysComes) {
    struct Case {
        const char* name;
        bool inWindow;
        double duration;
        bool changeSomething;
        bool interrupt;  // a plain change of the same property takes the animation over
        bool expectFinished;
    } cases[] = {
        {"frame in a window", true, 0.2, true, false, true},
        {"view in no window", false, 0.2, true, false, true},
        {"nothing changes", true, 0.2, false, false, true},
        {"zero duration", true, 0.0, true, false, true},
        {"taken over", true, 0.3, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view for each case, so no animation or frame carries over from the one before.
        auto v = std::make_shared<View>(Rect{0, 0, 100, 100});
        if (c.inWindow) window->addSubview(v);
        int calls = 0;
        bool finished = false;
        View::animate(c.duration, [&] {
            if (c.changeSomething) v->setFrame({50, 60, 200, 100});
        }, [&](bool f) {
            ++calls;
            finished = f;
        });
        // Set outside an animation block while the 0.3 s animation is still running: the view goes
        // to this frame and the running animation ends as not finished.
        if (c.interrupt) v->setFrame({0, 0, 10, 10});
        ASSERT_TRUE(core::runMainLoopUntil([&] { return calls > 0; }, 10));
        // Past the time the animation would have ended by itself.
        ASSERT_TRUE(testsupport::waitPastTimers(c.duration + 0.05));
        // Counted after the extra wait, so a second call from the original timer would show up
        // here. That matters most for the case that was taken over.
        EXPECT_EQ(1, calls);
        EXPECT_EQ(c.expectFinished, finished);
        // With nothing left to play, the presented frame must agree with the model, also after a
        // takeover.
        EXPECT_EQ(v->frame(), v->presentationFrame());
        v->removeFromSuperview();
    }
}

// Looks at the widget's real position rather than the presented frame, so it fails if the
// animation changes values that never reach GTK's layout.
TEST_F(UiViewTest, FrameAnimationMovesTheWidget) {
    auto v = std::make_shared<View>(Rect{0, 0, 100, 100});
    window->addSubview(v);
    settle(*window);
    bool done = false;
    View::animate(0.4, ui::AnimationCurve::Linear, [&] { v->setFrame({200, 0, 100, 100}); },
                  [&](bool) { done = true; });
    double x = 0;
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            x = placed(*v, *window).x();
            // The linear move covers 200 in 0.4 s, so x lies between 20 and 180 for about 0.32 s,
            // which is long enough for a poll to land in it.
            return done || (x > 20 && x < 180);
        },
        10));
    EXPECT_FALSE(done) << "the widget moved part way before the end";
    EXPECT_GT(x, 20);
    EXPECT_LT(x, 180);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return done; }, 10));
    settle(*window);
    EXPECT_EQ(Rect(200, 0, 100, 100), placed(*v, *window));
}

// The placement is computed by a static function and needs no display; only the views made at the
// end do, so the display is asked for after the table.
TEST(UiImageView, ContentModesPlaceTheImage) {
    using ui::ContentMode;
    const ui::Size image{100, 50}, box{200, 200};
    // Fit scales by the smaller of 200/100 and 200/50, giving 200 by 100 with 50 above. Fill
    // scales by the larger, giving 400 by 200 with x at -100, so the sides overhang equally. The
    // modes without scaling keep 100 by 50 and only move it: centred is ((200 - 100) / 2, (200 -
    // 50) / 2), that is (50, 75).
    struct Case {
        ContentMode mode;
        Rect expected;
    } cases[] = {
        {ContentMode::ScaleToFill, {0, 0, 200, 200}},  {ContentMode::ScaleAspectFit, {0, 50, 200, 100}},
        {ContentMode::ScaleAspectFill, {-100, 0, 400, 200}}, {ContentMode::Center, {50, 75, 100, 50}},
        {ContentMode::Bottom, {50, 150, 100, 50}},     {ContentMode::TopRight, {100, 0, 100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(c.expected, ui::ImageView::imageRect(c.mode, image, box));
    }
    FOLIVO_REQUIRE_DISPLAY();
    // A view made from an image takes the image's size as its frame, at the origin.
    auto view = std::make_shared<ui::ImageView>(gfx::Image::blank(30, 20));
    EXPECT_EQ(Rect(0, 0, 30, 20), view->frame());
    view->setImage(gfx::Image::blank(64, 48));
    view->sizeToFit();
    EXPECT_EQ(Rect(0, 0, 64, 48), view->frame());
}

}  // namespace

// The page-turn effect: its geometry, the animation group it builds, how changes end and
// supersede each other, and what it draws.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "BuildConfig.h"
#include "FVBookScreenImage.h"
#include "FVBookScreenView.h"
#include "FVBookScreenViewLayer.h"
#include "Settling.h"
#include "TestSupport.h"
#include "platform/anim/Transaction.h"
#include "platform/core/Dates.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Window.h"

namespace {

// Turns the degrees of the cases into radians, the unit in which the rotation key paths are
// compared.
constexpr double kDeg = M_PI / 180.0;
constexpr const char* kImageX = "sublayers.imageLayer.position.x";
constexpr const char* kImageWidth = "sublayers.imageLayer.bounds.size.width";

// Builds a turn layer without a view or window, so the geometry and group tests need no display.
// The default size is the one the expected numbers are worked out for; another size changes nearly
// all of them.
std::shared_ptr<FVBookScreenViewLayer> turnLayer(double width = 768, double height = 1024) {
    auto layer = FVBookScreenViewLayer::make();
    anim::Transaction::Scope off(true);
    layer->setFrame({0, 0, width, height});
    return layer;
}

// Reads the layer's own value, not the one shown while an animation runs. A path that leads
// nowhere is recorded as a failure and gives NAN, which equals nothing, so the caller's comparison
// fails too instead of the test crashing on an empty optional.
double valueAt(const anim::Layer& layer, const std::string& path) {
    auto v = layer.valueForKeyPath(path);
    EXPECT_TRUE(v.has_value()) << path;
    return v.value_or(NAN);
}

// The turn has two phases. Up to 0.85 the page folds: its length is floor(768 * (1 - p / 0.85)),
// so 0.6 gives floor(225.88) = 225, and the angle grows in step to 20 degrees. After 0.85 length
// and angle stand still and what is left slides out, reaching -39 at 0.9 and -115 at 1.0. The
// shadow keeps 130 behind the free edge throughout: 225 - 130 = 95, and -39 - 130 = -169.
TEST(PageTurnGeometry, WhereThePageStandsAtEachPercent) {
    auto layer = turnLayer();
    struct Case {
        float p;
        double pageLength, pagePosition, backLength, shadowPosition, shadowOpacity, shadeOpacity, rotationDeg;
    } cases[] = {
        {0.0f, 768, 0, 1, 638, 0.6, 0, 0},       {0.2833333f, 512, 0, 1, 382, 0.4, 1, -20.0 / 3},
        {0.51f, 307, 0, 1, 177, 0.4, 1, -12},    {0.6f, 225, 0, 88, 95, 0.4, 1, -20 * 0.6 / 0.85},
        {0.85f, 0, 0, 336, -130, 0.4, 1, -20},   {0.9f, 0, -39, 336, -169, 0.4, 1, -20},
        {1.0f, 0, -115, 336, -245, 0.4, 1, -20},
    };
    // One layer goes through the cases in rising order, so each step is also a change from the
    // step before, not a first layout.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        layer->setPageTurnPercent(c.p);
        EXPECT_EQ(c.pageLength, valueAt(*layer, kImageWidth));
        EXPECT_EQ(c.pagePosition, valueAt(*layer, kImageX));
        EXPECT_EQ(c.backLength, valueAt(*layer, "sublayers.imageLayer.sublayers.flippedLayer.bounds.size.width"));
        // At 0.6 the back is 88 long and the page 225, so the back starts at 137 and ends exactly
        // on the page's edge. Past the fold the page's length is 0 and the back starts at -336.
        EXPECT_EQ(c.pageLength - c.backLength,
                  valueAt(*layer, "sublayers.imageLayer.sublayers.flippedLayer.position.x"))
            << "the back rides on the free edge";
        EXPECT_EQ(c.shadowPosition, valueAt(*layer, "sublayers.shadowLayer.position.x"));
        EXPECT_NEAR(c.shadowOpacity, valueAt(*layer, "sublayers.shadowLayer.opacity"), 1e-6);
        EXPECT_NEAR(c.shadeOpacity, valueAt(*layer, "sublayers.imageLayer.sublayers.shadeLayer.opacity"), 1e-6);
        EXPECT_NEAR(c.rotationDeg * kDeg, valueAt(*layer, "sublayers.imageLayer.transform.rotation.y"), 1e-5);
        EXPECT_EQ(c.pageLength, valueAt(*layer, "sublayers.imageLayer.sublayers.shadeLayer.bounds.size.width"));
        EXPECT_EQ(1024, valueAt(*layer, "sublayers.imageLayer.bounds.size.height"));
        // The shadow's width does not depend on the percent: 15% of the page plus the 130 it
        // reaches back under it, 245.2 here.
        EXPECT_EQ(0.15 * 768 + 130, valueAt(*layer, "sublayers.shadowLayer.bounds.size.width"));
    }
    // A vertical turn runs along the height and folds about the x axis the other way.
    layer->setVerticalPageTurn(true);
    // The length is now the height: floor(1024 * (1 - 0.6 / 0.85)) = 301. The back has done 0.09 /
    // 0.34 of its growth to 448, which gives 118. The width must stay at the full 768.
    layer->setPageTurnPercent(0.6f);
    EXPECT_EQ(301, valueAt(*layer, "sublayers.imageLayer.bounds.size.height"));
    EXPECT_EQ(768, valueAt(*layer, kImageWidth));
    EXPECT_EQ(301 - 118, valueAt(*layer, "sublayers.imageLayer.sublayers.flippedLayer.position.y"));
    EXPECT_NEAR(20 * 0.6 / 0.85 * kDeg, valueAt(*layer, "sublayers.imageLayer.transform.rotation.x"), 1e-5);
    // The back shows once the page has turned 60% of its fold, and grows to 0.4375 of the length.
    EXPECT_EQ(1, FVBookScreenViewLayer::geometry(0.509, 768, false).backLength);
    // 0.95 lies past the fold, where the back has its full length: 0.4375 * 1024 = 448. The
    // geometry function is static, so this needs no layer of that size.
    EXPECT_EQ(std::floor(0.4375 * 1024), FVBookScreenViewLayer::geometry(0.95, 1024, true).backLength);
}

// Values outside 0 to 1 are pulled to the nearer end, and NAN becomes 0. The getter returns the
// clamped value, not the one passed in.
TEST(PageTurnGeometry, PercentIsClampedAndTheSameValueLaysNothingOut) {
    auto layer = turnLayer();
    EXPECT_FLOAT_EQ(0.7f, FVBookScreenViewLayer::make()->pageTurnPercent()) << "a new tree stands at 0.7";
    layer->setPageTurnPercent(-0.5f);
    EXPECT_EQ(0.0f, layer->pageTurnPercent());
    EXPECT_EQ(768, valueAt(*layer, kImageWidth));
    layer->setPageTurnPercent(1.7f);
    EXPECT_EQ(1.0f, layer->pageTurnPercent());
    EXPECT_EQ(-115, valueAt(*layer, kImageX));
    // NAN fails every ordered comparison, so a plain pair of range checks could let it through.
    // The test fixes the outcome: it counts as 0.
    layer->setPageTurnPercent(NAN);
    EXPECT_EQ(0.0f, layer->pageTurnPercent());

    // First brings the layer to a known percent, so that the later call with 0.3 is a true repeat.
    layer->setPageTurnPercent(0.3f);
    auto image = layer->sublayerNamed("imageLayer");
    ASSERT_TRUE(image);
    {
        anim::Transaction::Scope off(true);
        image->setFrame({5, 5, 50, 50});  // a mark that a layout would undo
    }
    layer->setPageTurnPercent(0.3f);
    EXPECT_EQ(50, valueAt(*layer, kImageWidth)) << "the same percent again lays nothing out";
    // A small real change must lay out again and wipe out the mark: 768 * (1 - 0.31 / 0.85) =
    // 487.9, floored to 487. The floor also hides the tiny difference between 0.31f and 0.31.
    layer->setPageTurnPercent(0.31f);
    EXPECT_EQ(std::floor(768 * (1 - 0.31 / 0.85)), valueAt(*layer, kImageWidth));
}

// Finds the first property animation for a key path. The result is a plain pointer into the group,
// so the group must outlive it; nullptr means that the property is not animated.
const anim::PropertyAnimation* part(const anim::AnimationGroup& group, const std::string& keyPath) {
    for (const auto& a : group.animations())
        if (auto* p = dynamic_cast<const anim::PropertyAnimation*>(a.get()); p && p->keyPath() == keyPath) return p;
    return nullptr;
}

// Lists the animated paths in the group's order, so comparing with a list checks the order as well
// as the contents. Members that are not property animations are skipped.
std::vector<std::string> keyPaths(const anim::AnimationGroup& group) {
    std::vector<std::string> paths;
    for (const auto& a : group.animations())
        if (auto* p = dynamic_cast<const anim::PropertyAnimation*>(a.get())) paths.push_back(p->keyPath());
    return paths;
}

// A turn from 0.2 to 1.0 crosses both bends of the geometry, at 0.51 and 0.85. That makes it the
// case where every property changes and where straight lines from start to end would be wrong for
// some of them.
TEST(PageTurnGroup, ForwardTurnToTheEnd) {
    auto layer = turnLayer();
    layer->setPageTurnPercent(0.2f);
    auto group = layer->animationToPageTurnPercent(1.0f);
    EXPECT_EQ("pageTurnAnimation", group->valueForKey("name").string());
    // Filling forwards and staying attached belong together: the last picture has to hold until
    // the view has set the new percent, or the old page could show again for a moment.
    EXPECT_EQ(anim::FillMode::Forwards, group->fillMode());
    EXPECT_FALSE(group->isRemovedOnCompletion());
    const std::vector<std::string> all = {
        "sublayers.imageLayer.transform.rotation.y",
        "sublayers.imageLayer.bounds.size.width",
        "sublayers.imageLayer.position.x",
        "sublayers.imageLayer.sublayers.shadeLayer.bounds.size.width",
        "sublayers.imageLayer.sublayers.shadeLayer.opacity",
        "sublayers.shadowLayer.position.x",
        "sublayers.shadowLayer.opacity",
        "sublayers.imageLayer.sublayers.flippedLayer.position.x",
        "sublayers.imageLayer.sublayers.flippedLayer.bounds.size.width",
        "sublayers.imageLayer.sublayers.flippedLayer.sublayers.flippedShadeLayer.bounds.size.width",
    };
    EXPECT_EQ(all, keyPaths(*group)) << "every property changes, in this order";

    auto* position = dynamic_cast<const anim::KeyframeAnimation*>(part(*group, kImageX));
    ASSERT_NE(nullptr, position) << "the page only starts to slide at 0.85: key frames";
    const auto f = [](double p) { return FVBookScreenViewLayer::geometry(p, 768, false).pagePosition; };
    // The values are 0, 0 and -115: the page rests until the fold is complete and then slides. A
    // single line from 0 to -115 would move it from the start.
    EXPECT_EQ((std::vector<double>{f(0.2), f(0.85), f(1.0)}), position->values());
    ASSERT_EQ(3u, position->keyTimes().size());
    EXPECT_EQ(0, position->keyTimes()[0]);
    // Key times are shares of the way travelled, not percents: (0.85 - 0.2) / (1.0 - 0.2) =
    // 0.8125.
    EXPECT_NEAR(0.8125, position->keyTimes()[1], 1e-6);
    EXPECT_EQ(1, position->keyTimes()[2]);

    // The back's length bends twice on the way: at 0.51 and at 0.85.
    auto* back = dynamic_cast<const anim::KeyframeAnimation*>(
        part(*group, "sublayers.imageLayer.sublayers.flippedLayer.bounds.size.width"));
    ASSERT_NE(nullptr, back);
    // The four values belong to 0.2, 0.51, 0.85 and 1.0. The back stays at 1 until the first bend,
    // grows to 336 by the second and then keeps its length.
    EXPECT_EQ((std::vector<double>{1, 1, 336, 336}), back->values());
    ASSERT_EQ(4u, back->keyTimes().size());
    EXPECT_NEAR(0.31 / 0.8, back->keyTimes()[1], 1e-6);
    EXPECT_NEAR(0.65 / 0.8, back->keyTimes()[2], 1e-6);

    // Inside one piece the shadow moves in a straight line.
    auto* shadow = dynamic_cast<const anim::KeyframeAnimation*>(part(*group, "sublayers.shadowLayer.position.x"));
    ASSERT_NE(nullptr, shadow);
    // From 0.3 to 0.5 no bend lies in between, so two values describe the move. The shadow follows
    // the page's edge from 496 - 130 = 366 to 316 - 130 = 186.
    layer->setPageTurnPercent(0.3f);
    auto shortGroup = layer->animationToPageTurnPercent(0.5f);
    auto* straight = dynamic_cast<const anim::BasicAnimation*>(part(*shortGroup, "sublayers.shadowLayer.position.x"));
    ASSERT_NE(nullptr, straight);
    // The geometry gets the same float constants as the layer. With the double 0.3 the input would
    // differ slightly, and this comparison is exact.
    EXPECT_EQ(FVBookScreenViewLayer::geometry(0.3f, 768, false).shadowPosition, straight->fromValue());
    EXPECT_EQ(FVBookScreenViewLayer::geometry(0.5f, 768, false).shadowPosition, straight->toValue());
}

// A property whose value is the same at both ends and on the way gets no animation. From 0.3 to
// 0.45 both opacities have already settled and the back is still 1 long, so its width is missing;
// its position is there because it rides on the moving edge, from 495 to 360. With no change at
// all the group is empty but still a valid object.
TEST(PageTurnGroup, OnlyWhatChangesIsAnimated) {
    struct Case {
        float from, to;
        bool vertical;
        std::vector<std::string> want;
    } cases[] = {
        {0.9f, 1.0f, false, {"sublayers.imageLayer.position.x", "sublayers.shadowLayer.position.x"}},
        {1.0f, 0.9f, true, {"sublayers.imageLayer.position.y", "sublayers.shadowLayer.position.y"}},
        {0.5f, 0.5f, false, {}},
        {0.0f, 0.0f, true, {}},
        {0.3f,
         0.45f,
         false,
         {"sublayers.imageLayer.transform.rotation.y", "sublayers.imageLayer.bounds.size.width",
          "sublayers.imageLayer.sublayers.shadeLayer.bounds.size.width", "sublayers.shadowLayer.position.x",
          "sublayers.imageLayer.sublayers.flippedLayer.position.x"}},
        {0.2f,
         1.0f,
         true,
         {"sublayers.imageLayer.transform.rotation.x", "sublayers.imageLayer.bounds.size.height",
          "sublayers.imageLayer.position.y", "sublayers.imageLayer.sublayers.shadeLayer.bounds.size.height",
          "sublayers.imageLayer.sublayers.shadeLayer.opacity", "sublayers.shadowLayer.position.y",
          "sublayers.shadowLayer.opacity", "sublayers.imageLayer.sublayers.flippedLayer.position.y",
          "sublayers.imageLayer.sublayers.flippedLayer.bounds.size.height",
          "sublayers.imageLayer.sublayers.flippedLayer.sublayers.flippedShadeLayer.bounds.size.height"}},
    };
    // A new layer for each case keeps the direction and percent of one from leaking into the next.
    // The direction is set first, so the starting percent is laid out along the right axis.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << (c.vertical ? " vertical" : ""));
        auto layer = turnLayer();
        layer->setVerticalPageTurn(c.vertical);
        layer->setPageTurnPercent(c.from);
        auto group = layer->animationToPageTurnPercent(c.to);
        EXPECT_EQ(c.want, keyPaths(*group));
    }
    auto layer = turnLayer();
    layer->setPageTurnPercent(0.9f);
    auto group = layer->animationToPageTurnPercent(1.0f);
    auto* slide = dynamic_cast<const anim::BasicAnimation*>(part(*group, kImageX));
    ASSERT_NE(nullptr, slide) << "past the fold the page slides in a straight line";
    EXPECT_EQ(-39, slide->fromValue());
    EXPECT_EQ(-115, slide->toValue());
}

// Records what a change's delegate hears.
struct Listener {
    // Stands for the delegate's lifetime. The view is given this pointer along with the selector,
    // and resetting it plays a delegate that has gone away.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    std::vector<std::tuple<std::string, bool, std::intptr_t>> heard;
    // The returned function holds a plain pointer to this listener, so the listener must stay
    // where it is for as long as a change could still report to it.
    FVBookScreenView::DidStopSelector selector() {
        return [this](const std::string& id, bool finished, std::intptr_t context) {
            heard.emplace_back(id, finished, context);
        };
    }
};

std::shared_ptr<FVBookScreenView> screenView() { return std::make_shared<FVBookScreenView>(ui::Rect{0, 0, 768, 1024}); }

// With a duration of 0 the change ends inside the call. The main loop does not run between the
// call and the checks, so a report sent through the loop would arrive too late for them.
TEST(PageTurnView, ImmediateChangeReportsBeforeReturning) {
    auto view = screenView();
    Listener listener;
    view->setPageTurnPercent(0.4f, listener.alive, 0.0, listener.selector(), 42);
    ASSERT_EQ(1u, listener.heard.size());
    EXPECT_EQ(std::make_tuple(std::string("pageTurnPercent"), true, std::intptr_t{42}), listener.heard[0]);
    EXPECT_FLOAT_EQ(0.4f, view->pageTurnPercent());
    EXPECT_TRUE(view->turnLayer()->animationKeys().empty());
    // Without a delegate, or with one that is gone, nobody is told.
    Listener gone;
    // The selector is taken before the token is reset: the function itself still works, and only
    // the missing delegate may keep the view from calling it.
    auto selector = gone.selector();
    gone.alive.reset();
    view->setPageTurnPercent(0.5f, gone.alive, 0.0, selector, 1);
    view->setPageTurnPercent(0.6f);
    EXPECT_TRUE(gone.heard.empty());
    EXPECT_FLOAT_EQ(0.6f, view->pageTurnPercent());
}

TEST(PageTurnView, AnimatedChangeSetsThePercentWhenItEnds) {
    auto view = screenView();
    // A new tree stands at 0.7, so the start is set explicitly; from 0 the page begins at its full
    // width of 768.
    view->setPageTurnPercent(0.0f);
    Listener listener;
    view->setPageTurnPercent(1.0f, listener.alive, 0.5, listener.selector(), 3);
    auto group = view->turnLayer()->animationForKey("pageTurnAnimation");
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(0.5, group->duration());
    const auto& layer = *view->turnLayer();
    // Both bounds are strict, so neither the start picture (768) nor the end picture (0) satisfies
    // the wait. It takes a value in between, which shows that the presentation really runs.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            const double shown = *layer.presentationValueForKeyPath(kImageWidth);
            return shown > 0 && shown < 768;
        },
        10))
        << "the page is on its way without a window";
    EXPECT_EQ(0.0f, view->pageTurnPercent()) << "the property keeps its value until the group ends";
    EXPECT_TRUE(listener.heard.empty());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !listener.heard.empty(); }, 10));
    EXPECT_EQ(std::make_tuple(std::string("pageTurnPercent"), true, std::intptr_t{3}), listener.heard[0]);
    EXPECT_EQ(1.0f, view->pageTurnPercent());
    EXPECT_TRUE(layer.animationKeys().empty());
    // The group has been taken away by now, so the shown position comes from the layer's own
    // value. It must equal the group's last value, or the page would jump at the end.
    EXPECT_EQ(-115, *layer.presentationValueForKeyPath(kImageX));
    // Lets everything still queued on the loop run, then checks that the end was reported once and
    // not again.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(1u, listener.heard.size());
}

TEST(PageTurnView, NewChangeSupersedesTheRunningOne) {
    auto view = screenView();
    view->setPageTurnPercent(0.0f);
    Listener first, second;
    // Twenty seconds is far longer than the wait below, so the first change is surely still
    // running when the second one replaces it.
    view->setPageTurnPercent(1.0f, first.alive, 20.0, first.selector(), 1);
    const auto& layer = *view->turnLayer();
    // Waits until the page has visibly moved. Less than 760 wide means a percent of about 0.009 or
    // more, enough for the handed-over value to be clearly above 0.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return *layer.presentationValueForKeyPath(kImageWidth) < 760; }, 10));

    view->setPageTurnPercent(0.0f, second.alive, 3.0, second.selector(), 2);
    ASSERT_EQ(1u, first.heard.size()) << "told before the new change is under way";
    EXPECT_EQ(std::make_tuple(std::string("pageTurnPercent"), false, std::intptr_t{1}), first.heard[0]);
    EXPECT_TRUE(second.heard.empty());
    // The replaced change leaves the percent that was on show, neither its start of 0 nor its goal
    // of 1. The new group starts from there, so the page does not jump.
    const float handedOver = view->pageTurnPercent();
    EXPECT_GT(handedOver, 0.0f) << "the page goes back from where it showed";
    EXPECT_LT(handedOver, 1.0f);
    auto running = layer.animationForKey("pageTurnAnimation");
    ASSERT_NE(nullptr, running);

    // The replaced group's stop arrives on the loop: it must leave the new group alone.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // Compares the objects, not just the key: both groups use the same key, so a late stop that
    // removed by key alone would take the new group with it.
    EXPECT_EQ(running, layer.animationForKey("pageTurnAnimation"));
    EXPECT_TRUE(layer.isAnimating());
    EXPECT_EQ(handedOver, view->pageTurnPercent());
    EXPECT_TRUE(second.heard.empty());

    // The second change lasts 3 seconds, so 15 leaves room for a slow machine. Afterwards each
    // listener must have heard one report: the first an unfinished change, the second a finished
    // one.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !second.heard.empty(); }, 15));
    EXPECT_EQ(std::make_tuple(std::string("pageTurnPercent"), true, std::intptr_t{2}), second.heard[0]);
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(1u, first.heard.size());
    EXPECT_EQ(1u, second.heard.size());
    EXPECT_EQ(0.0f, view->pageTurnPercent());
    EXPECT_EQ(768, *layer.presentationValueForKeyPath(kImageWidth));
}

TEST(PageTurnView, ImagesColoursAndRecords) {
    auto view = screenView();
    const gfx::Image a = gfx::Image::blank(4, 4), b = gfx::Image::blank(4, 4);
    // The two images end up in different places: the turning page's in the turn layer, the
    // background in the contents of the view's own layer, which lies below.
    view->setPageTurnScreenImage(a);
    view->setBackgroundScreenImage(b);
    EXPECT_TRUE(view->turnLayer()->screenImage().sameAs(a));
    EXPECT_TRUE(view->layer()->contents().sameAs(b));
    view->setScreenColor(gfx::Color::white(0.9));
    EXPECT_EQ(gfx::Color::white(0.9), *view->turnLayer()->screenColor());
    view->setDarkScreenColor(true);
    EXPECT_TRUE(view->darkScreenColor());
    view->setVerticalPageTurn(true);
    EXPECT_TRUE(view->verticalPageTurn());

    // The record takes its time from the clock when it is made. Readings before and after enclose
    // it, so the test needs no tolerance.
    const double before = core::timeIntervalSinceReferenceDate();
    FVBookScreenImage record(a, 2.35);
    EXPECT_TRUE(record.image().sameAs(a));
    EXPECT_EQ(2.35, record.readPosition());
    EXPECT_GE(record.time(), before);
    EXPECT_LE(record.time(), core::timeIntervalSinceReferenceDate());
    FVBookScreenImage empty;
    EXPECT_FALSE(empty.image());
    EXPECT_EQ(0.0, empty.readPosition());
}

// --- drawn under the virtual display ----------------------------------------------------------

gfx::Image filled(int w, int h, double r, double g, double b, bool lines) {
    // Draws a test page in one colour with components from 0 to 1. The cairo context is destroyed
    // before the image is made, so all drawing is finished by then.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    if (lines) {
        // Lines of "text" so the fold and the stretch can be seen.
        cairo_set_source_rgb(cr, r * 0.35, g * 0.35, b * 0.35);
        // Bars 12 high every 34 pixels. On a 768 by 1024 page that gives 26 of them, with widths
        // cycling through 648, 603, 558 and 513, so the right edge looks ragged like real text.
        for (int y = 80, i = 0; y < h - 60; y += 34, ++i) cairo_rectangle(cr, 60, y, w - 120 - (i % 4) * 45, 12);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    gfx::Image image = gfx::Image::fromSurface(s);
    cairo_surface_destroy(s);
    return image;
}

class PageTurnPicture : public ::testing::Test {
protected:
    // Puts the view in a real window and waits until its widget is mapped, because the renderer
    // used for drawing belongs to the shown window.
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        view = screenView();
        window->addSubview(view);
        window->makeKeyAndVisible();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(view->widget()); }, 10));
    }

    // Renders the view as the window's renderer draws it.
    gfx::Image render() {
        // Gives the loop a moment to handle pending work before the picture is taken. An empty
        // image comes back if there is no renderer or nothing was drawn, so callers test the
        // result before reading pixels.
        core::runMainLoopFor(0.02);
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window->gtkWindow()));
        if (!renderer) return {};
        GtkSnapshot* snapshot = gtk_snapshot_new();
        view->layer()->snapshot(snapshot);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        if (!node) return {};
        graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, 768, 1024);
        // The viewport fixes the picture at 768 by 1024 from the view's origin, so pixel positions
        // in the tests are view coordinates. The node can be released once the texture exists.
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
        gsk_render_node_unref(node);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 768, 1024);
        // GDK downloads in the memory layout of cairo's ARGB32, so the bytes can go straight into
        // the surface. Cairo must then be told that its data changed behind its back.
        gdk_texture_download(texture, cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s));
        cairo_surface_mark_dirty(s);
        g_object_unref(texture);
        gfx::Image image = gfx::Image::fromSurface(s);
        cairo_surface_destroy(s);
        return image;
    }

    // Returns the colour as 0xRRGGBB without alpha. The stride counts bytes, so the row is found
    // on the byte pointer before it is read as 32-bit pixels. Nothing checks x and y; they must
    // lie inside the image.
    static uint32_t pixel(const gfx::Image& image, int x, int y) {
        cairo_surface_t* s = image.surface();
        const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffffu;
    }

    // Keeps a picture for people to look at. The directory is created when needed, and a failed
    // write is recorded without ending the test.
    void save(const gfx::Image& image, const std::string& name) {
        const std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
        core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
        EXPECT_TRUE(image.writePNG(path)) << path;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVBookScreenView> view;
};

// Pure red over pure blue makes it plain which page a pixel comes from. The corner is checked at
// the end as well as the middle, because a leftover strip of the page would show at the left edge.
TEST_F(PageTurnPicture, TurningPageCoversAtTheStartAndIsGoneAtTheEnd) {
    view->setPageTurnScreenImage(filled(768, 1024, 1, 0, 0, false));
    view->setBackgroundScreenImage(filled(768, 1024, 0, 0, 1, false));
    view->setScreenColor(gfx::Color::white());
    view->setPageTurnPercent(0.0f);
    gfx::Image start = render();
    ASSERT_TRUE(start);
    EXPECT_EQ(0xff0000u, pixel(start, 384, 512));
    view->setPageTurnPercent(1.0f);
    gfx::Image end = render();
    ASSERT_TRUE(end);
    EXPECT_EQ(0x0000ffu, pixel(end, 384, 512));
    EXPECT_EQ(0x0000ffu, pixel(end, 2, 2));

    // Part way, the page has drawn back to the left and the page below shows on the right.
    view->setPageTurnPercent(0.3f);
    gfx::Image partway = render();
    // At 0.3 the page is 496 wide, so x = 200 lies on it and x = 760 well beyond its edge. The
    // shade darkens the red, hence a lower limit instead of an exact value; blue must be 0, or the
    // page below would be showing through.
    const uint32_t page = pixel(partway, 200, 512);
    EXPECT_GT(page >> 16, 0x20u) << "red, under the shade";
    EXPECT_EQ(0u, page & 0xffu);
    EXPECT_EQ(0x0000ffu, pixel(partway, 760, 512));
}

// Checks only that each stage renders at the right size; the saved pictures are for the eye. The
// stages are early in the fold, with the back showing, sliding out, and a vertical turn.
TEST_F(PageTurnPicture, PicturesOfTheTurn) {
    view->setPageTurnScreenImage(filled(768, 1024, 0.98, 0.96, 0.9, true));
    view->setBackgroundScreenImage(filled(768, 1024, 0.9, 0.93, 0.98, true));
    view->setScreenColor(gfx::Color::rgba(0.98, 0.96, 0.9));
    const struct {
        float p;
        bool vertical;
        const char* name;
    } shots[] = {
        {0.3f, false, "page-turn-0.30.png"},
        {0.6f, false, "page-turn-0.60.png"},
        {0.9f, false, "page-turn-0.90.png"},
        {0.68f, true, "page-turn-vertical-0.68.png"},
    };
    for (const auto& shot : shots) {
        view->setVerticalPageTurn(shot.vertical);
        view->setPageTurnPercent(shot.p);
        gfx::Image picture = render();
        ASSERT_TRUE(picture) << shot.name;
        EXPECT_EQ(768, picture.width());
        save(picture, shot.name);
    }
}

TEST_F(PageTurnPicture, OnADarkScreenBothEndsOfThePagesBackCatchLight) {
    // Black pages: whatever light shows is the shading of the page's back.
    view->setPageTurnScreenImage(filled(768, 1024, 0, 0, 0, false));
    view->setBackgroundScreenImage(filled(768, 1024, 0, 0, 0, false));
    view->setScreenColor(gfx::Color::black());
    auto light = [&](bool dark) {
        view->setDarkScreenColor(dark);
        // Setting the same percent again lays nothing out, and a new tree already stands at 0.7.
        // Going through 0 forces a fresh layout for each of the two dark settings.
        view->setPageTurnPercent(0.0f);
        view->setPageTurnPercent(0.7f);
        const gfx::Image picture = render();
        EXPECT_TRUE(picture);
        // Zero makes a failed render fail the comparisons below as well: neither check can hold if
        // its own picture is missing.
        if (!picture) return 0.0;
        save(picture, dark ? "page-turn-dark-0.70.png" : "page-turn-light-0.70.png");
        double sum = 0;
        // Every fourth row and every second column are enough for a sum of brightness: 98304
        // samples instead of 786432.
        for (int y = 0; y < 1024; y += 4)
            for (int x = 0; x < 768; x += 2) {
                const uint32_t p = pixel(picture, x, y);
                sum += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
            }
        return sum;
    };
    // The light setting is measured first, then the dark one, on the same view. The factor 1.5
    // asks for clearly more light, not just a rounding difference.
    const double plain = light(false), dark = light(true);
    EXPECT_GT(plain, 0.0) << "the lit edge of the back shows";
    EXPECT_GT(dark, 1.5 * plain) << "the far end, shadowed on a light page, is lit on a dark one";
}

}  // namespace

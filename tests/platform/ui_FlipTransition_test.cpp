// The modal flip: the leaving screen turns edge-on, then the coming one turns in from behind,
// as a live widget with a 3D transform; afterwards everything is back in its place.
#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/FlipTransition.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

TEST(UiFlipTransition, FacesTurnInOrder) {
    struct Case {
        double k;
        bool appearing;
        bool leavingShows;
        double angle;
    };
    const Case cases[] = {
        {0.0, true, true, 0.0},          {0.25, true, true, M_PI / 4},    {0.75, true, false, -M_PI / 4},
        {1.0, true, false, 0.0},         {0.25, false, true, -M_PI / 4},  {0.75, false, false, M_PI / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        const auto f = ui::FlipTransition::facesAt(c.k, c.appearing);
        EXPECT_EQ(c.leavingShows, f.leavingShows);
        EXPECT_NEAR(c.angle, f.angle, 1e-9);
    }
}

class Colored : public ui::ViewController {
public:
    explicit Colored(gfx::Color c) : color(c) {}
    void loadView() override {
        ui::ViewController::loadView();
        view()->setBackgroundColor(color);
        auto label = std::make_shared<ui::Label>(ui::Rect{20, 20, 200, 40});
        label->setText("Screen");
        view()->addSubview(label);
    }
    gfx::Color color;
};

TEST(UiFlipTransition, PresentAndDismissFlipThroughAThreeDimensionalTurn) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    auto below = std::make_shared<Colored>(gfx::Color::rgba(0.2, 0.4, 0.9));
    window->setRootViewController(below);
    window->makeKeyAndVisible();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return below->isAppearing(); }, 10.0));
    auto modal = std::make_shared<Colored>(gfx::Color::rgba(0.9, 0.5, 0.1));
    modal->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);

    below->presentModalViewController(modal, true);
    // While it turns, the modal view stands in the flip's own view, not in the window.
    EXPECT_NE(window.get(), modal->view()->superview().get());
    EXPECT_EQ(window.get(), modal->view()->window());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return modal->view()->presentationAlpha() > 0.5; }, 10.0));
    // A picture of the turn to look at (in the test's working folder); the window may need a
    // frame or two before it can be rendered.
    core::runMainLoopUntil([&] { return window->snapshotPNG("flip_midway.png"); }, 10.0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return below->view()->isHidden(); }, 10.0));
    EXPECT_EQ(window.get(), modal->view()->superview().get());
    EXPECT_EQ(window->bounds(), modal->view()->frame());
    EXPECT_EQ(1.0, modal->view()->presentationAlpha());
    EXPECT_EQ(2u, window->subviews().size());

    below->dismissModalViewControllerAnimated(true);
    EXPECT_FALSE(below->view()->isHidden());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return modal->view()->superview() == nullptr; }, 10.0));
    EXPECT_EQ(1u, window->subviews().size());
    EXPECT_EQ(1.0, modal->view()->presentationAlpha());
    window->setRootViewController(nullptr);
}

}  // namespace

// Input that screens share: the pointer's touch feed, no clicks for a screen on its way out,
// keyboard commands for the application, text measured in a font, and whether popovers are
// offered.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

// A view that writes down the touches its pointer feed reports.
class TouchLog : public ui::View, public ui::TouchResponder {
public:
    // The feed gets this object twice, as the view it watches and as the responder it reports to.
    explicit TouchLog(const ui::Rect& frame) : View(frame), feed(*this, *this) {}
    void touchesBegan(const std::vector<ui::Touch>& t) override { add("began", t); }
    void touchesMoved(const std::vector<ui::Touch>& t) override { add("moved", t); }
    void touchesEnded(const std::vector<ui::Touch>& t) override { add("ended", t); }
    void touchesCancelled(const std::vector<ui::Touch>& t) override { add("cancelled", t); }

    struct Entry {
        std::string phase;
        ui::Touch touch;
    };
    std::vector<Entry> log;
    // Public, so that tests can press, move and release directly, without real pointer events.
    ui::PointerTouchFeed feed;

private:
    // The pointer counts as one finger, so each report must hold one touch. The assertion leaves
    // only this helper, which shows up in the test as a missing log entry.
    void add(const char* phase, const std::vector<ui::Touch>& t) {
        ASSERT_EQ(1u, t.size());
        log.push_back({phase, t.front()});
    }
};

// Joins the logged phases with spaces, as in "began moved ended"; an empty log gives an empty
// string.
std::string phases(const TouchLog& v) {
    std::string s;
    for (const auto& e : v.log) s += (s.empty() ? "" : " ") + e.phase;
    return s;
}

TEST(UiTouches, ThePointerIsOneFingerWithItsPreviousLocation) {
    FOLIVO_REQUIRE_DISPLAY();
    auto view = std::make_shared<TouchLog>(ui::Rect{0, 0, 200, 100});
    view->feed.pointerMoved({5, 5});  // no button down: nothing
    view->feed.pointerPressed({10, 20});
    view->feed.pointerMoved({15, 22});
    view->feed.pointerMoved({40, 30});
    view->feed.pointerReleased({41, 30});
    // Has to hold before the loop below, which reads four entries by index.
    ASSERT_EQ("began moved moved ended", phases(*view));
    struct Want {
        ui::Point location, previous;
    } want[] = {{{10, 20}, {10, 20}}, {{15, 22}, {10, 20}}, {{40, 30}, {15, 22}}, {{41, 30}, {40, 30}}};
    // Each touch carries the location of the one before it: the move to (40, 30) reports (15, 22).
    // The first has none before it and reports its own.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ui::PointerTouchFeed::kPointerTouchId, view->log[i].touch.id);
        EXPECT_EQ(want[i].location, view->log[i].touch.location);
        EXPECT_EQ(want[i].previous, view->log[i].touch.previousLocation);
        EXPECT_EQ(1, view->log[i].touch.tapCount);
    }

    // A second click at once, close by, is the second tap; a third starts over.
    view->log.clear();
    // One point from the last release at (41, 30), and directly after it, which is close enough in
    // place and time to count as a second tap. Entries 0 and 2 of the log are the two presses.
    view->feed.pointerPressed({42, 31});
    view->feed.pointerReleased({42, 31});
    view->feed.pointerPressed({42, 31});
    view->feed.pointerReleased({42, 31});
    ASSERT_EQ(4u, view->log.size());
    EXPECT_EQ(2, view->log[0].touch.tapCount);
    EXPECT_EQ(1, view->log[2].touch.tapCount);

    // A grab taken away cancels the touch where it last was.
    view->log.clear();
    view->feed.pointerPressed({50, 50});
    view->feed.pointerMoved({60, 50});
    view->feed.pointerCancelled();
    // The touch already ended with the cancel, so this late release must not be reported.
    view->feed.pointerReleased({70, 50});
    EXPECT_EQ("began moved cancelled", phases(*view));
    EXPECT_EQ((ui::Point{60, 50}), view->log.back().touch.location);
}

// Plays the same small movements with the option off and on. Off, each move is reported; on, those
// within the desktop's drag threshold are swallowed.
TEST(UiTouches, JitterWithinTheDragThresholdIsNoMoveWhenAsked) {
    FOLIVO_REQUIRE_DISPLAY();
    auto view = std::make_shared<TouchLog>(ui::Rect{0, 0, 200, 100});
    int threshold = 8;
    // Read from the running desktop, so that the long move below is past the limit whatever the
    // user has set.
    g_object_get(gtk_widget_get_settings(view->widget()), "gtk-dnd-drag-threshold", &threshold, nullptr);
    for (bool ignores : {false, true}) {
        SCOPED_TRACE(ignores);
        view->feed.setIgnoresJitter(ignores);
        view->log.clear();
        view->feed.pointerPressed({100, 50});
        view->feed.pointerMoved({102, 49});
        view->feed.pointerReleased({101, 51});
        if (!ignores) {
            EXPECT_EQ("began moved ended", phases(*view));
            continue;
        }
        EXPECT_EQ("began ended", phases(*view)) << "a click with 2 points of jitter";
        // The release was at (101, 51), but the touch ends where it began, so no trace of the
        // jitter gets through.
        EXPECT_EQ((ui::Point{100, 50}), view->log.back().touch.location);
        // Once past the threshold every move counts, back inside it too.
        view->log.clear();
        view->feed.pointerPressed({100, 50});
        view->feed.pointerMoved({100.0 + threshold + 1, 50});
        // Only 1 point from the press, yet reported, because the move before it had already
        // crossed the threshold.
        view->feed.pointerMoved({101, 50});
        view->feed.pointerReleased({101, 50});
        EXPECT_EQ("began moved moved ended", phases(*view));
        // Nothing was reported between the press and the first real move, so its previous location
        // is the press itself.
        EXPECT_EQ((ui::Point{100, 50}), view->log[1].touch.previousLocation);
    }
}

class Plain : public ui::ViewController {};

// A modal screen fading out is still in the window, so it has to be shut off from clicks as soon
// as the dismissal starts, and opened to them again when it is next presented.
TEST(UiTouches, AScreenBeingDismissedTakesNoClicks) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 300});
    auto root = std::make_shared<Plain>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto modal = std::make_shared<Plain>();
    auto touches = std::make_shared<TouchLog>(ui::Rect{0, 0, 100, 100});
    modal->view()->addSubview(touches);
    root->presentModalViewController(modal, false);
    touches->feed.pointerPressed({10, 10});
    touches->feed.pointerReleased({10, 10});
    EXPECT_EQ("began ended", phases(*touches));

    touches->log.clear();
    modal->dismissModalViewControllerAnimated(true);
    ASSERT_NE(nullptr, modal->view()->superview()) << "still fading out";
    EXPECT_FALSE(gtk_widget_get_can_target(modal->view()->widget())) << "the pointer passes it by";
    // The feed is called directly here, past GTK's choice of a target widget, so this shows that
    // the feed itself stays silent too.
    touches->feed.pointerPressed({10, 10});
    touches->feed.pointerReleased({10, 10});
    EXPECT_EQ("", phases(*touches));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return modal->view()->superview() == nullptr; }, 10.0));

    // Presented again, it takes clicks again.
    root->presentModalViewController(modal, false);
    EXPECT_TRUE(modal->view()->isUserInteractionEnabled());
    touches->feed.pointerPressed({10, 10});
    EXPECT_EQ("began", phases(*touches));
    root->dismissModalViewControllerAnimated(false);
    window->setRootViewController(nullptr);
}

// Notes each command before answering, so a refused key is in the list as well; takes sets the
// answer.
class CommandDelegate : public ui::ApplicationDelegate {
public:
    std::vector<ui::Key> commands;
    bool takes = true;
    bool applicationHandleKeyCommand(ui::Application&, ui::Key key) override {
        commands.push_back(key);
        return takes;
    }
};

// A key goes to the window's own handlers first and reaches the application's delegate only if
// none takes it. A command action arrives at the delegate as its key, the same way.
TEST(UiKeyCommands, KeysNoScreenTakesGoToTheApplicationDelegate) {
    FOLIVO_REQUIRE_DISPLAY();
    ui::Application app(ui::Application::Options{"app.folivo.FolivoKeyTest", false});
    CommandDelegate delegate;
    app.setDelegate(&delegate);
    app.addKeyCommandAction("cover-flow", ui::Key::F8);
    EXPECT_EQ(ui::Key::F8, ui::Window::keyForKeyval(GDK_KEY_F8));

    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 300, 200});
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 200});
    window->addSubview(view);
    window->makeKeyAndVisible();
    // The handler lives as long as the token. Once that is reset, the next Escape falls through to
    // the delegate.
    auto token = window->addKeyHandler(view, [](ui::Key key) { return key == ui::Key::Escape; });

    EXPECT_TRUE(window->handleKey(ui::Key::F8));
    EXPECT_TRUE(window->handleKey(ui::Key::Escape)) << "the screen's handler takes it";
    token.reset();
    EXPECT_TRUE(window->handleKey(ui::Key::Escape));
    delegate.takes = false;
    EXPECT_FALSE(window->handleKey(ui::Key::Left)) << "a command the delegate does not take goes on";
    EXPECT_TRUE(app.activateAction("cover-flow"));
    EXPECT_FALSE(app.activateAction("no-such-action"));
    // The first Escape is absent because the screen's handler took it. Left is present although it
    // was refused, the last F8 comes from the activated action, and the unknown action adds
    // nothing.
    const std::vector<ui::Key> want{ui::Key::F8, ui::Key::Escape, ui::Key::Left, ui::Key::F8};
    EXPECT_EQ(want, delegate.commands);

    // GTK prefixes application actions with "app." in detailed names. The returned array belongs
    // to the caller and is freed below.
    gchar** accels = gtk_application_get_accels_for_action(app.gtkApplication(), "app.cover-flow");
    ASSERT_NE(nullptr, accels);
    ASSERT_NE(nullptr, accels[0]);
    EXPECT_STREQ("F8", accels[0]);
    g_strfreev(accels);
}

// Exact sizes depend on the installed fonts, so the checks use wide bounds and comparisons between
// sizes.
TEST(UiLabel, TextIsMeasuredInItsFont) {
    FOLIVO_REQUIRE_DISPLAY();
    const ui::Size line14 = ui::Label::sizeWithFont("Yy", ui::Font::boldSystemFont(14));
    const ui::Size line12 = ui::Label::sizeWithFont("Yy", ui::Font::boldSystemFont(12));
    EXPECT_GT(line14.height, 14);
    EXPECT_LT(line14.height, 30);
    EXPECT_GT(line14.height, line12.height);
    // What a label in that font needs for one line.
    ui::Label label;
    label.setFont(ui::Font::boldSystemFont(14));
    label.setText("A rather long title that stays on one line");
    const ui::Size labelSize = label.sizeThatFits({});
    // The two texts differ, so equal heights show that a line's height comes from the font and not
    // from the letters.
    EXPECT_EQ(line14.height, labelSize.height);
    EXPECT_EQ(labelSize, ui::Label::sizeWithFont(label.text(), label.font()));
    EXPECT_GT(ui::Label::sizeWithFont("Wide words", ui::Font::boldSystemFont(14)).width,
              ui::Label::sizeWithFont("Wide words", ui::Font::systemFont(14)).width);
    EXPECT_EQ(0, ui::Label::sizeWithFont("", ui::Font::systemFont(14)).width);
}

// The setting is shared by the whole process, so the test ends by turning popovers on again for
// those that follow.
TEST(UiPopover, OfferedOnTheDesktopUnlessATestSaysNo) {
    EXPECT_TRUE(ui::PopoverController::areOffered());
    ui::PopoverController::setOfferedForTesting(false);
    EXPECT_FALSE(ui::PopoverController::areOffered());
    ui::PopoverController::setOfferedForTesting(true);
    EXPECT_TRUE(ui::PopoverController::areOffered());
}

}  // namespace

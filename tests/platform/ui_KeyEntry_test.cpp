// The window's one entry point for keys: real key presses are caught before the focused
// control, Escape closes the first thing open over the screens, a control being edited
// keeps its keys, a covered screen hears nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "RealInput.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "OwnDisplay.h"
#include "platform/ui/Window.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("UiKeyEntry");

struct Heard : ui::AlertViewDelegate, ui::ActionSheetDelegate {
    std::vector<std::string> log;
    void alertViewClickedButtonAtIndex(ui::AlertView&, int index) override {
        log.push_back("alert " + std::to_string(index));
    }
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override {
        log.push_back("sheet " + std::to_string(index));
    }
};

// A shown window with a screen view that records the keys it hears.
struct KeyWindow {
    KeyWindow() {
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 300});
        screen = std::make_shared<ui::View>(ui::Rect{0, 0, 400, 300});
        window->addSubview(screen);
        window->makeKeyAndVisible();
        EXPECT_TRUE(testsupport::waitUntilShown(*window));
        token = window->addKeyHandler(screen, [this](ui::Key key) {
            heard.push_back(key);
            return key != ui::Key::Space && key != ui::Key::Return && key != ui::Key::Escape;
        });
    }
    ~KeyWindow() {
        for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
        for (const auto& s : ui::ActionSheet::visibleSheets()) s->dismissWithClickedButtonIndex(0, false);
        for (const auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
        ui::Window::setEditMenuEscapeHook(nullptr);
        // Fades still running tell their delegates when they end: let them end while those live.
        core::runMainLoopUntil(
            [&] {
                for (const auto& v : window->subviews())
                    if (dynamic_cast<ui::AlertView*>(v.get()) || dynamic_cast<ui::ActionSheet*>(v.get())) return false;
                return true;
            },
            10);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> screen;
    std::shared_ptr<void> token;
    std::vector<ui::Key> heard;
};

TEST(UiKeyEntry, RealKeysReachTheScreenBeforeAFocusedButton) {
    FOLIVO_REQUIRE_DISPLAY();
    KeyWindow w;
    auto button = std::make_shared<ui::Button>(ui::Rect{10, 10, 120, 40});
    button->setTitle("Settings");
    int pressed = 0;
    button->addAction([&] { ++pressed; });
    w.screen->addSubview(button);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(button->widget()); }, 10));
    // A control with the keyboard focus, as a tab or toolbar button gets it by Tab.
    gtk_widget_set_focusable(button->widget(), TRUE);
    ASSERT_TRUE(gtk_widget_grab_focus(button->widget()));

    testsupport::RealInput input(*w.window);
    ASSERT_TRUE(input.available()) << "XTEST on the virtual display";
    for (const char* name : {"Right", "Left", "Down", "Up", "Home", "End", "Page_Down"}) input.key(name);
    EXPECT_EQ((std::vector<ui::Key>{ui::Key::Right, ui::Key::Left, ui::Key::Down, ui::Key::Up, ui::Key::Home,
                                    ui::Key::End, ui::Key::PageDown}),
              w.heard)
        << "the arrows went to the screen, not to moves of the focus between buttons";
    EXPECT_EQ(0, pressed);

    // A control being edited keeps its keys; Escape with nothing open does nothing else.
    auto field = std::make_shared<ui::TextField>(ui::Rect{10, 60, 200, 30});
    w.screen->addSubview(field);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(field->widget()); }, 10));
    ASSERT_TRUE(field->becomeFirstResponder());
    w.heard.clear();
    input.key("Right");
    input.key("End");
    EXPECT_TRUE(w.heard.empty()) << "the field moved its cursor instead";
    EXPECT_FALSE(w.window->handleKey(ui::Key::Left));
}

TEST(UiKeyEntry, EscapeClosesTheFirstOpenThingInOrder) {
    FOLIVO_REQUIRE_DISPLAY();
    Heard heard;  // outlives the window, whose closing sheets and alerts still tell it
    KeyWindow w;
    auto content = std::make_shared<ui::ViewController>();
    auto popover = ui::PopoverController::make(content);
    popover->presentPopoverFromRect({10, 10, 1, 1}, *w.screen, ui::PopoverArrowDirectionAny, false);
    auto sheet = ui::ActionSheet::make("Download?", &heard, std::string("Cancel"), std::nullopt, {"Download"});
    sheet->showInView(*w.screen);
    auto alert = ui::AlertView::make("Error!", "Something", &heard, std::string("OK"));
    alert->show();
    bool menuShown = true;
    ui::Window::setEditMenuEscapeHook([&] {
        if (!menuShown) return false;
        menuShown = false;
        heard.log.push_back("menu");
        return true;
    });

    // While something is open the screens hear no key; the control in it has them.
    EXPECT_FALSE(w.window->handleKey(ui::Key::Right));
    EXPECT_TRUE(w.heard.empty());

    // Alert, edit menu, popover, action sheet: one Escape each, in that order.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(w.window->handleKey(ui::Key::Escape));
    EXPECT_EQ((std::vector<std::string>{"alert 0", "menu", "sheet 1"}), heard.log);
    EXPECT_FALSE(popover->isPopoverVisible()) << "closed as by a click outside";
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(w.heard.empty());
    // Nothing open: Escape goes to the screens, which do not take it here.
    EXPECT_FALSE(w.window->handleKey(ui::Key::Escape));
    EXPECT_EQ(std::vector<ui::Key>{ui::Key::Escape}, w.heard);
    EXPECT_TRUE(w.window->handleKey(ui::Key::Right));
}

TEST(UiKeyEntry, APopoverModalInItselfStopsEscapeAndItsFieldDoesNotKeepIt) {
    FOLIVO_REQUIRE_DISPLAY();
    KeyWindow w;
    auto content = std::make_shared<ui::ViewController>();
    auto field = std::make_shared<ui::TextField>(ui::Rect{10, 10, 200, 30});
    content->view()->addSubview(field);
    auto popover = ui::PopoverController::make(content);
    popover->presentPopoverFromRect({10, 10, 1, 1}, *w.screen, ui::PopoverArrowDirectionAny, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(field->widget()); }, 10));
    ASSERT_TRUE(field->becomeFirstResponder());

    content->setModalInPopover(true);
    EXPECT_TRUE(w.window->handleKey(ui::Key::Escape)) << "Escape stops at the popover";
    EXPECT_TRUE(popover->isPopoverVisible());
    content->setModalInPopover(false);
    testsupport::RealInput input(*w.window);
    ASSERT_TRUE(input.available());
    input.key("Escape");
    EXPECT_FALSE(popover->isPopoverVisible()) << "the field in the popover did not keep Escape";
    EXPECT_TRUE(w.heard.empty());
}

TEST(UiKeyEntry, DialogsTakeEscapeAndPresentedScreensCoverTheOnesBelow) {
    FOLIVO_REQUIRE_DISPLAY();
    KeyWindow w;
    int closed = 0;
    auto dialog = std::make_shared<ui::View>(ui::Rect{50, 50, 200, 100});
    auto dialogToken = w.window->addDialog(dialog, [&] {
        ++closed;
        dialog->removeFromSuperview();
    });
    EXPECT_TRUE(w.window->handleKey(ui::Key::Right)) << "not shown yet: no dialog";
    w.window->addSubview(dialog);
    EXPECT_FALSE(w.window->handleKey(ui::Key::Right));
    EXPECT_TRUE(w.window->handleKey(ui::Key::Escape));
    EXPECT_EQ(1, closed);
    EXPECT_EQ(std::vector<ui::Key>{ui::Key::Right}, w.heard);

    // A screen shown over the others: only its own views hear keys.
    w.heard.clear();
    auto cover = std::make_shared<ui::View>(ui::Rect{0, 0, 400, 300});
    w.window->addSubview(cover);
    std::vector<ui::Key> coverHeard;
    auto coverToken = w.window->addKeyHandler(cover, [&](ui::Key key) {
        coverHeard.push_back(key);
        return false;
    });
    EXPECT_FALSE(w.window->handleKey(ui::Key::Left));
    EXPECT_EQ(std::vector<ui::Key>{ui::Key::Left}, coverHeard);
    EXPECT_TRUE(w.heard.empty()) << "the covered screen heard nothing";
    // A view that takes no input (a fading splash) covers nothing.
    cover->setUserInteractionEnabled(false);
    EXPECT_TRUE(w.window->handleKey(ui::Key::Left));
    EXPECT_EQ(std::vector<ui::Key>{ui::Key::Left}, w.heard);
}

TEST(UiKeyEntry, AClickOutsideAnActionSheetsCardIsItsCancelButton) {
    FOLIVO_REQUIRE_DISPLAY();
    Heard heard;  // outlives the window, whose closing sheets and alerts still tell it
    KeyWindow w;
    auto sheet = ui::ActionSheet::make("Download 'River'?", &heard, std::string("Cancel"), std::nullopt, {"Download"});
    sheet->showInView(*w.screen);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(sheet->buttonWidgetAtIndex(0)); }, 10));
    testsupport::RealInput input(*w.window);
    ASSERT_TRUE(input.available());
    input.click({10, 10});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !sheet->isVisible(); }, 10));
    EXPECT_EQ(std::vector<std::string>{"sheet 1"}, heard.log) << "the cancel button, nothing else";

}

TEST(UiKeyEntry, ChordsAreTheControlsExceptCtrlQ) {
    struct Case {
        unsigned keyval;
        unsigned modifiers;
        ui::Key key;
    };
    for (const Case& c : {Case{GDK_KEY_q, GDK_CONTROL_MASK, ui::Key::Quit}, Case{GDK_KEY_Q, GDK_CONTROL_MASK | GDK_SHIFT_MASK, ui::Key::Quit},
                          Case{GDK_KEY_q, 0, ui::Key::Other}, Case{GDK_KEY_Right, GDK_CONTROL_MASK, ui::Key::Other},
                          Case{GDK_KEY_Left, GDK_ALT_MASK, ui::Key::Other}, Case{GDK_KEY_Home, GDK_SHIFT_MASK, ui::Key::Home},
                          Case{GDK_KEY_Down, 0, ui::Key::Down}, Case{GDK_KEY_KP_End, 0, ui::Key::End},
                          Case{GDK_KEY_Escape, 0, ui::Key::Escape}})
        EXPECT_EQ(c.key, ui::Window::keyForKeyval(c.keyval, c.modifiers)) << c.keyval << " " << c.modifiers;
}

}  // namespace

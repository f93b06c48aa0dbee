// The keyboard focus of text fields and text views: editing begins and ends once each, and it
// does not end because another window came to the front (as other programs' windows, or other
// tests' windows on a shared display, do at any time).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

struct Editing : ui::TextViewDelegate, ui::TextFieldDelegate {
    void textViewDidBeginEditing(ui::TextView&) override { ++begins; }
    void textViewDidEndEditing(ui::TextView&) override { ++ends; }
    void textFieldDidBeginEditing(ui::TextField&) override { ++begins; }
    void textFieldDidEndEditing(ui::TextField&) override { ++ends; }
    int begins = 0;
    int ends = 0;
};

// A text field or a text view, seen through what both offer.
struct Editor {
    std::shared_ptr<ui::View> view;
    std::function<bool()> become;
    std::function<void()> resign;
    std::function<bool()> focused;
};

Editor field(Editing& editing, const ui::Rect& frame) {
    auto f = std::make_shared<ui::TextField>(frame);
    f->setDelegate(&editing);
    return {f, [f] { return f->becomeFirstResponder(); }, [f] { f->resignFirstResponder(); },
            [f] { return f->isFirstResponder(); }};
}

Editor textView(Editing& editing, const ui::Rect& frame) {
    auto v = std::make_shared<ui::TextView>(frame);
    v->setDelegate(&editing);
    return {v, [v] { return v->becomeFirstResponder(); }, [v] { v->resignFirstResponder(); },
            [v] { return v->isFirstResponder(); }};
}

TEST(UiTextFocus, AnotherWindowInFrontDoesNotEndEditing) {
    FOLIVO_REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        Editor (*make)(Editing&, const ui::Rect&);
        // How the focus leaves while the window is behind the other one.
        bool toTheOther;
    } cases[] = {
        {"field, resigned", &field, false},
        {"field, the other field takes the focus", &field, true},
        {"text view, resigned", &textView, false},
        {"text view, the other one takes the focus", &textView, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<ui::Window>();
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        Editing editing, otherEditing;
        Editor editor = c.make(editing, ui::Rect{10, 10, 300, 40});
        Editor other = c.make(otherEditing, ui::Rect{10, 60, 300, 40});
        root->view()->addSubview(editor.view);
        root->view()->addSubview(other.view);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(editor.view->widget()); }, 20));
        ASSERT_TRUE(editor.become());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return editing.begins == 1; }, 20));

        // Another window comes to the front.
        auto front = std::make_shared<ui::Window>(ui::Rect{0, 0, 200, 200});
        front->makeKeyAndVisible();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !gtk_window_is_active(window->gtkWindow()); }, 20));
        // Whatever the server told the window about the focus has been taken up by then.
        ASSERT_TRUE(testsupport::waitUntilSettled(*window));
        ASSERT_TRUE(testsupport::waitUntilIdle());
        EXPECT_EQ(editing.ends, 0) << "editing goes on behind the other window";
        EXPECT_TRUE(editor.focused());

        // The focus leaves the editor while its window is still behind: that ends editing.
        if (c.toTheOther)
            other.become();
        else
            editor.resign();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return editing.ends == 1; }, 20));
        EXPECT_FALSE(editor.focused());
        front.reset();
        ASSERT_TRUE(testsupport::waitUntilSettled(*window));
        ASSERT_TRUE(testsupport::waitUntilIdle());
        EXPECT_EQ(editing.begins, 1);
        EXPECT_EQ(editing.ends, 1);
    }
}

}  // namespace

// Alerts: button numbering, the delegate's calls and the list of shown alerts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"

namespace {

// Shows alerts and ends them in two ways, by a button's clicked signal and by a call from code,
// while this delegate writes its calls into one list. Comparing that list checks both which calls
// came and their order. A press gives clicked, willDismiss and didDismiss; a dismissal from code
// gives only the last two.
class RecordingDelegate : public ui::AlertViewDelegate {
public:
    std::vector<std::string> calls;
    void alertViewClickedButtonAtIndex(ui::AlertView& a, int i) override {
        calls.push_back("clicked " + std::to_string(i) + " " + a.buttonTitleAtIndex(i));
    }
    void alertViewWillDismissWithButtonIndex(ui::AlertView&, int i) override {
        calls.push_back("willDismiss " + std::to_string(i));
    }
    void alertViewDidDismissWithButtonIndex(ui::AlertView&, int i) override {
        calls.push_back("didDismiss " + std::to_string(i));
    }
};

TEST(UiAlertView, PressedButtonIndexReachesTheDelegate) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    struct Case {
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        int press;
        std::string title;
    } cases[] = {
        {"Dismiss", {"View"}, 0, "Dismiss"},
        {"Dismiss", {"View"}, 1, "View"},
        {"Cancel", {"One", "Two", "Three"}, 3, "Three"},
        {std::nullopt, {"OK"}, 0, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Passed to the alert as a plain pointer, so it is declared first and outlives the local
        // alert pointer.
        RecordingDelegate delegate;
        auto alert = ui::AlertView::make("Title", "Message", &delegate, c.cancel, c.others);
        // A cancel button takes index 0 and moves the others up by one: with "Cancel" and three
        // others, index 3 is "Three". Without one the index is -1 and "OK" is 0.
        EXPECT_EQ(c.cancel ? 0 : -1, alert->cancelButtonIndex());
        EXPECT_EQ(static_cast<int>(c.others.size() + (c.cancel ? 1 : 0)), alert->numberOfButtons());
        alert->show();
        std::weak_ptr<ui::AlertView> weak = alert;
        alert.reset();  // a shown alert keeps itself

        auto shown = ui::AlertView::visibleAlerts();
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(window.get(), shown[0]->window());
        GtkWidget* button = shown[0]->buttonWidgetAtIndex(c.press);
        ASSERT_NE(nullptr, button);
        EXPECT_STREQ(c.title.c_str(), gtk_button_get_label(GTK_BUTTON(button)));
        // Lets go of the list's hold on the alert, which would otherwise keep it from expiring
        // below.
        shown.clear();
        g_signal_emit_by_name(button, "clicked");
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        // The alert leaves the visible list at once, but the delegate's calls may need the main
        // loop to run, so they are waited for.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.calls.size() == 3; }, 10));
        const std::string i = std::to_string(c.press);
        EXPECT_EQ((std::vector<std::string>{"clicked " + i + " " + c.title, "willDismiss " + i, "didDismiss " + i}),
                  delegate.calls);
        EXPECT_TRUE(weak.expired());
    }
}

TEST(UiAlertView, DismissFromCodeSkipsTheClick) {
    FOLIVO_REQUIRE_DISPLAY();
    RecordingDelegate delegate;
    auto alert = ui::AlertView::make("Fatal Error!", "reason", &delegate, std::nullopt, {"OK"});
    // "OK" holds index 0, so the added button must return 1.
    EXPECT_EQ(0, alert->addButtonWithTitle("Later") - 1);
    alert->show();
    EXPECT_TRUE(alert->isVisible());
    alert->dismissWithClickedButtonIndex(1, false);
    EXPECT_FALSE(alert->isVisible());
    // Compared without running the main loop: with false, both calls have been made by the time
    // the dismissal returns.
    EXPECT_EQ((std::vector<std::string>{"willDismiss 1", "didDismiss 1"}), delegate.calls);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

}  // namespace

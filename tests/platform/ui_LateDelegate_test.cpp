// Sheets, alerts and popovers call their delegates later (after a fade, on a click outside):
// a delegate held weakly that has gone by then is not called, and nothing touches its memory
// (run under AddressSanitizer to see the latter).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "platform/core/DelegateRef.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

// Counts the calls it receives in a counter that outlives it.
class CountingDelegate : public ui::ActionSheetDelegate,
                         public ui::AlertViewDelegate,
                         public ui::PopoverControllerDelegate,
                         public std::enable_shared_from_this<CountingDelegate> {
public:
    explicit CountingDelegate(std::shared_ptr<int> calls) : calls_(std::move(calls)) {}
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int) override { ++*calls_; }
    // Clicks and dismissals add to the same counter, so a total that is still 1 after a fade means
    // the click was counted and the dismissal was not.
    void actionSheetDidDismissWithButtonIndex(ui::ActionSheet&, int) override { ++*calls_; }
    void alertViewClickedButtonAtIndex(ui::AlertView&, int) override { ++*calls_; }
    void alertViewDidDismissWithButtonIndex(ui::AlertView&, int) override { ++*calls_; }
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override {
        // The question is counted as well as the closing that follows a true answer, so one click
        // outside an open popover adds 2 in all.
        ++*calls_;
        return true;
    }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { ++*calls_; }

private:
    std::shared_ptr<int> calls_;
};

class LateDelegate : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window_ = std::make_shared<ui::Window>();
        // This has to be the key window: the action sheet case below captures nothing and finds
        // the window through keyWindow().
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        // A popover may still be open here, for instance after a failed assertion. It is closed
        // while the window it was presented in still exists.
        for (const auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
        window_.reset();
    }
    std::shared_ptr<ui::Window> window_;
};

// Each case presses a button while the delegate lives, drops the delegate during the fade and then
// lets the fade end. The count has to stay at the 1 that came from the click.
TEST_F(LateDelegate, AGoneDelegateIsNotCalledWhenTheFadeEnds) {
    struct Case {
        const char* name;
        // Shows something with the delegate and presses one of its buttons; the fade starts.
        std::function<std::weak_ptr<ui::View>(const std::shared_ptr<CountingDelegate>&)> showAndPress;
    } cases[] = {
        {"action sheet",
         [](const std::shared_ptr<CountingDelegate>& d) -> std::weak_ptr<ui::View> {
             // The delegate goes in as a plain pointer. A weak reference can still be made from it
             // because CountingDelegate is owned by a shared_ptr and derives from
             // enable_shared_from_this.
             auto sheet = ui::ActionSheet::make("Sheet", core::weakDelegate<ui::ActionSheetDelegate>(d.get()),
                                                "Cancel", "Delete");
             sheet->showInView(*ui::Window::keyWindow());
             // Emitting the signal runs its handlers before the call returns, so the caller can
             // check the count without running the main loop.
             g_signal_emit_by_name(sheet->buttonWidgetAtIndex(sheet->destructiveButtonIndex()), "clicked");
             // The local shared_ptr ends here and the caller gets a weak one, so the test itself
             // does not keep the sheet alive during the fade.
             return sheet;
         }},
        {"alert",
         [](const std::shared_ptr<CountingDelegate>& d) -> std::weak_ptr<ui::View> {
             auto alert = ui::AlertView::make("Alert", "Message", core::weakDelegate<ui::AlertViewDelegate>(d.get()),
                                              "Cancel", {"OK"});
             alert->show();
             g_signal_emit_by_name(alert->buttonWidgetAtIndex(1), "clicked");
             return alert;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter for each case keeps the calls of the one before out of the sum.
        auto calls = std::make_shared<int>(0);
        auto delegate = std::make_shared<CountingDelegate>(calls);
        std::weak_ptr<ui::View> shown = c.showAndPress(delegate);
        EXPECT_EQ(*calls, 1) << "the click reaches the delegate while it lives";
        // Had the view gone already, dropping the delegate now would come too late to test
        // anything, so the case stops here.
        ASSERT_FALSE(shown.expired()) << "it fades out";
        // The screen that showed it goes while it fades out.
        delegate.reset();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return shown.expired(); }, 10)) << "the fade ended and let go";
        EXPECT_EQ(*calls, 1) << "the end of the fade called nobody";
        // The lists of visible sheets and alerts are shared by the whole program; a leftover would
        // reach into the next case.
        EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
}

TEST_F(LateDelegate, AGoneDelegateOfAPopoverIsNotAskedOnAClickOutside) {
    auto calls = std::make_shared<int>(0);
    auto delegate = std::make_shared<CountingDelegate>(calls);
    auto popover = ui::PopoverController::make(std::make_shared<ui::ViewController>());
    popover->setDelegate(core::weakDelegate<ui::PopoverControllerDelegate>(delegate.get()));
    popover->presentPopoverFromRect({10, 10, 20, 20}, *window_, ui::PopoverArrowDirectionAny, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    delegate.reset();
    // Called directly in place of a real click on the area around the popover, so no pointer input
    // is needed.
    popover->backdropClicked();
    EXPECT_FALSE(popover->isPopoverVisible()) << "with no delegate to ask, a click outside closes it";
    EXPECT_EQ(*calls, 0);

    // A living delegate is asked and told.
    auto living = std::make_shared<CountingDelegate>(calls);
    // The same popover is used again: the new delegate replaces the reference that has expired.
    popover->setDelegate(core::weakDelegate<ui::PopoverControllerDelegate>(living.get()));
    popover->presentPopoverFromRect({10, 10, 20, 20}, *window_, ui::PopoverArrowDirectionAny, false);
    popover->backdropClicked();
    // One call asks and one tells. The click without a delegate left the shared counter at 0, so 0
    // + 2 = 2.
    EXPECT_EQ(*calls, 2);
    EXPECT_FALSE(popover->isPopoverVisible());
}

TEST(DelegateRef, HoldsWeaklyOrRawAndFallsBackToRawForAnOwnerOnTheStack) {
    // A struct inherits publicly by default, which shared_ptr needs in order to set up the
    // enable_shared_from_this base.
    struct Owner : ui::AlertViewDelegate, std::enable_shared_from_this<Owner> {};
    auto owned = std::make_shared<Owner>();
    auto weak = core::weakDelegate<ui::AlertViewDelegate>(owned.get());
    EXPECT_TRUE(weak.isWeak());
    EXPECT_EQ(weak.get(), owned.get());
    EXPECT_EQ(owned.use_count(), 1) << "not kept alive";
    owned.reset();
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(weak.lock());

    // No shared_ptr owns this object, so there is nothing to hold weakly and the reference keeps
    // the bare address. Such a reference cannot notice the end of its object: whoever passes one
    // must keep the object alive for as long as it may be called.
    Owner onStack;
    auto raw = core::weakDelegate<ui::AlertViewDelegate>(&onStack);
    EXPECT_FALSE(raw.isWeak());
    EXPECT_EQ(raw.lock().get(), &onStack);

    // A timer with a target it does not keep: the action is dropped once the target is gone.
    struct Target {
        int fired = 0;
        void fire(core::Timer&) { ++fired; }
    };
    auto target = std::make_shared<Target>();
    auto timer = core::scheduledTimerWithTarget(0.01, true, std::weak_ptr<Target>(target), &Target::fire);
    // Waits for a first firing, so that the stop checked below cannot be that of a timer that
    // never worked.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return target->fired > 0; }, 10));
    target.reset();
    // Polled through the main loop, which gives the timer the chance to find its target gone on a
    // later tick.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !timer->isValid(); }, 10)) << "a repeating timer stops";
}

}  // namespace

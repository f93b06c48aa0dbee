// The reading screen's commands under the virtual display, as a user meets them: a book of
// the test format imported into a real library, the reader in a real window, commands
// chosen by clicking their toolbar buttons or rows of the "More" list.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

#include "BuildConfig.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVBookInfoController.h"
#include "FVBookPositionHUDView.h"
#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"
#include "FVBookTargetPosition.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "FVDefaultsController.h"
#include "FVDownloadsController.h"
#include "FVEditBookController.h"
#include "FVLibrary.h"
#include "FVViewControllerAdditions.h"
#include "FVWordDictionaryController.h"
#include "FolivoDefaults.h"
#include "ReaderScreenTest.h"
#include "TestBook.h"
#include "TestBookView.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using readertest::defaults;
using readertest::TestBookOptions;

namespace {

using ReaderCommandsTest = readertest::ReaderScreenTest;

// Compares both ways: the six numbers listed must be navigational and every other command must not
// be. The failing number is printed, since the loop goes on after a mismatch.
TEST_F(ReaderCommandsTest, CommandsAreRegisteredWithTheirKinds) {
    show();
    for (int item = 1; item <= FVBookToolbar::CommandCount; ++item) {
        const bool navigational = item == 2 || item == 4 || item == 5 || item == 8 || item == 9 || item == 10;
        EXPECT_EQ(navigational, toolbar().actionForBookToolbarItemIsNavigational(item)) << item;
    }
    EXPECT_TRUE(toolbar().actionForBookToolbarItemIsNavigational(FVBookToolbarItemMore));
}

// Each built command, from its toolbar button and from "More": what the user then sees.
TEST_F(ReaderCommandsTest, ToolbarButtonsAndMoreRowsReachTheirCommands) {
    TestBookOptions options;
    // Adds font scaling to the capabilities the test book has by default, for the two font size
    // commands among the cases.
    options.capabilities |= FVBookViewCapabilityFontScale;
    // One command with its preparation and the visible effect that proves it ran. Each case is
    // used twice, so before() must set up or record the state anew every time.
    struct Case {
        int item;
        std::function<void()> before;
        std::function<bool()> happened;
    };
    // These hold the setting as it was just before the command. The lambdas capture them by
    // reference: before() writes them and happened() compares against them, so a switch counts as
    // done when the value differs, whatever it was at first.
    bool invert = false;
    std::int64_t orientation = 0;
    const std::vector<Case> cases = {
        {FVBookToolbarItemDeleteBook, [] {},
         [&] { return controller_->deleteSheet() && controller_->deleteSheet()->isVisible(); }},
        {FVBookToolbarItemSettings, [] {}, [&] { return popoverScreen<FVDefaultsController>() != nullptr; }},
        {FVBookToolbarItemSwapTheme, [&] { invert = defaults().invertTheme(); },
         [&] { return defaults().invertTheme() != invert; }},
        {FVBookToolbarItemBookRotation, [&] { orientation = defaults().orientation(); },
         [&] { return defaults().orientation() != orientation; }},
        {FVBookToolbarItemDownloads, [] {},
         [&] {
             // Downloads come up as a modal screen inside a navigation controller, unlike the
             // screens looked for in a popover, so the check goes through the modal controller to
             // the first screen on its stack.
             auto nav = std::dynamic_pointer_cast<ui::NavigationController>(controller_->modalViewController());
             return nav && !nav->viewControllers().empty() &&
                    std::dynamic_pointer_cast<FVDownloadsController>(nav->viewControllers().front());
         }},
        {FVBookToolbarItemEditInfo, [] {}, [&] { return popoverScreen<FVEditBookController>() != nullptr; }},
        {FVBookToolbarItemDictionary, [] {},
         [&] { return popoverScreen<FVWordDictionaryController>() != nullptr; }},
        {FVBookToolbarItemFontSizeUp, [] { defaults().setFontScale(1.0f); },
         [] { return std::fabs(defaults().fontScale() - 1.1f) < 0.00001f; }},
        {FVBookToolbarItemFontSizeDown, [] { defaults().setFontScale(1.0f); },
         [] { return std::fabs(defaults().fontScale() - 0.9f) < 0.00001f; }},
    };
    // Every command on the toolbar first, then none of them but "More".
    std::vector<int> all;
    for (const auto& c : cases) all.push_back(c.item);
    // In the first pass every command under test has a button of its own.
    openBook(all, options);
    for (bool fromMore : {false, true}) {
        if (fromMore) {
            // With Find alone on the toolbar, the tested commands have to be reached through
            // "More".
            FVBookToolbar::setBookToolbarItems({FVBookToolbarItemFind});
            ASSERT_TRUE(rendered());
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "command " << c.item << (fromMore ? " from More" : " on the toolbar"));
            c.before();
            // Preparing a case can change the font size and so start a reload, and a font size
            // command is ignored while the page loads.
            ASSERT_TRUE(rendered());
            if (fromMore)
                chooseFromMore(c.item);
            else
                clickButton(c.item);
            // A failed expectation lets the remaining commands run, and the trace above names the
            // one that failed.
            EXPECT_TRUE(core::runMainLoopUntil(c.happened, 5));
            // Popovers and modal screens are closed by separate calls. The wait matters because a
            // modal screen that is still leaving would be there when the next command is chosen.
            closeEverything();
            controller_->dismissViewControllerAction();
            ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->modalViewController(); }, 10));
        }
    }
}

TEST_F(ReaderCommandsTest, DeleteAsksFirstAndClosesTheReader) {
    auto book = openBook({FVBookToolbarItemDeleteBook});
    int dismissed = 0;
    // Counts how often the reader asks to be closed; only the confirmed deletion below is expected
    // to lead to that.
    controller_->setDismissTarget([&](FVBookController&) { ++dismissed; });

    clickButton(FVBookToolbarItemDeleteBook);
    auto sheet = controller_->deleteSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ("Permanently delete this book?", sheet->title());
    EXPECT_EQ("Delete Book", sheet->buttonTitleAtIndex(0));
    EXPECT_EQ("Cancel", sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()));
    snapshot("reader-delete-sheet");
    // The cancel button is found through the sheet's own index, so the test does not depend on
    // where it is placed.
    g_signal_emit_by_name(sheet->buttonWidgetAtIndex(sheet->cancelButtonIndex()), "clicked");
    // The first sheet must be gone before the button is clicked again, or the second round could
    // look at the old one.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return ui::ActionSheet::visibleSheets().empty(); }, 10));
    EXPECT_TRUE(library_->bookWithObjectId(book->objectId())) << "Cancel changes nothing";
    EXPECT_TRUE(controller_->book());

    clickButton(FVBookToolbarItemDeleteBook);
    sheet = controller_->deleteSheet();
    ASSERT_TRUE(sheet);
    g_signal_emit_by_name(sheet->buttonWidgetAtIndex(0), "clicked");
    // Checked without running the main loop: the book leaves the library during the click itself.
    // Closing the reader comes later, which is why that is waited for below.
    EXPECT_FALSE(library_->bookWithObjectId(book->objectId()));
    EXPECT_EQ("Deleting Book...", controller_->statusText().value_or(""));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return dismissed == 1; }, 5));
}

TEST_F(ReaderCommandsTest, ADeleteThatFailsSaysWhyAndKeepsTheBook) {
    auto book = openBook({FVBookToolbarItemDeleteBook});
    // A book file that cannot be removed.
    FVLibrary::setFileFailureInjectorForTesting(
        [](const std::string& step, const std::string&) { return step == "trash book"; });
    // The injector fails the single step named "trash book" and lets every other step through, so
    // the deletion gets as far as the file and stops there.
    clickButton(FVBookToolbarItemDeleteBook);
    ASSERT_TRUE(controller_->deleteSheet());
    g_signal_emit_by_name(controller_->deleteSheet()->buttonWidgetAtIndex(0), "clicked");
    // Removed as soon as the click returns, since the injector is static and would otherwise reach
    // later tests. The deletion has been tried by then, as the alert checked next is already
    // visible.
    FVLibrary::setFileFailureInjectorForTesting(nullptr);
    ASSERT_EQ(1u, ui::AlertView::visibleAlerts().size());
    EXPECT_EQ("Error!", ui::AlertView::visibleAlerts().front()->title());
    EXPECT_TRUE(controller_->book()) << "the book stays open";
    EXPECT_TRUE(library_->bookWithObjectId(book->objectId())) << "and in the library";
}

TEST_F(ReaderCommandsTest, SettingsOpenModalInTheirPopoverAndKeepTheControls) {
    openBook({FVBookToolbarItemSettings});
    // The bars are shown first so that the check after the click can tell whether opening the
    // settings hid them.
    controller_->setControlsVisible(true, false, false);
    clickButton(FVBookToolbarItemSettings);
    auto settings = popoverScreen<FVDefaultsController>();
    ASSERT_TRUE(settings);
    auto popover = topPopover();
    // Being modal is what makes the popover ignore the click on its backdrop further down.
    EXPECT_TRUE(popover->contentViewController()->isModalInPopover());
    EXPECT_TRUE(controller_->controlsVisible()) << "opening a screen does not hide the controls";
    snapshot("reader-settings-popover");

    popover->backdropClicked();
    // Lets a closing animation or a queued dismissal finish, so that a popover which is still
    // visible really has stayed open.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(popover->isPopoverVisible()) << "a click outside leaves it open";

    // Saving a larger font reloads the page at the new size.
    auto* view = dynamic_cast<readertest::TestBookView*>(controller_->bookView().get());
    ASSERT_TRUE(view);
    // Taken before saving. The later check asks for more reloads than this, not for an exact
    // number.
    const std::size_t reloads = view->reloads().size();
    // Changes the value held by the settings screen under the key "fontScale"; saveAction() then
    // applies it and closes the popover.
    settings->setFloat(defaults().fontScale() + 0.5f, "fontScale");
    settings->saveAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !popover->isPopoverVisible(); }, 10));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return view->reloads().size() > reloads; }, 10));
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
}

TEST_F(ReaderCommandsTest, APopoverOpenedJustAfterTheReaderAppearedStaysOpen) {
    FVBookToolbar::setBookToolbarItems({FVBookToolbarItemEditInfo});
    show();
    controller_->setBook(addBook({}));
    ASSERT_TRUE(rendered());
    // Called by hand so that the countdown for hiding the controls starts at a known moment.
    controller_->viewDidAppear(false);
    // Uses up part of the 1.2 seconds, so the popover opens while the countdown is still running.
    // Without this pause the test would not show that an open popover holds the hiding off.
    core::runMainLoopFor(0.5);
    clickButton(FVBookToolbarItemEditInfo);
    auto popover = topPopover();
    ASSERT_TRUE(popover);
    // Past the time the controls would have gone after the appearance (1.2 s).
    ASSERT_TRUE(testsupport::waitPastTimers(1.2));
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_TRUE(controller_->controlsVisible());
    // Hiding the controls closes it.
    controller_->setControlsVisible(false, true, true);
    // No main loop runs in between, so hiding the controls must close the popover at once.
    EXPECT_FALSE(popover->isPopoverVisible());
}

TEST_F(ReaderCommandsTest, InfoOpensTheInformationOrTheEditor) {
    auto book = openBook({});
    // The outlet is a container around the real button, which is why the clicks below are emitted
    // on its first child widget.
    auto info = controller_->outlets().infoButton;
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->isHidden());
    // No cover and no description: nothing to show but the editor.
    g_signal_emit_by_name(gtk_widget_get_first_child(info->widget()), "clicked");
    EXPECT_TRUE(popoverScreen<FVEditBookController>());
    closeEverything();

    // The book now has something to show, so the same click leads to the information instead of
    // the editor.
    library_->setDescription(std::string("A book about tests."), book);
    g_signal_emit_by_name(gtk_widget_get_first_child(info->widget()), "clicked");
    auto screen = popoverScreen<FVBookInfoController>();
    ASSERT_TRUE(screen);
    EXPECT_EQ("Test", screen->contentType());
    // It hangs from the information control.
    const ui::Rect control = ui::PopoverController::rectInWindow(*info, info->bounds());
    // Both rectangles are in window coordinates, so they can be compared directly.
    EXPECT_EQ(control, topPopover()->anchorRect());
    EXPECT_FALSE(screen->navigationItem().leftBarButtonItem()) << "a popover needs no way back";
    snapshot("reader-info-popover");
    closeEverything();

    // Taking the book away must hide the control that was visible above.
    controller_->setBook(nullptr);
    EXPECT_TRUE(info->isHidden());
}

TEST_F(ReaderCommandsTest, FontSizeStepsStayWithinTheirBounds) {
    TestBookOptions options;
    options.capabilities |= FVBookViewCapabilityFontScale;
    openBook({FVBookToolbarItemFontSizeUp, FVBookToolbarItemFontSizeDown}, options);
    int posted = 0;
    // Counts changes of "fontScale" alone. This shows that a step at a bound writes nothing at
    // all, which comparing the value before and after could not tell.
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        FolivoDefaults::ChangedNotification, "fontScale", [&](const core::Notification&) { ++posted; });
    struct Case {
        float before;
        int delta;
        // Empty when the step must leave the setting alone and post nothing.
        std::optional<float> after;
    };
    const Case cases[] = {
        {1.0f, 1, 1.1f}, {2.95f, 1, 3.0f}, {3.0f, 1, std::nullopt}, {0.55f, -1, 0.5f}, {0.5f, -1, std::nullopt},
    };
    // A step is 0.1 and stops at 0.5 and 3.0: 2.95 would become 3.05 and is cut to 3.0, and 0.55
    // would become 0.45 and is raised to 0.5. Starting on a bound, there is nothing to change.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.delta);
        defaults().setFontScale(c.before);
        ASSERT_TRUE(rendered());
        // Setting the starting value may itself have posted, so the count begins again just before
        // the step.
        posted = 0;
        controller_->shiftFontSize(c.delta);
        if (c.after) {
            EXPECT_NEAR(*c.after, defaults().fontScale(), 0.00001);
            EXPECT_EQ(1, posted);
        } else {
            EXPECT_EQ(0, posted);
        }
    }
    defaults().setFontScale(1.0f);
    ASSERT_TRUE(rendered());
    // Five steps lead from 1.0 to 0.5. As 0.1 has no exact binary form, the result can miss 0.5 by
    // a tiny amount, hence the tolerance below and the extra step that must still count as being
    // at the bound.
    for (int i = 0; i < 5; ++i) {
        controller_->fontSizeDownAction();
        ASSERT_TRUE(rendered());
    }
    EXPECT_NEAR(0.5, defaults().fontScale(), 0.00001);
    posted = 0;
    controller_->fontSizeDownAction();
    EXPECT_EQ(0, posted) << "a drifted 0.5 is the bound";
    // From 0.5 it takes 25 steps to reach 3.0, so the last five press against the upper bound. The
    // limit is checked after each step, without tolerance, so that rounding cannot carry the value
    // past it.
    for (int i = 0; i < 30; ++i) {
        controller_->fontSizeUpAction();
        ASSERT_TRUE(rendered());
        ASSERT_LE(defaults().fontScale(), 3.0f);
    }
    EXPECT_NEAR(3.0, defaults().fontScale(), 0.00001);
    // While the page loads nothing changes.
    defaults().setFontScale(1.0f);
    // Puts the controller into the loading state directly, so the check does not depend on
    // catching a real load in progress.
    controller_->setLoading(true);
    posted = 0;
    controller_->fontSizeUpAction();
    EXPECT_EQ(0, posted);
    controller_->setLoading(false);
}

TEST_F(ReaderCommandsTest, RotationLockAndItsRules) {
    openBook({FVBookToolbarItemBookRotation});
    controller_->setControlsVisible(true, false, false);
    // -1 means that no orientation is locked. The command then locks the one the window has, and a
    // second use sets -1 again.
    defaults().setOrientation(-1);
    clickButton(FVBookToolbarItemBookRotation);
    EXPECT_EQ(1, defaults().orientation()) << "the window is portrait";
    EXPECT_FALSE(controller_->controlsVisible());
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(controller_->shouldAutorotateToInterfaceOrientation(3));
    controller_->bookRotationAction();
    EXPECT_EQ(-1, defaults().orientation());
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(3));
    struct Case {
        int saved, wanted;
        bool allowed;
    };
    // An unlocked setting allows both orientations tried here, while a locked one allows itself
    // and refuses the other.
    for (const Case& c : {Case{-1, 1, true}, Case{-1, 3, true}, Case{1, 1, true}, Case{1, 3, false}})
        EXPECT_EQ(c.allowed, FVBookController::savedOrientationAllowsRotationToOrientation(c.saved, c.wanted));
    // Switched-off interaction on the gesture surface is the sign of a page turn in progress. The
    // lock is off at this point, so refusing orientation 3 can come from nothing but the turn.
    controller_->outlets().gestureView->setUserInteractionEnabled(false);
    EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(controller_->shouldAutorotateToInterfaceOrientation(3)) << "nothing turns during a turn";
    controller_->outlets().gestureView->setUserInteractionEnabled(true);
}

TEST_F(ReaderCommandsTest, CommandsWithoutABookDoNothingHarmful) {
    show();
    // Every command is invoked directly, whether or not the toolbar would offer it without a book.
    for (int item = 1; item <= FVBookToolbar::CommandCount; ++item) {
        SCOPED_TRACE(item);
        toolbar().invokeActionForBookToolbarItem(item);
        // Gives work put off by the command a chance to run while the trace still names that
        // command.
        core::runMainLoopFor(0.05);
        closeEverything();
        // Some commands may open a screen even without a book; it is cleared away so that each
        // command starts from the bare reader.
        controller_->dismissViewControllerAction();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->modalViewController(); }, 10));
    }
    controller_->infoAction();
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    // Delete was among the commands above, and with no book it must not even ask.
    EXPECT_FALSE(controller_->deleteSheet());
}

TEST_F(ReaderCommandsTest, ThePositionDisplayIsCentredBetweenTheBars) {
    openBook({});
    const ui::Rect view = controller_->view()->bounds();
    const ui::Rect hud = controller_->outlets().positionHUDView->frame();
    const double top = controller_->outlets().topBarView->bounds().height();
    const double bottom = controller_->outlets().bottomBarView->bounds().height();
    // The display sits on whole pixels, rounded down: a view 601 wide and a display 200 wide give
    // 200.5, so x is 200.
    EXPECT_EQ(std::floor((view.width() - hud.width()) / 2), hud.x());
    // Centred in the space the bars leave and not in the whole view. With a height of 800, bars of
    // 44 and 50 and a display of 100, y is 44 + (800 - 44 - 50 - 100) / 2 = 347.
    EXPECT_EQ(std::floor(top + (view.height() - top - bottom - hud.height()) / 2), hud.y());
}

}  // namespace

namespace {

TEST_F(ReaderCommandsTest, FindNextMovesToTheNextHitAndWraps) {
    TestBookOptions options;
    // Five sections, numbered from 0, leave room before and after section 1, where every case
    // starts.
    options.pagesPerSection = {4, 4, 4, 4, 4};
    openBook({FVBookToolbarItemFindNext}, options);
    auto* view = dynamic_cast<readertest::TestBookView*>(controller_->bookView().get());
    ASSERT_TRUE(view);
    // Moves the view to a known place and waits for it. The assertion inside ends this lambda
    // alone, not the test.
    auto at = [&](int section, int page) {
        view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(section, page));
        ASSERT_TRUE(rendered());
    };
    // Builds a searcher holding one hit for each listed section without running a search. The hits
    // carry a section but no page; pages within the section on screen come from the test view.
    auto resultsIn = [&](std::vector<int> sections) {
        auto searcher = std::make_shared<FVBookSearcher>(controller_->bookContent());
        FVBookSearcher::Results results;
        for (int s : sections) results.push_back(std::make_shared<FVBookSearchResult>("hit", core::Range{0, 3}, s));
        searcher->insertResults({}, 0, results);
        return searcher;
    };
    // next and first are the pages the test view reports for the following hit and the first hit
    // in the current section, with 0 for none. after is the expected section and page.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<FVBookSearcher>()> searcher;
        double next, first;
        std::optional<std::pair<int, int>> after;  // nothing: no move and no push
    };
    // The order of preference is a later hit in this section, then the next section with a hit,
    // then a wrap to the start. The first two cases report page 3 as next and still must not move:
    // without results the view's answer does not count.
    const std::vector<Case> cases = {
        {"no searcher", [] { return nullptr; }, 3, 0, std::nullopt},
        {"no results", [&] { return resultsIn({}); }, 3, 0, std::nullopt},
        {"next hit on this section", [&] { return resultsIn({1}); }, 3, 0, std::make_pair(1, 3)},
        {"next section with a hit",
         [&] {
             // From section 1 the hit in 0 lies behind and 2 is nearer than 4, so the reader goes
             // to section 2, page 1.
             return resultsIn({0, 2, 4});
         },
         0, 0, std::make_pair(2, 1)},
        {"wraps to the first",
         [&] {
             // Nothing follows section 1, so the search starts over at section 0 even though this
             // section has a hit as well.
             return resultsIn({0, 1});
         },
         0, 0, std::make_pair(0, 1)},
        {"wraps into this section", [&] { return resultsIn({1}); }, 0, 2, std::make_pair(1, 2)},
        {"wraps to nothing", [&] { return resultsIn({1}); }, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Done before the reported pages and the stack size are set up, so the move to the start
        // cannot disturb either of them.
        at(1, 1);
        controller_->setSearcher(c.searcher());
        view->setSearchResultPages(c.next, c.first);
        // The back stack is never emptied between cases, so only its growth during the click is
        // compared.
        const std::size_t pushed = controller_->backStack().size();
        clickButton(FVBookToolbarItemFindNext);
        ASSERT_TRUE(rendered());
        if (c.after) {
            // page() is a double and is cut to an int so that the pair can be compared with the
            // expected one.
            EXPECT_EQ(*c.after, std::make_pair(controller_->section(), static_cast<int>(controller_->page())));
            EXPECT_EQ(pushed + 1, controller_->backStack().size()) << "every move pushes the position first";
        } else {
            // Without an expected move both the place and the back stack must be as before, so
            // going back later does not meet an entry for a jump that never took place.
            EXPECT_EQ(std::make_pair(1, 1),
                      std::make_pair(controller_->section(), static_cast<int>(controller_->page())));
            EXPECT_EQ(pushed, controller_->backStack().size());
        }
    }
}

}  // namespace

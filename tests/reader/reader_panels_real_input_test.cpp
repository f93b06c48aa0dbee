// The reader's panels opened and used with real X events, as a user's mouse and keyboard reach
// them through GTK: a click on the Find button, the phrase typed into the search bar and
// Return, a click on a match; a click on the Bookmarks button and a click outside the panel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "FVBookJumpsController.h"
#include "FVBookSearchController.h"
#include "FVBookSearchResult.h"
#include "FVBookToolbar.h"
#include "FVViewControllerAdditions.h"
#include "PanelTestSupport.h"
#include "RealInput.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/PopoverController.h"
#include "OwnDisplay.h"
#include "platform/ui/SearchBar.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("ReaderPanelsRealInput");

using readertest::PanelTest;

class ReaderPanelsRealInput : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        FVBookToolbar::setBookToolbarItems({FVBookToolbarItemBookmarks, FVBookToolbarItemFind});
    }
    // The middle of a widget, in the window.
    std::optional<ui::Point> centreOf(GtkWidget* widget) {
        graphene_rect_t b;
        if (!widget || !gtk_widget_compute_bounds(widget, window->widget(), &b)) return std::nullopt;
        return ui::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    }
    std::optional<ui::Point> commandButton(int item) {
        auto button = reader->outlets().bookToolbar->barButtonItemWithTag(item);
        return button ? centreOf(button->widget()) : std::nullopt;
    }
    // The controls fully shown, so that a click reaches the toolbar.
    bool controlsShown() {
        reader->setControlsVisible(true, true, false);
        return core::runMainLoopUntil([&] { return reader->outlets().topBarView->alpha() >= 1.0; }, 5);
    }
};

TEST_F(ReaderPanelsRealInput, FindAndBookmarksOpenedAndUsedFromTheXServer) {
    ASSERT_TRUE(openFile(readertest::writeLanternBook(dir.path())));
    testsupport::RealInput input(*window);
    ASSERT_TRUE(input.available());

    ASSERT_TRUE(controlsShown());
    auto find = commandButton(FVBookToolbarItemFind);
    ASSERT_TRUE(find);
    input.click(*find);
    std::shared_ptr<FVBookSearchController> panel;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            panel = std::dynamic_pointer_cast<FVBookSearchController>(reader->presentedController());
            return panel && panel->isViewLoaded() && panel->searchBar() && panel->searchBar()->isFirstResponder();
        },
        10))
        << "a click on Find opens the search panel, its bar ready for typing";
    for (const char* letter : {"l", "a", "n", "t", "e", "r", "n"}) input.key(letter);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchBar()->text() == "lantern"; }, 5))
        << panel->searchBar()->text();
    input.key("Return");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().size() == 100; }, 60)) << "typed and searched";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !panel->tableView()->visibleCells().empty(); }, 10));
    const auto rows = panel->tableView()->indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty());
    const ui::IndexPath chosen = rows.size() > 1 ? rows[1] : rows[0];
    const auto result = panel->searchResults()[chosen.row];
    auto at = centreOf(panel->tableView()->cellForRowAtIndexPath(chosen)->widget());
    ASSERT_TRUE(at);
    input.click(*at);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return FVViewControllerAdditions::allPopovers().empty(); }, 5))
        << "a click on a match closes the panel";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return settled() && reader->section() == result->section(); }, 60))
        << "and turns to the match's chapter";

    ASSERT_TRUE(controlsShown());
    auto bookmarks = commandButton(FVBookToolbarItemBookmarks);
    ASSERT_TRUE(bookmarks);
    input.click(*bookmarks);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return std::dynamic_pointer_cast<FVBookJumpsController>(reader->presentedController()) != nullptr; }, 10))
        << "a click on Bookmarks opens the jumps panel";
    ASSERT_TRUE(core::runMainLoopUntil(
        [] { return !FVViewControllerAdditions::allPopovers().empty() &&
                    FVViewControllerAdditions::allPopovers().back()->isPopoverVisible(); },
        5));
    snapshot("reader-real-bookmarks-panel");
    // Far from the popover, which hangs from the toolbar at the bottom.
    input.click({384, 150});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return FVViewControllerAdditions::allPopovers().empty(); }, 5))
        << "a click outside closes it";
    EXPECT_FALSE(reader->presentedController());
}

}  // namespace

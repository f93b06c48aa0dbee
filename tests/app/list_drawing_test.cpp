// The Library tab's lists in the running shell draw exactly the rows and titles they count:
// no row scrolled away stays under or over the "Collections" and "Subjects" titles, and no
// title of one mode stays over the rows of the next, through scrolls, mode switches, edit
// mode and reloads.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "BuildConfig.h"
#include "FVLibrary.h"
#include "FVLibraryController.h"
#include "FolivoAppDelegate.h"
#include "SimulatedRun.h"
#include "TableDrawing.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace {

class ListDrawing : public testsupport::EmptyLibraryRunTest {
protected:
    FVLibraryController& tab() {
        run_->delegate->tabController()->setSelectedIndex(FolivoAppDelegate::LibraryTab);
        auto root = std::dynamic_pointer_cast<FVLibraryController>(
            run_->delegate->libraryNavController()->viewControllers().front());
        EXPECT_TRUE(root);
        root->view();
        return *root;
    }
    void chooseMode(int mode) {
        GtkWidget* button = tab().modeControl()->segmentWidget(static_cast<std::size_t>(mode));
        ASSERT_TRUE(button);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
    }
    // Until the window has drawn a few frames, then what is drawn against what is counted.
    std::string drawnAfter() {
        GtkWidget* list = tab().tableView()->listWidget();
        GdkFrameClock* clock = gtk_widget_get_frame_clock(list);
        int painted = 0;
        gulong handler = 0;
        if (clock)
            handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &painted);
        core::runMainLoopUntil(
            [&] {
                gtk_widget_queue_draw(list);
                return painted >= 3;
            },
            10);
        if (handler) g_signal_handler_disconnect(clock, handler);
        return testsupport::drawnRowsMismatch(*tab().tableView());
    }
    void saveArtifact(const std::string& name) {
        const std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
        core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
        EXPECT_TRUE(run_->delegate->window()->snapshotPNG(path));
    }
};

}  // namespace

TEST_F(ListDrawing, GroupsInEditModeDrawOnlyTheirRows) {
    auto& library = *FVLibrary::sharedLibrary();
    std::string subjects;
    for (int i = 0; i < 14; ++i) subjects += "<dc:subject>Subject " + std::to_string(10 + i) + "</dc:subject>";
    auto book = importBook("Alpha", "Ann", subjects);
    for (int i = 0; i < 14; ++i)
        library.addBook(book, *library.createUserAlbumWithName("Shelf " + std::to_string(10 + i)));

    auto& screen = tab();
    chooseMode(FVLibraryController::GroupsMode);
    EXPECT_EQ("", drawnAfter()) << "Groups";
    screen.editControl()->action()();
    EXPECT_EQ("", drawnAfter()) << "editing";
    auto& table = *screen.tableView();
    for (double y : {150.0, 420.0, 700.0, 980.0, 300.0}) {
        table.setContentOffsetY(y);
        EXPECT_EQ("", drawnAfter()) << "editing, scrolled to " << y;
    }
    saveArtifact("library-groups-editing-scrolled.png");
    screen.doneControl()->action()();
    EXPECT_EQ("", drawnAfter()) << "done editing";
    table.setContentOffsetY(0);
    EXPECT_EQ("", drawnAfter()) << "back at the top";

    // To the other modes and back: no title of one stays over the rows of another.
    for (int mode :
         {FVLibraryController::BooksMode, FVLibraryController::AuthorsMode, FVLibraryController::GroupsMode}) {
        chooseMode(mode);
        EXPECT_EQ("", drawnAfter()) << "mode " << mode;
    }
    library.createUserAlbumWithName("Shelf 99");
    EXPECT_EQ("", drawnAfter()) << "after a reload for a new collection";
}

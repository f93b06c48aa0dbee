#pragma once
// The reading screen as a user meets it, for the checks of its input and commands: a book of
// the test format imported into a real library, the reader in a real window, commands
// chosen by clicking their toolbar buttons or rows of the "More" list.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "FVLibrary.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "ReaderOpening.h"
#include "Settling.h"
#include "TestBook.h"
#include "TestBookView.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace readertest {

// The reader as the root of a new window, shown on the display; fails the check when it does
// not appear.
inline void showReader(std::shared_ptr<ui::Window>& window, const std::shared_ptr<FVBookController>& controller) {
    window = std::make_shared<ui::Window>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window, 10));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller->visible(); }, 10));
}

// Waits until the reader shows a rendered page with no load running.
inline bool readerRendered(const FVBookController& controller, double timeout = 10) {
    return waitForReader(controller, {ReaderOpenOptions::Until::Rendered, timeout});
}

inline FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

class ReaderScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        core::UserDefaults::standard().resetForTesting();
        core::Paths::removeAll(core::Paths::containerRoot());
        db_ = FMDatabase::databaseWithPath(dir_.file("DB.dat"));
        ASSERT_TRUE(db_->open());
        library_ = std::make_shared<FVLibrary>(db_);
        FVLibrary::setSharedLibrary(library_);
        defaults().setPageEffect(std::string("None"));
        defaults().setEnableTips(false);
        format_ = std::make_unique<readertest::TestBookFormat>();
        controller_ = std::make_shared<FVBookController>();
    }
    void TearDown() override {
        closeEverything();
        controller_.reset();
        window_.reset();
        core::runMainLoopFor(0.05);
        format_.reset();
        FVLibrary::setSharedLibrary(nullptr);
    }

    // Whatever a check opened goes, as the user would close it.
    static void closeEverything() {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        for (auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        FVViewControllerAdditions::dismissAllPopovers();
        core::runMainLoopFor(0.05);
    }

    std::shared_ptr<FVBook> addBook(const readertest::TestBookOptions& options, const std::string& name = "book") {
        auto book = library_->importBookWithPath(format_->writeBook(dir_.file(name + ".testbook"), options), true,
                                                 std::nullopt, std::nullopt, "");
        EXPECT_TRUE(book);
        return book;
    }

    void show() { showReader(window_, controller_); }

    bool rendered(double timeout = 10) { return readerRendered(*controller_, timeout); }

    // Shows the reader with a rendered book whose toolbar holds these commands.
    std::shared_ptr<FVBook> openBook(const std::vector<int>& toolbar, readertest::TestBookOptions options = {}) {
        FVBookToolbar::setBookToolbarItems(toolbar);
        show();
        auto book = addBook(options);
        EXPECT_TRUE(openInReader(*controller_, book, {ReaderOpenOptions::Until::Rendered, 10}));
        return book;
    }

    FVBookToolbar& toolbar() { return *controller_->outlets().bookToolbar; }

    // Two fingers on the gesture surface spreading apart by distance points in all (a pinch
    // when negative), as a touchpad pinch feeds them; lifted at the end unless asked not to.
    void spreadFingers(double distance, bool lift = true) {
        auto& surface = *controller_->outlets().gestureView;
        const double half = distance / 4;
        surface.touchesBegan({{1, {300, 500}, {300, 500}}, {2, {468, 500}, {468, 500}}});
        surface.touchesMoved({{1, {300 - half, 500}, {300, 500}}, {2, {468 + half, 500}, {468, 500}}});
        surface.touchesMoved(
            {{1, {300 - 2 * half, 500}, {300 - half, 500}}, {2, {468 + 2 * half, 500}, {468 + half, 500}}});
        if (lift)
            surface.touchesEnded(
                {{1, {300 - 2 * half, 500}, {300 - 2 * half, 500}}, {2, {468 + 2 * half, 500}, {468 + 2 * half, 500}}});
    }

    // A click on the command's toolbar button.
    void clickButton(int item) {
        auto button = toolbar().barButtonItemWithTag(item);
        ASSERT_TRUE(button) << "command " << item << " is not on the toolbar";
        ASSERT_TRUE(button->widget());
        g_signal_emit_by_name(button->widget(), "clicked");
    }

    // The command chosen in the "More" list, which closes before the command runs.
    void chooseFromMore(int item) {
        clickButton(FVBookToolbarItemMore);
        auto list = controller_->moreActionsController();
        ASSERT_TRUE(list);
        std::size_t row = 0;
        for (; row < 20 && list->bookToolbarItemForRow(row) != item; ++row) {
        }
        ASSERT_LT(row, 20u) << "command " << item << " is not in the list";
        list->tableView()->userSelectRow({0, row});
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->moreActionsController(); }, 10));
    }

    static std::shared_ptr<ui::PopoverController> topPopover() {
        auto& list = FVViewControllerAdditions::allPopovers();
        return list.empty() ? nullptr : list.back();
    }

    // The screen shown in the top popover, out of its navigation controller.
    template <class T>
    static std::shared_ptr<T> popoverScreen() {
        auto popover = topPopover();
        if (!popover) return nullptr;
        auto content = popover->contentViewController();
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(content))
            content = nav->viewControllers().empty() ? nullptr : nav->viewControllers().front();
        return std::dynamic_pointer_cast<T>(content);
    }

    void snapshot(const std::string& name) {
        core::runMainLoopFor(0.3);
        const std::string dir = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(window_->snapshotPNG(dir + "/" + name + ".png"));
    }

    testsupport::TempDir dir_;
    std::shared_ptr<FMDatabase> db_;
    std::shared_ptr<FVLibrary> library_;
    std::unique_ptr<readertest::TestBookFormat> format_;
    std::shared_ptr<FVBookController> controller_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace readertest

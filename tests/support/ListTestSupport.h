#pragma once
// The host of the book-list tests: a real library over a fresh DB.dat in the test's own
// container (installed as the shared library, with the download manager reset onto it), a
// table screen in a navigation controller that records what its manager tells it, and a
// 768 x 1024 window to show it in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVTableManager.h"
#include "FVTableViewController.h"
#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "library_files_test_support.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace liststest {

// A list screen as the Library tab's are: its table answers to the manager.
class HostScreen : public FVTableViewController, public FVTableManagerDelegate {
public:
    explicit HostScreen(ui::TableViewStyle style = ui::TableViewStyle::Plain) : FVTableViewController(style) {}
    void tableManagerStatusDidChange(FVTableManager&) override { ++statusChanges; }
    // Loads the view and hands the table to the manager.
    void install(std::shared_ptr<FVTableManager> m) {
        view();
        manager = std::move(m);
        manager->setDelegate(this);
        tableView()->setAllowsSelectionDuringEditing(true);
        tableView()->setDelegate(manager.get());
        tableView()->setDataSource(manager.get());
    }
    std::shared_ptr<FVTableManager> manager;
    int statusChanges = 0;
};

class ListsFixture : public libraryfiles::LibraryFilesFixture {
protected:
    void SetUp() override {
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        libraryfiles::LibraryFilesFixture::SetUp();
        // The fixture owns the library; the shared handle only borrows it.
        FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(library_.get(), [](FVLibrary*) {}));
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        // Every test library numbers its books from 1: forget what an earlier test cached.
        core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    }
    void TearDown() override {
        if (window_) window_->setRootViewController(nullptr);
        if (screen_) screen_->manager.reset();
        nav_.reset();
        window_.reset();
        screen_.reset();
        testsupport::waitUntilIdle();
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        FVLibrary::setSharedLibrary(nullptr);
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        libraryfiles::LibraryFilesFixture::TearDown();
    }

    // A book imported from an EPUB file the test makes; any title, markup and length included.
    std::shared_ptr<FVBook> book(const std::string& title, const std::string& author = "Some Author") {
        const std::string file = bookFile("book-" + std::to_string(++books_) + ".epub",
                                          libraryfiles::epub(libraryfiles::titled(libraryfiles::xmlEscaped(title),
                                                                                  libraryfiles::xmlEscaped(author))));
        return library_->importBookWithPath(file, false, std::nullopt, std::nullopt, "");
    }

    // The host screen in a navigation controller, not shown.
    HostScreen& screen(ui::TableViewStyle style = ui::TableViewStyle::Plain) {
        screen_ = std::make_shared<HostScreen>(style);
        nav_ = std::make_shared<ui::NavigationController>(screen_);
        return *screen_;
    }
    // Shows the screen in a 768 x 1024 window and waits until its rows are laid out.
    void show() {
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        settle();
    }
    // Runs the loop until the table has placed cells for what it shows, and the window has
    // been laid out and drawn after the changes so far.
    void settle() {
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                auto table = screen_ ? screen_->tableView() : nullptr;
                return table && (!table->indexPathsForVisibleRows().empty() || table->flattenedCount() == 0);
            },
            10.0));
        if (window_) EXPECT_TRUE(testsupport::waitUntilSettled(*window_));
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }
    std::string artifact(const std::string& name) const {
        const std::string dir = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
        std::filesystem::create_directories(dir);
        return dir + "/" + name;
    }

    int books_ = 0;
    std::shared_ptr<HostScreen> screen_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace liststest

// The reading screen's one bookmark list: the same object for the reader's whole life, refilled
// in place when a book opens, and no panel of the old book left over the new one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "FVBook.h"
#include "FVBookController.h"
#include "FVLibrary.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "TemporaryLibrary.h"
#include "TestBook.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Window.h"

namespace {

// Compares the list by pointer and reads it through the pointer taken before a book was open, so a
// controller that swapped in a new list would fail even with the right contents. The books carry
// one and two bookmarks, so the size tells whose are shown.
TEST(BookmarkList, OneListRefilledInPlaceAndOldPanelsClosed) {
    ASSERT_TRUE(testsupport::haveDisplay());
    // Reset comes first; done later, it would undo the two settings made below.
    core::UserDefaults::standard().resetForTesting();
    testsupport::TemporaryLibrary lib;
    FolivoDefaults::sharedDefaults().setPageEffect(std::string("None"));
    FolivoDefaults::sharedDefaults().setEnableTips(false);
    readertest::TestBookFormat format;
    testsupport::TempDir dir;
    auto add = [&](const std::string& name) {
        return lib.library().importBookWithPath(
            format.writeBook(dir.file(name + ".testbook"), readertest::TestBookOptions{}), true, std::nullopt,
            std::nullopt, "");
    };
    auto first = add("first");
    auto second = add("second");
    // The bookmarks below dereference both books, so the test stops here if an import failed.
    ASSERT_TRUE(first && second);
    lib.library().createBookmarkWithName("one", "0.1", 0.1, 0.1, *first);
    lib.library().createBookmarkWithName("two", "0.2", 0.2, 0.2, *second);
    lib.library().createBookmarkWithName("three", "0.3", 0.3, 0.3, *second);

    auto controller = std::make_shared<FVBookController>();
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller->visible(); }, 10));

    const auto list = controller->bookmarkList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    controller->setBook(first);
    ASSERT_EQ(list, controller->bookmarkList()) << "the list is never replaced";
    ASSERT_EQ(1u, list->size());
    // Created as "one" and read back as "One": the name comes back with a capital.
    EXPECT_EQ("One", list->front()->name());

    // A panel of the first book is open when the second one comes.
    auto panel = std::make_shared<ui::ViewController>();
    FVViewControllerAdditions::presentViewController(panel, *controller, {}, false);
    ASSERT_EQ(1u, FVViewControllerAdditions::allPopovers().size());
    controller->setBook(second);
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    EXPECT_EQ(list, controller->bookmarkList());
    ASSERT_EQ(2u, list->size());
    EXPECT_EQ("Two", (*list)[0]->name());

    // With no book open the list is emptied, not dropped.
    controller->setBook(nullptr);
    EXPECT_EQ(list, controller->bookmarkList());
    EXPECT_TRUE(list->empty());
    // Lets work that is already queued run while the controller is still alive, before it and then
    // the window are released.
    core::runMainLoopFor(0.4);
    controller.reset();
    window.reset();
    core::runMainLoopFor(0.05);
}

}  // namespace

/*
 * Drives two tick-list screens, one for the collections of a book and one for its subjects, and
 * checks what they show and give back. A test makes books in the fixture's library, builds a
 * controller from one book and an initial list, shows it in a window, then taps, types or changes
 * the library. After each change rows() flattens the list into strings to compare. The lists work
 * on their own copy of the ticks, so a row can differ from what the library stores, and several
 * expectations rest on that gap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FVInputStringController.h"
#include "FVSelectGroupsController.h"
#include "ListTestSupport.h"
#include "Settling.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace {

class ChecklistsTest : public liststest::ListsFixture {
protected:
    void SetUp() override {
        liststest::ListsFixture::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
    }
    // The window lets go of its root before the navigation controller is dropped, and the main
    // loop then runs until idle, so that work the screen left queued is done before the base
    // fixture tears down.
    void TearDown() override {
        if (window_) window_->setRootViewController(nullptr);
        checklistNav_.reset();
        testsupport::waitUntilIdle();
        liststest::ListsFixture::TearDown();
    }
    // Shows the checklist in a navigation controller in a window.
    void showChecklist(const std::shared_ptr<FVSelectGroupsController>& list) {
        checklistNav_ = std::make_shared<ui::NavigationController>(list);
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        window_->setRootViewController(checklistNav_);
        window_->makeKeyAndVisible();
        // rows() dereferences the table view, so the list must have one before a test reads it.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return list->isAppearing() && list->tableView(); }, 10.0));
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }
    // Each row as "name|detail|checked".
    static std::vector<std::string> rows(FVSelectGroupsController& list) {
        // Cells come from the data source rather than from the table's visible rows, so rows
        // scrolled out of sight are included.
        std::vector<std::string> out;
        auto& table = *list.tableView();
        for (std::size_t r = 0; r < list.tableViewNumberOfRowsInSection(table, 0); ++r) {
            auto cell = list.tableViewCellForRowAtIndexPath(table, ui::IndexPath{0, r});
            out.push_back(cell->textLabel()->text() + "|" + cell->detailTextLabel()->text() + "|" +
                          (cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark ? "x" : "-"));
        }
        return out;
    }
    std::shared_ptr<ui::NavigationController> checklistNav_;
};

TEST_F(ChecklistsTest, UntickingTheOnlyCollectionShowsAtOnceAndCancelGivesTheInitialArray) {
    auto dune = book("Dune");
    auto emma = book("Emma");
    auto shelf = library_->createUserAlbumWithName("Shelf");
    library_->addBook(dune, *shelf);
    library_->addBook(emma, *shelf);
    // The array is held by a shared pointer because the cancel check below compares pointers, not
    // contents.
    auto initial = std::make_shared<const FVSelectAlbumsController::Albums>(library_->userAlbumsWithBook(*dune));
    auto list = std::make_shared<FVSelectAlbumsController>(dune, initial);
    showChecklist(list);
    EXPECT_EQ(list->title(), "Select Collections");
    EXPECT_TRUE(checklistNav_->isToolbarHidden());
    EXPECT_EQ(rows(*list), std::vector<std::string>({"Shelf|Dune, Emma|x"}));

    // Unticking removes Dune from the row's book names at once, although the library still has it
    // in Shelf: the detail text follows the tick.
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), ui::IndexPath{0, 0});
    EXPECT_EQ(rows(*list), std::vector<std::string>({"Shelf|Emma|-"}));
    EXPECT_TRUE(list->selectedAlbums()->empty());

    int dismissed = 0;
    list->setDismissTarget([&] { ++dismissed; });
    list->navigationItem().leftBarButtonItem()->action()();
    EXPECT_EQ(dismissed, 1);
    // Cancel must hand back the very array passed in, not an equal copy.
    EXPECT_EQ(list->selectedAlbums(), initial);
    // Nothing was stored: the library still has the book in the collection.
    EXPECT_EQ(library_->userAlbumsWithBook(*dune).size(), 1u);
}

TEST_F(ChecklistsTest, AddSubjectTakesANewTrimmedSubjectOnce) {
    auto dune = book("Dune");
    auto emma = book("Emma");
    library_->setSubjects({"Fiction"}, *emma, false);
    auto initial = std::make_shared<const FVSelectSubjectsController::Subjects>();
    auto list = std::make_shared<FVSelectSubjectsController>(dune, initial);
    showChecklist(list);
    EXPECT_EQ(list->title(), "Select Subjects");
    // The toolbar carries the Add button, so it shows here, while the collections list hides it.
    EXPECT_FALSE(checklistNav_->isToolbarHidden());
    ASSERT_EQ(list->toolbarItems().size(), 2u);
    EXPECT_EQ(list->toolbarItems()[1]->systemItem(), ui::BarButtonSystemItem::Add);
    EXPECT_EQ(rows(*list), std::vector<std::string>({"Fiction|Emma|-"}));

    struct Step {
        std::string typed;
        bool cancel;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> withPoetry{"Fiction|Emma|-", "Poetry|Dune|x"};
    // The steps run on one list, each starting from what the last left. The first adds Poetry
    // already ticked, the second repeats it and must not add another row, the third is blank once
    // trimmed, and the fourth is typed but cancelled.
    for (const Step& step : {Step{"Poetry", false, withPoetry}, Step{"Poetry", false, withPoetry},
                             Step{"   ", false, withPoetry}, Step{"Drama", true, withPoetry}}) {
        SCOPED_TRACE("typed '" + step.typed + "'");
        list->toolbarItems()[1]->action()();
        auto input = list->inputController();
        ASSERT_TRUE(input);
        EXPECT_EQ(input->title(), "Add Subject");
        EXPECT_EQ(input->promptLabel(), "Subject");
        EXPECT_EQ(input->prefillText(), "Enter subject");
        // The text field may not exist until the input screen has loaded its view, and setText
        // below needs it.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return input->textField() != nullptr; }, 10.0));
        input->textField()->setText(step.typed);
        if (step.cancel) {
            input->cancelAction();
        } else {
            input->saveAction();
        }
        EXPECT_TRUE(core::runMainLoopUntil([&] { return rows(*list) == step.expected; }, 10));
        EXPECT_EQ(rows(*list), step.expected);
    }
    EXPECT_EQ(*list->selectedSubjects(), std::vector<std::string>({"Poetry"}));
}

TEST_F(ChecklistsTest, ImportingAndDeletingAnotherBookRereadsAndKeepsTheTicks) {
    auto dune = book("Dune");
    auto emma = book("Emma");
    library_->setSubjects({"Fiction"}, *emma, false);
    // The tick comes from this list alone: the library has no subject stored for Dune, yet the row
    // must read "Dune, Emma".
    auto initial = std::make_shared<const FVSelectSubjectsController::Subjects>(std::vector<std::string>{"Fiction"});
    auto list = std::make_shared<FVSelectSubjectsController>(dune, initial);
    showChecklist(list);
    EXPECT_EQ(rows(*list), std::vector<std::string>({"Fiction|Dune, Emma|x"}));

    auto ivanhoe = book("Ivanhoe");
    library_->setSubjects({"Fiction"}, *ivanhoe, false);
    // Ivanhoe gets its subject after it was made, so the notice is posted by hand to have the list
    // read it. No main loop runs before the check, so the rows must be right when post returns.
    core::NotificationCenter::defaultCenter().post(FVLibrary::ImportedBookNotification);
    EXPECT_EQ(rows(*list), std::vector<std::string>({"Fiction|Dune, Emma, Ivanhoe|x"}));

    // No notice is posted here: the list has to follow the deletion by itself, again without the
    // main loop running.
    library_->deleteBook(emma);
    EXPECT_EQ(rows(*list), std::vector<std::string>({"Fiction|Dune, Ivanhoe|x"}));
}

TEST_F(ChecklistsTest, HostileNamesShowAsPlainText) {
    auto dune = book("Dune");
    const std::string rtl = "\u05e9\u05dc\u05d5\u05dd";
    const std::string longName(1000, 'n');
    std::vector<std::string> names{"<b>x</b>", "%@", rtl, longName};
    for (const auto& name : names) {
        auto album = library_->createUserAlbumWithName(name);
        library_->addBook(dune, *album);
    }
    auto list =
        std::make_shared<FVSelectAlbumsController>(dune, std::make_shared<const FVSelectAlbumsController::Albums>());
    showChecklist(list);
    auto shown = rows(*list);
    ASSERT_EQ(shown.size(), names.size());
    for (const auto& name : names) {
        // The detail is empty and the row unticked because the initial array is empty, even though
        // Dune was added to each collection above. "%@" thus gives "%@||-".
        const std::string expected = name + "||-";
        // The search ignores row order, and the message is cut to 20 characters to keep the
        // 1000-character name out of the log.
        EXPECT_NE(std::find(shown.begin(), shown.end(), expected), shown.end()) << name.substr(0, 20);
    }
}

}  // namespace

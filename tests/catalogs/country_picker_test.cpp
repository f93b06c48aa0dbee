// The country list in a host screen: its rows, names and order, the checkmark on the code
// given, and the code handed back when a row is picked or the list is cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"
#include "FVSelectCountryController.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace {

// Opens a country list on a navigation stack and reads back what it shows and what it answers.
// open() makes a picker for a code and pushes it; the dismiss target notes the selected code in
// answers_ and pops the picker, so picking and cancelling both end there. rowNames() asks the
// controller for its cells directly, as a table would, and so covers rows that are scrolled out of
// sight.
class CountryPicker : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
    }
    // The dismiss target works through screen_, so no picker may be dismissed once this has run.
    void TearDown() override {
        picker_.reset();
        screen_.reset();
    }
    void open(const std::string& code) {
        picker_ = std::make_shared<FVSelectCountryController>(code);
        // The picker comes in as an argument and is not captured: a shared pointer to it inside
        // its own target would keep it alive for good. The code is read before the pop.
        picker_->setDismissTarget([this](FVSelectCountryController& p) {
            answers_.push_back(p.selectedCountry());
            screen_->nav->popViewControllerAnimated(false);
        });
        screen_->nav->pushViewController(picker_, false);
        // The push is not animated, but the table is still waited for, since rowNames()
        // dereferences it without a check.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return picker_->isAppearing() && picker_->tableView(); }, 10));
    }
    // The names of the rows as the table shows them, and the rows with a checkmark.
    std::vector<std::string> rowNames(std::vector<std::string>* checked = nullptr) {
        auto& table = *picker_->tableView();
        std::vector<std::string> names;
        const std::size_t rows = picker_->tableViewNumberOfRowsInSection(table, 0);
        for (std::size_t row = 0; row < rows; ++row) {
            auto cell = picker_->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(row, 0));
            names.push_back(cell->textLabel()->text());
            // Names are added to the vector without emptying it, so a caller that uses it twice
            // clears it in between.
            if (checked && cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark)
                checked->push_back(names.back());
        }
        return names;
    }
    // A name that is not listed gives the number of rows, one past the last valid index, which the
    // caller has to rule out.
    std::size_t rowOf(const std::string& name) {
        auto names = rowNames();
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    std::unique_ptr<catalogtest::ScreenWindow> screen_;
    std::shared_ptr<FVSelectCountryController> picker_;
    // One code for each dismissal, in order.
    std::vector<std::string> answers_;
};

TEST_F(CountryPicker, ListsTheTableSortedByName) {
    open("KR");
    EXPECT_EQ(picker_->title(), "Select Country");
    EXPECT_EQ(picker_->numberOfSectionsInTableView(*picker_->tableView()), 1u);
    const auto names = rowNames();
    ASSERT_EQ(names.size(), 246u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "a plain comparison of the names";
    EXPECT_EQ(names.front(), "Aaland Islands");
    const auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // The third letter decides here, "a" before "i". In the next line it is the fifth, "a" in
    // "Britain" before "i" in "British".
    EXPECT_LT(at("Brazil"), at("Britain (UK)"));
    EXPECT_LT(at("Britain (UK)"), at("British Indian Ocean Territory"));

    struct Sample {
        const char* code;
        const char* name;
    };
    for (const Sample& s : {Sample{"AN", "Netherlands Antilles"}, Sample{"GB", "Britain (UK)"},
                            Sample{"KR", "Korea (South)"}, Sample{"KP", "Korea (North)"},
                            Sample{"AX", "Aaland Islands"}, Sample{"KN", "St Kitts & Nevis"},
                            Sample{"CD", "Congo (Dem. Rep.)"}, Sample{"TL", "East Timor"}, Sample{"MK", "Macedonia"},
                            Sample{"SZ", "Swaziland"}, Sample{"CI", "Cote d'Ivoire"}, Sample{"RE", "Reunion"}})
        EXPECT_EQ(picker_->countryName(s.code), s.name) << s.code;
    // A code without an entry gives an empty name, not an error.
    for (const char* gone : {"BQ", "CW", "SS", "SX"}) EXPECT_EQ(picker_->countryName(gone), "") << gone;
    for (const auto& n : names)
        EXPECT_TRUE(std::all_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << n;
    screen_->savePicture("country-picker.png");
}

TEST_F(CountryPicker, TheCodeGivenIsCheckedAndCancelKeepsIt) {
    open("KR");
    std::vector<std::string> checked;
    rowNames(&checked);
    EXPECT_EQ(checked, std::vector<std::string>{"Korea (South)"});
    // action() returns the stored function and the second pair of brackets runs it, as a click
    // would.
    picker_->navigationItem().leftBarButtonItem()->action()();
    EXPECT_EQ(answers_, std::vector<std::string>{"KR"});

    answers_.clear();
    open("ZZ");
    checked.clear();
    rowNames(&checked);
    EXPECT_TRUE(checked.empty()) << "a code not in the list checks nothing";
    auto cancel = picker_->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->systemItem(), ui::BarButtonSystemItem::Cancel);
    cancel->action()();
    // The code is handed back as it was given, even though no row stands for it.
    EXPECT_EQ(answers_, std::vector<std::string>{"ZZ"});
    // The root on top again shows that the target also popped the picker.
    EXPECT_EQ(screen_->nav->topViewController(), screen_->root);
}

TEST_F(CountryPicker, PickingARowAnswersItsCode) {
    open("KR");
    const std::size_t row = rowOf("Korea (North)");
    // 246 is the row count, and also what rowOf() returns for a missing name.
    ASSERT_LT(row, 246u);
    picker_->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(row, 0), ui::TableViewScrollPosition::Middle,
                                                 false);
    picker_->tableViewDidSelectRowAtIndexPath(*picker_->tableView(), ui::IndexPath::forRow(row, 0));
    EXPECT_EQ(answers_, std::vector<std::string>{"KP"});
    // The picker has left the stack by now; picker_ keeps it alive for this question.
    EXPECT_EQ(picker_->selectedCountry(), "KP");
}

}  // namespace

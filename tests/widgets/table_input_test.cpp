// The one-line text entry screen: its Save button follows the text and the validator; Save and
// Cancel hand the result back through the dismiss action.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "FVInputStringController.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// Drives the text entry screen as a user would, inside a navigation controller in a visible
// window. SetUp starts it with the string "Old" and records what each dismissal hands back in
// results. A test then types into the GTK entry, looks at the Save button or runs the actions, and
// compares. The screen must have appeared before a test begins, since typing needs its text field.
class TableInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
        input = std::make_shared<FVInputStringController>();
        input->setPromptLabel("Collection Name");
        input->setString(std::string("Old"));
        input->setDismissAction([this](FVInputStringController& c) { results.push_back(c.string()); });
        nav = std::make_shared<ui::NavigationController>(input);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return input->textField() != nullptr && input->isAppearing(); }, 10.0));
    }
    void TearDown() override {
        // TearDown also runs when SetUp stops early, and then there is no window yet.
        if (window) window->setRootViewController(nullptr);
    }
    // Writes to the GTK entry beneath the field, so the screen learns of the text through the
    // entry's change signal, as with real typing.
    void type(const std::string& text) { gtk_editable_set_text(GTK_EDITABLE(input->textField()->entryWidget()), text.c_str()); }
    // Asked for anew each time, because the button is removed and put back as the text changes.
    const std::shared_ptr<ui::BarButtonItem>& save() { return input->navigationItem().rightBarButtonItem(); }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVInputStringController> input;
    std::shared_ptr<ui::NavigationController> nav;
    // An empty optional marks a cancel, which keeps it apart from any saved text.
    std::vector<std::optional<std::string>> results;
};

TEST_F(TableInputTest, TheRowShowsTheStringUnderThePrompt) {
    EXPECT_EQ("Old", input->textField()->text());
    EXPECT_EQ("Collection Name", input->textField()->placeholder());
    EXPECT_EQ("Collection Name", input->tableViewTitleForHeaderInSection(*input->tableView(), 0).value_or(""));
    EXPECT_NE(nullptr, input->navigationItem().leftBarButtonItem());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->isToolbarHidden());
    ASSERT_NE(nullptr, save());
    EXPECT_TRUE(save()->isSystemItem());  // no label: the system Save button
}

TEST_F(TableInputTest, ValidatorAndEmptyTextRemoveTheSaveButton) {
    input->setValidateAction([](const std::string& s) { return s.find(' ') == std::string::npos; });
    input->setSaveLabel("Create");
    struct Step {
        const char* text;
        bool saveShown;
    };
    // The empty text has no space, so the validator accepts it; the button goes because of the
    // screen's own rule. Each step switches the state, so the button must both leave and return.
    const Step steps[] = {{"Two words", false}, {"Oneword", true}, {"", false}, {"x", true}};
    for (const auto& s : steps) {
        type(s.text);
        EXPECT_EQ(s.saveShown, save() != nullptr) << "'" << s.text << "'";
        if (save()) {
            EXPECT_EQ("Create", save()->title());
            EXPECT_EQ(ui::BarButtonItemStyle::Done, save()->style());
        }
    }
}

TEST_F(TableInputTest, SaveAndCancelHandBackTheResult) {
    type("New name");
    ASSERT_NE(nullptr, save());
    // The first call fetches the button's action and the second pair of brackets runs it.
    save()->action()();
    // Cancel comes last because it clears the string; the other way round, the saved text would be
    // lost.
    input->cancelAction();
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ(std::optional<std::string>("New name"), results[0]);
    EXPECT_EQ(std::nullopt, results[1]);
    EXPECT_EQ(std::nullopt, input->string());
}

}  // namespace

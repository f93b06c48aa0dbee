// The book source form: which addresses make a URL, when Save is offered, what a new and an
// existing source store, its look, and the form the shell opens for a catalog address.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "CatalogTestSupport.h"
#include "FVEditBookSourceController.h"
#include "FVGetBooksController.h"
#include "FVLibrary.h"
#include "FolivoAppDelegate.h"
#include "FolivoAppState.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "SimulatedRun.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace {

TEST(BookSourceEditorURLs, AddressesWithoutASchemeAreTakenAsHTTP) {
    struct Case {
        std::string input;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"example.org/opds", "http://example.org/opds"},
        {"https://example.org/opds", "https://example.org/opds"},
        {"ftp://example.org/x", "ftp://example.org/x"},
        {"a b", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = FVEditBookSourceController::validateURLString(c.input);
        // Both sides are optionals, so a URL where none is expected fails just as a wrong one
        // does.
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, c.url);
    }
}

// Runs the form in a navigation controller over a temporary library. The open helper plays the
// part of the screen that pushed the form: it records each dismissal and pops the form, which lets
// the tests check that Save and Cancel report back once.
class BookSourceEditor : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        library_ = std::make_unique<testsupport::TemporaryLibrary>();
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
    }
    void TearDown() override {
        // The form goes first, then the window, and the library they work on last. Resetting a
        // pointer that was not set does nothing.
        editor_.reset();
        screen_.reset();
        library_.reset();
    }
    FVLibrary& library() { return library_->library(); }

    // Pushes the form and waits until it has appeared (it then follows typing).
    void open(std::shared_ptr<FVEditBookSourceController> editor) {
        editor_ = std::move(editor);
        // The fixture's own editor_ pointer keeps the form alive after the pop, so its fields can
        // still be read.
        editor_->setDismissTarget([this](FVEditBookSourceController& e) {
            dismissed_.push_back(&e);
            screen_->nav->popViewControllerAnimated(false);
        });
        screen_->nav->pushViewController(editor_, false);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return editor_->isAppearing() && editor_->isViewLoaded(); }, 10));
        ASSERT_TRUE(testsupport::waitUntilIdle());
    }
    // Types into a field as the user would (the entry's own text changes).
    static void type(ui::TextField& field, const std::string& text) {
        gtk_editable_set_text(GTK_EDITABLE(field.entryWidget()), text.c_str());
    }
    bool saveShown() const {
        auto item = editor_->navigationItem().rightBarButtonItem();
        return item && item->isSystemItem() && item->systemItem() == ui::BarButtonSystemItem::Save;
    }
    // Runs the item's action directly, without a click. A missing item or action fails the test
    // here instead of crashing; the assertion leaves just this helper, and the test goes on.
    void press(const std::shared_ptr<ui::BarButtonItem>& item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->action());
        item->action()();
    }
    void chooseSegment(int index) {
        // Switching the toggle button on sends the change through the control, so the tests cover
        // the path from the widget to the form's type.
        gtk_toggle_button_set_active(
            GTK_TOGGLE_BUTTON(editor_->typeControl()->segmentWidget(static_cast<std::size_t>(index))), TRUE);
    }

    std::unique_ptr<testsupport::TemporaryLibrary> library_;
    std::unique_ptr<catalogtest::ScreenWindow> screen_;
    std::shared_ptr<FVEditBookSourceController> editor_;
    std::vector<FVEditBookSourceController*> dismissed_;
};

// A null source opens the form for a new one. Save needs both a name that is more than white space
// and an address that makes a URL: three spaces or a tab fail on the name, "a b" fails on the
// address.
TEST_F(BookSourceEditor, SaveIsOfferedOnlyForANameAndAURL) {
    open(std::make_shared<FVEditBookSourceController>(nullptr));
    EXPECT_EQ(editor_->title(), "Add Book Source");
    ASSERT_TRUE(editor_->navigationItem().leftBarButtonItem());
    EXPECT_EQ(editor_->navigationItem().leftBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Cancel);
    EXPECT_TRUE(editor_->nameField()->isFirstResponder()) << "the name field takes the keyboard";
    struct Case {
        std::string name, url;
        bool save;
    };
    const std::vector<Case> cases = {
        {"", "", false},
        {"Shelf", "", false},
        {"", "example.org", false},
        {"Shelf", "example.org/opds", true},
        {"   ", "example.org/opds", false},
        {"Shelf", "a b", false},
        {"Shelf", "https://example.org/opds", true},
        {"\t", "https://example.org/opds", false},
    };
    // Save appears in the fourth and the seventh row and is gone between them, so the same pointer
    // the second time shows that the item is kept and not made anew.
    std::shared_ptr<ui::BarButtonItem> firstSave;
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.name + "' '" + c.url + "'");
        type(*editor_->nameField(), c.name);
        type(*editor_->locationField(), c.url);
        EXPECT_EQ(saveShown(), c.save);
        if (c.save) {
            if (!firstSave) firstSave = editor_->navigationItem().rightBarButtonItem();
            EXPECT_EQ(editor_->navigationItem().rightBarButtonItem(), firstSave) << "Save is made once";
        }
    }
    EXPECT_TRUE(dismissed_.empty());
}

TEST_F(BookSourceEditor, ANewSourceIsSavedWithItsType) {
    open(std::make_shared<FVEditBookSourceController>(nullptr));
    auto control = editor_->typeControl();
    EXPECT_FALSE(control->isHidden());
    EXPECT_EQ(control->selectedSegmentIndex(), 0);
    EXPECT_EQ(control->titleForSegmentAtIndex(0), "OPDS Catalog");
    EXPECT_EQ(control->titleForSegmentAtIndex(1), "Web Page");
    EXPECT_EQ(editor_->nameLabel()->text(), "Name");
    EXPECT_EQ(editor_->locationLabel()->text(), "URL");
    EXPECT_EQ(editor_->nameField()->placeholder(), "Enter catalog name");
    EXPECT_EQ(editor_->locationField()->placeholder(), "Enter catalog URL");
    // Chosen after the first look at the placeholders, which must follow the type. Web page
    // differs from the segment selected at first, so a choice that was not passed on would show up
    // in the stored source.
    chooseSegment(1);
    EXPECT_EQ(editor_->type(), FVBookSource::TypeWebPage);
    EXPECT_EQ(editor_->nameField()->placeholder(), "Enter page name");
    EXPECT_EQ(editor_->locationField()->placeholder(), "Enter page URL");
    type(*editor_->nameField(), "News Page");
    type(*editor_->locationField(), "news.example/books");
    catalogtest::ScreenWindow& s = *screen_;
    s.savePicture("book-source-editor-new.png");
    press(editor_->navigationItem().rightBarButtonItem());
    ASSERT_EQ(dismissed_.size(), 1u);
    EXPECT_EQ(dismissed_[0], editor_.get());
    auto sources = library().userSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]->name(), "News Page");
    EXPECT_EQ(sources[0]->location(), "http://news.example/books");
    EXPECT_EQ(sources[0]->type(), FVBookSource::TypeWebPage);
    ASSERT_TRUE(editor_->source());
    // The form now holds the stored source; equal ids show that it is the same one.
    EXPECT_EQ(editor_->source()->objectId(), sources[0]->objectId());
    EXPECT_EQ(screen_->nav->topViewController(), screen_->root);
}

TEST_F(BookSourceEditor, AnExistingSourceKeepsItsTypeAndCancelStoresNothing) {
    // A web page, because a new form starts out as a catalog: a type reset by editing would go
    // unnoticed with a catalog here.
    auto source = library().createUserSourceWithName("Old Name", "http://old.example/feed", FVBookSource::TypeWebPage);
    ASSERT_TRUE(source);
    open(std::make_shared<FVEditBookSourceController>(source));
    EXPECT_EQ(editor_->title(), "Edit Book Source");
    EXPECT_FALSE(editor_->isNew());
    EXPECT_TRUE(editor_->typeControl()->isHidden());
    EXPECT_EQ(editor_->nameField()->text(), "Old Name");
    EXPECT_EQ(editor_->locationField()->text(), "http://old.example/feed");
    EXPECT_EQ(editor_->nameField()->placeholder(), "Enter page name");
    type(*editor_->nameField(), "Changed");
    press(editor_->navigationItem().leftBarButtonItem());
    ASSERT_EQ(dismissed_.size(), 1u);
    auto sources = library().userSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]->name(), "Old Name") << "Cancel stores nothing";
    EXPECT_EQ(editor_->name(), "Changed") << "the form keeps what was typed";

    // The same source is now edited and saved. The record of the cancelled round is dropped, so
    // the count of one below belongs to Save.
    dismissed_.clear();
    open(std::make_shared<FVEditBookSourceController>(sources[0]));
    type(*editor_->nameField(), "New Name");
    type(*editor_->locationField(), "new.example/feed");
    press(editor_->navigationItem().rightBarButtonItem());
    ASSERT_EQ(dismissed_.size(), 1u);
    sources = library().userSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]->name(), "New Name");
    EXPECT_EQ(sources[0]->location(), "http://new.example/feed");
    EXPECT_EQ(sources[0]->type(), FVBookSource::TypeWebPage) << "the type stays";
}

TEST_F(BookSourceEditor, TheTabletFormIsBlueGrey) {
    open(std::make_shared<FVEditBookSourceController>("Shelf", "http://shelf.example/opds"));
    screen_->savePicture("book-source-editor.png");
    // The picture is read back from the saved file, so the colour checked is the one drawn.
    auto picture = gfx::Image::fromFile(std::string(FOLIVO_BINARY_DIR) + "/artifacts/book-source-editor.png");
    ASSERT_FALSE(picture.isNull());
    // Below the form, on the right: only the background.
    const auto pixel = testsupport::pixelAt(picture, picture.width() - 30, picture.height() / 2);
    EXPECT_TRUE(testsupport::looksLike(pixel, 197, 204, 212, 2)) << testsupport::describe(pixel);
}

using ShellBookSource = testsupport::FreshInstallTest;

// The folivocatalogs address must come out as an https URL with the same host, port and path, and
// the host alone becomes the suggested name. An address typed without a scheme gets http instead.
TEST_F(ShellBookSource, ACatalogAddressOpensTheFormOnTheGetBooksTab) {
    // Declared before the run, so it is destroyed after it. Its port goes into the address.
    catalogtest::Server server;
    testsupport::SimulatedRun run;
    run.settle();
    auto tabs = run.delegate->tabController();
    // Starting from another tab makes the switch to Get Books visible.
    tabs->setSelectedIndex(FolivoAppDelegate::LibraryTab);
    const int port = server.url("/").port();
    const std::string address = "folivocatalogs://127.0.0.1:" + std::to_string(port) + "/opds";
    EXPECT_TRUE(run.delegate->applicationHandleOpenURL(run.app, address));
    EXPECT_EQ(tabs->selectedIndex(), static_cast<std::size_t>(FolivoAppDelegate::GetBooksTab));
    EXPECT_EQ(FolivoAppState::sharedState().selectedSubtabForTab(FolivoAppDelegate::GetBooksTab), 1);
    auto nav = run.delegate->getBooksNavController();
    // The form may already lie on top, so the tab's own screen is taken from the bottom of the
    // stack.
    auto root = std::dynamic_pointer_cast<FVGetBooksController>(nav->viewControllers().front());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mode(), FVGetBooksController::SharedMode) << "the tab shows its sources";
    std::shared_ptr<FVEditBookSourceController> editor;
    // The form may appear some turns of the main loop later. The lambda fills editor, which the
    // checks below go on using; while another kind of screen is on top the cast gives null and the
    // wait goes on.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            editor = std::dynamic_pointer_cast<FVEditBookSourceController>(nav->topViewController());
            return editor && editor->isAppearing();
        },
        10));
    EXPECT_EQ(editor->title(), "Add Book Source");
    EXPECT_EQ(editor->nameField()->text(), "127.0.0.1");
    EXPECT_EQ(editor->locationField()->text(), "https://127.0.0.1:" + std::to_string(port) + "/opds");
    EXPECT_EQ(editor->typeControl()->selectedSegmentIndex(), 0);
    ASSERT_TRUE(editor->navigationItem().rightBarButtonItem());
    editor->navigationItem().rightBarButtonItem()->action()();
    // The pop may take further turns of the main loop; editor still holds the form, so the
    // pointers can be compared.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return nav->topViewController() != editor; }, 10)) << "Save pops it";
    // The running app stores into the shared library, so the result is looked up there.
    auto sources = FVLibrary::sharedLibrary()->userSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]->name(), "127.0.0.1");
    EXPECT_EQ(sources[0]->location(), "https://127.0.0.1:" + std::to_string(port) + "/opds");
    EXPECT_EQ(sources[0]->type(), FVBookSource::TypeCatalog);
    run.terminate();
}

}  // namespace

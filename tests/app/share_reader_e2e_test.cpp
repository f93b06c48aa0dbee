// Sharing from the real reading screen, as a reader does it: a book of the corpus imported into
// a fresh library and opened, the toolbar's Share or the passage panel's Share, the "Share With:"
// sheet answered through its buttons, and the chosen screen in a popover from the page: the mail
// composer handing the message with the book to a stand-in mail program, and the short-message
// share page in the program's browser, from a stand-in page or from a port where nothing answers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "BuildConfig.h"
#include "CommunityTestSupport.h"
#include "FVBookController.h"
#include "FVBookToolbar.h"
#include "FVLibrary.h"
#include "FVShareTextHelper.h"
#include "FVShareTextMailComposerController.h"
#include "FVTextDetailView.h"
#include "FVTwitterComposerController.h"
#include "FVViewControllerAdditions.h"
#include "FVWebBrowserController.h"
#include "FolivoDefaults.h"
#include "LoopbackServer.h"
#include "PdfTestWriter.h"
#include "MailStandIn.h"
#include "ReaderOpening.h"
#include "Settling.h"
#include "RestAndAnswers.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/sec/FileKeychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

namespace fs = std::filesystem;

class ShareFromTheReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        testsupport::startAfresh();
        FolivoDefaults::sharedDefaults().setEnableTips(false);
        set("storeLinkAddress", "https://store.example");
        set("twitterAccountName", "@folivo");
        FVShareTextHelper::setCanSendMailForTesting(true);
        run_ = std::make_unique<SimulatedRun>();
        run_->settle();
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        for (auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(0, false);
        FVViewControllerAdditions::dismissAllPopovers();
        testsupport::waitUntilIdle();
        run_.reset();
        FVLibrary::setSharedLibrary(nullptr);
        FVShareTextHelper::setCanSendMailForTesting(std::nullopt);
    }
    static void set(const char* key, const std::string& value) {
        core::UserDefaults::standard().setObject(core::Value(value), key);
    }

    // A book on the reading screen, its first page rendered.
    std::shared_ptr<FVBookController> open(const std::string& file) {
        return readertest::openBook(*run_, file);
    }

    // The sheet's button with this title, pressed as a user presses it.
    static void choose(ui::ActionSheet& sheet, const std::string& title) {
        for (int i = 0; i < sheet.numberOfButtons(); ++i)
            if (sheet.buttonTitleAtIndex(i) == title) return communitytest::press(sheet, i);
        ADD_FAILURE() << "no button " << title;
    }

    // The shown sheet, once it has faded in.
    static std::shared_ptr<ui::ActionSheet> shownSheet(FVBookController& reader) {
        core::runMainLoopUntil([&] { return reader.shareSheet() && reader.shareSheet()->isVisible(); }, 10);
        return reader.shareSheet();
    }

    // The one popover's screen, as the top of its navigation controller.
    template <typename T>
    static std::shared_ptr<T> presented() {
        auto& popovers = FVViewControllerAdditions::allPopovers();
        if (popovers.size() != 1) return nullptr;
        auto content = popovers.front()->contentViewController();
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(content))
            content = nav->topViewController();
        return std::dynamic_pointer_cast<T>(content);
    }

    bool picture(const std::string& name) {
        // Sheets, popovers and alerts fade in.
        auto& window = *run_->delegate->window();
        if (!core::runMainLoopUntil([&] { return testsupport::atRest(window); }, 10)) return false;
        if (!testsupport::waitUntilSettled(window)) return false;
        const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
        fs::create_directories(folder);
        return run_->delegate->window()->snapshotPNG(folder + "/" + name);
    }

    static bool closed(FVBookController& reader) {
        return core::runMainLoopUntil(
            [&] { return FVViewControllerAdditions::allPopovers().empty() && !reader.presentedController(); }, 10);
    }

    std::unique_ptr<SimulatedRun> run_;
};

// A PDF keeps its file when it is opened (an EPUB is unpacked, and its file goes).
TEST_F(ShareFromTheReader, TheReadingStatusByMailWithTheBookAttached) {
    testsupport::MailStandIn standIn(0);
    testsupport::TempDir folder;
    {
        std::ofstream out(folder.file("sample.pdf"), std::ios::binary);
        out << PdfFixtures::sampleBook();
    }
    auto reader = open(folder.file("sample.pdf"));
    ASSERT_TRUE(reader);
    auto& book = *reader->book();

    reader->outlets().bookToolbar->invokeActionForBookToolbarItem(FVBookToolbarItemShare);
    auto sheet = shownSheet(*reader);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Share With:");
    std::vector<std::string> titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, (std::vector<std::string>{"Facebook", "Twitter", "Mail", "Cancel"}));
    EXPECT_TRUE(picture("share-sheet.png"));
    choose(*sheet, "Mail");

    auto mail = presented<FVShareTextMailComposerController>();
    ASSERT_TRUE(mail) << "the composer in a popover from the page";
    EXPECT_FALSE(reader->shareSheet());
    const std::string name = FVLibrary::sharedLibrary()->suggestedFileNameForBook(book);
    EXPECT_EQ(mail->attachmentLabel()->text(), name);
    EXPECT_EQ(mail->subject(), book.title());
    EXPECT_EQ(mail->messageBody().rfind("Starting " + book.title() + " using https://store.example/apps/Folivo", 0), 0u)
        << mail->messageBody();
    EXPECT_EQ(mail->messageBody().back(), '.');
    EXPECT_TRUE(picture("share-mail-composer.png"));

    mail->sendItem()->action()();
    ASSERT_TRUE(closed(*reader)) << "a hand-off closes the composer";
    EXPECT_EQ(standIn.after("--subject"), book.title());
    EXPECT_EQ(standIn.after("--body"), mail->messageBody());
    EXPECT_EQ(core::Paths::lastComponent(standIn.after("--attach")), name);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(ShareFromTheReader, APassageFromThePanelOnTheSharePage) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    testsupport::Server page;
    page.set("/home", {200, "text/html",
                       "<html><head><title>Share</title></head><body style='font:32px sans-serif'>"
                       "<h1>Share page</h1></body></html>"});
    set("twitterShareAddress", page.base());
    auto reader = open(corpus + "/epub/wasteland.epub");
    ASSERT_TRUE(reader);

    // The passage panel over the page, with "Tom & Jerry #1" selected, and its Share.
    const std::string passage = "Tom & Jerry #1 +x";
    auto panel = FVTextDetailView::loadFromInterface();
    ASSERT_TRUE(panel);
    panel->setFrame({100, 100, 320, 480});
    panel->setDelegate(reader.get());
    run_->delegate->window()->addSubview(panel);
    panel->setText(passage, true, {0, static_cast<std::size_t>(passage.size())}, std::any());
    g_signal_emit_by_name(panel->textControl->segmentWidget(FVTextDetailView::Share), "clicked");
    if (panel->textControl->selectedSegmentIndex() != FVTextDetailView::Share)
        panel->textControl->setSelectedSegmentIndex(FVTextDetailView::Share);
    auto sheet = shownSheet(*reader);
    ASSERT_TRUE(sheet);
    panel->removeFromSuperview();
    choose(*sheet, "Twitter");

    auto browser = presented<FVWebBrowserController>();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return page.hits("/home") == 1 && !browser->webView()->isLoading(); }, 30));
    const auto items = page.requestsFor("/home").front().queryItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, "status");
    EXPECT_EQ(items[0].second, "Reading " + reader->book()->title() + " using @folivo. \u201cI. THE BURIAL OF THE DEAD\u201d: " + passage);
    EXPECT_TRUE(picture("share-page.png"));
    auto done = browser->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(done);
    done->action()();
    EXPECT_TRUE(closed(*reader));

    // Nothing answers: the browser says so, and Done still closes it.
    std::string closedPort;
    {
        testsupport::Server gone;
        closedPort = gone.base();
    }
    set("twitterShareAddress", closedPort);
    reader->outlets().bookToolbar->invokeActionForBookToolbarItem(FVBookToolbarItemShare);
    sheet = shownSheet(*reader);
    ASSERT_TRUE(sheet);
    choose(*sheet, "Twitter");
    browser = presented<FVWebBrowserController>();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 30));
    EXPECT_EQ(ui::AlertView::visibleAlerts().front()->title(), "Error!");
    EXPECT_TRUE(picture("share-page-unreachable.png"));
    communitytest::press(*ui::AlertView::visibleAlerts().front(), 0);
    browser->navigationItem().leftBarButtonItem()->action()();
    EXPECT_TRUE(closed(*reader));
}

// The short-message composer that posts by itself is made by nothing in the program; shown
// from the reading screen as the other composers are, it sits in a popover over the page.
TEST_F(ShareFromTheReader, TheStatusComposerOverTheReadingScreen) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    testsupport::TempDir keys;
    sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(keys.file("keychain.plist")));
    struct Keychain {
        ~Keychain() { sec::Keychain::setSharedForTesting(nullptr); }
    } restore;
    auto reader = open(corpus + "/epub/wasteland.epub");
    ASSERT_TRUE(reader);
    auto composer = std::make_shared<FVTwitterComposerController>();
    composer->setMessage("Reading The Waste Land using @folivo.");
    FVViewControllerAdditions::presentViewController(std::make_shared<ui::NavigationController>(composer), *reader,
                                                     FVViewControllerAdditions::Anchor(*reader->outlets().gestureView),
                                                     false);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return composer->isViewLoaded() && gtk_widget_get_mapped(composer->view()->widget()); }, 10));
    EXPECT_EQ(presented<FVTwitterComposerController>(), composer);
    EXPECT_TRUE(picture("share-status-composer.png"));
    FVViewControllerAdditions::dismissAllPopovers();
    EXPECT_TRUE(closed(*reader));
}

}  // namespace

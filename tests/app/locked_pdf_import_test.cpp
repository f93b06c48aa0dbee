// Locked PDFs dropped into Documents: the password form never stands under an alert (the
// start-up tip waits for it, or it waits for the tip), two locked files are asked for one
// after the other by name, and a password kept in the keyring opens the file unasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CatalogTestSupport.h"
#include "FVAuthenticationManager.h"
#include "FVModalAuthenticationCredentialSource.h"
#include "FVModalAuthenticationCredentialSourceBasicController.h"
#include "FVTipManager.h"
#include "FolivoDefaults.h"
#include "PdfLockedCopy.h"
#include "PdfTestWriter.h"
#include "Settling.h"
#include "SharedFolderSupport.h"
#include "platform/sec/FileKeychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"

namespace fs = std::filesystem;

namespace {

using sharedfolder::settle;

class LockedPdfImport : public sharedfolder::SharedFolderTest {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        sharedfolder::SharedFolderTest::SetUp();
        sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir.file("kc.plist")));
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
        source_ = std::make_shared<FVModalAuthenticationCredentialSource>();
        FVAuthenticationManager::sharedManager().setCredentialSource(source_);
        testsupport::writeFile(dir.file("plain.pdf"), PdfFixtures::sampleBook());
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        if (source_ && source_->isAsking()) press(form().cancelControl());
        // The form slides away before its source goes.
        if (source_) core::runMainLoopUntil([&] { return !source_->isShown(); }, 10);
        FVAuthenticationManager::sharedManager().setCredentialSource(nullptr);
        source_.reset();
        screen_.reset();
        sec::Keychain::setSharedForTesting(nullptr);
        sharedfolder::SharedFolderTest::TearDown();
    }
    void dropLocked(const std::string& name, const std::string& password) {
        ASSERT_TRUE(PdfFixtures::lockedCopy(dir.file("plain.pdf"), shared + "/" + name, password));
        settle(shared + "/" + name);
    }
    FVModalAuthenticationCredentialSourceBasicController& form() { return source_->basicController(); }
    bool formShown(double seconds = 15) {
        return core::runMainLoopUntil([&] { return source_->isShown() && form().titleLabel(); }, seconds);
    }
    static void press(const std::shared_ptr<ui::BarButtonItem>& item) {
        g_signal_emit_by_name(item->widget(), "clicked");
    }
    void answer(const std::string& password, bool remember) {
        form().passField()->setText(password);
        form().rememberControl()->setOn(remember);
        press(form().submitControl());
    }

    std::unique_ptr<catalogtest::ScreenWindow> screen_;
    std::shared_ptr<FVModalAuthenticationCredentialSource> source_;
};

TEST_F(LockedPdfImport, TwoFilesAskInTurnByNameAndNeverUnderTheTip) {
    dropLocked("First Locked.pdf", "one");
    dropLocked("Second Locked.pdf", "two");
    // The tip is up first: the form waits for it.
    FVTipManager::defaultManager().showTip();
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    library->importFileSystemBooks();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return FVAuthenticationManager::sharedManager().isAsking(); }, 30));
    // Past a few of the form's looks at whether an alert is still up.
    ASSERT_TRUE(testsupport::waitPastTimers(0.3));
    EXPECT_FALSE(source_->isShown()) << "no form under the tip";
    screen_->savePicture("locked-pdf-waits-for-tip.png");
    // "Show Next Tip" while a password is wanted: the form comes first, the next tip after it.
    g_signal_emit_by_name(ui::AlertView::visibleAlerts().front()->buttonWidgetAtIndex(FVTipManager::ShowNextTipButton),
                          "clicked");
    ASSERT_TRUE(formShown());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "no tip over the form";

    std::vector<std::string> asked;
    asked.push_back(form().titleLabel()->text());
    EXPECT_EQ(form().promptLabel()->text(), "Enter document password:");
    EXPECT_TRUE(form().reasonControl()->title().empty()) << "no stray '?' beside the prompt";
    screen_->savePicture("locked-pdf-prompt.png");
    answer(asked.back() == "First Locked" ? "one" : "two", false);
    // The second file is asked for once it has been downloaded. The tip held back may come in
    // between, with the second form waiting for it, never under it.
    auto secondAsked = [&] {
        return source_->isShown() && form().titleLabel()->text() != asked.front() &&
               ui::AlertView::visibleAlerts().empty();
    };
    ASSERT_TRUE(core::runMainLoopUntil([&] { return secondAsked() || !ui::AlertView::visibleAlerts().empty(); }, 30));
    if (!secondAsked()) {
        EXPECT_EQ(ui::AlertView::visibleAlerts().front()->title().rfind("Tip: ", 0), 0u);
        ASSERT_TRUE(testsupport::waitPastTimers(0.3));
        EXPECT_FALSE(source_->isShown() && form().titleLabel()->text() != asked.front()) << "no form under the tip";
        g_signal_emit_by_name(ui::AlertView::visibleAlerts().front()->buttonWidgetAtIndex(FVTipManager::DismissButton),
                              "clicked");
    }
    ASSERT_TRUE(core::runMainLoopUntil(secondAsked, 30)) << "the second file is asked for after the first";
    asked.push_back(form().titleLabel()->text());
    answer(asked.back() == "First Locked" ? "one" : "two", false);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"First Locked", "Second Locked"}));
    ASSERT_TRUE(waitForImports([&] { return bookCount() == 2; }, 60));
    // A tip still held back comes once the forms are done; no form stays.
    core::runMainLoopUntil([&] { return !source_->isShown(); }, 10);
    for (auto& alert : ui::AlertView::visibleAlerts()) EXPECT_EQ(alert->title().rfind("Tip: ", 0), 0u);
    EXPECT_FALSE(source_->isAsking());
}

TEST_F(LockedPdfImport, AKeptPasswordOpensTheFileUnasked) {
    dropLocked("Kept.pdf", "kept");
    library->importFileSystemBooks();
    ASSERT_TRUE(formShown());
    answer("kept", true);
    ASSERT_TRUE(waitForImports([&] { return bookCount() == 1; }, 60));
    core::runMainLoopUntil([&] { return !source_->isShown(); }, 10);

    // The same file again (a copy dropped later): the keyring answers, nothing is shown.
    dropLocked("Kept Again.pdf", "kept");
    int shown = 0;
    library->importFileSystemBooks();
    ASSERT_TRUE(waitForImports(
        [&] {
            if (source_->isShown()) ++shown;
            return bookCount() == 2;
        },
        60));
    EXPECT_EQ(shown, 0) << "the keyring's password opened it";
}

}  // namespace

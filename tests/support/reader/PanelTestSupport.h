#pragma once
// What the reader panels' checks share: EPUB books (from the corpus or made by the test)
// imported into a temporary library and opened on a reading screen in a real 768 x 1024
// window, the opener that plays the reader's commands, and a user's presses on bar buttons,
// sheet buttons and rows. Each check closes what it opened.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBook.h"
#include "FVBookController.h"
#include "ReaderTestOpener.h"
#include "TemporaryLibrary.h"
#include "TestBook.h"
#include "TestBookView.h"
#include "TestSupport.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

class FVEPUBBookView;

namespace readertest {

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the book into the test's folder, imports it and shows it; false when it failed.
    bool openFile(const std::string& path);
    bool openCorpus(const std::string& name);
    // A book of the test format (its page view TestBookView) on the screen.
    bool openTestBook(const TestBookOptions& options);
    TestBookView* testView() const;
    bool settled() const;
    bool settledWithin(double seconds);
    // Shows the target and waits until the screen has settled in that section.
    bool go(const FVBookTargetPosition& target, int section);
    FVEPUBBookView* epubView() const;
    // The centre of the first annotation mark on the EPUB page, once the page shows one.
    std::optional<ui::Point> annotationMark();

    // Saves the window's picture under build/artifacts; answers the path.
    std::string snapshot(const std::string& name);

    // The user's presses.
    static bool press(const std::shared_ptr<ui::BarButtonItem>& item);
    static bool pressSheetButton(const std::string& title);
    static std::vector<std::string> sheetButtons();
    static std::string sheetTitle();
    // The texts of the rows of a table, as its data source gives them.
    static std::vector<std::string> rowTexts(ui::TableView& table);

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::TemporaryLibrary> library;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVBookController> reader;
    std::shared_ptr<FVBook> book;
    std::unique_ptr<ReaderTestOpener> opener;
    std::unique_ptr<TestBookFormat> format;
};

// The lantern fixture: seven chapters in "Part One" (1 to 3) and "Part Two" (4 to 7), the word
// "lantern" twenty times in each of chapters 1, 2, 3, 5 and 6. Answers the file's path.
std::string writeLanternBook(const std::string& folder);

}  // namespace readertest

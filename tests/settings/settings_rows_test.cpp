// The settings rows against odd stored values and outside events: wrong types, colour spelling,
// soft hyphens from a dictionary folder, pictures that are no pictures or claim too much, the
// installed fonts, row heights per profile, the delayed cache label and a preview whose web
// process ended.
#include <algorithm>

#include "FVBookAppearanceController.h"
#include "FVDefaultsColorTableDelegate.h"
#include "FVDefaultsFontTableDelegate.h"
#include "FVDefaultsHyphenationTableDelegate.h"
#include "FVGeneralDefaultsController.h"
#include "FVLabeledViewTableViewCell.h"
#include "FVLenientSlider.h"
#include "PeakMemory.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "platform/core/Locale.h"
#include "platform/gfx/Fonts.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/TextField.h"
#include "settings_test_support.h"

using settingstest::SettingsTest;

namespace {

// The positions of the tabs in the settings screen. They must follow the screen's own order, since
// show(), tab() and selectRow() are given these numbers.
constexpr int kGeneral = 0, kAppearance = 1, kLayout = 2;

// The bundle's resources for one test: the shipped defaults and whatever files the test adds.
struct ResourceFolder {
    testsupport::TempDir dir;
    // Read before the constructor's body changes the path, so it holds the real folder for the
    // copy and for the way back.
    std::string original = core::Bundle::main().resourcePath();
    ResourceFolder() {
        // The shipped defaults are copied because the bundle is about to look in the new folder
        // for its resources.
        testsupport::writeFile(dir.file("FolivoDefaults.plist"),
                               testsupport::readFile(core::Paths::join(original, "FolivoDefaults.plist")));
        core::Bundle::main().setResourcePathForTesting(dir.path());
    }
    // The body runs before the members are destroyed, so the bundle stops pointing at the
    // temporary folder before that folder is removed.
    ~ResourceFolder() {
        core::Bundle::main().setResourcePathForTesting(original);
        // The test sets this folder, but it is reset here so that a test left early by an ASSERT
        // resets it too.
        core::Bundle::setSystemHyphenationFolderForTesting("");
    }
};

// Null when the table has no cell for the row at the moment or the cell is of another class.
// Callers wait for it in the main loop, and fetch it again after a reload instead of keeping the
// pointer.
FVLabeledViewTableViewCell* rowCell(FVDefaultsTabController& tab, std::size_t section, std::size_t row) {
    return dynamic_cast<FVLabeledViewTableViewCell*>(tab.tableView()->cellForRowAtIndexPath({section, row}));
}

}  // namespace

TEST_F(SettingsTest, HyphenationChoiceReloadsThePreviewWithSoftHyphens) {
    ResourceFolder folder;
    // Takes the place of the system's dictionary folder, so the choices come from the files
    // written here and not from what the machine has installed.
    testsupport::TempDir empty;
    const std::string english = testsupport::readFile("/usr/share/hyphen/hyph_en_US.dic");
    ASSERT_FALSE(english.empty()) << "the system's English hyphenation dictionary is missing";
    // The same patterns under both names: the language stored below must be "en_US", the one that
    // was chosen, and not the plain "en".
    testsupport::writeFile(folder.dir.file("hyph_en.dic"), english);
    testsupport::writeFile(folder.dir.file("hyph_en_US.dic"), english);
    testsupport::writeFile(folder.dir.file("hyph_de.dic"), "UTF-8\n");
    testsupport::writeFile(folder.dir.file("notes.txt"), "not a dictionary");
    core::Bundle::setSystemHyphenationFolderForTesting(empty.path());
    auto& store = core::UserDefaults::standard();
    // The stored values have to be in place before show(), because the preview is first styled
    // from them.
    store.setObject(core::Value("none"), "hyphenationLanguage");
    // A colour of the test's own, which shows later whether the reloaded page was styled again.
    store.setObject(core::Value("#00AA00"), "linkColorName");
    store.setObject(core::Value(false), "invertColors");
    show(kLayout);
    const std::string softHyphen = "\u00AD";
    // Without this check, hyphens already in the sample text would make the later one pass by
    // themselves.
    EXPECT_EQ(eval("document.body.textContent").find(softHyphen), std::string::npos);

    selectRow(kLayout, 0, 1);
    ASSERT_TRUE(tab(kLayout).isPopupOpen());
    // Loads are counted from here, since showing the screen has already loaded the sample.
    const int loads = controller_->previewLoadCount();
    ASSERT_TRUE(choose(kLayout, "English (United States)"));
    EXPECT_EQ(controller_->objectForKey("hyphenationLanguage"), core::Value("en_US"));
    EXPECT_EQ(controller_->previewLoadCount(), loads + 1) << "the sample is loaded again";
    // No script is asked for while the page loads: its restyle runs when the load ends.
    auto& web = *controller_->bookPreviewWebView();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !web.isLoading(); }, 20));
    waitForPreview();
    EXPECT_NE(eval("document.body.textContent").find(softHyphen), std::string::npos);
    // "#00AA00" has 0xAA, which is 170, as its green part. The reload brings a fresh page, so the
    // colour must have been applied again after it.
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('link')).color"), "rgb(0, 170, 0)")
        << "the reloaded sample keeps the link colour";

    // The soft hyphens are part of the page's text, so taking them out needs another load and not
    // just a new style.
    ASSERT_TRUE(choose(kLayout, "None"));
    EXPECT_EQ(controller_->objectForKey("hyphenationLanguage"), core::Value("none"));
    EXPECT_EQ(controller_->previewLoadCount(), loads + 2);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !web.isLoading(); }, 20));
    waitForPreview();
    EXPECT_EQ(eval("document.body.textContent").find(softHyphen), std::string::npos);
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('link')).color"), "rgb(0, 170, 0)");
}

TEST_F(SettingsTest, PickedFilesThatAreNoPicturesOrClaimTooMuchSetNothing) {
    show(kAppearance);
    auto* appearance = dynamic_cast<FVBookAppearanceController*>(&tab(kAppearance));
    ASSERT_TRUE(appearance);
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("noise.jpg"), std::string(8192, '\xa7'));
    // 30000 by 30000 is 900 million pixels. Even at one byte each, decoding would take about 900
    // MB, far over the 64 MB allowed below, although the file itself is an ordinary PNG.
    const auto huge = testsupport::monochromePNG(30000, 30000, true);
    testsupport::writeFile(dir.file("huge.png"), std::string(huge.begin(), huge.end()));
    struct Case {
        const char* file;
    } cases[] = {{"noise.jpg"}, {"huge.png"}};
    for (const Case& c : cases) {
        auto picker = std::make_shared<ui::ImagePickerController>();
        // With the screen as delegate, a picture that was accepted by mistake would reach the
        // settings and show up in the checks.
        picker->setDelegate(appearance);
        // Started before the file is chosen, so it takes in whatever the reading of the file
        // needs.
        testsupport::PeakMemory peak;
        EXPECT_FALSE(picker->chooseFile(dir.file(c.file))) << c.file;
        // Work put off to the main loop gets its turn first, so the checks below cannot pass just
        // by being early.
        ASSERT_TRUE(testsupport::waitUntilIdle());
        EXPECT_LT(peak.growth(), 64 << 20) << c.file << ": memory stays bounded";
        EXPECT_FALSE(appearance->resizing()) << c.file;
        EXPECT_FALSE(controller_->backgroundImage()) << c.file;
        EXPECT_FALSE(controller_->backgroundImageChanged()) << c.file;
    }
    // Saving must not create a picture file either, as no picture was set.
    controller_->saveAction();
    EXPECT_FALSE(core::Paths::exists(FolivoDefaults::sharedDefaults().backgroundImagePath()));
}

TEST_F(SettingsTest, WrongTypedStoredValuesShowTheStoresReading) {
    auto& store = core::UserDefaults::standard();
    // Text where a number belongs. It is read as 12, which the label shows as 1.2 Gb, at 100 Mb a
    // step.
    store.setObject(core::Value("12"), "libraryCacheSize");
    // A dictionary cannot be read as a number at all. The test names no value for it and asks only
    // that the field show what the defaults report.
    store.setObject(core::Value(core::Dictionary{{"a", core::Value(1)}}), "downloadTimeout");
    store.setObject(core::Value("1.5"), "lineSpacing");
    store.setObject(core::Value(core::Dictionary{{"b", core::Value("c")}}), "paragraphIndent");
    auto& defaults = FolivoDefaults::sharedDefaults();
    show(kGeneral);
    auto* general = dynamic_cast<FVGeneralDefaultsController*>(&tab(kGeneral));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rowCell(*general, 1, 0) && general->textFieldWithTag(1); }, 10));
    // The first check ties the row to the store's reading, the next one ties that reading to a
    // fixed text, so both cannot be wrong together.
    EXPECT_EQ(rowCell(*general, 1, 0)->label().text(),
              FVGeneralDefaultsController::cacheSizeLabel(defaults.libraryCacheSize()));
    EXPECT_EQ(rowCell(*general, 1, 0)->label().text(), "Library Cache Size (1.2 Gb)");
    EXPECT_EQ(general->textFieldWithTag(1)->text(), std::to_string(defaults.downloadTimeout()));
    pressTab(kLayout);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rowCell(tab(kLayout), 1, 3) != nullptr; }, 10));
    auto sliderValue = [&](std::size_t row) {
        auto* slider = dynamic_cast<FVLenientSlider*>(rowCell(tab(kLayout), 1, row)->view().get());
        // -100 lies far from the values expected below, so a row without a slider fails the
        // comparison instead of passing as 0.
        return slider ? slider->value() : -100.0;
    };
    EXPECT_NEAR(sliderValue(1), defaults.lineSpacing(), 1e-6);
    EXPECT_NEAR(sliderValue(1), 1.5, 1e-6);
    // The slider's range is 0 to 75, so a reading outside it is shown at the nearer end.
    EXPECT_NEAR(sliderValue(3), std::clamp(static_cast<double>(defaults.paragraphIndent()), 0.0, 75.0), 1e-6);
    // Editing and saving go through.
    auto* indent = dynamic_cast<FVLenientSlider*>(rowCell(tab(kLayout), 1, 3)->view().get());
    indent->userSetValue(30.0);
    controller_->saveAction();
    // Compared with the slider's own value and not with 30, since the control decides what it
    // makes of the position. The check for more than 20 shows that the move took effect.
    EXPECT_NEAR(defaults.paragraphIndent(), indent->value(), 1e-4);
    EXPECT_GT(defaults.paragraphIndent(), 20.0);
    EXPECT_EQ(dismissals_, 1);
}

// A stored colour is matched letter by letter. "#ffffff" means the same white as the listed
// "#FFFFFF", yet its row gets no check mark until that spelling itself is stored.
TEST_F(SettingsTest, ColourRowsCheckOnlyTheExactSpelling) {
    core::UserDefaults::standard().setObject(core::Value("#ffffff"), "backgroundColorName");
    core::UserDefaults::standard().setObject(core::Value(false), "invertColors");
    show(kAppearance);
    selectRow(kAppearance, 2, 0);
    auto* list = dynamic_cast<FVDefaultsColorTableDelegate*>(tab(kAppearance).popupDelegate());
    ASSERT_TRUE(list);
    // Found by searching the list, so the test does not depend on the section or row where white
    // stands.
    std::optional<ui::IndexPath> white;
    for (std::size_t s = 0; s < list->colors().size() && !white; ++s)
        for (std::size_t r = 0; r < list->colors()[s].size(); ++r)
            if (list->colors()[s][r] == "#FFFFFF") white = ui::IndexPath{s, r};
    ASSERT_TRUE(white);
    auto& table = *tab(kAppearance).popupTable();
    // The row is scrolled into view first, because the table may hold no cell for a row out of
    // sight. The cell is asked for anew at each call, as a reload may have replaced it.
    auto whiteCell = [&]() -> ui::TableViewCell* {
        table.scrollToRowAtIndexPath(*white, ui::TableViewScrollPosition::Middle, false);
        ui::TableViewCell* cell = nullptr;
        core::runMainLoopUntil([&] { return (cell = table.cellForRowAtIndexPath(*white)) != nullptr; }, 10);
        return cell;
    };
    // Counts visible cells only, so it speaks for the rows around white after whiteCell() has
    // scrolled there.
    auto checked = [&] {
        std::size_t n = 0;
        for (auto* cell : table.visibleCells())
            if (cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark) ++n;
        return n;
    };
    ASSERT_TRUE(whiteCell());
    EXPECT_EQ(whiteCell()->accessoryType(), ui::TableViewCellAccessoryType::None) << "\"#ffffff\" is not \"#FFFFFF\"";
    EXPECT_EQ(checked(), 0u);
    // The exact spelling checks its row.
    table.userSelectRow(*white);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return controller_->objectForKey("backgroundColorName") == core::Value("#FFFFFF"); }, 10));
    // Repeats the condition so that a failure prints the value that was stored.
    EXPECT_EQ(controller_->objectForKey("backgroundColorName"), core::Value("#FFFFFF"));
    EXPECT_EQ(whiteCell()->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(checked(), 1u);
}

TEST_F(SettingsTest, FontListHoldsEveryFamilySortedAndStoresTheNameAsItIs) {
    show(kAppearance);
    selectRow(kAppearance, 1, 0);
    auto* list = dynamic_cast<FVDefaultsFontTableDelegate*>(tab(kAppearance).popupDelegate());
    ASSERT_TRUE(list);
    const auto& names = FVDefaultsFontTableDelegate::familyNames();
    auto installed = gfx::Fonts::familyNames();
    // Both lists are copied and sorted the same way, so this comparison ignores the order but
    // still notices a missing or doubled family. The order on screen is checked separately.
    std::vector<std::string> listed(names.begin(), names.end());
    std::sort(installed.begin(), installed.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, installed) << "every family of the font map";
    // With a single family the order would prove nothing, and with none the last row computed
    // below would wrap around.
    ASSERT_GT(names.size(), 1u);
    // Sorted without regard to case. Names that compare equal may stand next to each other in
    // either order.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return core::Locale::compareCaseInsensitive(a, b) < 0;
    }));
    EXPECT_EQ(tab(kAppearance).popupTable()->numberOfRowsInSection(0), names.size());
    // The last family, as a click would choose it: its name is stored exactly.
    const ui::IndexPath last{0, names.size() - 1};
    ASSERT_EQ(list->settingAtIndexPath(last), names.back());
    // Goes through the table as a user's choice would, so the delegate's handling of the row is
    // tested too.
    tab(kAppearance).popupTable()->userSelectRow(last);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return controller_->objectForKey("fontFace") == core::Value(names.back()); }, 10));
    EXPECT_EQ(controller_->objectForKey("fontFace"), core::Value(names.back()));
}

TEST_F(SettingsTest, PictureRowHeightsPerProfileAndDeletingThePicture) {
    show(kAppearance);
    EXPECT_EQ(controller_->selectedIndex(), 1u) << "the tab chosen before presentation";
    auto* appearance = dynamic_cast<FVBookAppearanceController*>(&tab(kAppearance));
    ASSERT_TRUE(appearance);
    auto& table = *appearance->tableView();
    ASSERT_FALSE(controller_->backgroundImage());
    // Checked twice: what the delegate answers, and what the table has laid out from it.
    EXPECT_EQ(appearance->tableViewHeightForRowAtIndexPath(table, {3, 0}), 68);
    EXPECT_EQ(table.rectForRowAtIndexPath({3, 0}).height(), 68);
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    // The delegate is asked directly here, because the table has not been laid out again for the
    // phone.
    EXPECT_EQ(appearance->tableViewHeightForRowAtIndexPath(table, {3, 0}), 45);
    EXPECT_EQ(appearance->tableViewHeightForRowAtIndexPath(table, {2, 1}), 45);
    // Back to the tablet before the picture comes in, as the heights of 60 and 68 below belong to
    // that profile.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);

    // With a picture the row shows it; "Delete Background Image" takes the accessory away.
    auto picker = std::make_shared<ui::ImagePickerController>();
    gfx::Image picture = gfx::Image::blank(300, 200);
    appearance->imagePickerControllerDidFinishPickingImage(*picker, picture);
    // Null both for a row without an accessory and for a row without a cell. The wait after the
    // deletion therefore also asks for the cell.
    auto accessory = [&]() -> ui::View* {
        auto* cell = table.cellForRowAtIndexPath({3, 0});
        return cell ? cell->accessoryView().get() : nullptr;
    };
    // The picture does not have to be ready when the picker's call returns, so the row is watched
    // from the main loop.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return accessory() != nullptr; }, 10));
    // The height follows the content on the tablet: 68 without a picture, 60 with one, and 68
    // again after the deletion.
    EXPECT_EQ(table.rectForRowAtIndexPath({3, 0}).height(), 60);
    selectRow(kAppearance, 3, 0);
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    activate(sheets[0]->buttonWidgetAtIndex(sheets[0]->destructiveButtonIndex()));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return table.cellForRowAtIndexPath({3, 0}) && !accessory(); }, 10));
    EXPECT_FALSE(controller_->backgroundImage());
    EXPECT_EQ(table.rectForRowAtIndexPath({3, 0}).height(), 68);
}

TEST_F(SettingsTest, CacheLabelFollowsOneSecondAfterTheRelease) {
    core::UserDefaults::standard().setObject(core::Value(5), "libraryCacheSize");
    show(kGeneral);
    auto* general = dynamic_cast<FVGeneralDefaultsController*>(&tab(kGeneral));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rowCell(*general, 1, 0) != nullptr; }, 10));
    auto* slider = dynamic_cast<FVLenientSlider*>(rowCell(*general, 1, 0)->view().get());
    ASSERT_TRUE(slider);
    // The cell is fetched at each call, and an empty text stands for the moment in a reload when
    // there is none.
    auto label = [&] { return rowCell(*general, 1, 0) ? rowCell(*general, 1, 0)->label().text() : std::string(); };
    EXPECT_EQ(label(), "Library Cache Size (500 Mb)");
    // Moves the slider without letting it go. The value is stored at once with its fraction cut
    // off, while the label waits for the release.
    slider->userSetValue(125.7);
    EXPECT_EQ(controller_->integerForKey("libraryCacheSize"), static_cast<std::int64_t>(slider->value()))
        << "the truncated value";
    // Built from the stored number, so the expected text follows whatever value the slider settled
    // on.
    const std::string expected =
        FVGeneralDefaultsController::cacheSizeLabel(controller_->integerForKey("libraryCacheSize"));
    // If old and new label were the same, the checks before and after the release would prove
    // nothing.
    ASSERT_NE(expected, "Library Cache Size (500 Mb)");
    // Not during the drag: past the second a reload would wait.
    ASSERT_TRUE(testsupport::waitPastTimers(1.3));
    EXPECT_EQ(label(), "Library Cache Size (500 Mb)") << "no reload in the middle of a drag";
    // Not before the second has passed: the new label is seen no sooner than it comes.
    const gint64 released = g_get_monotonic_time();
    // The clock was read just before this call, so the time measured cannot come out shorter than
    // the real wait.
    slider->userRelease();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return label() == expected; }, 10));
    // In microseconds: 0.9 s, which leaves a tenth of a second of play for the timer.
    EXPECT_GE(g_get_monotonic_time() - released, 900000) << "not before 1 s";
}

TEST_F(SettingsTest, APreviewWhoseWebProcessEndedIsLoadedAgainAtTheNextRestyle) {
    core::UserDefaults::standard().setObject(core::Value(false), "invertColors");
    show(kAppearance);
    auto& web = *controller_->bookPreviewWebView();
    const int loads = controller_->previewLoadCount();
    bool ended = false;
    // The screen's own handler is kept and called from the new one, since replacing it outright
    // would keep the screen from learning that the process ended.
    auto screensHandler = web.webProcessTerminated;
    web.webProcessTerminated = [&ended, screensHandler] {
        ended = true;
        if (screensHandler) screensHandler();
    };
    web.terminateWebProcessForTesting();
    // The end is reported through the main loop, so the load count is compared only after the
    // handler has run.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return ended; }, 10));
    EXPECT_EQ(controller_->previewLoadCount(), loads) << "nothing is loaded until the screen needs it";
    // A new colour, so the final check can tell a page styled after the reload from the one shown
    // before.
    controller_->setObject("#FF0000", "foregroundColorName");
    controller_->updatePreviewStyleIncludeBackground(true);
    EXPECT_EQ(controller_->previewLoadCount(), loads + 1) << "the sample is loaded again";
    waitForPreview();
    // Asked again until it fits, because the style may reach the page after the load has ended.
    // "#FF0000" reads back as rgb(255, 0, 0).
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return eval("getComputedStyle(document.body).color") == "rgb(255, 0, 0)"; }, 10));
}

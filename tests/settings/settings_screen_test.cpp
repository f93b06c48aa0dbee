// The settings screen in a window: the live preview, the choice lists, Save, Cancel and Reset,
// and the rows of the four tabs, through the real tables and the real web view.
#include <libsoup/soup.h>

#include <cstdlib>

#include "FVActivityIndicatorTableViewCell.h"
#include "FVBookAppearanceController.h"
#include "FVButtonTableViewCell.h"
#include "FVColorSwatchView.h"
#include "FVDefaultsColorTableDelegate.h"
#include "FVDefaultsFontTableDelegate.h"
#include "FVDefaultsThemeTableDelegate.h"
#include "FVGeneralDefaultsController.h"
#include "FVLabeledViewTableViewCell.h"
#include "FVLenientSlider.h"
#include "FVScalingImageView.h"
#include "FVViewControllerAdditions.h"
#include "RestAndAnswers.h"
#include "PictureSupport.h"
#include "ConnectionListener.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "settings_test_support.h"

using settingstest::SettingsTest;
using testsupport::solidImage;

namespace {

// Tab indices in the order the fixture's helpers take them. They have to stay 0 to 3 without gaps,
// because one test walks all tabs with a plain loop from 0 up to 4.
constexpr int kGeneral = 0, kAppearance = 1, kLayout = 2, kControls = 3;

// Counts the settings notifications posted while it lives.
struct Posts {
    // Names of the changed settings in the order they were posted. A notification whose object is
    // no string is recorded as an empty name, so it still makes an "is empty" check fail.
    std::vector<std::string> keys;
    int bookStyle = 0, appearance = 0;
    // Kept as a bare address and compared, never followed: a test checks that the sender is the
    // shared defaults object and not the working copy.
    const void* bookStyleObject = nullptr;
    // The tokens are declared after the counters the callbacks write to, so they are destroyed
    // before them.
    core::ObserverToken a, b, c;
    // The callbacks capture this, so the object has to stay where it was built; copying or moving
    // it would leave them writing to the old address. Tests therefore make it as a local and read
    // it in place.
    Posts() {
        auto& center = core::NotificationCenter::defaultCenter();
        a = center.addObserver(FolivoDefaults::ChangedNotification, nullptr,
                               [this](const core::Notification& n) { keys.push_back(n.object.string().value_or("")); });
        b = center.addObserver(FolivoDefaults::ChangedBookStyleNotification, nullptr,
                               [this](const core::Notification& n) {
                                   ++bookStyle;
                                   bookStyleObject = n.object.pointer();
                               });
        c = center.addObserver(FolivoDefaults::ChangedApplicationAppearanceNotification, nullptr,
                               [this](const core::Notification&) { ++appearance; });
    }
};

}  // namespace

// Fills the store first and opens the screen afterwards, so that the preview has to pick up its
// style from what the screen read on opening. Style values are read back by script, colours of the
// margin from the drawn pixels.
TEST_F(SettingsTest, PreviewTakesTheStyleOfTheCopy) {
    auto& store = core::UserDefaults::standard();
    store.setObject(core::Value("#333333"), "foregroundColorName");
    store.setObject(core::Value("DejaVu Sans"), "fontFace");
    store.setObject(core::Value(1.5), "fontScale");
    store.setObject(core::Value("left"), "textAlignment");
    // The key has this spelling throughout, in the store as in the working copy. Changing it in
    // one place would leave the margin at whatever another key or default gives.
    store.setObject(core::Value(0.1), "hotizontalMargin");
    store.setObject(core::Value(0.05), "verticalMargin");
    store.setObject(core::Value("#0000FF"), "linkColorName");
    store.setObject(core::Value(1.0), "paragraphSpacing");
    store.setObject(core::Value(20.0), "paragraphIndent");
    store.setObject(core::Value("#FF0000"), "backgroundColorName");
    store.setObject(core::Value(false), "invertColors");
    show(kAppearance);
    // The margin is a fraction of 1024, not of the preview's own width of 768: 0.1 x 1024 = 102.4.
    EXPECT_EQ(eval("document.body.style.marginLeft"), "102.4px");  // the reader's margin on a tablet
    EXPECT_EQ(eval("document.body.style.fontSize"), "150%");
    EXPECT_EQ(eval("document.body.style.textAlign"), "left");
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('link')).color"), "rgb(0, 0, 255)");
    // Half of the paragraph spacing goes above the paragraph: 1.0 gives 0.5em.
    EXPECT_EQ(eval("document.getElementById('p2').style.marginTop"), "0.5em");
    EXPECT_EQ(eval("document.getElementById('p1').style.textIndent"), "20px");
    EXPECT_EQ(controller_->bookPreview()->frame().size.width, 768) << "as wide as the tab on a tablet";
    // A pixel of the margin shows the background colour; a picture over it shows through at its opacity.
    auto picture = controller_->bookPreview()->snapshotImage();
    ASSERT_TRUE(picture);
    // Reads one pixel as red, green, blue. The row is found by the surface's stride, since cairo
    // may pad rows beyond four bytes a pixel. A little-endian machine keeps the bytes as blue,
    // green, red, hence the reversed indices. There is no bounds check, so x and y must lie inside
    // the picture.
    auto pixel = [](const gfx::Image& image, int x, int y) {
        const unsigned char* row =
            cairo_image_surface_get_data(image.surface()) + y * cairo_image_surface_get_stride(image.surface());
        const unsigned char* p = row + x * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    // Column 3, row 2 lies well inside the margins set above, so no text can cover it and the
    // plain red of the background is expected.
    EXPECT_EQ(pixel(picture, 3, 2), (std::array<int, 3>{255, 0, 0}));
    controller_->setBackgroundImage(solidImage(64, 64, 0, 0, 1));
    controller_->setFloat(1.0f, "backgroundImageOpacity");
    controller_->updatePreviewStyleIncludeBackground(true);
    // The web view draws in its own time, so the snapshot is taken again and again until the blue
    // picture has arrived, for at most ten seconds.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return pixel(controller_->bookPreview()->snapshotImage(), 3, 2) == std::array<int, 3>{0, 0, 255}; }, 10));
    // The same check once more outside the wait: when it fails it prints the colour found, where
    // the wait could report no more than false.
    EXPECT_EQ(pixel(controller_->bookPreview()->snapshotImage(), 3, 2), (std::array<int, 3>{0, 0, 255}));
    // At half opacity blue over red should give 255 x 0.5 = 127.5 in both channels. The allowance
    // of 3 covers rounding while the picture is blended.
    controller_->setFloat(0.5f, "backgroundImageOpacity");
    controller_->updatePreviewStyleIncludeBackground(true);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            const auto p = pixel(controller_->bookPreview()->snapshotImage(), 3, 2);
            return std::abs(p[0] - 128) <= 3 && std::abs(p[2] - 128) <= 3;
        },
        10));
    auto blend = pixel(controller_->bookPreview()->snapshotImage(), 3, 2);
    EXPECT_NEAR(blend[0], 128, 3);
    EXPECT_NEAR(blend[2], 128, 3);
}

// Follows one list through its life: the left button depends on whether the value differs from the
// one held when the list was opened, not on whether a row was touched. Choosing red and then black
// again therefore takes "Revert" away.
TEST_F(SettingsTest, ChoiceListOpensRevertsAndCloses) {
    core::UserDefaults::standard().setObject(core::Value("#000000"), "foregroundColorName");
    show(kAppearance);
    // The popup belongs to the tab, so the tab's own navigation item changes its buttons while the
    // list is open.
    selectRow(kAppearance, 2, 1);  // Text Color
    ASSERT_TRUE(tab(kAppearance).isPopupOpen());
    EXPECT_EQ(leftTitle(kAppearance), "") << "nothing on the left while the value is unchanged";
    ASSERT_TRUE(tab(kAppearance).navigationItem().rightBarButtonItem());
    EXPECT_EQ(tab(kAppearance).navigationItem().rightBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Done);
    // The checked row: nothing happens.
    EXPECT_TRUE(choose(kAppearance, "#000000"));
    EXPECT_EQ(leftTitle(kAppearance), "");
    EXPECT_TRUE(choose(kAppearance, "#FF0000"));
    EXPECT_EQ(leftTitle(kAppearance), "Revert");
    // A choice reaches the preview at once, before Done or Save is pressed.
    EXPECT_EQ(eval("getComputedStyle(document.body).color"), "rgb(255, 0, 0)");
    EXPECT_TRUE(choose(kAppearance, "#000000"));
    EXPECT_EQ(leftTitle(kAppearance), "") << "back at the first value";
    // Two choices in a row, so that Revert has to go back to the black from the opening and not
    // just one step, to red.
    EXPECT_TRUE(choose(kAppearance, "#FF0000"));
    EXPECT_TRUE(choose(kAppearance, "#00FF00"));
    EXPECT_TRUE(press(tab(kAppearance).navigationItem().leftBarButtonItem()));
    EXPECT_EQ(controller_->objectForKey("foregroundColorName"), core::Value("#000000"));
    // Revert puts the value back but leaves the list open for another choice.
    EXPECT_TRUE(tab(kAppearance).isPopupOpen());
    // Switching tabs keeps the choice and brings Cancel and Save back everywhere.
    EXPECT_TRUE(choose(kAppearance, "#FF0000"));
    pressTab(kLayout);
    EXPECT_FALSE(tab(kAppearance).isPopupOpen());
    EXPECT_EQ(controller_->objectForKey("foregroundColorName"), core::Value("#FF0000"));
    // All four tabs are checked, since the buttons are set per tab and a list open in one must not
    // leave another without them.
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(showsCancelAndSave(t)) << t;
}

// Guards an order of events: Done starts the slide of the first list, and the second is opened
// before the main loop has run that slide to its end. The first list's clean-up then comes late
// and must not take down the second.
TEST_F(SettingsTest, AListOpenedWhileTheLastSlidesAwayStaysOpen) {
    show(kAppearance);
    selectRow(kAppearance, 2, 1);
    ASSERT_TRUE(press(tab(kAppearance).navigationItem().rightBarButtonItem()));  // Done
    // No wait may be put between this line and the one above, or the two lists would no longer
    // overlap and the test would prove nothing.
    selectRow(kAppearance, 2, 2);                                                // at once: Link Color
    // Once the last list's slide has ended, whatever its end would do has been done.
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // Open state, delegate and table are checked separately, because a late clean-up could clear
    // one and leave the others, giving a list that looks open but cannot be used.
    ASSERT_TRUE(tab(kAppearance).isPopupOpen());
    EXPECT_TRUE(tab(kAppearance).popupDelegate());
    EXPECT_FALSE(tab(kAppearance).popupTable()->isHidden());
    // Shows that the surviving list is the one for links: its choice has to land in linkColorName.
    EXPECT_TRUE(choose(kAppearance, "#FF0000"));
    EXPECT_EQ(controller_->objectForKey("linkColorName"), core::Value("#FF0000"));
    ASSERT_TRUE(press(tab(kAppearance).navigationItem().rightBarButtonItem()));
    EXPECT_TRUE(showsCancelAndSave(kAppearance));
}

TEST_F(SettingsTest, SaveWritesTheCopyAndPostsOnlyChanges) {
    show(kAppearance);
    // Every tab shown and every list opened and closed: nothing to write.
    {
        // Lives in its own block, so the first count ends with it and the second observer below
        // starts from zero.
        Posts posts;
        // The appearance tab comes last because the lists opened next belong to it and need it in
        // front.
        for (int t : {kGeneral, kLayout, kControls, kAppearance}) pressTab(t);
        // Section and row of the rows that open a choice list on this tab: theme, font, then
        // background, text and link colour. Each is opened and closed with Done without a choice.
        for (auto [s, r] : {std::pair{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}) {
            selectRow(kAppearance, s, r);
            press(tab(kAppearance).navigationItem().rightBarButtonItem());
        }
        controller_->saveAction();
        // Taking front() here is fine on an empty list, because the message after the macro is
        // evaluated only when the check fails, and then there is at least one key.
        EXPECT_TRUE(posts.keys.empty()) << posts.keys.front();
        EXPECT_EQ(posts.bookStyle, 0);
        EXPECT_EQ(dismissals_, 1);
    }
    Posts posts;
    selectRow(kAppearance, 2, 1);
    choose(kAppearance, "#FF0000");
    press(tab(kAppearance).navigationItem().rightBarButtonItem());
    controller_->saveAction();
    EXPECT_EQ(FolivoDefaults::sharedDefaults().foregroundColorName(), "#FF0000");
    // The whole list is compared, not just searched, so a second key written along with the colour
    // would fail the test.
    EXPECT_EQ(posts.keys, std::vector<std::string>{"foregroundColorName"});
    // The book style notification comes once for the save, beside the one that names the changed
    // key.
    EXPECT_EQ(posts.bookStyle, 1);
    EXPECT_EQ(posts.bookStyleObject, &FolivoDefaults::sharedDefaults());
    // No picture was ever picked, so saving must not leave an image file behind.
    EXPECT_FALSE(core::Paths::exists(FolivoDefaults::sharedDefaults().backgroundImagePath()));
}

// Changes both kinds of state, a plain setting and a picture, because the one ends up in the store
// and the other in a file; Cancel has to drop both.
TEST_F(SettingsTest, CancelWritesNothing) {
    show(kAppearance);
    Posts posts;
    selectRow(kAppearance, 2, 0);
    choose(kAppearance, "#FF0000");
    press(tab(kAppearance).navigationItem().rightBarButtonItem());
    controller_->setBackgroundImage(solidImage(10, 10, 0, 1, 0));
    controller_->cancelAction();
    // Compares against the chosen colour and not a fixed default, so the test does not depend on
    // which background the program ships with.
    EXPECT_NE(FolivoDefaults::sharedDefaults().backgroundColorName(), "#FF0000");
    EXPECT_TRUE(posts.keys.empty());
    EXPECT_FALSE(core::Paths::exists(FolivoDefaults::sharedDefaults().backgroundImagePath()));
    EXPECT_EQ(dismissals_, 1);
}

TEST_F(SettingsTest, PicturesAreSavedPerTheme) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    // The day picture is stored before the screen opens; being there at the end shows that saving
    // the night picture did not replace it.
    defaults.setBackgroundImageData(solidImage(8, 8, 1, 0, 0).pngData());
    show(kAppearance);
    // Night theme on: the picked picture is the night one; the day one stays.
    auto* appearance = dynamic_cast<FVBookAppearanceController*>(&tab(kAppearance));
    ASSERT_TRUE(appearance);
    // Has to come before the picture is picked, since the theme in force at that moment decides
    // which of the two pictures is set.
    appearance->invertThemeAction(true);
    auto pickerHolder = std::make_shared<ui::ImagePickerController>();
    auto& picker = *pickerHolder;
    // Calls the delegate method directly, as the picker would. A side of 720 is just at the limit,
    // so there is nothing to scale and the picture is there without running the main loop.
    appearance->imagePickerControllerDidFinishPickingImage(picker, solidImage(720, 720, 0, 0, 1));
    EXPECT_TRUE(controller_->backgroundImage()) << "720 x 720 is set at once";
    EXPECT_EQ(appearance->tableViewHeightForRowAtIndexPath(*appearance->tableView(), {3, 0}), 60);
    controller_->saveAction();
    // Read back from the night file, so the check covers encoding and writing as well as the copy
    // held by the screen.
    auto night = gfx::Image::fromFile(defaults.inverseBackgroundImagePath());
    ASSERT_TRUE(night);
    EXPECT_EQ(night.width(), 720);
    EXPECT_EQ(night.height(), 720);
    EXPECT_TRUE(core::Paths::exists(defaults.backgroundImagePath()));
}

// Both pictures exist beforehand, and the day theme is switched on explicitly, so that removing
// one file and keeping the other can be told apart.
TEST_F(SettingsTest, DeletingTheDayPictureRemovesOnlyItsFile) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setBackgroundImageData(solidImage(8, 8, 1, 0, 0).pngData());
    defaults.setInverseBackgroundImageData(solidImage(8, 8, 0, 1, 0).pngData());
    core::UserDefaults::standard().setObject(core::Value(false), "invertColors");
    show(kAppearance);
    selectRow(kAppearance, 3, 0);
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title(), "Edit Background Image");
    // The index is asked from the sheet instead of written as a number, so the test keeps working
    // when buttons are added or reordered.
    activate(sheets[0]->buttonWidgetAtIndex(sheets[0]->destructiveButtonIndex()));
    // The sheet tells its answer once it has faded out.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !sheets[0]->superview(); }, 10));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // Deleting changes the working copy; the files are looked at after Save, which carries the
    // deletion out.
    controller_->saveAction();
    EXPECT_FALSE(core::Paths::exists(defaults.backgroundImagePath()));
    EXPECT_TRUE(core::Paths::exists(defaults.inverseBackgroundImagePath()));
}

// A picture over 720 a side takes the slow path: the delegate method returns with resizing() true
// and no picture set, and the scaling is done later from the main loop.
TEST_F(SettingsTest, ALargePictureIsScaledAfterTheSpinnerShows) {
    show(kAppearance);
    auto* appearance = dynamic_cast<FVBookAppearanceController*>(&tab(kAppearance));
    auto pickerHolder = std::make_shared<ui::ImagePickerController>();
    auto& picker = *pickerHolder;
    appearance->imagePickerControllerDidFinishPickingImage(picker, solidImage(1000, 500, 0, 1, 0));
    EXPECT_TRUE(appearance->resizing());
    EXPECT_FALSE(controller_->backgroundImage());
    auto* cell =
        dynamic_cast<FVActivityIndicatorTableViewCell*>(appearance->tableView()->cellForRowAtIndexPath({3, 0}));
    // The cell is looked up afresh in each round, because the table may make the row again and a
    // pointer from before would then be out of date.
    core::runMainLoopUntil(
        [&] {
            return (cell = dynamic_cast<FVActivityIndicatorTableViewCell*>(
                        appearance->tableView()->cellForRowAtIndexPath({3, 0}))) != nullptr;
        },
        10);
    // Checked only while the work is still going on. On a fast machine the scaling may be over by
    // now, and then there is no spinner left to see.
    if (cell && appearance->resizing()) EXPECT_TRUE(cell->activity());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !appearance->resizing(); }, 10));
    ASSERT_TRUE(controller_->backgroundImage());
    // The longer side becomes 720 and the other keeps the proportion: 1000 to 720 is a factor of
    // 0.72, and 500 x 0.72 = 360.
    EXPECT_EQ(controller_->backgroundImage().width(), 720);
    EXPECT_EQ(controller_->backgroundImage().height(), 360);
    // The row is made again with the picture beside it.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* c = dynamic_cast<FVActivityIndicatorTableViewCell*>(appearance->tableView()->cellForRowAtIndexPath({3, 0}));
            return c && dynamic_cast<FVScalingImageView*>(c->accessoryView().get());
        },
        10));
    cell = dynamic_cast<FVActivityIndicatorTableViewCell*>(appearance->tableView()->cellForRowAtIndexPath({3, 0}));
    ASSERT_TRUE(cell);
    auto* accessory = dynamic_cast<FVScalingImageView*>(cell->accessoryView().get());
    ASSERT_TRUE(accessory);
    EXPECT_EQ(accessory->frame().size.width, 57);
    // A file that is no picture sets nothing.
    testsupport::TempDir dir;
    // The name ends in .png but the bytes are one repeated letter, so the refusal has to come from
    // the contents and not from the ending.
    testsupport::writeFile(dir.file("noise.png"), std::string(4096, '\x5a'));
    EXPECT_FALSE(picker.chooseFile(dir.file("noise.png")));
}

// Goes through the real picker and a real file, unlike the tests that hand over a finished
// picture, so decoding at reduced size, scaling, saving and loading are all covered in one run.
TEST_F(SettingsTest, APickedPhotographComesDecodedReducedAndIsScaledTo720) {
    show(kAppearance);
    auto* appearance = dynamic_cast<FVBookAppearanceController*>(&tab(kAppearance));
    ASSERT_TRUE(appearance);
    // 2400 x 800 decodes at half size (1200 x 400), which still holds 720 pixels a side; the tab scales the rest.
    testsupport::TempDir dir;
    const auto jpeg = testsupport::redBlueHalves(2400, 800).jpegData(0.9);
    testsupport::writeFile(dir.file("photo.jpg"), std::string(jpeg.begin(), jpeg.end()));
    appearance->showBackgroundImagePicker();
    ASSERT_FALSE(FVViewControllerAdditions::allPopovers().empty());
    // The picker is found through the list of open popovers, where the one just shown is the last.
    auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(
        FVViewControllerAdditions::allPopovers().back()->contentViewController());
    ASSERT_TRUE(picker);
    // The picker is told how many pixels are needed; that lets it decode a large photograph
    // smaller without falling below the final size.
    EXPECT_EQ(picker->neededImageSide(), 720);
    ASSERT_TRUE(picker->chooseFile(dir.file("photo.jpg")));
    EXPECT_TRUE(appearance->resizing());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !appearance->resizing(); }, 10));
    const gfx::Image picture = controller_->backgroundImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.width(), 720);
    // 2400 x 800 is three to one, so a width of 720 gives a height of 240.
    EXPECT_EQ(picture.height(), 240);
    controller_->saveAction();
    const auto saved = FolivoDefaults::sharedDefaults().backgroundImageData();
    ASSERT_TRUE(saved);
    const gfx::Image stored = gfx::Image::fromData(*saved);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.width(), 720);
    EXPECT_EQ(stored.height(), 240);
    // Checks the picture in the working copy and the one read from the store alike. The points are
    // the centres of the left and right halves, 180 and 540 of 720, far from the seam where
    // scaling mixes red and blue. The allowance of 24 makes room for the losses of JPEG.
    for (const gfx::Image& image : {picture, stored}) {
        EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(image, 180, 120), 255, 0, 0, 24))
            << testsupport::describe(testsupport::pixelAt(image, 180, 120));
        EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(image, 540, 120), 0, 0, 255, 24))
            << testsupport::describe(testsupport::pixelAt(image, 540, 120));
    }
}

// Reset differs from the other changes on this screen: it acts on the stored settings at once, so
// a Cancel afterwards has nothing to undo. Both picture files are made beforehand to see that they
// go too.
TEST_F(SettingsTest, ResetThenCancelKeepsTheDefaults) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setBackgroundImageData(solidImage(8, 8, 1, 0, 0).pngData());
    defaults.setInverseBackgroundImageData(solidImage(8, 8, 0, 1, 0).pngData());
    core::UserDefaults::standard().setObject(core::Value("#123456"), "foregroundColorName");
    show(kAppearance);
    controller_->resetDefaults();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title(), "Reset all settings?  This action cannot be canceled.");
    activate(sheets[0]->buttonWidgetAtIndex(0));
    // The alert follows the answer to the sheet and needs the main loop to run before it appears.
    EXPECT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 10));
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "Settings Reset");
    waitForPreview();
    // The preview shows the default style at once.
    const std::string shipped =
        core::Coerce::toString(FolivoDefaults::defaultValues()["foregroundColorName"]).value_or("");
    EXPECT_EQ(controller_->objectForKey("foregroundColorName"), core::Value(shipped));
    // rgb(18, 52, 86) is #123456, the colour stored above, as the browser writes it.
    EXPECT_NE(eval("document.body.style.color"), "rgb(18, 52, 86)");
    controller_->cancelAction();
    EXPECT_EQ(defaults.foregroundColorName(), shipped);
    EXPECT_FALSE(core::Paths::exists(defaults.backgroundImagePath()));
    EXPECT_FALSE(core::Paths::exists(defaults.inverseBackgroundImagePath()));
}

TEST_F(SettingsTest, ControlsSlidersDimAndStore) {
    // A stored -1 is a marker and not a length of time or an angle. It has to survive the way into
    // the controls and back out again.
    core::UserDefaults::standard().setObject(core::Value(-1.0), "heldTapDuration");
    core::UserDefaults::standard().setObject(core::Value(-1), "orientation");
    show(kControls);
    auto& table = *tab(kControls).tableView();
    // Returns null when the row has no cell yet or shows something other than a slider, so each
    // caller checks the result before using it.
    auto slider = [&](std::size_t s, std::size_t r) {
        auto* cell = dynamic_cast<FVLabeledViewTableViewCell*>(table.cellForRowAtIndexPath({s, r}));
        return cell ? dynamic_cast<FVLenientSlider*>(cell->view().get()) : nullptr;
    };
    auto* hold = slider(3, 2);
    ASSERT_TRUE(hold);
    EXPECT_DOUBLE_EQ(hold->value(), 2.1) << "a stored -1 shows at the right end";
    EXPECT_EQ(hold->superview()->alpha(), 0.5);
    // Sets the value as a drag would, so the change goes on to the working copy; the dimming is
    // read from the view around the slider.
    hold->userSetValue(1.0);
    // Compared with what the slider now reports and not with 1.0, so the test asks that copy and
    // control agree, even if the slider settles on a nearby value.
    EXPECT_NEAR(controller_->doubleForKey("heldTapDuration"), hold->value(), 1e-9);
    EXPECT_EQ(hold->superview()->alpha(), 1.0);
    // The right end stands for the marker, so 2.1 itself is never stored: the copy gets -1 and the
    // row dims again.
    hold->userSetValue(2.1);
    EXPECT_EQ(controller_->doubleForKey("heldTapDuration"), -1.0);
    EXPECT_EQ(hold->superview()->alpha(), 0.5);
    auto* duration = slider(1, 1);
    ASSERT_TRUE(duration);
    // Here the dimmed end is the left one: zero dims the row, and a small step of 1/21 already
    // brings it back to full strength.
    duration->userSetValue(0.0);
    EXPECT_EQ(duration->superview()->alpha(), 0.5);
    duration->userSetValue(1.0 / 21);
    EXPECT_EQ(duration->superview()->alpha(), 1.0);
    auto* lock = dynamic_cast<ui::Switch*>(
        dynamic_cast<FVLabeledViewTableViewCell*>(table.cellForRowAtIndexPath({0, 0}))->view().get());
    ASSERT_TRUE(lock);
    // Switching the GTK widget itself sends its change signal, so the same path runs as for a
    // user's click.
    gtk_switch_set_active(GTK_SWITCH(lock->switchWidget()), TRUE);
    EXPECT_EQ(controller_->integerForKey("orientation"), 1) << "the 768 x 1024 window is portrait";
    gtk_switch_set_active(GTK_SWITCH(lock->switchWidget()), FALSE);
    // Unlocking writes the marker -1 back instead of leaving the last orientation in the copy.
    EXPECT_EQ(controller_->integerForKey("orientation"), -1);
    auto* sleep = dynamic_cast<ui::Switch*>(
        dynamic_cast<FVLabeledViewTableViewCell*>(table.cellForRowAtIndexPath({0, 1}))->view().get());
    // Flipped first and then switched on, so at least one change is signalled whatever the
    // starting state; a switch set to the value it already has signals nothing. It ends on in both
    // cases.
    gtk_switch_set_active(GTK_SWITCH(sleep->switchWidget()), !sleep->isOn());
    gtk_switch_set_active(GTK_SWITCH(sleep->switchWidget()), TRUE);
    // The switch and the setting are opposites: on means that the screen is not dimmed.
    EXPECT_FALSE(controller_->boolForKey("dimScreenWhenIdle"));
    // "Flip" checks "Turn"; from "None" choosing "Turn" stores "Curl".
    controller_->setObject("Flip", "pageEffect");
    // With "Flip" stored, "Turn" is already the checked row, so choosing it must leave the finer
    // value alone. After "None" the earlier effect is gone, and "Turn" has to store a value of its
    // own.
    selectRow(kControls, 1, 0);
    EXPECT_TRUE(choose(kControls, "Turn"));
    EXPECT_EQ(controller_->objectForKey("pageEffect"), core::Value("Flip"));
    EXPECT_TRUE(choose(kControls, "None"));
    EXPECT_TRUE(choose(kControls, "Turn"));
    EXPECT_EQ(controller_->objectForKey("pageEffect"), core::Value("Curl"));
}

// The working copy follows the field at each change of text. Text that is no number counts as 0,
// while an empty field is taken as unfinished and keeps the last number.
TEST_F(SettingsTest, TimeoutFieldEditsTheCopy) {
    core::UserDefaults::standard().setObject(core::Value(60), "downloadTimeout");
    show(kGeneral);
    auto* general = dynamic_cast<FVGeneralDefaultsController*>(&tab(kGeneral));
    ASSERT_TRUE(general);
    // The field exists once the table has made its row, so its presence is waited for before it is
    // used.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return general->textFieldWithTag(1) != nullptr; }, 10));
    auto* field = general->textFieldWithTag(1);
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !tab(kGeneral).navigationItem().leftBarButtonItem(); }, 10));
    EXPECT_FALSE(tab(kGeneral).navigationItem().leftBarButtonItem()) << "no Cancel or Save while typing";
    field->setText("abc");
    EXPECT_EQ(controller_->integerForKey("downloadTimeout"), 0);
    field->setText("45");
    EXPECT_EQ(controller_->integerForKey("downloadTimeout"), 45);
    field->setText("");
    EXPECT_EQ(controller_->integerForKey("downloadTimeout"), 45);
    // Another field with the same tag writes nothing.
    ui::TextField stranger;
    stranger.setTag(1);
    stranger.setText("999");
    EXPECT_EQ(controller_->integerForKey("downloadTimeout"), 45);
    // Editing that ends by a tab switch brings Cancel and Save back.
    pressTab(kControls);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return showsCancelAndSave(kGeneral); }, 10));
    // The field was left empty, so after editing it has to show the kept value again; otherwise
    // screen and copy would disagree.
    EXPECT_EQ(field->text(), "45");
}

// Feeds the preview values that a damaged or foreign settings file could hold. Sound values stand
// among the bad ones, to show that one bad setting does not stop the rest from being applied.
TEST_F(SettingsTest, HostileValuesNeitherBreakNorRunAsScript) {
    auto& store = core::UserDefaults::standard();
    // A font name with an apostrophe is a legitimate value, yet pasted raw into a single-quoted
    // script string it would end the string early.
    store.setObject(core::Value("O'Brien Serif"), "fontFace");
    // Written to close a quoted string and a call, run a statement and open a new string. If it
    // ran, the text of the page would be "x", which is checked below.
    store.setObject(core::Value("'); document.body.textContent = 'x'; ('"), "textAlignment");
    store.setObject(core::Value("#GGGGGG"), "foregroundColorName");
    store.setObject(core::Value("texture-missing.png"), "backgroundColorName");
    store.setObject(core::Value("#00FF00"), "linkColorName");
    store.setObject(core::Value(0.1), "hotizontalMargin");
    store.setObject(core::Value(false), "invertColors");
    show(kAppearance);
    EXPECT_NE(eval("document.body.textContent"), "x");
    // The link colour is sound, and reading it back shows that the style script ran on past the
    // bad colour and alignment.
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('link')).color"), "rgb(0, 255, 0)");
    EXPECT_EQ(eval("document.body.style.marginLeft"), "102.4px");  // the reader's margin on a tablet
    auto* font = dynamic_cast<FVLabeledViewTableViewCell*>(tab(kAppearance).tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(font);
    EXPECT_EQ(dynamic_cast<ui::Label*>(font->view().get())->fontFamily(), "") << "not installed: the default font";
    pressTab(kLayout);
    // The tab's rows are made once GTK has laid the table out; a loaded machine takes a while.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            return tab(kLayout).tableView()->cellForRowAtIndexPath({0, 0}) != nullptr;
        },
        10));
    auto* alignment =
        dynamic_cast<FVLabeledViewTableViewCell*>(tab(kLayout).tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(alignment);
    // An alignment the program does not know is shown as "Justify", not as the raw text from the
    // store.
    EXPECT_EQ(dynamic_cast<ui::Label*>(alignment->view().get())->text(), "Justify");
    // A page the preview is told to go to is not loaded, and links put into the preview that
    // connect ahead of any request open no connection.
    testsupport::ConnectionListener listener;
    // The comma expression makes the script return 1, a plain value that eval can hand back,
    // whatever the assignment itself gives.
    eval("(window.location.href = '" + listener.base() + "/page', 1)");
    eval("(document.head.insertAdjacentHTML('beforeend', '" + listener.connectingLinks() + "'), 1)");
    // Waiting for a drawn page gives any load or connection the time to start before the count is
    // read.
    ASSERT_TRUE(controller_->bookPreviewWebView()->waitUntilDrawn(10));
    ASSERT_TRUE(listener.touch());
    EXPECT_EQ(listener.connections(), 0);
    // The sample paragraph is still there, so the page was not replaced by the one it was told to
    // go to.
    EXPECT_NE(eval("document.getElementById('p1') ? 'y' : ''"), "");
    // Saving comes last to show that the same values also pass through the way back to the store.
    controller_->saveAction();
}

TEST_F(SettingsTest, LayoutMarginsAndRows) {
    core::UserDefaults::standard().setObject(core::Value(true), "hideStatusBar");
    show(kLayout);
    // The stored hidden status bar is set before opening, and this section is expected to hold a
    // single row.
    EXPECT_EQ(tab(kLayout).tableView()->numberOfRowsInSection(2), 1u);
    auto* cell = dynamic_cast<FVLabeledViewTableViewCell*>(tab(kLayout).tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(cell);
    auto* margins = dynamic_cast<FVLenientSlider*>(cell->view().get());
    // One slider drives both margins, so a single move must change two keys and all four sides of
    // the page.
    margins->userSetValue(0.15);
    EXPECT_FLOAT_EQ(controller_->floatForKey("hotizontalMargin"), 0.15f);
    EXPECT_FLOAT_EQ(controller_->floatForKey("verticalMargin"), 0.15f);
    // 0.15 x 1024 = 153.6. The top and bottom use the same base as the left and right, so the
    // margin is equally wide all round.
    for (const char* side : {"Left", "Right", "Top", "Bottom"})
        EXPECT_EQ(eval(std::string("document.body.style.margin") + side), "153.6px") << side;  // of a tablet page
    dynamic_cast<FVLabeledViewTableViewCell*>(tab(kLayout).tableView()->cellForRowAtIndexPath({2, 0}));
    controller_->saveAction();
    // Nothing on this tab touched the setting, so saving the margins has to leave it as it was
    // stored.
    EXPECT_TRUE(FolivoDefaults::sharedDefaults().hideStatusBar());
}

namespace {

// Points the bundle at a folder holding the shipped defaults and, when given, a day theme list.
struct ThemeBundle {
    testsupport::TempDir dir;
    // Read before the constructor body changes the path, since member initialisers run first; the
    // destructor depends on it.
    std::string original = core::Bundle::main().resourcePath();
    explicit ThemeBundle(const std::string& themes) {
        // The defaults have to be copied along, because the whole resource folder is replaced and
        // they would not be found in the new one.
        testsupport::writeFile(dir.file("FolivoDefaults.plist"),
                               testsupport::readFile(core::Paths::join(original, "FolivoDefaults.plist")));
        // Empty text means no theme file at all, which is a different case from a file with an
        // empty list.
        if (!themes.empty()) testsupport::writeFile(dir.file("Themes.plist"), themes);
        core::Bundle::main().setResourcePathForTesting(dir.path());
    }
    // The bundle is shared by the whole process, so the path must be put back or later tests would
    // look in a deleted folder. The body runs before the members are destroyed, so the folder
    // still exists at this point.
    ~ThemeBundle() { core::Bundle::main().setResourcePathForTesting(original); }
};

// Beta stands before Alpha so that a sorted list can be told from one in file order. Only Beta
// sets a line spacing, and only Alpha has a separate tablet face; the test below uses each of
// these differences.
const char* const kAlphaBeta = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>Beta</key><dict><key>fontFace</key><string>Beta Face</string><key>foregroundColorName</key><string>#111111</string>
<key>backgroundColorName</key><string>#EEEEEE</string><key>linkColorName</key><string>#0000AA</string>
<key>lineSpacing</key><real>1.8</real></dict>
<key>Alpha</key><dict><key>fontFace</key><string>Alpha Face</string><key>fontFace~ipad</key><string>Alpha Tablet</string>
<key>foregroundColorName</key><string>#222222</string><key>backgroundColorName</key><string>#FFFFFF</string>
<key>linkColorName</key><string>#0000FF</string></dict>
</dict></plist>)";

}  // namespace

// The four style values stored here match neither theme, which is what makes the row say "Custom".
// The bundle has to be swapped before the screen opens, so that the test's own themes are read.
TEST_F(SettingsTest, ThemeChoiceNamesTheCopyAndRevertBringsBackCustom) {
    ThemeBundle bundle(kAlphaBeta);
    auto& store = core::UserDefaults::standard();
    store.setObject(core::Value("Old Face"), "fontFace");
    store.setObject(core::Value("#010101"), "foregroundColorName");
    store.setObject(core::Value("#020202"), "backgroundColorName");
    store.setObject(core::Value("#030303"), "linkColorName");
    store.setObject(core::Value(1.2), "lineSpacing");
    store.setObject(core::Value(false), "invertColors");
    show(kAppearance);
    // Looks the cell up at each call, since the row may be made again after a choice. A missing
    // cell gives an empty text, which lets the wait below go on.
    auto themeRow = [&] {
        auto* cell =
            dynamic_cast<FVLabeledViewTableViewCell*>(tab(kAppearance).tableView()->cellForRowAtIndexPath({0, 0}));
        return cell ? dynamic_cast<ui::Label*>(cell->view().get())->text() : std::string();
    };
    EXPECT_EQ(themeRow(), "Custom");
    selectRow(kAppearance, 0, 0);
    auto* list = dynamic_cast<FVDefaultsThemeTableDelegate*>(tab(kAppearance).popupDelegate());
    ASSERT_TRUE(list);
    // "Custom" is put in front of the names, and the names follow in alphabetical order.
    EXPECT_EQ(list->themeNames(), (std::vector<std::string>{"Custom", "Alpha", "Beta"}));
    // From "Custom", Beta then Revert: the four style keys come back, Beta's line spacing stays.
    EXPECT_TRUE(choose(kAppearance, "Beta"));
    EXPECT_FLOAT_EQ(controller_->floatForKey("lineSpacing"), 1.8f);
    ASSERT_TRUE(press(tab(kAppearance).navigationItem().leftBarButtonItem()));
    EXPECT_EQ(controller_->objectForKey("fontFace"), core::Value("Old Face"));
    EXPECT_EQ(controller_->objectForKey("foregroundColorName"), core::Value("#010101"));
    EXPECT_EQ(controller_->objectForKey("backgroundColorName"), core::Value("#020202"));
    EXPECT_EQ(controller_->objectForKey("linkColorName"), core::Value("#030303"));
    EXPECT_FLOAT_EQ(controller_->floatForKey("lineSpacing"), 1.8f);
    // Alpha stores its tablet face, and the row then names it.
    EXPECT_TRUE(choose(kAppearance, "Alpha"));
    // The tablet entry wins over the plain fontFace of the same theme, and is stored under the
    // plain key.
    EXPECT_EQ(controller_->objectForKey("fontFace"), core::Value("Alpha Tablet"));
    ASSERT_TRUE(press(tab(kAppearance).navigationItem().rightBarButtonItem()));
    // The name is found by comparing the copy with the themes, so this also shows that a theme
    // stored with its tablet face is recognised again.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return themeRow() == "Alpha"; }, 10));
    EXPECT_EQ(themeRow(), "Alpha");
}

TEST_F(SettingsTest, WithoutAThemeListOnlyCustom) {
    ThemeBundle bundle("");
    show(kAppearance);
    selectRow(kAppearance, 0, 0);
    auto* list = dynamic_cast<FVDefaultsThemeTableDelegate*>(tab(kAppearance).popupDelegate());
    ASSERT_TRUE(list);
    // A missing theme file must neither fail nor leave the list empty; there has to be a row for
    // the present style.
    EXPECT_EQ(list->themeNames(), std::vector<std::string>{"Custom"});
}

// Gives day and night different values for both colour and face, so it can be seen which key each
// part of the screen reads: colours follow the night key, the face stays with the day key.
TEST_F(SettingsTest, NightThemeShowsTheNightKeys) {
    auto& store = core::UserDefaults::standard();
    store.setObject(core::Value(false), "invertColors");
    store.setObject(core::Value("#ABCDEF"), "inverseForegroundColorName");
    store.setObject(core::Value("DejaVu Serif"), "fontFace");
    store.setObject(core::Value("DejaVu Sans"), "inverseFontFace");
    show(kAppearance);
    auto* appearance = dynamic_cast<FVBookAppearanceController*>(&tab(kAppearance));
    auto* sw = dynamic_cast<ui::Switch*>(
        dynamic_cast<FVLabeledViewTableViewCell*>(appearance->tableView()->cellForRowAtIndexPath({0, 1}))
            ->view()
            .get());
    ASSERT_TRUE(sw);
    gtk_switch_set_active(GTK_SWITCH(sw->switchWidget()), TRUE);
    // One press changes three things at different times: the flag in the controller, the label of
    // the remade row and the colour in the web view. All have to be right in the same round before
    // the wait ends.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* t = dynamic_cast<FVLabeledViewTableViewCell*>(appearance->tableView()->cellForRowAtIndexPath({0, 0}));
            return controller_->invertTheme() && t && t->label().text() == "Night Theme" &&
                   eval("getComputedStyle(document.body).color") == "rgb(171, 205, 239)";
        },
        10));
    EXPECT_TRUE(controller_->invertTheme());
    auto* theme = dynamic_cast<FVLabeledViewTableViewCell*>(appearance->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->label().text(), "Night Theme");
    // #ABCDEF in decimal: AB is 171, CD is 205 and EF is 239.
    EXPECT_EQ(eval("getComputedStyle(document.body).color"), "rgb(171, 205, 239)");
    auto* text = dynamic_cast<FVLabeledViewTableViewCell*>(appearance->tableView()->cellForRowAtIndexPath({2, 1}));
    ASSERT_TRUE(text);
    // The swatch holds its channels as fractions of one, so the same colour is written here as
    // each byte divided by 255.
    EXPECT_EQ(FVDefaultsColorSwatch::swatchIn(text->view().get())->swatch()->backgroundColor(),
              gfx::Color::rgba(0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0));
    // The night theme changes colours, never the typeface: the sample and the Font row keep
    // the day's face, and a face chosen at night is the one face of both themes.
    EXPECT_NE(eval("getComputedStyle(document.body).fontFamily").find("DejaVu Serif"), std::string::npos);
    auto* font = dynamic_cast<FVLabeledViewTableViewCell*>(appearance->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(font);
    EXPECT_EQ(dynamic_cast<ui::Label*>(font->view().get())->text(), "DejaVu Serif");
    selectRow(kAppearance, 1, 0);
    auto* faces = dynamic_cast<FVDefaultsFontTableDelegate*>(tab(kAppearance).popupDelegate());
    ASSERT_TRUE(faces);
    const auto& names = FVDefaultsFontTableDelegate::familyNames();
    ASSERT_FALSE(names.empty());
    // The last row is picked by its index in the list of families. The check above is needed
    // first: with no names, size() - 1 would wrap round to a huge row number.
    tab(kAppearance).popupTable()->userSelectRow({0, names.size() - 1});
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return controller_->objectForKey("fontFace") == core::Value(names.back()); }, 10));
    EXPECT_EQ(controller_->objectForKey("fontFace"), core::Value(names.back()));
    // The old night face stays untouched, so the choice made at night went to the shared key
    // alone.
    EXPECT_EQ(controller_->objectForKey("inverseFontFace"), core::Value("DejaVu Sans"));
}

TEST_F(SettingsTest, GeneralDomainCoverFlowAndTheResetButton) {
    core::UserDefaults::standard().setObject(core::Value("local."), "bonjourDomain");
    show(kGeneral);
    auto* general = dynamic_cast<FVGeneralDefaultsController*>(&tab(kGeneral));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return general->textFieldWithTag(2) != nullptr; }, 10));
    auto* domain = general->textFieldWithTag(2);
    // Set by code and not typed, yet it has to reach the working copy just as typing does.
    domain->setText("example.org.");
    EXPECT_EQ(controller_->objectForKey("bonjourDomain"), core::Value("example.org."));
    domain->setText("");
    EXPECT_EQ(controller_->objectForKey("bonjourDomain"), core::Value("example.org.")) << "an emptied field keeps it";
    // Cover flow works on the tablet profile: enabled, plain label, stored in the copy.
    auto* row = dynamic_cast<FVLabeledViewTableViewCell*>(general->tableView()->cellForRowAtIndexPath({2, 0}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->label().text(), "Cover Flow");
    auto* cover = dynamic_cast<ui::Switch*>(row->view().get());
    ASSERT_TRUE(cover);
    EXPECT_TRUE(cover->isEnabled());
    // The setting is kept as the texts "NO" and "YES" and not as a boolean, so the comparison has
    // to use strings.
    gtk_switch_set_active(GTK_SWITCH(cover->switchWidget()), FALSE);
    EXPECT_EQ(controller_->objectForKey("coverFlow"), core::Value("NO"));
    gtk_switch_set_active(GTK_SWITCH(cover->switchWidget()), TRUE);
    EXPECT_EQ(controller_->objectForKey("coverFlow"), core::Value("YES"));
    // The reset button asks first; "Cancel" changes nothing.
    general->tableView()->scrollToRowAtIndexPath({3, 0}, ui::TableViewScrollPosition::Bottom, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return general->tableView()->cellForRowAtIndexPath({3, 0}); }, 10));
    auto* reset = dynamic_cast<FVButtonTableViewCell*>(general->tableView()->cellForRowAtIndexPath({3, 0}));
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->button().title(), "Reset All Settings");
    activate(reset->button().buttonWidget());
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    activate(sheets[0]->buttonWidgetAtIndex(sheets[0]->cancelButtonIndex()));
    // The alert that reports a finished reset must not appear after "Cancel".
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(controller_->objectForKey("coverFlow"), core::Value("YES"));
    // The edited domain lives in the working copy alone: nothing was saved, so the stored one is
    // still the value from the start.
    EXPECT_EQ(FolivoDefaults::sharedDefaults().bonjourDomain(), "local.");
}

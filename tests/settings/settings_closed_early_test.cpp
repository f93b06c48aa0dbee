// The settings screen closed while one of its sheets still fades out: the fade ends without
// calling the gone screen (run under AddressSanitizer, a call would be a use after free).
#include <memory>

#include "FVBookAppearanceController.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ImagePickerController.h"
#include "settings_test_support.h"

using settingstest::SettingsTest;

namespace {
constexpr int kAppearance = 1;
}  // namespace

TEST_F(SettingsTest, ClosingRightAfterDeletingThePictureCallsNoGoneScreen) {
    show(kAppearance);
    auto* appearance = dynamic_cast<FVBookAppearanceController*>(&tab(kAppearance));
    ASSERT_TRUE(appearance);
    auto picker = std::make_shared<ui::ImagePickerController>();
    appearance->imagePickerControllerDidFinishPickingImage(*picker, gfx::Image::blank(300, 200));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return static_cast<bool>(controller_->backgroundImage()); }, 10));
    std::weak_ptr<ui::ViewController> screen = appearance->shared_from_this();

    selectRow(kAppearance, 3, 0);
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    auto sheet = sheets[0];
    sheets.clear();
    // "Delete Background Image", then the settings close at once, inside the sheet's fade.
    g_signal_emit_by_name(sheet->buttonWidgetAtIndex(sheet->destructiveButtonIndex()), "clicked");
    EXPECT_FALSE(controller_->backgroundImage());
    window_->setRootViewController(nullptr);
    controller_.reset();
    appearance = nullptr;
    ASSERT_TRUE(screen.expired()) << "the closed screen is gone before the fade ends";

    std::weak_ptr<ui::ActionSheet> fading = sheet;
    sheet.reset();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return fading.expired(); }, 10)) << "the faded sheet lets go of itself";
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
}

/*
 * Declares a table screen that is also the delegate of the photo picker and of the action sheet
 * for the picture. Table callbacks build rows and open popups, the public actions store what the
 * controls report, and the picker and sheet callbacks lead to a new, scaled or deleted picture.
 * The private fields track that picture work while it is under way.
 */
#pragma once
// The Appearance tab: theme and night theme, typeface and size, the three colours, and the
// background picture with its opacity, over the shared preview.
#include <memory>

#include "FVDefaultsTabController.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImagePickerController.h"

class FVActivityIndicatorTableViewCell;

class FVBookAppearanceController : public FVDefaultsTabController,
                                   public ui::ImagePickerControllerDelegate,
                                   public ui::ActionSheetDelegate {
public:
    static constexpr const char* ColorCellIdentifier = "ColorTableCell";
    static constexpr const char* ImageCellIdentifier = "ImageTableCell";
    static constexpr double kImageRowHeight = 60.0;
    static constexpr double kTabletRowHeight = 68.0;
    static constexpr double kPhoneRowHeight = 45.0;

    explicit FVBookAppearanceController(FVDefaultsController* controller);
    ~FVBookAppearanceController() override;

    bool resizing() const { return resizing_; }
    void invertThemeAction(bool on);
    void fontSizeAction(float value);
    void backgroundImageOpacityAction(float value);
    void showBackgroundImageActionSheet();
    void showBackgroundImagePicker();
    void setAccessoryForBackgroundImageCell(FVActivityIndicatorTableViewCell& cell);
    // Second half of picking an oversized picture: expects resizing_ to be set already, since the
    // result is dropped if the flag is off when scaling ends.
    void scaleDownImageForCoverTimer(const gfx::Image& image);
    // The key edited for a day key while the night theme is on ("fontFace" -> "inverseFontFace").
    std::string themedKey(const std::string& dayKey) const;

    // Must match the number of entries in the row table of tableViewNumberOfRowsInSection().
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    void imagePickerControllerDidFinishPickingImage(ui::ImagePickerController&, const gfx::Image&) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController&) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override;

private:
    void backgroundImageDidChange();
    // True from the choice of an oversized picture until its scaled copy is stored. Read and
    // written on the main thread.
    bool resizing_ = false;
    // The sheet now waiting for an answer; null once it has been answered.
    std::shared_ptr<ui::ActionSheet> imageSheet_;
    // Starts the scaling; kept so that the destructor can cancel it.
    std::shared_ptr<core::Timer> scaleTimer_;
};

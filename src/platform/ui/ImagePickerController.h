#pragma once
// Picks a picture from the user's pictures folder: a screen holding GTK's file chooser
// (limited to images) with Cancel and Choose buttons, so it can stand in a popover or be
// presented modally like any screen. The chosen file is decoded before the delegate hears of it.
#include <memory>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace ui {

class ImagePickerController;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingImage(ImagePickerController&, const gfx::Image&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// The platform's numbering.
enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class ImagePickerController : public ViewController {
public:
    // The desktop has no camera; pictures come from files.
    static bool isSourceTypeAvailable(ImagePickerControllerSourceType type) {
        return type != ImagePickerControllerSourceType::Camera;
    }

    ImagePickerController();
    ~ImagePickerController() override;

    // Not retained.
    void setDelegate(ImagePickerControllerDelegate* delegate) { delegate_ = delegate; }
    ImagePickerControllerDelegate* delegate() const { return delegate_; }
    // The folder shown first (the XDG pictures folder, else home).
    const std::string& folder() const { return folder_; }
    void setFolder(const std::string& folder);

    // Kept as set; the picker always shows the file chooser.
    ImagePickerControllerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerControllerSourceType type) { sourceType_ = type; }
    // The largest side, in pixels, at which the receiver of the picture will show it (0, the default: no limit
    // beyond the platform's bound). A larger photograph may then come decoded at a reduced size that still holds
    // that many pixels a side, which is much faster than decoding it whole; the receiver scales the rest.
    int neededImageSide() const { return neededImageSide_; }
    void setNeededImageSide(int side) { neededImageSide_ = side > 0 ? side : 0; }
    // The style of the picker's bar; black darkens its button bar.
    BarStyle navigationBarStyle() const { return barStyle_; }
    void setNavigationBarStyle(BarStyle style);

    void loadView() override;

    // What the buttons do; tests call them. A file that is no readable image (or one that
    // claims too many pixels) is refused (false): the picker stays and says why in its
    // message line.
    bool chooseFile(const std::string& path);
    // The picker's own message line (empty while all is well).
    std::string message() const;
    void cancel();
    GtkWidget* chooserWidget() const { return chooser_; }

private:
    ImagePickerControllerDelegate* delegate_ = nullptr;
    std::string folder_;
    GtkWidget* chooser_ = nullptr;
    std::shared_ptr<Label> messageLabel_;
    std::string message_;
    ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
    BarStyle barStyle_ = BarStyle::Default;
    int neededImageSide_ = 0;
    std::shared_ptr<View> buttonBar_;
};

}  // namespace ui

#pragma once
// What the community's three composers (new topic, reply, comment) share: the saved unsent
// text, the overlay shown while a photo uploads or the text posts, the signed post itself,
// the alerts and the cancel rules. Each composer says what it checks, what it sends and
// where it goes on success. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DCImageUploader.h"
#include "oauth/OADataFetcher.h"
#include "platform/core/Value.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

class DCTopicViewController;

class DCComposer : public ui::ViewController,
                   public ui::TextViewDelegate,
                   public ui::AlertViewDelegate,
                   public ui::ActionSheetDelegate,
                   public DCImageUploaderDelegate {
public:
    // Unsent text, shared by all three composers so that it survives the screen and the program.
    static constexpr const char* AutosavedTitleKey = "autosavedTitle";
    static constexpr const char* AutosavedBodyKey = "autosavedBody";
    static constexpr const char* AutosavedTagsKey = "autosavedTags";
    static constexpr const char* AutosavedStyleKey = "autosavedStyle";
    static constexpr double kPostTimeout = 15.0;

    ~DCComposer() override;

    // Lets the community's screens open the three composers (through DCComposers).
    static void registerComposers();

    // Saved text; nullopt when the key was never written.
    static std::optional<std::string> savedText(const char* key);
    static void saveText(const char* key, const std::string& text);
    // All four keys set to the empty text.
    static void clearSavedText();

    // Wired in the interface files.
    void post();
    void cancel();
    // Closes the composer's modal screen, animated.
    void cancelAfterAlert();

    // Outlets and state (tests read them).
    const std::shared_ptr<ui::View>& uploadingView() const { return uploadingView_; }
    const std::shared_ptr<ui::BarButtonItem>& postItem() const { return postItem_; }
    const std::shared_ptr<ui::BarButtonItem>& cancelItem() const { return cancelItem_; }
    const std::shared_ptr<ui::AlertView>& alert() const { return alert_; }
    const std::shared_ptr<ui::ActionSheet>& cancelSheet() const { return sheet_; }
    bool isUploading() const { return uploader_ != nullptr; }
    bool isPosting() const { return fetcher_ != nullptr; }

    // The field that took the keyboard while the screen loaded gets it now that it is shown.
    void viewDidAppear(bool animated) override;

    void alertViewDidDismissWithButtonIndex(ui::AlertView&, int index) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override;
    void imageUploadDidFinishWithResponseString(const std::string& text) override;

protected:
    DCComposer() = default;

    // The composer's photo; a null image when it has none.
    virtual gfx::Image photo() const { return {}; }
    // The sentences of the failed checks, each ending in two spaces.
    virtual std::string incompleteMessage() const = 0;
    // Path on the REST host and the form fields in order; markup is the photo link to append to the body.
    virtual std::pair<std::string, std::vector<std::pair<std::string, std::string>>> postRequest(
        const std::string& markup) const = 0;
    virtual void postSucceeded(const std::string& replyBody) = 0;
    // Logged when the post fails.
    virtual const char* postErrorLog() const = 0;
    // The community refused the post (a status of 400 or more).
    virtual void postRejected() {}
    // Whether leaving should ask about the saved text.
    virtual bool hasSavedText() const = 0;
    // The field of the current tab takes the keyboard (after an alert).
    virtual void focusCurrentField() = 0;
    virtual void resignAllFields() = 0;
    // The body text with the photo markup, as sent.
    static std::string bodyWithMarkup(const std::string& body, const std::string& markup);

    // An image of the bundle by its file name; a null image when it is missing.
    static gfx::Image bundleImage(const char* name);
    // A button that is clicked but not seen, over a part of a tab or style image.
    static std::shared_ptr<ui::Button> overlayButton(ui::View& parent, const ui::Rect& frame,
                                                     std::function<void()> action);
    // A composer's column: in the middle of the screen, as wide as the tab and style images.
    static constexpr double kColumnWidth = 540;
    std::shared_ptr<ui::View> makeColumn(ui::View& root);

    // The screen's view with the parts every composer has: the bar with Cancel and Post, and the overlay.
    std::shared_ptr<ui::View> buildCommon(const std::string& title);
    void checkInputAndPost();
    void showAlert(const std::string& title, const std::string& message);
    void setEditing(bool editing);
    // The photo markup uploaded for the photo shown now; empty when none is.
    std::string uploadedMarkup() const;
    // A reply or comment went in: the topic page under the composer shows it, and the composer closes.
    void reloadTopicPageAndClose(const std::shared_ptr<DCTopicViewController>& page);
    // Every change of the field, written at once.
    static void saveBodyText(const ui::TextView& field) { saveText(AutosavedBodyKey, field.text()); }

    std::shared_ptr<ui::View> uploadingView_;
    std::shared_ptr<ui::Toolbar> bar_;
    std::shared_ptr<ui::BarButtonItem> postItem_;
    std::shared_ptr<ui::BarButtonItem> cancelItem_;
    std::shared_ptr<DCImageUploader> uploader_;
    std::shared_ptr<OAAsynchronousDataFetcher> fetcher_;

private:
    void postTicketDidFinishWithData(const OAServiceTicket& ticket, const core::Data& data);
    void postTicketDidFailWithError(const OAServiceTicket& ticket, const std::optional<core::Error>& error);

    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    // The photo already uploaded and the link markup the community gave for it, so a post that
    // failed after the upload does not upload the same photo again.
    gfx::Image uploadedImage_;
    std::string uploadedMarkup_;
};

// A composer that can carry a photo (new topic, reply): the photo view with its buttons and the
// picker.
class DCPhotoComposer : public DCComposer, public ui::ImagePickerControllerDelegate {
public:
    ~DCPhotoComposer() override;

    // Wired in the interface files.
    void takePhoto();
    void choosePhoto();
    void removePhoto();

    void imagePickerControllerDidFinishPickingImage(ui::ImagePickerController&, const gfx::Image& image) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController&) override;

    // Outlets.
    std::shared_ptr<ui::ImageView> photoImageView;
    std::shared_ptr<ui::ImagePickerController> imagePickerController;
    std::shared_ptr<ui::Button> removePhotoButton, takePhotoButton, choosePhotoButton;

protected:
    DCPhotoComposer() = default;
    gfx::Image photo() const override { return photoImageView ? photoImageView->image() : gfx::Image(); }
    // The photo view, its three buttons inside it, and the picker.
    void buildPhotoView(ui::View& parent, const ui::Rect& frame);
    // The picker's delegate, and no take-photo button without a camera.
    void preparePhoto();
};

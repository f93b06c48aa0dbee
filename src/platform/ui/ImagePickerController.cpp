/*
 * Puts a GTK file chooser above a bottom bar with Cancel and Choose buttons. A double click, Enter
 * and the Choose button all end in chooseFile, which decodes the picture and either hands it to
 * the delegate or shows an error between the buttons, without telling the delegate. Folder, bar
 * style and message are kept in fields, so they can be set before loadView builds the widgets that
 * show them.
 */
#include "platform/ui/ImagePickerController.h"

#include <gtk/gtk.h>

#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/PhotoAlbum.h"

namespace ui {

namespace {
constexpr double kButtonBar = 44.0;
}

ImagePickerController::ImagePickerController() {
    // The album that pictures are saved into; before anything was saved it may not exist.
    folder_ = PhotoAlbum::folder();
    if (!g_file_test(folder_.c_str(), G_FILE_TEST_IS_DIR)) folder_ = g_get_home_dir();
    setTitle("Photos");
}

ImagePickerController::~ImagePickerController() {
    // Gives back the reference that loadView took; there is none if the view was never loaded.
    if (chooser_) g_object_unref(chooser_);
}

void ImagePickerController::setFolder(const std::string& folder) {
    folder_ = folder;
    // Before loadView there is no chooser to update; loadView calls this again with the stored
    // folder.
    if (chooser_) {
        GFile* f = g_file_new_for_path(folder_.c_str());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser_), f, nullptr);
        g_object_unref(f);
    }
}

void ImagePickerController::loadView() {
    ViewController::loadView();
    const auto& root = view();
    const Size size = root->bounds().size;

    // Supplies the frame and resizing mask for h below. A height of 600 leaves 556 for the
    // chooser; a view shorter than the bar gives 0 and not a negative height.
    auto holder = std::make_shared<View>(Rect{0, 0, size.width, std::max(0.0, size.height - kButtonBar)});
    holder->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The new widget's reference is floating. Sinking it makes it this controller's own, so
    // chooser_ stays valid until the destructor even if the box lets go of the widget first.
    chooser_ = GTK_WIDGET(g_object_ref_sink(gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_OPEN)));
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Images");
    gtk_file_filter_add_pixbuf_formats(filter);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser_), filter);
    g_object_unref(filter);
    setFolder(folder_);
    // A double click or Enter on a file: the chooser activates the default action of what holds
    // it ("default.activate"; a folder it opens itself), which here chooses the file.
    GSimpleActionGroup* group = g_simple_action_group_new();
    GSimpleAction* activate = g_simple_action_new("activate", nullptr);
    g_signal_connect(activate, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, ImagePickerController* self) {
                         if (!self->chooser_) return;
                         GFile* f = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(self->chooser_));
                         if (!f) return;
                         char* path = g_file_get_path(f);
                         g_object_unref(f);
                         std::string p = path ? path : "";
                         g_free(path);
                         core::guardCallback([&] { self->chooseFile(p); });
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(activate));
    g_object_unref(activate);
    // The holder's content widget: a plain box so the chooser fills it.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // GTK looks for an action from the activating widget up through its ancestors, so the group
    // must sit on the chooser or on something that holds it. The prefix "default" and the action
    // name "activate" together make "default.activate".
    gtk_widget_insert_action_group(box, "default", G_ACTION_GROUP(group));
    g_object_unref(group);
    gtk_widget_set_vexpand(chooser_, TRUE);
    gtk_box_append(GTK_BOX(box), chooser_);
    // A view whose one addition is a way to give it a GTK widget as its content.
    struct Holder : View {
        using View::View;
        void set(GtkWidget* w) { setContentWidget(w); }
    };
    auto h = std::make_shared<Holder>(holder->frame());
    h->setAutoresizingMask(holder->autoresizingMask());
    h->set(box);
    root->addSubview(h);

    const double y = std::max(0.0, size.height - kButtonBar);
    buttonBar_ = std::make_shared<View>(Rect{0, y, size.width, kButtonBar});
    buttonBar_->setAutoresizingMask(AutoresizingFlexibleTopMargin | AutoresizingFlexibleWidth);
    root->addSubview(buttonBar_);
    // Applies a style chosen before the bar existed, when the setter could only store it.
    setNavigationBarStyle(barStyle_);
    // The buttons and the label are children of the root and not of the bar, so their positions
    // include y. They are added after the bar so that they lie above it, and their flexible top
    // margins keep them at the bottom when the view grows.
    auto cancelButton = std::make_shared<Button>(Rect{8, y + 6, 100, 32});
    cancelButton->setTitle("Cancel");
    cancelButton->setAutoresizingMask(AutoresizingFlexibleTopMargin | AutoresizingFlexibleRightMargin);
    cancelButton->addAction([this] { cancel(); });
    root->addSubview(cancelButton);
    // Mirrors the Cancel button, 8 from the right edge: in a view 400 wide it runs from 292 to
    // 392.
    auto chooseButton = std::make_shared<Button>(Rect{size.width - 108, y + 6, 100, 32});
    chooseButton->setTitle("Choose");
    chooseButton->setAutoresizingMask(AutoresizingFlexibleTopMargin | AutoresizingFlexibleLeftMargin);
    chooseButton->addAction([this] {
        GFile* f = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser_));
        if (!f) return;
        // The path is null for a file with no local path, and the click then does nothing.
        char* path = g_file_get_path(f);
        g_object_unref(f);
        if (path) chooseFile(path);
        g_free(path);
    });
    root->addSubview(chooseButton);
    // Fills the room between the buttons with a gap of 8 on both sides: in a view 400 wide it runs
    // from 116 to 284, where Cancel ends at 108 and Choose starts at 292.
    messageLabel_ = std::make_shared<Label>(Rect{116, y + 2, std::max(0.0, size.width - 232), kButtonBar - 4});
    messageLabel_->setAutoresizingMask(AutoresizingFlexibleTopMargin | AutoresizingFlexibleWidth);
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(2);
    messageLabel_->setTextColor(gfx::Color::rgba(0.7, 0.0, 0.0));
    messageLabel_->setText(message_);
    root->addSubview(messageLabel_);
}

void ImagePickerController::setNavigationBarStyle(BarStyle style) {
    barStyle_ = style;
    if (!buttonBar_) return;
    // Default removes the bar's own background, Black paints it opaque, and other styles paint the
    // same dark grey at 0.8 alpha.
    if (style == BarStyle::Default)
        buttonBar_->setBackgroundColor(std::nullopt);
    else
        buttonBar_->setBackgroundColor(gfx::Color::rgba(0.1, 0.1, 0.1, style == BarStyle::Black ? 1.0 : 0.8));
}

std::string ImagePickerController::message() const { return message_; }

bool ImagePickerController::chooseFile(const std::string& path) {
    // The decode is bounded: a picture is never decoded larger than the longest side allowed, and one that
    // claims too many pixels gives nothing.
    gfx::Image image = gfx::Image::fromFile(path, neededImageSide_);
    if (!image) {
        message_ =
            core::L("Image Format Error") + ": " + core::L("Sorry, this image format cannot be saved as cover art.");
        if (messageLabel_) messageLabel_->setText(message_);
        return false;
    }
    // Removes the error of an earlier failed choice, in the field as well as on the label.
    message_.clear();
    if (messageLabel_) messageLabel_->setText(message_);
    // The delegate may drop the last other reference to this controller during the call, so one is
    // held until the method returns. shared_from_this needs the controller to be owned by a
    // shared_ptr already.
    auto keep = shared_from_this();
    if (delegate_) delegate_->imagePickerControllerDidFinishPickingImage(*this, image);
    return true;
}

void ImagePickerController::cancel() {
    // Held for the same reason as in chooseFile: the delegate may let go of the picker here.
    auto keep = shared_from_this();
    if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
}

}  // namespace ui

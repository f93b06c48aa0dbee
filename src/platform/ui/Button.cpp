/*
 * Puts a GTK button inside a Control and redraws it along two separate paths. Title and image go
 * through rebuild, which replaces the button's child; title style and background picture go
 * through applyCss, which writes the button's whole style sheet anew from the stored fields. Each
 * setter stores first and then redraws, so they can be called in any order and repeated. A click
 * returns through onClicked as a control event.
 */
#include "platform/ui/Button.h"

#include <gtk/gtk.h>

#include <map>

#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace ui {

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    GtkWidget* button = gtk_button_new();
    // The type matters only here: "flat" takes away the theme's frame, which RoundedRect keeps.
    if (type == ButtonType::Custom) gtk_widget_add_css_class(button, "flat");
    g_signal_connect(button, "clicked", G_CALLBACK(onClicked), this);
    setContentWidget(button);
}

void Button::setTitle(const std::string& title) {
    title_ = title;
    rebuild();
}

void Button::setImage(const gfx::Image& image) {
    image_ = image;
    rebuild();
}

// Setting a label or a child drops the earlier child, so repeated calls do not pile up widgets.
// With an image and no title the row holds the picture alone, and the 6 pixel spacing does not
// show.
void Button::rebuild() {
    GtkButton* button = GTK_BUTTON(contentWidget());
    if (!image_) {
        gtk_button_set_label(button, title_.c_str());
        return;
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(image_.texture()));
    gtk_box_append(GTK_BOX(row), picture);
    if (!title_.empty()) gtk_box_append(GTK_BOX(row), gtk_label_new(title_.c_str()));
    gtk_button_set_child(button, row);
}

namespace {

// The part of a picture between its caps, written once per picture and caps into the temporary folder; its file URI,
// or null when the picture cannot be read or has no middle.
char* middleSliceURI(const std::string& path, int leftCap, int topCap) {
    // Lives as long as the process and has no lock, so calls must stay on one thread. The caps are
    // part of the key because the same picture with other caps has another middle. An empty value
    // records a failure, which is then not tried again.
    static std::map<std::string, std::string> written;
    static int count = 0;
    const std::string key = path + "|" + std::to_string(leftCap) + "|" + std::to_string(topCap);
    auto it = written.find(key);
    // The temporary folder may have been emptied since.
    if (it != written.end() && !it->second.empty() && !g_file_test(it->second.c_str(), G_FILE_TEST_EXISTS)) {
        written.erase(it);
        it = written.end();
    }
    if (it == written.end()) {
        std::string file;
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr)) {
            // Caps come off both sides: a 30 by 20 picture with caps 10 and 5 leaves a middle of
            // 10 by 10, while a left cap of 15 leaves width 0 and so no slice.
            const int w = gdk_pixbuf_get_width(pixbuf) - 2 * leftCap, h = gdk_pixbuf_get_height(pixbuf) - 2 * topCap;
            if (w > 0 && h > 0) {
                // The sub-picture shares the pixels of the original and holds its own reference to
                // it, so nothing is copied before the save.
                GdkPixbuf* middle = gdk_pixbuf_new_subpixbuf(pixbuf, leftCap, topCap, w, h);
                core::Paths::createDirectories(core::Paths::temporary());
                const std::string out =
                    core::Paths::join(core::Paths::temporary(), "button-middle-" + std::to_string(count++) + ".png");
                // The name is kept only after a successful save; otherwise the empty string goes
                // into the map.
                if (gdk_pixbuf_save(middle, out.c_str(), "png", nullptr, nullptr)) file = out;
                g_object_unref(middle);
            }
            g_object_unref(pixbuf);
        }
        it = written.emplace(key, file).first;
    }
    // The URI is newly allocated, and the caller frees it with g_free.
    return it->second.empty() ? nullptr : g_filename_to_uri(it->second.c_str(), nullptr, nullptr);
}

}  // namespace

// An empty path takes the picture away again, as applyCss then writes a sheet without it.
void Button::setBackgroundImageFile(const std::string& path, int leftCap, int topCap) {
    backgroundFile_ = path;
    leftCap_ = leftCap;
    topCap_ = topCap;
    applyCss();
}

void Button::setTitleStyle(const gfx::Color& color, bool bold, double size, const gfx::Color& shadowColor,
                           const Size& shadowOffset) {
    // Adding 0.5 rounds to the nearest step instead of cutting: a channel of 0.5 becomes 128, not
    // 127.
    auto rgba = [](const gfx::Color& c) {
        return core::format("rgba(%d,%d,%d,%.3f)", static_cast<int>(c.red * 255 + 0.5),
                            static_cast<int>(c.green * 255 + 0.5), static_cast<int>(c.blue * 255 + 0.5), c.alpha);
    };
    titleCss_ = core::format("color: %s; font-weight: %s; font-size: %.1fpt;", rgba(color).c_str(),
                             bold ? "bold" : "normal", size);
    // The text is assigned afresh above, so a zero offset also removes an earlier shadow. An
    // offset of 0 and -1 gives "0.0px -1.0px".
    if (shadowOffset.width != 0 || shadowOffset.height != 0)
        titleCss_ += core::format(" text-shadow: %.1fpx %.1fpx %s;", shadowOffset.width, shadowOffset.height,
                                  rgba(shadowColor).c_str());
    applyCss();
}

void Button::applyCss() {
    // One provider per button, so the style sheet reaches this button and nothing else.
    GtkWidget* button = contentWidget();
    auto* provider = static_cast<GtkCssProvider*>(cssProvider_);
    if (!provider) {
        provider = gtk_css_provider_new();
        cssProvider_ = provider;
        gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // Hands the creating reference to the button, which releases the provider when it goes;
        // cssProvider_ only borrows it.
        g_object_set_data_full(G_OBJECT(button), "folivo-button-css", provider, g_object_unref);
    }
    std::string css = "button { " + titleCss_;
    if (!backgroundFile_.empty()) {
        // Gives null for a path that is not absolute, and the background is then left out.
        char* uri = g_filename_to_uri(backgroundFile_.c_str(), nullptr, nullptr);
        if (uri) {
            // CSS lists vertical before horizontal, so topCap_ comes first: caps of 10 left and 5
            // top give widths "5px 10px" and slices "5 10". The "background: none" has to stand
            // before the background-image added below, because the shorthand would reset it.
            css += core::format(
                " background: none; box-shadow: none; border-style: solid; border-color: transparent;"
                " border-width: %dpx %dpx; border-image: url(\"%s\") %d %d stretch;",
                topCap_, leftCap_, uri, topCap_, leftCap_);
            g_free(uri);
            // GTK draws only the border parts of a border image, so the middle between the caps is a picture of its
            // own, stretched over the padding box.
            if (char* middle = middleSliceURI(backgroundFile_, leftCap_, topCap_)) {
                css += core::format(
                    " background-image: url(\"%s\"); background-size: 100%% 100%%; background-repeat: no-repeat;"
                    " background-origin: padding-box; background-clip: padding-box;",
                    middle);
                g_free(middle);
            }
        }
    }
    css += " }";
    // Loading replaces the provider's previous contents, which is why the rule is always written
    // whole.
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
}

// The offered size is ignored. The natural width is measured without a limit, then the natural
// height for that width.
Size Button::sizeThatFits(const Size&) const {
    int w = 0, h = 0;
    gtk_widget_measure(contentWidget(), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &w, nullptr, nullptr);
    gtk_widget_measure(contentWidget(), GTK_ORIENTATION_VERTICAL, w, nullptr, &h, nullptr, nullptr);
    return {static_cast<double>(w), static_cast<double>(h)};
}

void Button::onClicked(GtkWidget*, Button* self) {
    core::guardCallback([&] {
        if (!self->isEnabled()) return;
        // The lock yields null when no shared_ptr owns the button, and then nothing is held.
        auto keep = self->weak_from_this().lock();  // an action may drop the button
        self->sendActionsForControlEvents(ControlEventTouchUpInside);
    });
}

}  // namespace ui

/*
 * Puts text and pictures on the display's clipboard and reads them back. Writes go straight to
 * GDK; a read starts an asynchronous GDK request and runs the main loop until the callback sets
 * done or the timeout passes. The waiting caller and the callback share the read's state, so
 * whichever finishes last frees it. Without a default display, writes do nothing and reads come
 * back empty.
 */
#include "platform/ui/Pasteboard.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/core/MainLoop.h"

namespace ui {

namespace {

// Another program holding the clipboard may be slow to answer, but never blocks us for long.
constexpr double kReadTimeout = 2.0;

GdkClipboard* displayClipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_display_get_clipboard(display) : nullptr;
}

struct TextRead {
    bool done = false;
    std::optional<std::string> text;
};

// Owns the reference that the finish call hands over, so a texture arriving after the timeout is
// still released, with the callback's copy of the state.
struct TextureRead {
    bool done = false;
    GdkTexture* texture = nullptr;
    ~TextureRead() {
        if (texture) g_object_unref(texture);
    }
};

}  // namespace

Pasteboard& Pasteboard::generalPasteboard() {
    // Allocated once and never deleted, so it remains usable while other statics are destroyed at
    // exit.
    static Pasteboard* pasteboard = new Pasteboard();
    return *pasteboard;
}

void Pasteboard::setString(const std::optional<std::string>& text) {
    GdkClipboard* clipboard = displayClipboard();
    if (!clipboard) return;
    // Emptying counts as a change too; without a display nothing changes and nothing is counted.
    ++changeCount_;
    if (!text) {
        gdk_clipboard_set_content(clipboard, nullptr);
        return;
    }
    // GDK takes a C string here, so text after an embedded NUL is not copied.
    gdk_clipboard_set_text(clipboard, text->c_str());
}

std::optional<std::string> Pasteboard::string() const {
    GdkClipboard* clipboard = displayClipboard();
    if (!clipboard) return std::nullopt;
    // The read's answer may come after we stopped waiting: it owns its state with us.
    auto read = std::make_shared<TextRead>();
    // A gpointer cannot carry a shared_ptr, so a heap copy travels through GTK and the callback
    // takes it over and deletes it.
    auto* holder = new std::shared_ptr<TextRead>(read);
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<TextRead>> state(static_cast<std::shared_ptr<TextRead>*>(data));
            GError* error = nullptr;
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
            if (text) (*state)->text = std::string(text);
            g_free(text);
            // A failed read leaves text unset but still sets done, so the caller returns at once
            // instead of waiting out the timeout.
            if (error) g_error_free(error);
            (*state)->done = true;
        },
        holder);
    core::runMainLoopUntil([&] { return read->done; }, kReadTimeout);
    return read->text;
}

void Pasteboard::setImage(const gfx::Image& image) {
    GdkClipboard* clipboard = displayClipboard();
    if (!clipboard) return;
    ++changeCount_;
    // A null image and an image without a texture both empty the clipboard.
    GdkTexture* texture = image ? image.texture() : nullptr;
    if (!texture) {
        gdk_clipboard_set_content(clipboard, nullptr);
        return;
    }
    gdk_clipboard_set_texture(clipboard, texture);
}

gfx::Image Pasteboard::image() const {
    GdkClipboard* clipboard = displayClipboard();
    if (!clipboard) return {};
    auto read = std::make_shared<TextureRead>();
    auto* holder = new std::shared_ptr<TextureRead>(read);
    gdk_clipboard_read_texture_async(
        clipboard, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<TextureRead>> state(static_cast<std::shared_ptr<TextureRead>*>(data));
            GError* error = nullptr;
            (*state)->texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, &error);
            if (error) g_error_free(error);
            (*state)->done = true;
        },
        holder);
    core::runMainLoopUntil([&] { return read->done; }, kReadTimeout);
    if (!read->texture) return {};
    // Back to a picture of our own through PNG, the form every image of the program reads.
    GBytes* bytes = gdk_texture_save_to_png_bytes(read->texture);
    if (!bytes) return {};
    gsize length = 0;
    const void* data = g_bytes_get_data(bytes, &length);
    gfx::Image result = gfx::Image::fromData(data, length);
    // data points into bytes, so bytes may only be released after the decoding.
    g_bytes_unref(bytes);
    return result;
}

}  // namespace ui

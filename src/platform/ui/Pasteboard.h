#pragma once
// The shared clipboard: a string or a picture, over the display's GdkClipboard, so what is
// copied here can be pasted into other programs and the other way round. Reading waits for
// the display's answer (other programs answer asynchronously). Main thread only.
#include <optional>
#include <string>

#include "platform/gfx/Image.h"

namespace ui {

class Pasteboard {
public:
    static Pasteboard& generalPasteboard();

    // Replaces what the clipboard holds; nullopt empties it.
    void setString(const std::optional<std::string>& text);
    // The clipboard's text, nullopt when it holds none (or the display gave no answer in time).
    std::optional<std::string> string() const;

    // Replaces what the clipboard holds; a null image empties it.
    void setImage(const gfx::Image& image);
    // The clipboard's picture, a null image when it holds none.
    gfx::Image image() const;

    // A number that grows with every change made through this pasteboard.
    unsigned changeCount() const { return changeCount_; }

private:
    Pasteboard() = default;
    unsigned changeCount_ = 0;
};

}  // namespace ui

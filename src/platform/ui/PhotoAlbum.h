#pragma once
// The photo album of the desktop: the user's pictures folder (GLib's XDG pictures folder, else
// "Pictures" in the home folder). Pictures are saved into it as PNG files, and the picture
// picker opens there. Main thread only.
#include <optional>
#include <string>

#include "platform/gfx/Image.h"

namespace ui {

class PhotoAlbum {
public:
    // The album's folder; it may not exist yet.
    static std::string folder();
    // GLib reads the XDG folders once per process: tests point the album elsewhere (nullopt
    // goes back to the user's folder).
    static void setFolderForTesting(const std::optional<std::string>& folder);

    // Writes the picture as "Folivo picture <date and time>.png" into the album, made when
    // missing; a file already there is never replaced (a number is added to the name). The
    // path written, or nullopt (the reason is logged).
    static std::optional<std::string> saveImage(const gfx::Image& image);
};

}  // namespace ui

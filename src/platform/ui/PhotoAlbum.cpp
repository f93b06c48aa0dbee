/*
 * Finds the pictures folder and writes a picture into it as a new PNG file. saveImage makes the
 * folder and encodes the whole picture in memory before it creates a file, then tries names until
 * one is free. A failure on the way is logged and answered with nullopt. The only state kept
 * between calls is the folder override, which folder() looks at first.
 */
#include "platform/ui/PhotoAlbum.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/Errors.h"

namespace ui {

namespace {
std::optional<std::string>& folderOverride() {
    static std::optional<std::string> folder;
    return folder;
}

// Local time to the second, so two pictures saved within one second get the same text; saveImage
// tells them apart by number.
std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // No ":" in a file name: other systems and file managers do not like it.
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}
}  // namespace

std::string PhotoAlbum::folder() {
    if (folderOverride()) return *folderOverride();
    if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); pictures && *pictures)
        return pictures;
    // GLib may know no pictures folder, hence this fallback. The path is GLib's allocation: it is
    // copied, then freed with g_free.
    gchar* path = g_build_filename(g_get_home_dir(), "Pictures", nullptr);
    std::string result = path;
    g_free(path);
    return result;
}

void PhotoAlbum::setFolderForTesting(const std::optional<std::string>& folder) { folderOverride() = folder; }

std::optional<std::string> PhotoAlbum::saveImage(const gfx::Image& image) {
    if (!image) {
        core::log("The picture was not saved to the photo album: there is no picture.");
        return std::nullopt;
    }
    const std::string dir = folder();
    // Also answers 0 when the folder already exists.
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
        core::log("The picture was not saved to the photo album: cannot make " + dir + ": " + std::strerror(errno));
        return std::nullopt;
    }
    const std::vector<std::uint8_t> png = image.pngData();
    if (png.empty()) {
        core::log("The picture was not saved to the photo album: it cannot be written as PNG.");
        return std::nullopt;
    }
    const std::string stem = "Folivo picture " + timestamp();
    for (int n = 1; n < 10000; ++n) {
        // The first try has no number, the next ones end in " 2.png", " 3.png" and so on up to
        // 9999. Only EEXIST moves on to the next name; another error ends the save.
        const std::string name = n == 1 ? stem + ".png" : stem + " " + std::to_string(n) + ".png";
        gchar* path = g_build_filename(dir.c_str(), name.c_str(), nullptr);
        const std::string target = path;
        g_free(path);
        // O_EXCL: a file of that name, made by anyone meanwhile, is never replaced.
        const int fd = g_open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            core::log("The picture was not saved to the photo album: cannot write " + target + ": " +
                      std::strerror(errno));
            return std::nullopt;
        }
        std::size_t written = 0;
        bool ok = true;
        while (written < png.size()) {
            // write may take only part of the data: of 100000 bytes it might take 65536, and the
            // next round offers the remaining 34464. An interrupted call is simply repeated.
            const ssize_t n2 = write(fd, png.data() + written, png.size() - written);
            if (n2 < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            written += static_cast<std::size_t>(n2);
        }
        const int savedErrno = errno;
        // Some file systems report a failed write only on close, so its result counts as well.
        if (close(fd) != 0) ok = false;
        if (!ok) {
            // O_EXCL guarantees that this call made the file, so removing the incomplete picture
            // cannot delete someone else's.
            g_remove(target.c_str());
            core::log("The picture was not saved to the photo album: cannot write " + target + ": " +
                      std::strerror(savedErrno));
            return std::nullopt;
        }
        return target;
    }
    core::log("The picture was not saved to the photo album: no free name in " + dir);
    return std::nullopt;
}

}  // namespace ui

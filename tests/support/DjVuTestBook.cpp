/*
 * Paints a colour page and a bitonal page as raw images, has DjVuLibre encode each, and binds
 * numbered copies of them into one book. The encoded pages stay in workDir under names that carry
 * the dpi, so later books from the same folder skip that work. A failed save or tool gives false,
 * whereas a failed folder creation or copy throws.
 */
#include "DjVuTestBook.h"

#include <glib.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace djvutest {

namespace {

bool save(const std::string& path, const std::string& bytes) {
    return g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

// args is taken by value because GLib wants writable argument pointers, and it outlives the call.
// The status is looked at only if the program started, and only exit code 0 counts as success.
bool run(std::vector<std::string> args) {
    std::vector<gchar*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = 0;
    gboolean ran =
        g_spawn_sync(nullptr, argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

std::string colourPPM(int dpi) {
    const int width = kWidth * dpi / 100, height = kHeight * dpi / 100;
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ppm.reserve(ppm.size() + std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each pixel is mapped back to 100 dpi before the box test. At 200 dpi, columns 200 to
            // 799 map to 100 to 399 and so fall in the box.
            const int x100 = x * 100 / dpi, y100 = y * 100 / dpi;
            bool box = x100 >= kBoxLeft && x100 < kBoxRight && y100 >= kBoxTop && y100 < kBoxBottom;
            if (box)
                ppm += std::string{char(20), char(20), char(90)};
            else
                ppm.append(3, char(255));
        }
    return ppm;
}

std::string bitonalPBM(int dpi) {
    const int width = kWidth * dpi / 100, height = kHeight * dpi / 100;
    std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    // P4 packs eight pixels to a byte and pads each row: 850 pixels take 107 bytes. A set bit is
    // black, so 0xFF paints the bar.
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y) {
        const int y100 = y * 100 / dpi;
        pbm.append(rowBytes, char(y100 >= 500 && y100 < 600 ? 0xFF : 0x00));
    }
    return pbm;
}

}  // namespace

bool makeBook(const std::string& workDir, const std::string& pages, const std::string& path, int dpi) {
    fs::create_directories(workDir);
    const std::string d = std::to_string(dpi);
    const std::string colour = workDir + "/colour-" + d + ".djvu", bitonal = workDir + "/bitonal-" + d + ".djvu";
    if (!fs::exists(colour)) {
        if (!save(workDir + "/colour.ppm", colourPPM(dpi)) || !run({"c44", "-dpi", d, workDir + "/colour.ppm", colour}))
            return false;
    }
    if (!fs::exists(bitonal)) {
        if (!save(workDir + "/bitonal.pbm", bitonalPBM(dpi)) ||
            !run({"cjb2", "-dpi", d, workDir + "/bitonal.pbm", bitonal}))
            return false;
    }
    std::vector<std::string> args{"djvm", "-c", path};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // djvm wants each component under a name of its own.
        const std::string page = workDir + "/page" + std::to_string(i) + ".djvu";
        // Letters other than 'c' give the bitonal page. Overwriting is needed because an earlier
        // book in the same workDir leaves the same page names behind.
        fs::copy_file(pages[i] == 'c' ? colour : bitonal, page, fs::copy_options::overwrite_existing);
        args.push_back(page);
    }
    return run(args);
}

}  // namespace djvutest

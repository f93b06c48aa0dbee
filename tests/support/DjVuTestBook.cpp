#include "DjVuTestBook.h"

#include <glib.h>

#include <filesystem>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace djvutest {

namespace {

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

std::string colourPPM() {
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    ppm.reserve(ppm.size() + std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            bool box = x >= kBoxLeft && x < kBoxRight && y >= kBoxTop && y < kBoxBottom;
            if (box)
                ppm += std::string{char(20), char(20), char(90)};
            else
                ppm.append(3, char(255));
        }
    return ppm;
}

std::string bitonalPBM() {
    std::string pbm = "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
    const int rowBytes = (kWidth + 7) / 8;
    for (int y = 0; y < kHeight; ++y) pbm.append(rowBytes, char(y >= 500 && y < 600 ? 0xFF : 0x00));
    return pbm;
}

}  // namespace

bool makeBook(const std::string& workDir, const std::string& pages, const std::string& path) {
    fs::create_directories(workDir);
    const std::string colour = workDir + "/colour.djvu", bitonal = workDir + "/bitonal.djvu";
    if (!fs::exists(colour)) {
        testsupport::writeFile(workDir + "/colour.ppm", colourPPM());
        if (!run({"c44", "-dpi", "100", workDir + "/colour.ppm", colour})) return false;
    }
    if (!fs::exists(bitonal)) {
        testsupport::writeFile(workDir + "/bitonal.pbm", bitonalPBM());
        if (!run({"cjb2", "-dpi", "100", workDir + "/bitonal.pbm", bitonal})) return false;
    }
    std::vector<std::string> args{"djvm", "-c", path};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // djvm wants each component under a name of its own.
        const std::string page = workDir + "/page" + std::to_string(i) + ".djvu";
        fs::copy_file(pages[i] == 'c' ? colour : bitonal, page, fs::copy_options::overwrite_existing);
        args.push_back(page);
    }
    return run(args);
}

}  // namespace djvutest

// The comic importer: an archive (a ZIP through our own reader, a RAR through libarchive,
// told apart by their first bytes as the importer does) listed, checked against the unpack
// cap, unpacked and ordered into a picture book. Whatever the bytes, nothing is written
// outside the book's folder, and a conversion that fails leaves no file behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "comic/FVCBRTranslator.h"
#include "platform/core/Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    // Solid RAR archives go to the outside unar program, which is no code of ours and would
    // only slow the search down: it is not found here, and such archives fail as damaged.
    static const bool noUnar = [] { return setenv("PATH", fuzz::diskScratchFolder().c_str(), 1) == 0; }();
    (void)noUnar;

    // On disk: an archive of a few kilobytes may unpack to the books' cap of gigabytes.
    const std::string& folder = fuzz::diskScratchFolder();
    const std::string book = folder + "/book";
    const std::string cache = folder + "/cache";
    if (folder.empty()) return 0;
    fuzz::clearFolder(book);
    fuzz::clearFolder(cache);
    // Named as a CBZ: the importer reads RAR archives by their first bytes whatever the name.
    const std::string path = folder + "/input.cbz";
    if (!core::Paths::writeFileAtomically(path, data, size)) return 0;
    auto translator = FVCBRTranslator::translatorWithPath(path, book, cache, std::nullopt);
    if (!translator) return 0;
    const bool translated = translator->translate();
    if (translated) translator->bookContent();

    for (const auto& file : core::Paths::regularFilesBelow(folder)) {
        if (file == "input.cbz" || file.starts_with("cache/")) continue;
        if (!file.starts_with("book/") || !translated) std::abort();
    }
    return 0;
}

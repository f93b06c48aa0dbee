// The Palm database reader with its PalmDoc and eReader records, and the PML it yields: each
// input is opened as a ".pdb" book, dumped and converted to an unpacked EPUB as the importer
// does, and is also converted on its own as PML text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "ereader/FVEReaderExtractor.h"
#include "ereader/FVPML2EPUB.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();

    const std::string dump = fuzz::scratchFolder() + "/dump";
    const std::string epub = fuzz::scratchFolder() + "/epub";
    const std::string noImages = fuzz::scratchFolder() + "/no-images";
    fuzz::clearFolder(dump);
    fuzz::clearFolder(epub);
    fuzz::clearFolder(noImages);

    const std::string path = fuzz::writeScratchFile("input.pdb", data, size);
    if (path.empty()) return 0;
    if (auto extractor = FVEReaderExtractor::extractorWithFile(path)) {
        extractor->title();
        extractor->author();
        std::string pml, images;
        std::optional<core::Error> error;
        if (extractor->extractToDirectory(dump, &pml, &images, error)) {
            FVPML2EPUB converter;
            std::optional<core::Error> convertError;
            if (converter.convertFile(pml, epub, images, true, convertError)) converter.validateSectionFiles();
        }
    }

    fuzz::clearFolder(epub);
    FVPML2EPUB converter;
    std::optional<core::Error> error;
    if (converter.convertData(std::string_view(reinterpret_cast<const char*>(data), size), epub, noImages, true, error))
        converter.validateSectionFiles();
    return 0;
}

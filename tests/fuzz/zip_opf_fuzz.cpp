// The ZIP reader and the EPUB package parsers. Each input is read three ways: as a ZIP file
// (every entry read whole and streamed), as a package document, table of contents and
// container, and as a saved metadata cache. Run with scripts/fuzz zip_opf_fuzz SECONDS.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "epub/FVContainerParser.h"
#include "epub/FVNCXParser.h"
#include "epub/FVOPFMetaData.h"
#include "epub/FVOPFParser.h"
#include "zip/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();

    core::Data bytes(data, data + size);
    if (auto opf = FVOPFParser::parserWithData(bytes)) {
        auto metaData = opf->metaData();
        metaData->setBasePath("OPS");
        FVNCXParser::populateMetaData(metaData, bytes, "OPS/toc.ncx");
        metaData->navigationPoints();
        if (auto back = FVOPFMetaData::unarchive(metaData->archivedData())) back->navigationPoints();
    }
    FVNCXParser::populateMetaData(FVOPFMetaData::create(), bytes, "toc.ncx");
    FVContainerParser::parserWithData(bytes);

    const std::string path = fuzz::writeScratchFile("input.zip", data, size);
    if (path.empty()) return 0;
    if (auto zip = ZipArchive::archiveWithFile(path)) {
        if (const auto& names = zip->entries()) {
            int n = 0;
            for (const auto& name : *names) {
                if (++n > 64) break;
                zip->dataForEntryNamed(name);
                if (auto entry = zip->entryNamed(name)) {
                    char buffer[777];
                    while (entry->read(buffer, sizeof buffer) > 0) {
                    }
                }
            }
        }
    }
    return 0;
}

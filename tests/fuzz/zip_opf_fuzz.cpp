// libFuzzer target for the ZIP reader and the EPUB package parsers. Each input is read
// three ways: as a ZIP file (every entry read whole and streamed), as a package document,
// table of contents and container, and as a saved metadata cache.
//
// Not part of the normal build. From the checkout, with clang:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Isrc/app -Isrc/formats \
//     $(pkg-config --cflags glib-2.0 gio-2.0 libxml-2.0 zlib icu-uc icu-i18n) \
//     tests/fuzz/zip_opf_fuzz.cpp src/formats/zip/ZipArchive.cpp src/formats/epub/FVOPFParser.cpp \
//     src/formats/epub/FVNCXParser.cpp src/formats/epub/FVContainerParser.cpp src/formats/epub/FVOPFMetaData.cpp \
//     src/formats/epub/FVOPFItem.cpp src/formats/epub/FVEPUBBookNavigationPoint.cpp src/formats/epub/FVEPUBPath.cpp \
//     src/formats/FVBookNavigationPoint.cpp src/platform/xml/Parser.cpp src/app/FVStringAdditions.cpp \
//     src/platform/core/Paths.cpp src/platform/core/Strings.cpp src/platform/core/Errors.cpp \
//     $(pkg-config --libs glib-2.0 gio-2.0 libxml-2.0 zlib icu-uc icu-i18n) -o /tmp/zip_opf_fuzz
//   mkdir -p /tmp/fuzz-corpus && cp ../shared/corpus/epub/*.epub /tmp/fuzz-corpus/
//   G_MESSAGES_DEBUG= /tmp/zip_opf_fuzz -max_total_time=60 -rss_limit_mb=2048 /tmp/fuzz-corpus
#include <glib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "epub/FVContainerParser.h"
#include "epub/FVNCXParser.h"
#include "epub/FVOPFMetaData.h"
#include "epub/FVOPFParser.h"
#include "zip/ZipArchive.h"

namespace {

const std::string& scratchFile() {
    static std::string path = [] {
        gchar* name = nullptr;
        int fd = g_file_open_tmp("folivo-fuzz-XXXXXX.zip", &name, nullptr);
        if (fd >= 0) close(fd);
        std::string p = name ? name : "/tmp/folivo-fuzz.zip";
        g_free(name);
        return p;
    }();
    return path;
}

void quietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = [] {
        g_log_set_default_handler(quietLog, nullptr);
        g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                              nullptr, nullptr);
        return true;
    }();
    (void)once;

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
    if (auto m = FVOPFMetaData::unarchive(std::string(bytes.begin(), bytes.end()))) m->navigationPoints();

    FILE* f = std::fopen(scratchFile().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (auto zip = ZipArchive::archiveWithFile(scratchFile())) {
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

// The metadata cache's own binary format ("metadata" in a book's cache folder), which a later
// opening trusts: whatever the bytes, reading them answers null or a package whose every part
// can be walked and saved again, and what is saved again reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "epub/FVOPFMetaData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();

    auto metaData = FVOPFMetaData::unarchive(std::string(reinterpret_cast<const char*>(data), size));
    // Another version is only recognised, so that the caller parses the book afresh.
    if (!metaData || !metaData->isMetaDataVersionCurrent()) return 0;
    for (const auto& item : metaData->orderedItems()) metaData->itemWithId(item->itemId());
    for (const auto& idref : metaData->spine()) metaData->itemWithId(idref);
    for (const auto& point : metaData->navigationPoints()) (void)point;
    metaData->descriptionText();
    metaData->prependBasePath("a/b.xhtml");

    const std::string saved = metaData->archivedData();
    auto again = FVOPFMetaData::unarchive(saved);
    if (!again || again->archivedData() != saved) std::abort();
    return 0;
}

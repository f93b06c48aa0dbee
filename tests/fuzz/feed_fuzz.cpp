// The Atom/OPDS feed parser: a first page and a next page of feed bytes, then every entry's
// links resolved as the catalog screen and the downloads do.
#include <cstdint>
#include <string_view>

#include "FVCatalog.h"
#include "FVCatalogEntity.h"
#include "FVCatalogEntry.h"
#include "FuzzSupport.h"
#include "platform/net/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();

    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    auto catalog = FVCatalog::catalogWithData(feed, net::URL::withString("http://127.0.0.1/catalog/root.xml"));
    catalog->parseData(feed);
    catalog->searchCatalogURLWithTerms("moby dick");
    catalog->searchCatalogSuggestionsWithPrefix("mo");
    for (const auto& entry : catalog->entries()) {
        entry->URL();
        entry->thumbnailURL();
        if (auto book = std::dynamic_pointer_cast<FVCatalogEntry>(entry)) {
            book->UUID();
            book->contentImageURL();
            book->description();
            book->hash();
        }
    }
    return 0;
}

// PDF books: recognition and opening, the outline walk with its named destinations, and the
// page text of the content streams. Run with scripts/fuzz pdf_fuzz SECONDS (seeded with the
// test documents: fuzz_seeds pdf).
#include <algorithm>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "pdf/FVPDFBookContent.h"
#include "pdf/FVPDFBookSearcher.h"
#include "pdf/FVPDFTranslator.h"
#include "platform/pdf/Document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    const std::string path = fuzz::writeScratchFile("input.pdf", data, size);
    if (path.empty()) return 0;
    auto translator = FVPDFTranslator::translatorWithPath(path, "", std::nullopt);
    if (!translator || translator->authenticationRequired() || !translator->translate()) return 0;
    auto content = std::dynamic_pointer_cast<FVPDFBookContent>(translator->bookContent());
    if (!content) return 0;
    content->navigationPoints();
    content->pageForDestinationName("a");
    FVPDFBookSearcher searcher(content);
    const int pages = std::min(content->doc()->pageCount(), 50);
    for (int n = 1; n <= pages; ++n) searcher.textForPage(content->doc()->pageObject(n));
    return 0;
}

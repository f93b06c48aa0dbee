// The section parser in its three modes: the plain text (search), the images (picture books,
// sizing) and the page HTML, with and without styles, images and line-break paragraphs.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "epub/FVXHTMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();

    const std::string_view section(reinterpret_cast<const char*>(data), size);
    FVXHTMLParser(section).parseText();
    FVXHTMLParser(section).parseImages();
    FVXHTMLParser(section, std::nullopt, std::string("OPS/text")).parseRenderWithOptions(0, nullptr, true, true);
    FVXHTMLParser(section).parseRenderWithOptions(FVXHTMLParser::SubstituteLineBreaks, nullptr, false, false);
    return 0;
}

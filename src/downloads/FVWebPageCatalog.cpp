/*
 * Finds a web page's icon address by plain text search, without parsing the HTML.
 */
#include "FVWebPageCatalog.h"

#include <glib.h>

#include "FVURLAdditions.h"

std::optional<net::URL> FVWebPageCatalog::iconLinkInData(std::string_view data, const std::optional<net::URL>& url) {
    if (data.empty() || !g_utf8_validate(data.data(), static_cast<gssize>(data.size()), nullptr)) return std::nullopt;
    // Only the first match of each relation is looked at, "icon" before "shortcut icon". The href
    // must follow the rel inside the same tag: rel="icon" href="/a.png" yields /a.png, resolved
    // with url. A match that fails a step moves on to the next relation.
    for (const char* relation : {"icon", "shortcut icon"}) {
        const std::string needle = std::string("rel=\"") + relation + "\"";
        std::size_t at = data.find(needle);
        if (at == std::string_view::npos) continue;
        std::size_t tagEnd = data.find('>', at);
        if (tagEnd == std::string_view::npos) continue;
        std::string_view tag = data.substr(at + needle.size(), tagEnd - at - needle.size());
        std::size_t href = tag.find("href=\"");
        if (href == std::string_view::npos) continue;
        std::size_t start = href + 6;
        std::size_t end = tag.find('"', start);
        if (end == std::string_view::npos) continue;
        std::string_view value = tag.substr(start, end - start);
        if (auto icon = FVURLAdditions::URLWithStringEscapingSpaces(value, url)) return icon;
    }
    return std::nullopt;
}

#pragma once
// An HTML page listed among catalog items (and a user book source of the web-page type).
// Main thread only, except iconLinkInData, which may run anywhere.
#include <optional>
#include <string_view>

#include "FVAbstractCatalog.h"

class FVWebPageCatalog : public FVAbstractCatalog {
public:
    using FVAbstractCatalog::FVAbstractCatalog;

    // The page's icon link (rel="icon", else rel="shortcut icon", written with double
    // quotes and followed by its href in the same tag) resolved against url; nullopt for
    // empty data, data that is not UTF-8 text, or a page without such a link.
    static std::optional<net::URL> iconLinkInData(std::string_view data, const std::optional<net::URL>& url);
};

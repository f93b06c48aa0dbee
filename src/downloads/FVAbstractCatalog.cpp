/*
 * Copies the address text into the location before moving the URL.
 */
#include "FVAbstractCatalog.h"

FVAbstractCatalog::FVAbstractCatalog(std::optional<net::URL> url) {
    if (url) setLocation(url->absoluteString());
    setURL(std::move(url));
}

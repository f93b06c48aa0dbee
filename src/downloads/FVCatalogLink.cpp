/*
 * Moves the four optional link fields into place and joins them into one line of text, where an
 * empty field shows nothing after its equals sign.
 */
#include "FVCatalogLink.h"

FVCatalogLink::FVCatalogLink(std::optional<std::string> rel, std::optional<std::string> type,
                             std::optional<std::string> title, std::optional<std::string> href)
    : rel_(std::move(rel)), type_(std::move(type)), title_(std::move(title)), href_(std::move(href)) {}

std::string FVCatalogLink::description() const {
    auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("(null)"); };
    return "rel=" + text(rel_) + " type=" + text(type_) + " title=" + text(title_) + " href=" + text(href_);
}

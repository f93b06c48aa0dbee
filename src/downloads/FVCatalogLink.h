#pragma once
// One Atom link of a feed or an entry, as written: relation, type, title and address
// (any of them may be missing). Immutable.
#include <optional>
#include <string>

class FVCatalogLink {
public:
    FVCatalogLink(std::optional<std::string> rel, std::optional<std::string> type, std::optional<std::string> title,
                  std::optional<std::string> href);

    const std::optional<std::string>& rel() const { return rel_; }
    const std::optional<std::string>& type() const { return type_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& href() const { return href_; }

    // "rel=%@ type=%@ title=%@ href=%@", "(null)" for what is missing.
    std::string description() const;

private:
    std::optional<std::string> rel_;
    std::optional<std::string> type_;
    std::optional<std::string> title_;
    std::optional<std::string> href_;
};

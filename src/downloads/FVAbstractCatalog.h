#pragma once
// An item of a catalog that leads somewhere else (a nested feed or a web page) rather
// than to a book. Main thread only.
#include <optional>
#include <string>

#include "FVCatalogEntity.h"

class FVAbstractCatalog : public FVCatalogEntity {
public:
    // The URL, and its text as the location.
    explicit FVAbstractCatalog(std::optional<net::URL> url = std::nullopt);

    const std::string& summary() const { return summary_; }
    void setSummary(std::string summary) { summary_ = std::move(summary); }

private:
    std::string summary_;
};

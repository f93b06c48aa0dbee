#pragma once
// Placeholder until the real FVCatalog (Atom/OPDS feed reader) is built: loading
// answers at once with an empty feed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FVCatalogEntryDownloadManager.h"

class FVCatalog {
public:
    explicit FVCatalog(std::string url) : url_(std::move(url)) {}
    void loadDataWithTarget(std::function<void()> action);
    const std::string& url() const { return url_; }
    const std::string& title() const { return title_; }
    const std::string& content() const { return content_; }
    const std::vector<std::shared_ptr<FVCatalogEntry>>& entries() const { return entries_; }

    // Filled by tests of the announcement alert.
    std::string title_;
    std::string content_;
    std::vector<std::shared_ptr<FVCatalogEntry>> entries_;

private:
    std::string url_;
};

#pragma once
// Placeholder until the real FVDownloadsController (the downloads screen) is built: it hands
// the downloads it is asked for to the download manager, which queues them.
#include <memory>
#include <optional>

#include "FVPlaceholderViewController.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

class FVCatalogEntry;

class FVDownloadsController : public FVPlaceholderViewController {
public:
    FVDownloadsController() : FVPlaceholderViewController("Downloads will be shown here.") {}
    std::shared_ptr<FVCatalogEntry> downloadEntryWithURL(const std::optional<net::URL>& url,
                                                         const std::optional<net::URLRequest>& request);
};

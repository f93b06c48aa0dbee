#pragma once
// The "Downloads" screen: the library's recent imports with the downloads in progress above
// them, through an album table manager. In edit mode its add row downloads a typed address.
// The reading screen and the in-app browser open it and hand it the book addresses to fetch.
// Main thread only.
#include <memory>
#include <optional>

#include "FVAlbumTableManager.h"
#include "FVTableManager.h"
#include "FVTableViewController.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

class FVDownloadsController : public FVTableViewController, public FVTableManagerDelegate {
public:
    FVDownloadsController();
    ~FVDownloadsController() override;

    FVAlbumTableManager& tableManager() { return *tableManager_; }
    // Answers whether a download is under way; a book already imported gets an alert.
    bool downloadEntryWithURL(const std::optional<net::URL>& url,
                              const std::optional<net::URLRequest>& request = std::nullopt);

    void editAction();
    void doneAction();
    void updateControls();
    void tableManagerStatusDidChange(FVTableManager& manager) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<FVAlbumTableManager> tableManager_;
};

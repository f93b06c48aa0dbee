#pragma once
// The "Shared" list of the Get Books tab: the user's book sources (catalogs and web pages,
// each with its site's icon, refreshed at most once an hour) and the computers on the local
// network that share a catalog. A click opens a source, or resolves a computer and opens its
// catalog; while editing, sources are added, edited, deleted and reordered. Browsing,
// resolution, the searching row's timer and icon downloads run while the manager lives.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookSource.h"
#include "FVTableManager.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gfx/Image.h"
#include "platform/net/NetService.h"
#include "platform/net/URL.h"

class FVDataDownloadManager;
class FVEditBookSourceController;
namespace ui {
class TableViewCell;
}

namespace FVNetServiceAdditions {
// The two names in the user's locale, ignoring case: negative, 0 or positive.
int localizedCaseInsensitiveCompareByName(const net::NetService& a, const net::NetService& b);
}  // namespace FVNetServiceAdditions

class FVSharedTableManager : public FVTableManager,
                             public net::NetServiceBrowserDelegate,
                             public net::NetServiceDelegate {
public:
    static constexpr const char* SourceCellIdentifier = "SourceTableCell";
    static constexpr const char* BonjourCellIdentifier = "BonjourTableCell";
    static constexpr const char* PlaceholderCellIdentifier = "NoSourcesTableCell";
    static constexpr const char* OPDSServiceType = "_opds._tcp";
    // A source's icon is fetched again this long after the last time.
    static constexpr double IconRefreshInterval = 3600.0;
    static constexpr double SearchingInterval = 3.0;
    using Clock = std::function<double()>;

    explicit FVSharedTableManager(FVTableViewController* controller);
    ~FVSharedTableManager() override;

    // Icon times are read with this clock (the library's stamps them); tests hold it.
    static void setClockForTesting(Clock clock);

    const std::vector<std::shared_ptr<FVBookSource>>& sources() const { return sources_; }
    const std::vector<std::shared_ptr<net::NetService>>& services() const { return services_; }
    const std::shared_ptr<net::NetService>& currentResolve() const { return currentResolve_; }
    bool isSearchingTimerScheduled() const { return searchingTimer_ != nullptr; }
    FVDataDownloadManager& iconManager() { return *iconMgr_; }
    const gfx::Image& defaultIcon() const { return defaultIcon_; }
    // Stored icons decoded for cells so far (only rows shown are decoded).
    std::size_t iconDecodeCount() const { return iconDecodes_; }

    bool addable() const override { return true; }
    bool editable() const override { return !sources_.empty(); }
    bool editing() const override;
    void setEditing(bool editing) override;
    void add() override { editBookSource(nullptr); }
    void setDelegate(FVTableManagerDelegate* delegate) override;

    void editBookSource(const std::shared_ptr<FVBookSource>& source);
    void dismissEditController();
    void reloadSources(bool notify);
    void searchForServices();
    void stopCurrentResolve();
    bool didResolveService(net::NetService& service);
    // The value of a TXT key as UTF-8 text; nullopt when the key is missing or not UTF-8.
    static std::optional<std::string> stringFromTXTDict(const std::map<std::string, std::string>& dict,
                                                        const std::string& which);
    // The catalog address a resolved computer publishes (user and password escaped as URL
    // userinfo, the path escaped like a typed address); nullopt without a TXT record or when
    // no URL comes of it.
    static std::optional<net::URL> catalogURLForService(const net::NetService& service);
    void didUpdateServices();
    bool usePlaceholderCellInSection(std::size_t section) const;
    void stylePlaceholderCell(ui::TableViewCell& cell, std::size_t section) const;

    // Data source.
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;
    void tableViewMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& from, const ui::IndexPath& to) override;

    // Delegate.
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::TableView&,
                                                                        const ui::IndexPath&) override;
    ui::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(ui::TableView&, const ui::IndexPath& from,
                                                                   const ui::IndexPath& proposed) override;

    // Service discovery.
    void netServiceBrowserDidFindService(net::NetServiceBrowser&, const std::shared_ptr<net::NetService>& service,
                                         bool moreComing) override;
    void netServiceBrowserDidRemoveService(net::NetServiceBrowser&, const std::shared_ptr<net::NetService>& service,
                                           bool moreComing) override;
    void netServiceDidResolveAddress(net::NetService& service) override;
    void netServiceDidNotResolve(net::NetService& service, const core::Error& error) override;

private:
    void bookSourcesDidChange();
    void libraryDidDeleteBookSource(const core::Notification& n);
    void iconDownloadStatusDidChange(const core::Notification& n);
    void searchingTimerCallback();
    void storeIcon(const std::shared_ptr<FVBookSource>& source, const std::optional<std::string>& icon);
    std::shared_ptr<FVBookSource> sourceAtRow(std::size_t row) const;
    void showError(const std::string& reason);

    std::vector<std::shared_ptr<FVBookSource>> sources_;
    std::vector<std::shared_ptr<net::NetService>> services_;
    std::vector<std::unique_ptr<net::NetServiceBrowser>> netServiceBrowsers_;
    std::shared_ptr<net::NetService> currentResolve_;
    std::shared_ptr<core::Timer> searchingTimer_;
    gfx::Image defaultIcon_;
    std::unique_ptr<FVDataDownloadManager> iconMgr_;
    std::vector<core::ObserverToken> observers_;
    std::size_t iconDecodes_ = 0;
    // Callbacks that may come after the manager has gone check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

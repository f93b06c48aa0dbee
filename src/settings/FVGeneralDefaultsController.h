#pragma once
// The General tab: reopening the last book, notifications, tips, export to the shared folder,
// the library cache size, the download time-out, the shared-books domain, cover flow,
// thumbnails, and the reset of all settings.
#include <memory>

#include "FVDefaultsTabController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/TextField.h"

class FVGeneralDefaultsController : public FVDefaultsTabController, public ui::TextFieldDelegate {
public:
    static constexpr const char* TextCellIdentifier = "TextTableCell";
    static constexpr const char* ResetCellIdentifier = "ResetTableCell";
    static constexpr int kTimeoutTag = 1;
    static constexpr int kDomainTag = 2;
    static constexpr double kCacheReloadDelay = 1.0;

    explicit FVGeneralDefaultsController(FVDefaultsController* controller);
    ~FVGeneralDefaultsController() override;

    // "Library Cache Size (...)" for a stored value (1 to 330, 330 unlimited).
    static std::string cacheSizeLabel(std::int64_t value);

    void exportBooksAction(bool on);
    void libraryCacheSizeAction(double value);
    void textDidChange(ui::TextField& field);
    // The fields of the two text rows (null while their rows are not shown).
    ui::TextField* textFieldWithTag(int tag) const;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;

private:
    std::shared_ptr<ui::TableViewCell> textCell(ui::TableView& table, int tag);
    void scheduleCacheReload();
    core::ObserverToken textObserver_;
    std::shared_ptr<ui::TextField> fields_[3];
    std::shared_ptr<core::Timer> reloadTimer_;
    bool reloadAfterRelease_ = false;
};

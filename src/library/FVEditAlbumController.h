#pragma once
// Creates a user collection or renames one. Save is offered only for a name that is not
// blank (the library trims names and refuses an empty one). The tab bar hides while the
// editor is pushed. Save and Cancel call the dismiss action; after Save album() is the
// collection created or renamed. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "FVAlbum.h"
#include "FVTableViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/TextField.h"

class FVEditAlbumController : public FVTableViewController {
public:
    using DismissAction = std::function<void(FVEditAlbumController&)>;
    static constexpr const char* CellIdentifier = "NameTableCell";

    // No album: a new collection.
    explicit FVEditAlbumController(std::shared_ptr<FVAlbum> album = nullptr);
    ~FVEditAlbumController() override;

    // Null for a new collection until it is saved.
    const std::shared_ptr<FVAlbum>& album() const { return album_; }
    bool isNew() const { return new_; }
    // The name being edited; follows the field on every change.
    const std::string& name() const { return name_; }
    // The opener's action; if the opener has gone by then, Save still applies.
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }

    // The row's field once the table has made it; null before.
    ui::TextField* textField() const { return field_.lock().get(); }

    void updateControls();
    void saveAction();
    void cancelAction();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 1; }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;

private:
    std::shared_ptr<FVAlbum> album_;
    std::string name_;
    bool new_;
    DismissAction dismiss_;
    std::weak_ptr<ui::TextField> field_;
    core::ObserverToken textObserver_;
};

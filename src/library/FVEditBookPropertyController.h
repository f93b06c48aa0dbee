#pragma once
// Renames an author or a subject in every book that has it, after a confirmation. Save is
// offered only for text that is not blank: the library trims what it stores, and a blank
// value would empty the property of every book. The tab bar hides while the editor is
// pushed. Save (once confirmed) and Cancel call the dismiss action; the opener then reads
// value(), which after Save holds what the library stored. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "FVTableViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TextField.h"

class FVEditBookPropertyController : public FVTableViewController, public ui::ActionSheetDelegate {
public:
    using DismissAction = std::function<void(FVEditBookPropertyController&)>;
    static constexpr const char* CellIdentifier = "PropertyTableCell";

    // property: 1 author, 2 subject; name: the label ("Author", "Subject").
    FVEditBookPropertyController(const std::string& value, int property, std::string name);
    ~FVEditBookPropertyController() override;

    const std::string& value() const { return value_; }
    int property() const { return property_; }
    const std::string& propertyName() const { return propertyName_; }
    // The opener's action; if the opener has gone by then, a confirmed Save still applies.
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }

    // The row's field once the table has made it; null before.
    ui::TextField* textField() const { return field_.lock().get(); }
    // The confirmation while it shows.
    const std::shared_ptr<ui::ActionSheet>& confirmationSheet() const { return sheet_; }

    void updateSaveControl();
    void saveAction();
    void cancelAction();
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 1; }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) override {
        return propertyName_;
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;

private:
    std::string typedText() const;

    std::string prev_;
    std::string value_;
    int property_;
    std::string propertyName_;
    DismissAction dismiss_;
    std::weak_ptr<ui::TextField> field_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    core::ObserverToken textObserver_;
};

#pragma once
// A one-row table screen asking for one line of text. A Save button stands on the right while
// the text is not empty and the validator (if any) accepts it; Save and Cancel both call the
// dismiss action, and the opener then reads string() (none: cancelled).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FVTableViewController.h"
#include "FVTextFieldTableViewCell.h"
#include "platform/core/NotificationCenter.h"

class FVInputStringController : public FVTableViewController {
public:
    static constexpr const char* kCellIdentifier = "StringTableCell";
    // The platform's URL keyboard: no capitals or corrections forced on the text.
    static constexpr int kKeyboardTypeURL = 3;

    using Validator = std::function<bool(const std::string&)>;
    using DismissAction = std::function<void(FVInputStringController&)>;

    FVInputStringController();

    // The result: the saved text, or none after Cancel (and before either).
    const std::optional<std::string>& string() const { return string_; }
    void setString(std::optional<std::string> s) { string_ = std::move(s); }
    const std::string& promptLabel() const { return promptLabel_; }
    void setPromptLabel(std::string s) { promptLabel_ = std::move(s); }
    const std::string& prefillText() const { return prefillText_; }
    void setPrefillText(std::string s) { prefillText_ = std::move(s); }
    const std::string& saveLabel() const { return saveLabel_; }
    void setSaveLabel(std::string s) { saveLabel_ = std::move(s); }
    int keyboardType() const { return keyboardType_; }
    void setKeyboardType(int type) { keyboardType_ = type; }
    void setValidateAction(Validator validate) { validate_ = std::move(validate); }
    void setDismissAction(DismissAction dismiss) { dismiss_ = std::move(dismiss); }

    // The field of the row, once the table has made it; null before.
    ui::TextField* textField() const { return field_.lock().get(); }

    void updateSaveControl();
    void saveAction();
    void cancelAction();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 1; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) override {
        return promptLabel_;
    }

private:
    std::optional<std::string> string_;
    std::string promptLabel_, prefillText_, saveLabel_;
    int keyboardType_ = 0;
    Validator validate_;
    DismissAction dismiss_;
    std::weak_ptr<ui::TextField> field_;
    core::ObserverToken textObserver_;
};

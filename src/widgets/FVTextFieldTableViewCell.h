#pragma once
// A cell that is one text field, 25 points tall and centred vertically; selecting the cell puts
// the keyboard focus in the field. No selection highlight.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

class FVTextFieldTableViewCell : public ui::TableViewCell {
public:
    explicit FVTextFieldTableViewCell(std::string reuseIdentifier);
    // A cell of the identifier that the table no longer shows, else a new one.
    static std::shared_ptr<FVTextFieldTableViewCell> reusableCell(ui::TableView& table, const std::string& identifier);

    ui::TextField& textField() { return *textField_; }
    const std::shared_ptr<ui::TextField>& sharedTextField() const { return textField_; }
    ui::Rect textFieldFrame() const;

    void setSelected(bool selected, bool animated) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::TextField> textField_;
};

#pragma once
// A cell that can show a spinning activity indicator in its accessory place, also while
// editing. The indicator is white on a selected, highlighting cell and grey otherwise.
#include <memory>
#include <string>

#include "FVBaseTableViewCell.h"
#include "platform/ui/ActivityIndicatorView.h"

class FVActivityIndicatorTableViewCell : public FVBaseTableViewCell {
public:
    FVActivityIndicatorTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    bool activity() const { return activity_; }
    // On: a spinner in the accessory and editing-accessory places; off: neither. Setting the
    // value it already has does nothing.
    void setActivity(bool activity);
    ui::ActivityIndicatorViewStyle activityIndicatorViewStyleForSelected(bool selected) const;
    // The spinner shown now, or null.
    ui::ActivityIndicatorView* activityIndicator() const { return indicator_.get(); }

    void setSelected(bool selected, bool animated) override;
    void prepareForReuse() override;

private:
    bool activity_ = false;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
};

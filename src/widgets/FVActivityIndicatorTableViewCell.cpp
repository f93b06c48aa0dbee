/*
 * Ties the spinner's lifetime to the activity flag: one is made when activity starts and dropped
 * when it stops. Selection changes only recolour a spinner that exists, and reuse goes through the
 * same switch-off path.
 */
#include "FVActivityIndicatorTableViewCell.h"

FVActivityIndicatorTableViewCell::FVActivityIndicatorTableViewCell(ui::TableViewCellStyle style,
                                                                   std::string reuseIdentifier)
    : FVBaseTableViewCell(style, std::move(reuseIdentifier)) {}

ui::ActivityIndicatorViewStyle FVActivityIndicatorTableViewCell::activityIndicatorViewStyleForSelected(
    bool selected) const {
    return selected && selectionStyle() != ui::TableViewCellSelectionStyle::None ? ui::ActivityIndicatorViewStyle::White
                                                                                 : ui::ActivityIndicatorViewStyle::Gray;
}

void FVActivityIndicatorTableViewCell::setActivity(bool activity) {
    // Without this return a repeated true would replace the running spinner with a new one.
    if (activity == activity_) return;
    activity_ = activity;
    if (activity) {
        // The colour comes from the present selection, because setSelected only restyles a spinner
        // that already exists.
        indicator_ = std::make_shared<ui::ActivityIndicatorView>(activityIndicatorViewStyleForSelected(isSelected()));
        indicator_->startAnimating();
        setAccessoryView(indicator_);
        setEditingAccessoryView(indicator_);
    } else {
        if (indicator_) indicator_->stopAnimating();
        indicator_.reset();
        setAccessoryView(nullptr);
        setEditingAccessoryView(nullptr);
    }
}

void FVActivityIndicatorTableViewCell::setSelected(bool selected, bool animated) {
    FVBaseTableViewCell::setSelected(selected, animated);
    if (indicator_) indicator_->setActivityIndicatorViewStyle(activityIndicatorViewStyleForSelected(selected));
}

void FVActivityIndicatorTableViewCell::prepareForReuse() {
    FVBaseTableViewCell::prepareForReuse();
    // A recycled cell would otherwise carry the previous row's spinner into its new row.
    setActivity(false);
}

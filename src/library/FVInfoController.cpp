/*
 * Shows a single row that presents the settings screen modally and dismisses it when that screen
 * calls its dismiss target.
 */
#include "FVInfoController.h"

#include "FVBaseTableViewCell.h"
#include "FVDefaultsController.h"
#include "platform/core/Bundle.h"

std::shared_ptr<ui::TableViewCell> FVInfoController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath&) {
    auto cell = table.dequeueReusableCellWithIdentifier("InfoTableCell");
    // Made under the same identifier that is asked for above, so the table can hand it out again.
    if (!cell) cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, "InfoTableCell");
    if (auto* label = cell->textLabel()) label->setText(core::L("Settings"));
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void FVInfoController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.row == 0) presentSettings(true);
}

void FVInfoController::presentSettings(bool animated) {
    auto settings = FVDefaultsController::loadFromInterface();
    if (!settings) return;
    // Held weakly: the settings screen must neither keep this screen alive nor call into it once
    // it is gone.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    settings->setDismissTarget([weak](FVDefaultsController&) {
        if (auto self = weak.lock()) self->dismissModalViewControllerAnimated(true);
    });
    // A weak reference too, so settingsController() turns null by itself when the settings screen
    // is released.
    settings_ = settings;
    presentModalViewController(settings, animated);
}

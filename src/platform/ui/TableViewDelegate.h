#pragma once
// What a table tells about and asks of its owner beyond the data.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

class TableView;

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // Negative: the table's own rowHeight (or header height).
    virtual double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) { return -1; }
    virtual double tableViewHeightForHeaderInSection(TableView&, std::size_t) { return -1; }
    virtual double tableViewHeightForFooterInSection(TableView&, std::size_t) { return -1; }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, std::size_t) { return nullptr; }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, std::size_t) { return nullptr; }
    // Another row, or nullopt to refuse the selection.
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& ip) { return ip; }
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableViewWillDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&) {
        return "Delete";
    }
    // Where a dragged row may land; the default takes the proposal.
    virtual IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath& /*from*/,
                                                                        const IndexPath& proposed) {
        return proposed;
    }
};

}  // namespace ui

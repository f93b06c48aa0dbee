#pragma once
// What a table asks about its rows. Only the row count and the cells are required.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual std::size_t numberOfSectionsInTableView(TableView&) { return 1; }
    virtual std::size_t tableViewNumberOfRowsInSection(TableView&, std::size_t section) = 0;
    // Usually a cell from TableView::dequeueReusableCellWithIdentifier, else a new one.
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, std::size_t) { return {}; }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView&, std::size_t) { return {}; }
    // The index strip at the right edge; empty: none.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual std::size_t tableViewSectionForSectionIndexTitle(TableView&, const std::string&, std::size_t index) {
        return index;
    }
    virtual bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // Rows get a reorder handle while editing only when this answers true.
    virtual bool tableViewCanMoveRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
    // The row has already moved on screen; the data source moves its data.
    virtual void tableViewMoveRowAtIndexPath(TableView&, const IndexPath& /*from*/, const IndexPath& /*to*/) {}
};

}  // namespace ui

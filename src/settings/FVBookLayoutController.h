#pragma once
// The Layout tab: alignment, hyphenation, margins, spacing, indent and the book's own styles,
// over the shared preview.
#include <string>

#include "FVDefaultsTabController.h"

class FVBookLayoutController : public FVDefaultsTabController {
public:
    explicit FVBookLayoutController(FVDefaultsController* controller) : FVDefaultsTabController(controller) {
        setShowsPreview(true);
    }

    // "justify", "left", "right" and "center" and their display texts; anything else is "justify".
    static std::string justificationForString(const std::string& text);
    static std::string stringForJustification(const std::string& value);

    void marginAction(float value);
    void lineSpacingAction(float value);
    void paragraphSpacingAction(float value);
    void paragraphIndentAction(float value);
    void allowStylesAction(bool on);

    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
};

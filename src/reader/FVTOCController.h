#pragma once
// The contents tab of the jumps panel: the book's contents entries, indented by level, with a
// check mark on the entry being read (the very point object the page view answers, not one
// with an equal label). Choosing an entry keeps it and runs the dismiss action; the opener
// then asks targetPosition(). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FVBookTargetPosition.h"
#include "FVTableViewController.h"

class FVBookNavigationPoint;

class FVTOCController : public FVTableViewController {
public:
    using DismissAction = std::function<void(FVTOCController&)>;
    static constexpr const char* InterfaceName = "FVTOCController";

    FVTOCController();

    // The book's navigation points; page-list targets (level below 0) are no contents entries
    // and are left out.
    void setNavigationPoints(const std::vector<std::shared_ptr<FVBookNavigationPoint>>& points);
    const std::vector<std::shared_ptr<FVBookNavigationPoint>>& navigationPoints() const { return navPoints_; }
    void setCurrentNavigationPoint(std::shared_ptr<FVBookNavigationPoint> point) { currentNavPoint_ = std::move(point); }
    const std::shared_ptr<FVBookNavigationPoint>& currentNavigationPoint() const { return currentNavPoint_; }
    const std::shared_ptr<FVBookNavigationPoint>& selectedNavigationPoint() const { return selectedNavPoint_; }

    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    void dismissAction();
    // The chosen entry as a target; nothing until one was chosen.
    std::optional<FVBookTargetPosition> targetPosition() const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

private:
    std::vector<std::shared_ptr<FVBookNavigationPoint>> navPoints_;
    std::shared_ptr<FVBookNavigationPoint> currentNavPoint_;
    std::shared_ptr<FVBookNavigationPoint> selectedNavPoint_;
    DismissAction dismiss_;
};

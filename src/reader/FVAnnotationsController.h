#pragma once
// The annotations tab of the jumps panel: the notes of the book's highlighted passages, each
// with its contents entry, in book order. A note opens in the note editor (to read and jump to
// it while browsing, to change it while editing); rows delete while editing. The list is
// reloaded from the library on every appearance; the reading screen reads it after a change to
// mark the passages again. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FVBookMarksListController.h"
#include "FVBookTargetPosition.h"

class FVAnnotation;
class FVEditAnnotationController;

class FVAnnotationsController : public FVBookMarksListController {
public:
    using DismissAction = std::function<void(FVAnnotationsController&)>;
    using AnnotationList = std::shared_ptr<std::vector<std::shared_ptr<FVAnnotation>>>;
    static constexpr const char* InterfaceName = "FVAnnotationsController";

    FVAnnotationsController();

    void setAnnotations(AnnotationList annotations) { annotations_ = std::move(annotations); }
    const AnnotationList& annotations() const { return annotations_; }
    bool annotationsChanged() const { return annotationsChanged_; }

    void setDismissTarget(DismissAction action);
    void cancelAction() { dismissAction(); }
    // The annotation chosen with "Go" as a target; nothing otherwise.
    std::optional<FVBookTargetPosition> targetPosition() const;

    void reloadAnnotations();
    void editAction() override;
    void updateEditStatus();
    void dismissEditAnnotationAction(FVEditAnnotationController& editor);

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& ip) override;

protected:
    std::size_t markCount() const override { return annotationCount(); }
    void reloadMarks() override { reloadAnnotations(); }

private:
    std::size_t annotationCount() const { return annotations_ ? annotations_->size() : 0; }

    AnnotationList annotations_;
    bool annotationsChanged_ = false;
    std::shared_ptr<FVAnnotation> selectedAnnotation_;
};

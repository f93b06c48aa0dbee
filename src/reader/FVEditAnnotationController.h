#pragma once
// The note editor of an annotation (a highlighted passage with a note). It opens in one of three
// modes: edit (a new note, or a note changed from the annotations list), jump (read the note and
// "Go" to its passage) and view (a passage tapped on the page, with "Delete"). Typing moves it
// into edit mode for good. Save, delete, jump and cancel each end in the dismiss action; the
// opener reads annotation(), jumpToAnnotation() and annotationsChanged() there.
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

class FVAnnotation;
class FVBook;

class FVEditAnnotationController : public ui::ViewController,
                                   public ui::TextViewDelegate,
                                   public ui::ActionSheetDelegate {
public:
    using DismissAction = std::function<void(FVEditAnnotationController&)>;
    static constexpr const char* InterfaceName = "FVEditAnnotationController";
    enum Mode { ModeView = 0, ModeEdit = 1, ModeJump = 2 };

    // The designated one; a null annotation makes the editor for a new one.
    FVEditAnnotationController(std::shared_ptr<FVAnnotation> annotation, std::shared_ptr<FVBook> book,
                               std::string location, std::string note, double bookPosition, double readPosition,
                               int mode);
    // A new annotation at the location, with the proposed note, in edit mode.
    FVEditAnnotationController(std::shared_ptr<FVBook> book, std::string location, std::string note,
                               double bookPosition, double readPosition);
    // An existing annotation: its location, note and book position.
    FVEditAnnotationController(std::shared_ptr<FVAnnotation> annotation, std::shared_ptr<FVBook> book,
                               double readPosition, int mode);
    ~FVEditAnnotationController() override;

    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    void dismissAction();
    // After Save of a new note: the created annotation.
    const std::shared_ptr<FVAnnotation>& annotation() const { return annotation_; }
    bool jumpToAnnotation() const { return jump_; }
    bool annotationsChanged() const { return annotationsChanged_; }
    bool editMode() const { return editMode_; }
    const std::string& note() const { return note_; }

    void saveAction();
    void cancelAction();
    void jumpAction();
    void deleteAction();
    void shareAction();
    void dismissShareController();
    void updateControls();
    void positionContent();

    // The outlets (tests drive them).
    const std::shared_ptr<ui::TextView>& textView() const { return textView_; }
    const std::shared_ptr<ui::SegmentedControl>& jumpControl() const { return jumpControl_; }
    const std::shared_ptr<ui::SegmentedControl>& deleteControl() const { return deleteControl_; }
    // The share mode sheet while it is shown.
    const std::shared_ptr<ui::ActionSheet>& shareSheet() const { return shareSheet_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    // ui::TextViewDelegate.
    void textViewDidChange(ui::TextView&) override;
    void textViewDidBeginEditing(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView&) override;
    // ui::ActionSheetDelegate.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

private:
    static void buildInterface(FVEditAnnotationController& owner);
    bool isOwnCancel(const std::shared_ptr<ui::BarButtonItem>& item) const;
    void enterEditMode();

    std::shared_ptr<FVAnnotation> annotation_;
    std::shared_ptr<FVBook> book_;
    std::string location_;
    std::string note_;
    double bookPosition_ = 0.0;
    double readPosition_ = 0.0;
    bool editMode_ = false;
    bool jumpMode_ = false;
    bool jump_ = false;
    bool annotationsChanged_ = false;
    DismissAction dismiss_;
    std::shared_ptr<ui::TextView> textView_;
    std::shared_ptr<ui::SegmentedControl> jumpControl_;
    std::shared_ptr<ui::SegmentedControl> deleteControl_;
    std::shared_ptr<ui::BarButtonItem> cancelControl_;
    std::shared_ptr<ui::ActionSheet> shareSheet_;
    std::shared_ptr<ui::ViewController> shareController_;
};

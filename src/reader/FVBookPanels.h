#pragma once
// The screens and panels the reading screen presents over the page: the commands' popovers
// (jumps, search, downloads, information, dictionary), the annotation editor, the detail
// panels of a held press, the share and delete sheets, and their dismissals, which may turn
// the page to a chosen target.
// Owned by FVBookController, which it reaches through the reference it was made with; only the
// controller and its other rooms use it, so its state lies open to them. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookController.h"

class FVBookPanels {
public:
    explicit FVBookPanels(FVBookController& reader) : c_(reader) {}
    FVBookPanels(const FVBookPanels&) = delete;
    FVBookPanels& operator=(const FVBookPanels&) = delete;

    void dismissViewControllerAction();
    void moreActionsAction();
    void dismissMoreActionsAction();
    void deleteBookAction();
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index);
    void shareAction();
    void textDetailViewShareText(FVTextDetailView&, const std::optional<std::string>& text);
    void bookJumpsAction();
    void dismissBookJumpsAction(FVBookJumpsController& panel);
    void findAction();
    void dismissFindAction(FVBookSearchController& panel);
    void displayAnnotationAtPoint(ui::Point point, const std::any& token);
    std::shared_ptr<FVEditAnnotationController> annotateLocation(const std::string& location, const std::string& note);
    void dismissAnnotationAction(FVEditAnnotationController& editor);
    void findNextAction();
    std::shared_ptr<FVDownloadsController> displayDownloads();
    void downloadsAction();
    void editAction();
    void dictionaryAction();
    void infoAction();
    void presentDetailView(const std::shared_ptr<ui::View>& panel, std::function<void()> didStop);
    void dismissDetailViewAction();
    void dismissDetailViewAnimated(bool animated);
    void displayTextAtPoint(ui::Point point, const std::any& token);
    void displayImageAtPoint(ui::Point point, const std::any& token);
    void textDetailViewDefineText(FVTextDetailView&, const std::string& text);
    void textDetailViewAnnotateRange(FVTextDetailView& panel, core::Range range);
    void setBookCoverToImageDetailViewImage(FVImageDetailView& panel);

    void deleteBook();
    // Shows the screen that shares in the mode from the page (no screen for mode 0).
    void shareInMode(int mode);
    // Presents a screen for a command: a popover from the command's toolbar button, or from
    // "More" when the command is not on the toolbar. A click outside performs the dismiss
    // action given.
    void presentForCommand(const std::shared_ptr<ui::ViewController>& controller, int item,
                           std::function<void()> dismissedByUser);
    void addBackControlToViewController(ui::ViewController& controller);
    // Marks the book's annotations on the page again, after a panel or editor changed them.
    void highlightAnnotations(const std::vector<std::shared_ptr<FVAnnotation>>& annotations);
    void presentAnnotationEditor(const std::shared_ptr<FVEditAnnotationController>& editor);
    // Closes what the reader presented, then turns to the target (pushing the back stack).
    void dismissAndLoadTarget(const std::optional<FVBookTargetPosition>& target);

    // The reading screen this room belongs to.
    FVBookController& c_;
    bool searchMatched_ = false;
    std::shared_ptr<core::Timer> postDeleteTimer_;
    std::shared_ptr<ui::ViewController> presented_;
    std::shared_ptr<FVBookToolbarActionsController> moreActions_;
    std::shared_ptr<ui::ActionSheet> deleteSheet_;
    std::shared_ptr<ui::ActionSheet> shareSheet_;
    // The shown detail panel, and the timer that hands it its content.
    std::shared_ptr<ui::View> detailView_;
    std::shared_ptr<core::Timer> detailTimer_;
    // The passage to share from the passage panel, cleared once shared.
    std::optional<std::string> selectedText_;
};

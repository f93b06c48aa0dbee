#pragma once
// The dictionary panel: definitions of a word from the online dictionary (or, where none is
// set, the WordNet database installed on the computer), one page at a time
// with Previous and Next and an index ("1/3"), a search bar for another word, and a spinner in
// the navigation bar that can stop the lookup. Pages are web views filled from
// "definition-template"; a new page slides or flips in once it has loaded. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVGestureView.h"
#include "FVWordDictionary.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"

namespace ui {
class BarButtonItem;
class Label;
class Toolbar;
class WebView;
}  // namespace ui

class FVWordDictionaryController : public ui::ViewController,
                                   public FVWordDictionaryDelegate,
                                   public FVGestureViewDelegate,
                                   public ui::SearchBarDelegate,
                                   public ui::ActionSheetDelegate {
public:
    static constexpr const char* InterfaceName = "FVWordDictionaryController";
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kFlipDuration = 0.3;
    static constexpr int kLeavingPageTag = 10;
    enum Transition { TransitionNone = 0, TransitionNext = 1, TransitionPrevious = 2, TransitionSearch = 3 };

    // Starts looking the word up at once (nullopt or blanks: nothing).
    explicit FVWordDictionaryController(const std::optional<std::string>& word = std::nullopt);
    ~FVWordDictionaryController() override;

    void setDismissTargetAction(std::function<void(FVWordDictionaryController&)> action) { dismiss_ = std::move(action); }
    void dismissAction();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    void displayDefinitionWithTransition(int transition);
    void displayNextDefinitionAction();
    void displayPreviousDefinitionAction();
    void updateControls();
    void confirmCancelDefinition();

    // Dictionary delegate.
    void wordDictionaryDidStartDefinition(FVWordDictionary&) override;
    void wordDictionaryDidFindDefinitions(FVWordDictionary&,
                                          const std::optional<std::vector<FVWordDefinition>>& definitions) override;
    void wordDictionaryDidFailDefinitionWithError(FVWordDictionary&, const core::Error& error) override;
    // The spinner's gesture view.
    unsigned answeredGestureCalls() const override { return FVGestureViewDelegate::DidTapAndHold; }
    void gestureViewDidTapAndHold(FVGestureView&, bool held, ui::Point point) override;
    // Search bar.
    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;
    // Stop sheet.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override;

    FVWordDictionary& dictionary() const { return *dictionary_; }
    const std::vector<FVWordDefinition>& definitions() const { return definitions_; }
    int index() const { return index_; }
    // The page shown, and the pages loading to replace it (for tests).
    const std::shared_ptr<ui::WebView>& definitionView() const { return definitionView_; }
    std::size_t waitingPages() const { return waiting_ ? 1 : 0; }
    // The page's HTML for the current state (for tests).
    std::string pageHTML() const;
    FVGestureView* spinnerGestureView() const { return spinnerGesture_.get(); }

    // Outlets, made by the interface file.
    std::shared_ptr<ui::SearchBar> searchBar;
    std::shared_ptr<ui::Toolbar> toolbar;
    std::shared_ptr<ui::View> definitionContainerView;
    std::shared_ptr<ui::Label> idxLabel;
    std::shared_ptr<ui::BarButtonItem> prevControl;
    std::shared_ptr<ui::BarButtonItem> nextControl;

private:
    struct WaitingPage {
        std::shared_ptr<ui::WebView> view;
        int transition = TransitionNone;
    };
    std::shared_ptr<ui::WebView> makePage();
    void pageDidFinishLoad(ui::WebView* page);
    static void detach(ui::WebView& page);
    void makeSpinner();

    std::unique_ptr<FVWordDictionary> dictionary_;
    std::vector<FVWordDefinition> definitions_;
    int index_ = -1;
    std::function<void(FVWordDictionaryController&)> dismiss_;
    std::shared_ptr<ui::WebView> definitionView_;
    std::optional<WaitingPage> waiting_;
    std::shared_ptr<ui::View> spinnerView_;
    std::shared_ptr<FVGestureView> spinnerGesture_;
    std::shared_ptr<ui::BarButtonItem> spinnerItem_;
    std::shared_ptr<ui::ActionSheet> stopSheet_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

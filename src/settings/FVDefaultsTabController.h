#pragma once
// The base of the settings screen's tabs: a table of settings rows over the screen's working
// copy, the three kinds of settings cells, and the choice list that slides up over the table
// while one setting is being chosen (Done keeps the choice, Revert goes back to the value the
// list opened with).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FVLabeledViewTableViewCell.h"
#include "FVTableViewController.h"

class FVDefaultsController;
class FVDefaultsPopupTableDelegate;

class FVDefaultsTabController : public FVTableViewController {
public:
    static constexpr const char* ToggleCellIdentifier = "FVDefaultsToggleTableCell";
    static constexpr const char* LabelCellIdentifier = "FVDefaultsLabelTableCell";
    static constexpr const char* SliderCellIdentifier = "FVDefaultsSliderTableCell";
    static constexpr int kSliderTicks = 20;
    static constexpr double kPopupAnimationDuration = 0.3;

    explicit FVDefaultsTabController(FVDefaultsController* controller);
    ~FVDefaultsTabController() override;
    FVDefaultsController* defaultsController() const { return controller_; }

    // A reused settings cell of that kind, or a new one. A reused cell has lost this tab's
    // value-changed actions and its control is fully opaque again.
    std::shared_ptr<FVLabeledViewTableViewCell> tableViewCellWithIdentifier(const std::string& identifier);

    void showPopupViewWithTableDelegate(std::shared_ptr<FVDefaultsPopupTableDelegate> delegate);
    void popupSettingChanged();
    void savePopupView();
    void revertPopupView();
    void hidePopupView();
    void updatePopupNavigationItems();
    bool isPopupOpen() const { return popupOpen_; }
    // The tab shows the screen's preview above its list.
    bool showsPreview() const { return showsPreview_; }
    const std::shared_ptr<ui::TableView>& popupTable() const { return popupTable_; }
    FVDefaultsPopupTableDelegate* popupDelegate() const { return popupDelegate_.get(); }
    const std::optional<std::string>& origPopupSetting() const { return origPopupSetting_; }

    // Puts the closed list below the view; the preview tabs also widen the preview.
    virtual void layoutForViewSize();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

protected:
    // The style tabs show the screen's preview above their table: each takes it into its own
    // view when it is about to appear, and on a tablet makes it as wide as the view.
    void setShowsPreview(bool shows) { showsPreview_ = shows; }
    // The table's frame in the tab's view (below the preview when the tab shows it).
    ui::Rect tableFrame();
    // Runs the action when the user changes the control; the action goes when the cell is reused.
    void addValueChangedAction(ui::View* control, std::function<void()> action);
    // The control of a settings cell, as its type.
    template <class T>
    static T* controlOf(FVLabeledViewTableViewCell& cell) {
        return dynamic_cast<T*>(cell.view().get());
    }
    // A tap on a switch or slider row shows or hides its large control.
    void toggleLargeControlAtIndexPath(const ui::IndexPath& ip);

private:
    FVDefaultsController* controller_;
    std::optional<std::string> origPopupSetting_;
    std::shared_ptr<ui::TableView> popupTable_;
    std::shared_ptr<FVDefaultsPopupTableDelegate> popupDelegate_;
    bool popupOpen_ = false;
    // Counts openings, so a closing animation that ends after a newer list opened leaves it be.
    unsigned popupGeneration_ = 0;
    bool showsPreview_ = false;
};

#pragma once
// The Info tab's root: the settings, the feedback community, the credits and the introduction
// video, with the program's version above the rows and the library's size below them.
#include <memory>
#include <string>

#include "FVDefaultsController.h"
#include "FVGestureView.h"
#include "FVTableViewController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"

class FVInfoController : public FVTableViewController, public FVGestureViewDelegate {
public:
    static constexpr const char* InterfaceName = "FVInfoController";
    static constexpr const char* CellIdentifier = "InfoTableCell";
    // Defaults key of the introduction video's address (a full address with its scheme).
    static constexpr const char* IntroVideoAddressKey = "introVideoAddress";

    FVInfoController();
    ~FVInfoController() override;

    // Opens the feedback community over the window, closing any other modal screen first;
    // returnedFromBrowser says whether the community's sign-in page sent the user back.
    void presentGetSatisfactionController(bool returnedFromBrowser);
    void playIntroVideo();
    // The configured address of the introduction video; empty when none is set.
    static std::string introVideoAddress();
    // The settings screen shown now, or null.
    std::shared_ptr<FVDefaultsController> settingsController() const { return settings_.lock(); }

    // Outlets, set by the interface file.
    const std::shared_ptr<ui::Label>& watchLabel() const { return watchLabel_; }
    const std::shared_ptr<ui::WebView>& moviePlayerWebView() const { return moviePlayerWebView_; }
    const std::shared_ptr<ui::View>& overlay() const { return overlay_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activity() const { return activity_; }
    const std::shared_ptr<FVGestureView>& videoArea() const { return videoArea_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 3; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) override;
    std::optional<std::string> tableViewTitleForFooterInSection(ui::TableView&, std::size_t) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    unsigned answeredGestureCalls() const override { return DidTapAndHold; }
    void gestureViewDidTapAndHold(FVGestureView&, bool held, ui::Point) override;

private:
    static void buildInterface(FVInfoController& owner);
    void presentSettings();
    void pushCredits();
    static void showError(const std::string& description);

    std::shared_ptr<ui::Label> watchLabel_;
    std::shared_ptr<ui::WebView> moviePlayerWebView_;
    std::shared_ptr<ui::View> overlay_;
    std::shared_ptr<ui::ActivityIndicatorView> activity_;
    std::shared_ptr<FVGestureView> videoArea_;
    std::weak_ptr<FVDefaultsController> settings_;
};

#pragma once
// The settings screen: four tabs (General, Appearance, Layout, Controls) over a working copy of
// the settings, with a live preview of the book style on the two style tabs. Nothing reaches the
// settings store before Save; Cancel drops the copy. Only the export switch and the reset write
// through at once. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FVRotatingTabBarController.h"
#include "platform/core/Value.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarControllerDelegate.h"
#include "platform/ui/WebView.h"

class FVDefaultsTabController;

class FVDefaultsController : public FVRotatingTabBarController,
                             public ui::TabBarControllerDelegate,
                             public ui::ActionSheetDelegate {
public:
    static constexpr const char* InterfaceName = "FVDefaults";
    static constexpr int kNumberOfTabs = 4;
    // The settings the screen edits, in the order the working copy takes them.
    static const std::vector<std::string>& workingCopyKeys();
    // Loads the screen from its interface file: the controller with its tabs and preview.
    static std::shared_ptr<FVDefaultsController> loadFromInterface();

    FVDefaultsController();
    ~FVDefaultsController() override;

    // Run with the controller on Save and on Cancel; the opener dismisses the screen there.
    using DismissAction = std::function<void(FVDefaultsController&)>;
    void setDismissTarget(DismissAction action) { dismissAction_ = std::move(action); }
    // 0 General, 1 Appearance, 2 Layout, 3 Controls; other values are ignored.
    void selectDefaultsTab(int tab);
    int selectTab() const { return selectTab_; }

    // The working copy.
    core::Value objectForKey(const std::string& key) const;
    // A null value removes the key.
    void setObject(const core::Value& value, const std::string& key);
    bool boolForKey(const std::string& key) const;
    void setBool(bool value, const std::string& key);
    std::int64_t integerForKey(const std::string& key) const;
    void setInteger(std::int64_t value, const std::string& key);
    float floatForKey(const std::string& key) const;
    void setFloat(float value, const std::string& key);
    double doubleForKey(const std::string& key) const;
    void setDouble(double value, const std::string& key);
    void setEntriesFromDictionary(const core::Dictionary& entries);
    bool invertTheme() const { return boolForKey("invertColors"); }
    // The keys of the copy in order: the screen's own, then any a theme added.
    const std::vector<std::string>& keys() const { return order_; }
    const core::Dictionary& workingCopy() const { return values_; }

    // The background picture of the theme in force in the copy (night or day).
    const gfx::Image& backgroundImage() const { return invertTheme() ? inverseBackgroundImage_ : backgroundImage_; }
    void setBackgroundImage(const gfx::Image& image);
    bool backgroundImageChanged() const { return backgroundImageChanged_; }
    bool inverseBackgroundImageChanged() const { return inverseBackgroundImageChanged_; }

    // The preview and its three layers, back to front.
    const std::shared_ptr<ui::View>& bookPreview() const { return bookPreview_; }
    const std::shared_ptr<ui::View>& bookPreviewBackgroundView() const { return bookPreviewBackgroundView_; }
    const std::shared_ptr<ui::ImageView>& bookPreviewBackgroundImageView() const {
        return bookPreviewBackgroundImageView_;
    }
    const std::shared_ptr<ui::WebView>& bookPreviewWebView() const { return bookPreviewWebView_; }
    // Turning over the preview while its sample loads.
    ui::ActivityIndicatorView* previewSpinner() const { return previewSpinner_.get(); }
    void reloadPreview();
    void updatePreviewStyleIncludeBackground(bool includeBackground);
    std::string styleString() const;
    // Loads of the preview page so far (the sample is loaded again only when asked).
    int previewLoadCount() const { return previewLoads_; }

    // The four navigation controllers in tab order, and their roots.
    std::shared_ptr<ui::NavigationController> navController(int tab) const;
    FVDefaultsTabController* tabRoot(int tab) const;

    void restoreNavigationItems(FVDefaultsTabController& tab);
    void rebuildDefaults();
    void resetDefaults();
    void saveAction();
    void cancelAction();

    void viewDidLoad() override;
    void tabBarControllerDidSelectViewController(ui::TabBarController&, ui::ViewController&) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

    // Outlets, set by the interface file.
    std::shared_ptr<ui::NavigationController> generalNavController, appearanceNavController, layoutNavController,
        controlsNavController;
    void setPreviewViews(std::shared_ptr<ui::View> container, std::shared_ptr<ui::View> background,
                         std::shared_ptr<ui::ImageView> image, std::shared_ptr<ui::WebView> web);

private:
    void configureNavigationItems();
    void dismiss();
    core::Value typedValue(const std::string& key) const;

    core::Dictionary values_;
    std::vector<std::string> order_;
    gfx::Image backgroundImage_, inverseBackgroundImage_;
    bool backgroundImageChanged_ = false, inverseBackgroundImageChanged_ = false;
    int selectTab_ = 0;
    DismissAction dismissAction_;
    bool dismissed_ = false;
    std::shared_ptr<ui::View> bookPreview_;
    std::shared_ptr<ui::View> bookPreviewBackgroundView_;
    std::shared_ptr<ui::ImageView> bookPreviewBackgroundImageView_;
    std::shared_ptr<ui::WebView> bookPreviewWebView_;
    std::shared_ptr<ui::ActivityIndicatorView> previewSpinner_;
    bool previewNeedsReload_ = false;
    int previewLoads_ = 0;
    std::shared_ptr<ui::ActionSheet> resetSheet_;
};

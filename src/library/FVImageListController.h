#pragma once
// A full-screen browser over images that a data source hands over one at a time (cover search
// results, for instance). One zoomable image is shown with its number; previous and next step
// through the list, asking the source for an image the list does not hold yet. Select hands
// the shown image to the delegate, Cancel closes without a choice; the delegate dismisses the
// screen. When the source has no (more) images a message stands in the image's place.
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

class FVImageListController;

class FVImageListControllerDataSource {
public:
    virtual ~FVImageListControllerDataSource() = default;
    // The source must call setNextImage once for index; true when it already did during this
    // call, false when the image follows later.
    virtual bool imageListControllerLoadImageAtIndex(FVImageListController& controller, int index) = 0;
};

class FVImageListControllerDelegate {
public:
    virtual ~FVImageListControllerDelegate() = default;
    virtual void imageListControllerDidSelectImage(FVImageListController& controller, const gfx::Image& image) = 0;
    virtual void imageListControllerDidCancel(FVImageListController& controller) = 0;
};

class FVImageListController : public ui::ViewController {
public:
    static constexpr const char* InterfaceName = "FVImageListController";
    static constexpr double kFadeDuration = 0.2;

    FVImageListController();
    ~FVImageListController() override;

    // Neither is owned.
    void setDataSource(FVImageListControllerDataSource* source) { dataSource_ = source; }
    void setDelegate(FVImageListControllerDelegate* delegate) { delegate_ = delegate; }
    const std::string& noneMessage() const { return noneMessage_; }
    void setNoneMessage(std::string message) { noneMessage_ = std::move(message); }
    const std::string& noMoreMessage() const { return noMoreMessage_; }
    void setNoMoreMessage(std::string message) { noMoreMessage_ = std::move(message); }

    // The index shown; -1 before the first image.
    int imageIndex() const { return idx_; }
    // The image shown; none for a message or before the first image.
    std::optional<gfx::Image> image() const;
    // Appends the next entry (none: the source has no image for that index).
    void setNextImage(std::optional<gfx::Image> image);
    bool isLoading() const { return loading_; }

    void nextAction();
    void previousAction();
    void selectAction();
    void cancelAction();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Parts, for tests.
    ui::Toolbar* topToolbar() const { return topToolbar_.get(); }
    ui::Toolbar* bottomToolbar() const { return bottomToolbar_.get(); }
    ui::Label* titleLabel() const { return titleLabel_.get(); }
    ui::Label* indexLabel() const { return indexLabel_.get(); }
    ui::Label* messageLabel() const { return messageLabel_.get(); }
    ui::View* contentView() const { return contentView_.get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    const std::shared_ptr<ui::BarButtonItem>& cancelItem() const { return cancelItem_; }
    const std::shared_ptr<ui::BarButtonItem>& selectItem() const { return selectItem_; }
    const std::shared_ptr<ui::BarButtonItem>& previousItem() const { return previousItem_; }
    const std::shared_ptr<ui::BarButtonItem>& nextItem() const { return nextItem_; }
    ui::View* shownView() const { return imageView_.get(); }

private:
    friend void buildImageListInterface(FVImageListController&);
    class RootView;

    void requestOrMove(int index);
    void moveToIndex(int index);
    void setLoading();
    void updateButtons();
    void updateTopBar();
    void centerSpinner();

    FVImageListControllerDataSource* dataSource_ = nullptr;
    FVImageListControllerDelegate* delegate_ = nullptr;
    int idx_ = -1;
    // An entry without a value: the source had no image for that index.
    std::vector<std::optional<gfx::Image>> images_;
    std::string noneMessage_;
    std::string noMoreMessage_;
    bool loading_ = false;
    bool animating_ = false;

    std::shared_ptr<ui::Toolbar> topToolbar_, bottomToolbar_;
    std::shared_ptr<ui::Label> titleLabel_, indexLabel_, messageLabel_;
    std::shared_ptr<ui::BarButtonItem> cancelItem_, selectItem_, previousItem_, nextItem_;
    std::shared_ptr<ui::View> contentView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::View> imageView_, nextImageView_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

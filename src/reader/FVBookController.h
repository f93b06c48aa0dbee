#pragma once
// The reading screen. The shell makes exactly one, hands it books with setBook and asks it
// to save the position; it turns a library book into a shown page: translation (with a
// password prompt when the format asks), expansion, the page view made by the view
// registry, the restore of the stored position, the loading state covered by the last
// screen image, positions in the whole book and the position slider, the back and forward
// stacks, links and movies, and saving the position with a screen image.
//
// Translation, expansion and sizing run on the format's threads and report here on the
// main thread; a report from a worker that is no longer the current one is dropped, so
// switching books never lets the first book's late completion touch the second.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBook.h"
#include "FVBookPosition.h"
#include "FVBookScreenImage.h"
#include "FVBookView.h"
#include "FVBookViewDelegate.h"
#include "FVGestureView.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class FVAuthenticationChallenge;
class FVBookContent;
class FVBookExploder;
class FVBookSearcher;
class FVBookSizer;
class FVBookTranslator;
class FVBookmark;
class FVBookScreenView;
class FVBookPositionHUDView;
class FVBookToolbar;
class FVBookToolbarActionsController;
class FVBookTouchZonesView;
class FVProgressBarView;
class FVRadialGradientView;
namespace media {
class MoviePlayer;
}
namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class Button;
class ImageView;
class Label;
class Slider;
class Toolbar;
}  // namespace ui

class FVBookController : public ui::ViewController, public FVBookViewDelegate, public FVGestureViewDelegate {
public:
    // The name of the reader's interface file (built in code).
    static constexpr const char* InterfaceName = "FVBookController";
    // Tags of the toolbar items that change the font size.
    static constexpr int FontSizeUpTag = 11;
    static constexpr int FontSizeDownTag = 12;

    FVBookController();
    ~FVBookController() override;

    // Performed with the controller when the reader is closed (the shell's dismissal).
    void setDismissTarget(std::function<void(FVBookController&)> action) { dismissAction_ = std::move(action); }

    const std::shared_ptr<FVBook>& book() const { return book_; }
    void setBook(std::shared_ptr<FVBook> book);
    // Saves the position and the screen image; answers the stored PNG or nothing.
    std::optional<core::Data> saveBookLocation();
    // Closes the reader through the dismiss target.
    void dismissAction();
    // Closes what the reader presented (panels, the browser, the downloads screen).
    void dismissViewControllerAction();

    // The state the screen shows.
    const std::optional<std::string>& statusText() const { return statusText_; }
    const std::optional<std::string>& linkText() const { return linkText_; }
    void setStatusText(const std::optional<std::string>& text) { setStatusText(text, std::nullopt, {}); }
    void setStatusText(const std::optional<std::string>& text, const std::optional<std::string>& linkText,
                       std::function<void()> linkAction);
    bool loading() const;
    void setLoading(bool loading);
    bool contentRendered() const { return contentRendered_; }
    bool bookPositionAvailable() const { return position_.positionAvailable(); }

    // Where the page view stands, as last reported.
    int section() const { return position_.section; }
    double page() const { return position_.page; }
    int pageCount() const { return position_.pageCount; }
    double readPosition() const { return readPosition_; }
    const std::shared_ptr<FVBookContent>& bookContent() const { return content_; }
    // Whether the open book's pages turn from right to left: its sides' turns come from
    // FVPageStepTowardSide and FVTouchDirectionForSide with this.
    bool pageProgressionIsRightToLeft() const;
    const std::shared_ptr<FVBookView>& bookView() const { return bookView_; }
    const std::vector<double>& backStack() const { return backStack_; }
    const std::vector<double>& forwardStack() const { return forwardStack_; }

    // Whole-book position and the slider.
    void sectionSizesCalculated();
    double bookPositionForSection(int section, double page, bool pageEnd) const;
    std::optional<std::string> bookPositionStringForSection(int section, double page, bool round) const;
    std::optional<std::string> sectionNameForSection(int section, double page, bool fromControl) const;
    void updatePositionIndicatorsForSection(int section, double page, bool fromControl);
    void getPositionControlSizeForCurrentSection(float& current, float& other) const;
    void updatePositionControlForSection(int section, double page);
    void getPositionControlSection(int& section, double& page) const;
    void positionPreviewAction();
    void positionAction();
    void moveToPositionControlTimer(core::Timer& timer);
    const FVBookPositionState& positionState() const { return position_; }

    // Back and forward.
    void updateStacksForLinkTraversalFromReadPosition(double readPosition);
    void backAction();
    void forwardAction();

    // Turning pages: direction 1 forward, -1 backward.
    void shiftScreen(int direction, bool hideControls);
    bool pageEffectIsTurn() const;
    void animateScreenShiftForward(bool forward);

    // Screen images, one cached per orientation.
    std::shared_ptr<FVBookScreenImage> orientedScreenImage() const;
    std::shared_ptr<FVBookScreenImage> screenImageForReadPosition(double readPosition, bool create);
    void updateOrientedScreenImage(std::shared_ptr<FVBookScreenImage> image);
    void cacheScreenImage();
    gfx::Image previousScreenImage();
    // Whether the page shows as it will stay: rendered, no load running or pending, and
    // faded fully in. Only such a page is cached as the screen image.
    bool pageSettled() const;
    // Caches the screen image after a change of the page: on the next turn of the main loop
    // when pages turn with a curl or flip (the next turn needs it), otherwise once the page
    // has rested a moment (the next save needs it). A newer request replaces a pending one.
    void scheduleScreenImageCache(double delay = 0.0, int attempt = 0);
    const std::shared_ptr<core::Timer>& screenImageTimer() const { return screenImageTimer_; }
    // The screen as the turn takes it away: the cached image, or a picture of the page as
    // it shows now.
    gfx::Image leavingScreenImage();

    // Controls.
    bool controlsVisible() const { return controlsVisible_; }
    void setControlsVisible(bool visible, bool hideStatusBar, bool animated);
    void hideControls() { setControlsVisible(false, true, true); }
    void displayTouchZones();
    void hideTouchZones();
    bool touchZonesVisible() const { return touchZonesVisible_; }
    void toggleScreenBookmark() {}
    void moreActionsAction();
    void dismissMoreActionsAction();
    void updateAvailableControls();
    void updateTitleAuthorLabels();
    // The theme: text colours, spinner and page-back shading, the page background.
    void updateOverlayStyle();
    void updateBackground();
    void bookStyleDidChange();
    void reloadBookView();
    bool handleKey(ui::Key key);
    // Hands the window's keys to handleKey once the view is in a window.
    void listenForKeys();

    // The movie player while a movie plays.
    const std::shared_ptr<media::MoviePlayer>& moviePlayer() const { return moviePlayer_; }
    void playMovieAtURL(const std::string& url);

    void cancelTimers();

    // The views, for the shell and tests.
    struct Outlets {
        std::shared_ptr<ui::View> bookContainerView;
        std::shared_ptr<ui::View> bookBackgroundView;
        std::shared_ptr<ui::ImageView> bookBackgroundImageView;
        std::shared_ptr<FVProgressBarView> bookPositionView;
        std::shared_ptr<FVBookScreenView> bookSnapshotView;
        std::shared_ptr<ui::View> dimView;
        std::shared_ptr<ui::ImageView> bookmarkView;
        std::shared_ptr<ui::ImageView> splashImageView;
        std::shared_ptr<FVRadialGradientView> splashInactiveView;
        std::shared_ptr<FVGestureView> gestureView;
        // The controls: the bar at the top with the close control, title and author, and
        // the bottom bars with the toolbar, the slider and back and forward.
        std::shared_ptr<FVRadialGradientView> controlOverlayView;
        std::shared_ptr<ui::View> topBarView;
        std::shared_ptr<ui::View> bottomBarView;
        std::shared_ptr<ui::Button> closeButton;
        std::shared_ptr<ui::Label> titleLabel;
        std::shared_ptr<ui::Label> authorLabel;
        std::shared_ptr<FVBookToolbar> bookToolbar;
        std::shared_ptr<ui::View> positionBarView;
        std::shared_ptr<ui::Toolbar> resizeToolbar;
        std::shared_ptr<ui::Slider> positionControl;
        std::shared_ptr<ui::Button> backButton;
        std::shared_ptr<ui::Button> forwardButton;
        // The position display: chapter, page and book position.
        std::shared_ptr<FVBookPositionHUDView> positionHUDView;
        // The touch-zone help while it is shown.
        std::shared_ptr<FVBookTouchZonesView> touchZonesView;
        // The status area.
        std::shared_ptr<FVRadialGradientView> statusLabelView;
        std::shared_ptr<ui::Label> statusLabel;
        std::shared_ptr<ui::Label> linkLabel;
        std::shared_ptr<ui::ActivityIndicatorView> loadIndicator;
        std::shared_ptr<FVProgressBarView> loadProgressView;
    };
    const Outlets& outlets() const { return o_; }
    Outlets& outlets() { return o_; }

    // The action list while it is shown.
    const std::shared_ptr<FVBookToolbarActionsController>& moreActionsController() const { return moreActions_; }

    // Timers, for tests.
    const std::shared_ptr<core::Timer>& loadProgressTimer() const { return loadProgressTimer_; }
    const std::shared_ptr<core::Timer>& positionControlTimer() const { return positionControlTimer_; }
    const std::shared_ptr<core::Timer>& touchZoneTimer() const { return touchZoneTimer_; }
    const std::shared_ptr<core::Timer>& postDeleteTimer() const { return postDeleteTimer_; }
    // The searcher the Find panel uses; tests set one.
    void setSearcher(std::shared_ptr<FVBookSearcher> searcher) { searcher_ = std::move(searcher); }
    const std::shared_ptr<FVAuthenticationChallenge>& challenge() const { return challenge_; }
    bool visible() const { return visible_; }

    // ViewController.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // FVBookViewDelegate.
    void bookViewDidChangeHighlights(FVBookView& view) override;
    void bookViewApproximatesLoadTime(FVBookView& view, double seconds) override;
    void bookViewDidFailLoadWithError(FVBookView& view, const core::Error& error) override;
    void bookViewDidFinishLoad(FVBookView& view) override;
    double bookViewWillLoadReadPosition(FVBookView& view, double readPosition, int direction, bool async) override;
    bool bookViewShouldTraverseLink(FVBookView& view, const std::optional<net::URL>& url) override;

    // FVGestureViewDelegate.
    unsigned answeredGestureCalls() const override { return DidTapAndHold; }
    void gestureViewDidTapAndHold(FVGestureView& view, bool held, ui::Point point) override;

    // What the "Invalid Link" alert says.
    static constexpr const char* InvalidLinkTitle = "Invalid Link";
    static constexpr const char* InvalidLinkMessage = "Sorry, the link is invalid or leads to an external file.";

private:
    std::weak_ptr<FVBookController> weakSelf();
    std::shared_ptr<core::Timer> schedule(double seconds, bool repeats,
                                          std::function<void(FVBookController&, core::Timer&)> fn,
                                          core::Value userInfo = {});
    void buildInterface();
    void layoutStatus();
    void showError(const std::string& text);

    // The opening pipeline.
    void loadBookContent();
    void initializeAndAuthenticateTranslation();
    void bookContentAuthenticated(FVBookTranslator& sender);
    void bookContentAuthenticateCanceled();
    void translateBookContent();
    void bookContentTranslated(FVBookTranslator& sender);
    void bookContentExploded(FVBookExploder& sender);
    void sizerFinished(FVBookSizer& sender);
    void loadBookView();
    void bookViewCreationFailed(const std::string& reason);
    void restoreReadPosition();
    void loadSplashImage();
    bool setLoadingReadPosition(double readPosition);
    void disableLoading();
    void hideSplashView();
    void recordBookAccess();
    void libraryDidDeleteBook(const core::Notification& n);
    void libraryDidEditBook(const core::Notification& n);
    void updateBackForwardButtons();
    void moveThroughStack(std::vector<double>& from, std::vector<double>& to);
    void loadTarget(const FVBookTargetPosition& target);
    void endSlideAnimation(bool finished, int direction);
    void reenableInput();
    void containerSizeChanged();
    bool isLinkTap(ui::Point point) const;
    int orientation() const;

    std::function<void(FVBookController&)> dismissAction_;
    std::shared_ptr<FVBook> book_;
    std::shared_ptr<FVBookContent> content_;
    bool contentRendered_ = false;
    std::shared_ptr<FVAuthenticationChallenge> challenge_;
    bool challengePending_ = false;  // made while hidden: submitted when the screen appears
    std::shared_ptr<FVBookTranslator> translator_;
    std::shared_ptr<FVBookExploder> exploder_;
    std::shared_ptr<FVBookSizer> sizer_;
    std::shared_ptr<FVBookSearcher> searcher_;
    bool searchMatched_ = false;
    std::shared_ptr<FVBookView> bookView_;
    FVBookPositionState position_;
    double readPosition_ = 0.0;
    double zoomScale_ = 0.0;
    std::vector<std::shared_ptr<FVBookmark>> bookmarks_;
    std::vector<std::shared_ptr<FVBookmark>> removedBookmarks_;
    std::vector<double> backStack_;
    std::vector<double> forwardStack_;
    std::shared_ptr<core::Timer> loadProgressTimer_;
    std::shared_ptr<core::Timer> positionControlTimer_;
    std::shared_ptr<core::Timer> touchZoneTimer_;
    std::shared_ptr<core::Timer> postDeleteTimer_;
    std::shared_ptr<core::Timer> disableLoadTimer_;
    std::shared_ptr<core::Timer> reloadTimer_;
    std::shared_ptr<core::Timer> reenableTimer_;
    std::shared_ptr<core::Timer> screenImageTimer_;
    std::shared_ptr<FVBookScreenImage> screenImagePortrait_;
    std::shared_ptr<FVBookScreenImage> screenImageLandscape_;
    gfx::Image prevScreenImage_;
    bool visible_ = false;
    bool loading_ = false;
    double minDisableLoadTime_ = 0.0;
    // Counts the starts and ends of loading and the fades out of the page: a screen image
    // rendered while it moved shows a page in passing.
    unsigned pageChanges_ = 0;
    std::optional<std::string> statusText_;
    std::optional<std::string> linkText_;
    std::function<void()> linkAction_;
    int screenShiftDirection_ = 0;
    double originReadPosition_ = -1.0;
    int lastOrientation_ = -1;
    int sliding_ = 0;
    bool controlsVisible_ = true;
    bool touchZonesVisible_ = false;
    bool turning_ = false;  // a curl or slide runs: input waits
    ui::Size containerSize_;
    // The last save since the book was opened: nothing is written again while these hold.
    std::optional<double> savedReadPosition_;
    std::weak_ptr<FVBookScreenImage> savedImage_;
    bool savedImageWritten_ = false;
    std::shared_ptr<media::MoviePlayer> moviePlayer_;
    std::shared_ptr<ui::ViewController> presented_;
    std::shared_ptr<FVBookToolbarActionsController> moreActions_;
    std::shared_ptr<void> keyToken_;
    bool idleInhibited_ = false;
    core::ObserverToken deletedObserver_;
    core::ObserverToken editedObserver_;
    core::ObserverToken styleObserver_;
    core::ObserverToken movieObserver_;
    Outlets o_;
};

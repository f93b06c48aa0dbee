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
#include <any>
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
#include "FVImageDetailView.h"
#include "FVTextDetailViewDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class FVAnnotation;
class FVBookControls;
class FVBookInput;
class FVBookOpening;
class FVBookPanels;
class FVAuthenticationChallenge;
class FVBookJumpsController;
class FVBookSearchController;
class FVEditAnnotationController;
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
class FVDownloadsController;
class FVProgressBarView;
class FVRadialGradientView;
class FVTextDetailView;
namespace anim {
class FrameTicker;
}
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

class FVBookController : public ui::ViewController,
                         public FVBookViewDelegate,
                         public FVGestureViewDelegate,
                         public ui::ActionSheetDelegate,
                         public FVTextDetailViewDelegate,
                         public FVImageDetailViewDelegate {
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
    const std::vector<double>& backStack() const;
    // The open book's bookmarks: one list object made with the reader. Opening a book, the
    // bookmark corner and the bookmarks panel empty and refill it in place, never replace it.
    const std::shared_ptr<std::vector<std::shared_ptr<FVBookmark>>>& bookmarkList() const { return bookmarks_; }
    const std::vector<double>& forwardStack() const;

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
    // One that comes due while a turn or slide runs is taken up by the turn's end, with no
    // timer meanwhile.
    void scheduleScreenImageCache(double delay = 0.0, int attempt = 0);
    const std::shared_ptr<core::Timer>& screenImageTimer() const { return screenImageTimer_; }
    // The screen as the turn takes it away: the cached image, or a picture of the page as
    // it shows now.
    gfx::Image leavingScreenImage();
    // The same for the start of a curl: the cached image, or else the page as the window
    // shows it this moment, with no wait for the page to draw (the curl's first frame would
    // wait with it). Such a picture is not kept as the screen image.
    gfx::Image turningScreenImage();

    // Controls.
    bool controlsVisible() const;
    void setControlsVisible(bool visible, bool hideStatusBar, bool animated);
    void hideControls() { setControlsVisible(false, true, true); }
    void displayTouchZones();
    void hideTouchZones();
    bool touchZonesVisible() const;
    // The finger slide in progress, as bits: 2 dimming, 4 turning the page, 8 forward,
    // 16 backward, 32 the finger last moved back (a release springs back). While the page
    // turns under the finger the bookmark ribbon is transparent.
    int sliding() const;
    // A curl or slide runs (input waits meanwhile).
    bool turning() const;
    void setSliding(int sliding);

    // The font-size preview, or the zoom of a page that zooms itself: a spread of distance
    // points (negative: a pinch) opens the zoom surface and zooms it. Always true once taken.
    bool zoom(double distance);
    void saveResizeAction();
    void cancelResizeAction();
    // A self-zooming page's zoom has ended: it may ask for the next or previous page, which
    // then opens zoomed at the same scale.
    void resizeCompleteAction(FVBookView& view);
    void resizeComplete();
    // The zoom surface while a preview or a zoom runs: the snapshot's zoom view or the page view.
    const std::shared_ptr<ui::View>& resizeView() const;
    double pendingZoomScale() const;
    // The font-size preview's zoom at which the page was last laid out for it (1: not yet).
    double previewLayoutScale() const;
    // How long the last release of a slide animates, for tests.
    double slideReleaseDuration() const;
    // The corner's toggle: removes the bookmarks of the screen, or puts back the ones just
    // removed, or bookmarks the screen by its position in the book.
    void toggleScreenBookmark();
    // The bookmarks whose places show on the screen, in list order.
    std::vector<std::shared_ptr<FVBookmark>> visibleBookmarks() const;
    void displayScreenBookmark(bool show);
    void moreActionsAction();
    void dismissMoreActionsAction();

    // The reader's commands (the toolbar's and the "More" list's). A command whose work
    // needs a book or a page that is not there does nothing.
    void deleteBookAction();
    void defaultsAction();
    void invertThemeAction();
    // The jumps panel (contents, bookmarks, annotations) from the Bookmarks button, with the
    // reader's own bookmark list object; its dismissal loads the chosen target.
    void bookJumpsAction();
    void dismissBookJumpsAction(FVBookJumpsController& panel);
    // The search panel from the Find button, with the searcher taken once per book.
    void findAction();
    void dismissFindAction(FVBookSearchController& panel);
    void findNextAction();
    void bookRotationAction();
    // What the last "Book Rotation" set, said over the page for a moment; null before any.
    ui::Label* rotationNotice() const { return rotationNotice_.get(); }
    void downloadsAction();
    // The downloads screen, full screen with a "Read" control that closes it.
    std::shared_ptr<FVDownloadsController> displayDownloads();
    void editAction();
    // The dictionary panel, empty, from command 9's button.
    void dictionaryAction();
    void fontSizeUpAction() { shiftFontSize(1); }
    void fontSizeDownAction() { shiftFontSize(-1); }
    // One step of 0.1 up (1) or down (-1) of "fontScale", kept within 0.5 to 3.0.
    void shiftFontSize(int delta);
    // The note editor of the annotation the page view has at the point (a held press on a
    // highlight); nothing opens when there is none.
    void displayAnnotationAtPoint(ui::Point point, const std::any& token);
    // The note editor of a new highlight at the location, with the passage as proposed note.
    std::shared_ptr<FVEditAnnotationController> annotateLocation(const std::string& location, const std::string& note);
    void dismissAnnotationAction(FVEditAnnotationController& editor);
    // The information control: the book's information, or its editor when there is
    // neither a cover nor a description to show.
    void infoAction();
    // The screen the reader presented last (a popover's content or a modal screen), for tests.
    const std::shared_ptr<ui::ViewController>& presentedController() const;
    // Share: the "Share With:" sheet, then the chosen way's screen in a popover from the
    // page, holding the selected passage (if any), the title, the position and the chapter.
    void shareAction();
    // The passage panel's Share: the passage, or nothing to share the reading status.
    void textDetailViewShareText(FVTextDetailView& view, const std::optional<std::string>& text) override;
    const std::shared_ptr<ui::ActionSheet>& shareSheet() const;

    // The detail panels of a held press: the passage under the point (define, annotate,
    // share) and the picture under it (zoomable, Copy), each a popover at the held point.
    // The panel's content comes on the next turn of the main loop, and only to a panel still
    // shown over the page view that answered the press.
    void displayTextAtPoint(ui::Point point, const std::any& token);
    void displayImageAtPoint(ui::Point point, const std::any& token);
    // Shows the panel at the held point; didStop runs once it is on screen.
    void presentDetailView(const std::shared_ptr<ui::View>& panel, std::function<void()> didStop);
    void dismissDetailViewAction();
    void dismissDetailViewAnimated(bool animated);
    // The detail panel while it is shown, for tests.
    const std::shared_ptr<ui::View>& detailView() const;
    void textDetailViewDefineText(FVTextDetailView& view, const std::string& text) override;
    void textDetailViewAnnotateRange(FVTextDetailView& view, core::Range range) override;
    void setBookCoverToImageDetailViewImage(FVImageDetailView& view) override;
    // The word the dictionary looks up for a passage's Define: entities replaced, then white
    // space and punctuation trimmed from both ends; empty when nothing is left.
    static std::string wordToDefine(const std::string& text);
    // The confirmation sheet of "Delete Book" while it is shown.
    const std::shared_ptr<ui::ActionSheet>& deleteSheet() const;
    // Rotation: the lock and the orientation kept while another screen covered the reader.
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;
    static bool savedOrientationAllowsRotationToOrientation(int saved, int wanted);
    // An accepted turn of the window's shape: loading while the page is laid out again.
    void willRotateToInterfaceOrientation(int orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;
    // Centres the spinner, and the position display and the touch-zone help between the top
    // bar and the bottom bars.
    void centerControls();
    void updateAvailableControls();
    void updateTitleAuthorLabels();
    // The window's title: the book's while it is read, else the program's.
    void updateWindowTitle(bool reading);
    static constexpr const char* ProgramTitle = "Folivo";
    // The theme: text colours, spinner and page-back shading, the page background.
    void updateOverlayStyle();
    void updateBackground();
    void bookStyleDidChange();
    void reloadBookView();
    bool handleKey(ui::Key key);
    // Home and End: the book's first or last screen.
    void jumpToBookEdge(bool end);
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
        // The information control, shown while there is a book.
        std::shared_ptr<ui::Button> infoButton;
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
    const std::shared_ptr<FVBookToolbarActionsController>& moreActionsController() const;

    // Timers, for tests.
    const std::shared_ptr<core::Timer>& loadProgressTimer() const { return loadProgressTimer_; }
    const std::shared_ptr<core::Timer>& positionControlTimer() const;
    const std::shared_ptr<core::Timer>& touchZoneTimer() const;
    const std::shared_ptr<core::Timer>& postDeleteTimer() const;
    // The searcher the Find panel uses; tests set one.
    void setSearcher(std::shared_ptr<FVBookSearcher> searcher) { searcher_ = std::move(searcher); }
    const std::shared_ptr<FVAuthenticationChallenge>& challenge() const;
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

    // ui::ActionSheetDelegate.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

    // FVGestureViewDelegate.
    unsigned answeredGestureCalls() const override {
        return DidTapAndHold | DidScroll | DidHoldAtPoint | DidCancelHoldAtPoint | DidDoubleTapAtPoint |
               DidSlideFromPoint | DidEndSlideAtPoint | DidSpreadDistance | DidEndSpread;
    }
    bool gestureViewDidSlideFromPoint(FVGestureView& view, ui::Point from, ui::Point to) override;
    void gestureViewDidEndSlideAtPoint(FVGestureView& view, ui::Point point) override;
    bool gestureViewDidSpreadDistance(FVGestureView& view, double distance) override;
    void gestureViewDidEndSpread(FVGestureView& view) override;
    bool gestureViewDidHoldAtPoint(FVGestureView& view, ui::Point point) override;
    void gestureViewDidCancelHoldAtPoint(FVGestureView& view, ui::Point point) override;
    void gestureViewDidDoubleTapAtPoint(FVGestureView& view, ui::Point point) override;
    void gestureViewDidTapAndHold(FVGestureView& view, bool held, ui::Point point) override;
    // The wheel and touchpad swipes turn pages as the arrow keys do: down or right forward.
    bool gestureViewDidScroll(FVGestureView& view, const ui::ScrollInput::Event& event) override;
    // The distance a touchpad swipe travels before it turns its one page.
    static constexpr double SwipeTurnDistance = 40.0;

    // What the "Invalid Link" alert says.
    static constexpr const char* InvalidLinkTitle = "Invalid Link";
    static constexpr const char* InvalidLinkMessage = "Sorry, the link is invalid or leads to an external file.";

private:
    // The screen's concerns, each in a room of its own (see their headers); they reach the
    // screen's state and each other through the controller.
    friend class FVBookOpening;
    friend class FVBookControls;
    friend class FVBookPanels;
    friend class FVBookInput;

    // How long the page, the splash and the status area take to fade in or out.
    static constexpr double FadeDuration = 0.2;

    std::weak_ptr<FVBookController> weakSelf();
    // A change of the book or of its page view never runs inside a wait (a script call, a
    // picture of the page): the code that waits goes on with the page view it had once the
    // answer is in. Inside one the change is put off to the turn after it, in the order it
    // came, as window input is; answers whether it was.
    bool putOffWhileWaiting(std::function<void(FVBookController&)> change);
    std::shared_ptr<core::Timer> schedule(double seconds, bool repeats,
                                          std::function<void(FVBookController&, core::Timer&)> fn,
                                          core::Value userInfo = {});
    void buildInterface();
    void scheduleHideControlsOnAppear();
    void layoutStatus();
    void showError(const std::string& text);

    void recordBookAccess();
    void libraryDidDeleteBook(const core::Notification& n);
    void libraryDidEditBook(const core::Notification& n);
    void reenableInput();
    void containerSizeChanged();
    // The page's reload 0.2 s after the last change of the window's size (or of its shape).
    void scheduleReload();
    void registerCommands();
    bool isLinkTap(ui::Point point) const;
    void reopenKeptZoom();
    int orientation() const;
    // The screen-image timer itself, due after delay whatever the page effect.
    void startScreenImageTimer(double delay, int attempt);
    // Whether a cached screen picture shows this read position as the screen looks now.
    bool screenImageShows(const FVBookScreenImage& image, double readPosition) const;

    std::function<void(FVBookController&)> dismissAction_;
    std::shared_ptr<FVBook> book_;
    std::shared_ptr<FVBookContent> content_;
    bool contentRendered_ = false;
    std::shared_ptr<FVBookSearcher> searcher_;
    std::shared_ptr<FVBookView> bookView_;
    FVBookPositionState position_;
    double readPosition_ = 0.0;
    // One list for the book's whole time on screen: the bookmarks panel and the bookmark
    // corner fill it in place, so every holder sees each change.
    const std::shared_ptr<std::vector<std::shared_ptr<FVBookmark>>> bookmarks_ =
        std::make_shared<std::vector<std::shared_ptr<FVBookmark>>>();
    std::shared_ptr<core::Timer> loadProgressTimer_;
    std::shared_ptr<ui::Label> rotationNotice_;
    std::shared_ptr<core::Timer> rotationNoticeTimer_;
    std::shared_ptr<core::Timer> reloadTimer_;
    std::shared_ptr<core::Timer> screenImageTimer_;
    // A screen image that came due while a turn or slide ran: its attempt, taken up when the
    // turn ends (-1: none).
    int screenImageAfterTurn_ = -1;
    std::shared_ptr<FVBookScreenImage> screenImagePortrait_;
    std::shared_ptr<FVBookScreenImage> screenImageLandscape_;
    gfx::Image prevScreenImage_;
    // The page as the window showed it when a turn took it away uncached: the previous screen
    // once the turn has gone forward.
    gfx::Image shownLeavingImage_;
    bool visible_ = false;
    // The controls hide 1.2 s after the first page shows, once it has (the reader appeared,
    // or a new book came to the shown reader, before it did).
    bool hideControlsAfterFirstPage_ = false;
    // Counts the starts and ends of loading and the fades out of the page: a screen image
    // rendered while it moved shows a page in passing.
    unsigned pageChanges_ = 0;
    std::optional<std::string> statusText_;
    std::optional<std::string> linkText_;
    std::function<void()> linkAction_;
    int screenShiftDirection_ = 0;
    double originReadPosition_ = -1.0;
    int lastOrientation_ = -1;
    ui::Size containerSize_;
    // The last save since the book was opened: nothing is written again while these hold.
    std::optional<double> savedReadPosition_;
    std::weak_ptr<FVBookScreenImage> savedImage_;
    bool savedImageWritten_ = false;
    std::shared_ptr<media::MoviePlayer> moviePlayer_;
    bool idleInhibited_ = false;
    core::ObserverToken deletedObserver_;
    core::ObserverToken editedObserver_;
    core::ObserverToken styleObserver_;
    core::ObserverToken defaultsObserver_;
    core::ObserverToken movieObserver_;
    // The rooms, made with the controller and gone with it.
    const std::unique_ptr<FVBookOpening> opening_;
    const std::unique_ptr<FVBookControls> controls_;
    const std::unique_ptr<FVBookPanels> panels_;
    const std::unique_ptr<FVBookInput> input_;
    Outlets o_;
};

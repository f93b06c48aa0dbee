#pragma once
// The page view of PDF books: one page per screen, fitted to the view. The page is drawn
// into an image (FVPDFPageView); a neighbour page view comes in beside it while a finger
// drags or a slide runs; zooming swaps in a zoomable image view holding a larger rendering
// of the page. Links of the page's annotations are hit-tested where they are drawn, and
// the page text (from the content stream) serves text selection and accessibility.
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FVBookView.h"
#include "FVZoomingBookView.h"
#include "platform/core/MainLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Color.h"
#include "platform/pdf/Page.h"

class FVPDFBookContent;
class FVPDFBookSearcher;
class FVPDFPageView;
class FVZoomableImageView;

class FVPDFBookView : public FVZoomingBookView {
public:
    static constexpr const char* ClassName = "FVPDFBookView";
    // Zoom renderings are capped at this many pixels, whatever the window size.
    static constexpr double kMaximumZoomPixels = 16.0 * 1024 * 1024;

    // Throws core::Exception "FVBookContentException" for content that is no PDF book.
    FVPDFBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content);
    ~FVPDFBookView() override;

    std::shared_ptr<FVPDFBookContent> pdf() const { return pdf_; }

    unsigned capabilities() const override;
    int section() const override { return 0; }
    int pageCount() const override { return static_cast<int>(pageCount_); }
    double page() const override;
    double endPage() const override { return page(); }
    double readPosition() const override;
    bool readPositionVisible(double readPosition) const override;
    std::optional<std::string> bookmarkLocationForReadPosition(double readPosition) const override;
    double readPositionForBookmarkLocation(const std::string& location) const override;
    bool loadNextScreen() override;
    bool loadPreviousScreen() override;
    bool loadBookTargetPosition(const FVBookTargetPosition& target) override;
    void reloadAtReadPosition(double readPosition) override;
    std::shared_ptr<FVBookNavigationPoint> navigationPoint() const override;
    std::shared_ptr<FVBookNavigationPoint> navigationPointForBookTargetPosition(
        const FVBookTargetPosition& target) const override;
    int highlight(bool on, ui::Point point, std::any* token) override;
    void traverseLinkAtPoint(ui::Point point, const std::any& token) override;
    std::optional<std::string> textAtPoint(ui::Point point, const std::any& token, bool* leftToRight,
                                           core::Range* closestWordRange) override;
    std::optional<std::string> annotationLocationForRange(core::Range range, const std::string& text,
                                                          const std::any& token) override;
    bool offsetScreen(double offset) override;
    void setZoomCompleteTarget(std::function<void(FVBookView&)> action) override;

    // Refuses page 0 and pages past the last; true when the page is shown.
    bool gotoPage(unsigned page, bool notifyDelegate);
    // Asks the reading screen how to move there and slides when it answers a duration.
    bool willLoadReadPosition(double readPosition, int direction, bool async);
    void willLoadAnimationDidFinish();
    // Draws the page fitted into rect of context (nothing for a page the document does not
    // give).
    void drawPage(gfx::BitmapContext& context, unsigned page, const ui::Rect& rect) const;
    // How much a rendering into rect may grow the page past its own size (at least 1).
    static double pageScale(const pdf::Page& page, const ui::Rect& rect);
    // The link under point on the page shown: its URL text (external) or destination, the
    // page an internal link leads to, and where it is drawn.
    struct Link {
        std::string text;
        bool internal = false;
        int page = -1;
        ui::Rect rect;
    };
    std::optional<Link> linkAtPoint(ui::Point point) const;
    gfx::Color highlightColor() const;
    void updateStyles();
    std::string accessibilityValue();

    // Read positions of pages and back (round to nearest, clamped, NaN as 0).
    double readPositionForPage(unsigned page) const;
    unsigned pageForReadPosition(double readPosition) const;

    FVPDFPageView& pageView() const { return *pageView_; }
    FVPDFPageView& offsetPageView() const { return *offsetPageView_; }
    ui::View& highlightView() const { return *highlightView_; }

    void layoutSubviews() override;

private:
    std::optional<std::string> pageText(unsigned page) const;
    // Page space into view space for the page drawn into rect.
    pdf::Transform pageTransform(const pdf::Page& page, const ui::Rect& rect) const;

    std::shared_ptr<FVPDFBookContent> pdf_;
    unsigned pageCount_ = 0;
    std::shared_ptr<FVPDFPageView> pageView_;
    std::shared_ptr<FVPDFPageView> offsetPageView_;
    std::shared_ptr<ui::View> highlightView_;
    std::shared_ptr<FVPDFBookSearcher> textSearcher_;
    std::function<void(FVBookView&)> zoomComplete_;
    ui::Size laidOutSize_;
    unsigned resizeGeneration_ = 0;
    std::shared_ptr<core::Timer> resizeTimer_;
};

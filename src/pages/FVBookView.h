#pragma once
// The page view of an opened book, as the reading screen sees it. Each format subclasses
// it (EPUB, PDF, picture books) and overrides what it supports; the base answers say "not
// supported" (NO, nil, 0, page 1 of 1). The reading screen drives a view only through
// these operations and hears back through FVBookViewDelegate.
//
// Views are found by the content's class name: a registry from view class name to
// constructor, filled from one explicit list, so a format whose view was left out fails
// with a message instead of silently. A view is a plain ui::View: it can be made, moved
// and asked for its positions without being shown in a window. Before the reading screen
// renders the page into an image it calls prepareForSnapshot() (ui::View); a view whose
// drawing finishes later (a web view) waits there for its latest screen.
// Main thread only.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookTargetPosition.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Image.h"
#include "platform/ui/View.h"

class FVAnnotation;
class FVBookContent;
class FVBookNavigationPoint;
class FVBookSearcher;
class FVBookViewDelegate;

// What a view supports; the reading screen enables its features by these bits.
enum FVBookViewCapability : unsigned {
    // The position display shows "Page %d/%d"; without it pages are locations.
    FVBookViewCapabilityPageNumbers = 2,
    // Dragging the position slider moves the view to the previewed page, in any section...
    FVBookViewCapabilityLivePositionControl = 4,
    // ...or only within the current section.
    FVBookViewCapabilityLiveSectionPositionControl = 8,
    // navigationPointForBookTargetPosition names the contents entry of any section and page.
    FVBookViewCapabilityNavigationPoints = 16,
    // The search panel shows each hit in its context.
    FVBookViewCapabilitySearchResultContext = 32,
    // The text reflows with the font scale.
    FVBookViewCapabilityFontScale = 64,
    // The view zooms itself and reports the end of a zoom.
    FVBookViewCapabilityZoom = 128,
};

// What lies under a point (answer of highlight()).
enum FVBookViewObject : int {
    FVBookViewObjectNone = 0,
    FVBookViewObjectLink = 1,
    FVBookViewObjectAnnotation = 2,
    FVBookViewObjectImage = 3,
    FVBookViewObjectText = 4,
};

class FVBookView : public ui::View {
public:
    static constexpr const char* ContentException = "FVBookContentException";

    // Makes a view of the given class for content (ownership passes to the caller).
    using Constructor = std::function<std::shared_ptr<FVBookView>(const ui::Rect& frame,
                                                                  const std::shared_ptr<FVBookContent>& content)>;

    FVBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content);
    ~FVBookView() override;

    // A new view for the content: the content's custom view class when it names one, else
    // its class name with "BookContent" replaced by "BookView". Throws core::Exception
    // "FVBookContentException" with "Cannot initialize view for: %@", "No view type for: %@"
    // or "No view constructor for: %@", each naming the content's class. An exception
    // from the constructor passes through.
    static std::shared_ptr<FVBookView> bookViewForContent(const std::shared_ptr<FVBookContent>& content,
                                                          const ui::Rect& frame);

    // The registry of view classes. A name registered with an empty constructor is known
    // but cannot be made.
    static void registerViewClass(const std::string& name, Constructor constructor);
    static void unregisterViewClass(const std::string& name);
    static bool isViewClassRegistered(const std::string& name);

    // Replaces (or adds, or with removed = true takes away) one registry entry while it
    // lives and puts the previous state back afterwards; for tests.
    class ScopedViewClass {
    public:
        ScopedViewClass(std::string name, Constructor constructor);
        // Takes the entry away while it lives.
        explicit ScopedViewClass(std::string name);
        ~ScopedViewClass();
        ScopedViewClass(const ScopedViewClass&) = delete;
        ScopedViewClass& operator=(const ScopedViewClass&) = delete;

    private:
        std::string name_;
        std::optional<Constructor> previous_;
    };

    const std::shared_ptr<FVBookContent>& bookContent() const { return content_; }
    // Not retained: the reading screen clears it before it goes.
    FVBookViewDelegate* delegate() const { return delegate_; }
    void setDelegate(FVBookViewDelegate* delegate) { delegate_ = delegate; }

    // FVBookViewCapability bits.
    virtual unsigned capabilities() const { return 0; }
    // The section shown.
    virtual int section() const { return 0; }
    // The contents entry of the screen shown.
    virtual std::shared_ptr<FVBookNavigationPoint> navigationPoint() const { return nullptr; }
    // True: the view took the target and is loading it.
    virtual bool loadBookTargetPosition(const FVBookTargetPosition& target);
    // True: there is a next (previous) screen and it is being loaded.
    virtual bool loadNextScreen() { return false; }
    virtual bool loadPreviousScreen() { return false; }
    // Shifts the page under a finger by offset points (positive to the right); true when
    // the view moved.
    virtual bool offsetScreen(double /*offset*/) { return false; }
    virtual bool loading() const { return false; }
    virtual void stopLoading() {}
    // Lays the content out again (after a style or size change) at this read position.
    virtual void reloadAtReadPosition(double /*readPosition*/) {}
    // Takes a change of looks (or of size) in place, on the page shown, and shows the same
    // place as reloadAtReadPosition would; the delegate hears the load finished before this
    // returns. False (and nothing changed) when the page must be loaded again for it.
    virtual bool restyleAtReadPosition(double /*readPosition*/) { return false; }
    // A font scale used in place of the saved one by the next layout (the font-size preview);
    // empty: the saved one.
    virtual void setFontScaleOverride(std::optional<float> /*scale*/) {}
    // First and last page shown, counted from 1 within the section.
    virtual double page() const { return 1.0; }
    virtual double endPage() const { return 1.0; }
    // Pages of the current section.
    virtual int pageCount() const { return 1; }
    virtual double readPosition() const { return 0.0; }
    virtual bool readPositionVisible(double /*readPosition*/) const { return false; }
    // The location text the library stores for a read position, and back.
    virtual std::optional<std::string> bookmarkLocationForReadPosition(double /*readPosition*/) const {
        return std::nullopt;
    }
    virtual double readPositionForBookmarkLocation(const std::string& /*location*/) const { return 0.0; }

    // Marks the searcher's hits (null removes the marks).
    virtual void highlightSearchResults(const std::shared_ptr<FVBookSearcher>& /*searcher*/) {}
    // Page of the first hit in the current section (of the next one after the screen
    // shown), 0 when there is none.
    virtual double pageOfFirstSearchResult(const std::shared_ptr<FVBookSearcher>& /*searcher*/) { return 0.0; }
    virtual double pageOfNextSearchResult(const std::shared_ptr<FVBookSearcher>& /*searcher*/) { return 0.0; }

    // Hit test: the FVBookViewObject under point, highlighted or not. token (when given)
    // receives what the follow-up call for the same point needs; the caller never looks
    // into it.
    virtual int highlight(bool on, ui::Point point, std::any* token);
    // Follows the link at point, asking the delegate first.
    virtual void traverseLinkAtPoint(ui::Point /*point*/, const std::any& /*token*/) {}
    // The picture at point; a null image when there is none.
    virtual gfx::Image imageAtPoint(ui::Point /*point*/, const std::any& /*token*/) { return {}; }
    // The text under point for the text panel, its direction and the range of the word
    // nearest the point (FVBookNotFound when there is none).
    virtual std::optional<std::string> textAtPoint(ui::Point point, const std::any& token, bool* leftToRight,
                                                   core::Range* closestWordRange);
    virtual void highlightAnnotations(const std::vector<std::shared_ptr<FVAnnotation>>& /*annotations*/) {}
    // The annotation location of a range of the text textAtPoint answered; nil when the
    // range cannot be expressed.
    virtual std::optional<std::string> annotationLocationForRange(core::Range /*range*/, const std::string& /*text*/,
                                                                  const std::any& /*token*/) {
        return std::nullopt;
    }
    virtual std::shared_ptr<FVAnnotation> annotationAtPoint(ui::Point /*point*/, const std::any& /*token*/) {
        return nullptr;
    }
    // True when the view handled the double tap.
    virtual bool didDoubleTapAtPoint(ui::Point /*point*/) { return false; }
    // What a self-zooming view calls when a zoom ends (empty: nothing).
    virtual void setZoomCompleteTarget(std::function<void(FVBookView&)> /*action*/) {}
    // What a self-zooming view calls for a plain click on its zoomed page, at the point in the
    // view's coordinates (empty: nothing).
    virtual void setZoomTapTarget(std::function<void(ui::Point)> /*action*/) {}
    // A self-zooming view's zoom and its range, and what the end of a zoom hands on: the page
    // to move to (-1, 1, or 0 for none) and the scale it ended at. A view that does not zoom
    // itself answers no zoom.
    virtual void setZoomScale(double /*scale*/, bool /*animated*/ = false) {}
    virtual double zoomScale() const { return 1.0; }
    // The zoom a running zoom animation ends at (the zoom itself when none runs).
    virtual double restingZoomScale() const { return zoomScale(); }
    virtual void setMinimumZoomScale(double /*scale*/) {}
    virtual double minimumZoomScale() const { return 1.0; }
    virtual void setMaximumZoomScale(double /*scale*/) {}
    virtual double maximumZoomScale() const { return 1.0; }
    virtual int moveToPage() const { return 0; }
    virtual void setMoveToPage(int /*move*/) {}
    virtual double lastZoomScale() const { return 1.0; }

    // The contents entry a target lies in: its own point, else that of its search result
    // (unless the search panel marked it as having none). Formats extend this to
    // sections and pages.
    virtual std::shared_ptr<FVBookNavigationPoint> navigationPointForBookTargetPosition(
        const FVBookTargetPosition& target) const;

protected:
    // For views whose read position is section + fraction: the library's location text of a
    // position ("%f", never NaN) and back, a damaged location staying what it is (nan, inf)
    // so that a target made from it is refused; and the section and fraction of a position,
    // false for one that names no section.
    static std::string locationOfReadPosition(double readPosition);
    static double readPositionOfLocation(const std::string& location);
    static bool splitReadPosition(double readPosition, int& section, double& fraction);
    // What a section load announces to the delegate: the position it goes to, -1.0 when that
    // is not known before the section is laid out (a search hit, or the section's end), and
    // the section difference (0 when none was shown).
    static double announcedReadPosition(int section, double targetPercent, bool searchResultPending);
    static int sectionDirection(int shown, int section);
    // What the views that show one section at a time share when they load one. A section
    // outside the book's count is refused (false); otherwise announce hears the position the
    // load heads for and the direction from the section shown, and loader, the view's own
    // section loader, starts.
    struct SectionLoad {
        int section = 0;
        int count = 0;
        int shown = 0;
        double targetPercent = 0.0;
        bool searchResultPending = false;
    };
    static bool startSectionLoad(const SectionLoad& load, const std::function<void(double, int)>& announce,
                                 const std::function<void(int section)>& loader);
    // A read position reloads as its section through loadSection, with the fraction inside the
    // section as the target (setTarget); a position that names no section does nothing.
    static void reloadSectionAtReadPosition(double readPosition, const std::function<void(double)>& setTarget,
                                            const std::function<bool(int)>& loadSection);

private:
    std::shared_ptr<FVBookContent> content_;
    FVBookViewDelegate* delegate_ = nullptr;
};

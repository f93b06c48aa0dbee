#pragma once
// The page view of EPUB books. It shows one section (spine entry) at a time: the section is
// rebuilt by the section parser, put into the page template with the reader's settings,
// and loaded into a page host (a web view). The page script lays it out in pages one
// screen wide and answers every question about the page. The view keeps the read
// position as section plus fraction of the section, turns screens within a section by
// moving the page, and crosses sections by loading the neighbour, or, when the reader has
// rested on a page long enough, by showing the neighbour it made ready meanwhile in a second
// page host out of sight (laid out at the same size and settings, with the same marks).
//
// Everything it sends to the page script is a JSON literal, so book text, terms and
// anchors reach the script as one intact argument whatever they hold. Main thread only;
// section loads and moves to a target come on later turns of the loop, and a page view
// that the reading screen dropped is never touched by them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FVBookView.h"
#include "FVEPUBPageHost.h"
#include "platform/core/Value.h"
#include "platform/net/URL.h"

class FVEPUBBookContent;
class FVBookSearchResult;
namespace anim {
class FrameTicker;
}

class FVEPUBBookView : public FVBookView {
public:
    static constexpr const char* ClassName = "FVEPUBBookView";
    static constexpr unsigned Capabilities =
        FVBookViewCapabilityPageNumbers | FVBookViewCapabilityLiveSectionPositionControl |
        FVBookViewCapabilityNavigationPoints | FVBookViewCapabilitySearchResultContext | FVBookViewCapabilityFontScale;

    // The view over a web view.
    FVEPUBBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content);
    // The view over the given host (tests give a recording one).
    FVEPUBBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content, std::unique_ptr<FVEPUBPageHost> host);
    ~FVEPUBBookView() override;

    // The page template, page script and style sheets, read once per process.
    struct Resources {
        std::string functions;
        std::string pageTemplate;
        std::string format;
        std::string style;
    };
    static const Resources& resources();
    // Replaces the resources (nullopt: the bundle's again); for tests.
    static void setResourcesForTesting(std::optional<Resources> resources);

    // FVBookView
    unsigned capabilities() const override { return Capabilities; }
    int section() const override { return section_; }
    std::shared_ptr<FVBookNavigationPoint> navigationPoint() const override;
    bool loadBookTargetPosition(const FVBookTargetPosition& target) override;
    bool loadNextScreen() override;
    bool loadPreviousScreen() override;
    bool offsetScreen(double offset) override;
    bool loading() const override;
    void stopLoading() override;
    void reloadAtReadPosition(double readPosition) override;
    bool restyleAtReadPosition(double readPosition) override;
    void setFontScaleOverride(std::optional<float> scale) override { fontScaleOverride_ = scale; }
    double page() const override;
    double endPage() const override { return page(); }
    int pageCount() const override { return pageCount_; }
    double readPosition() const override;
    bool readPositionVisible(double readPosition) const override;
    std::optional<std::string> bookmarkLocationForReadPosition(double readPosition) const override;
    double readPositionForBookmarkLocation(const std::string& location) const override;
    void highlightSearchResults(const std::shared_ptr<FVBookSearcher>& searcher) override;
    double pageOfFirstSearchResult(const std::shared_ptr<FVBookSearcher>& searcher) override;
    double pageOfNextSearchResult(const std::shared_ptr<FVBookSearcher>& searcher) override;
    int highlight(bool on, ui::Point point, std::any* token) override;
    void traverseLinkAtPoint(ui::Point point, const std::any& token) override;
    gfx::Image imageAtPoint(ui::Point point, const std::any& token) override;
    std::optional<std::string> textAtPoint(ui::Point point, const std::any& token, bool* leftToRight,
                                           core::Range* closestWordRange) override;
    void highlightAnnotations(const std::vector<std::shared_ptr<FVAnnotation>>& annotations) override;
    std::optional<std::string> annotationLocationForRange(core::Range range, const std::string& text,
                                                          const std::any& token) override;
    std::shared_ptr<FVAnnotation> annotationAtPoint(ui::Point point, const std::any& token) override;
    std::shared_ptr<FVBookNavigationPoint> navigationPointForBookTargetPosition(
        const FVBookTargetPosition& target) const override;
    void prepareForSnapshot() override;

    // Accessibility: the section's text from the current place on.
    std::string accessibilityValue();

    // The view's own operations.
    // After a load, or after a restyle in place, which keeps the page's marks.
    void applyLayout(bool restyled = false);
    void moveToTargetPosition();
    bool moveToPath(const std::string& path, bool fromLink);
    bool moveToAnchor(const std::string& anchor, bool notifyDelegate);
    double percentOfAnchor(const std::string& anchor);
    void moveToPercent(double percent, bool notifyDelegate);
    double readPositionForPage(int page) const;
    int pageForPercent(double percent) const;
    bool loadSection(int section);
    void loadSectionInternal(int section);
    // The page of a section's markup; drawing: the section is an SVG file, which fills the page.
    std::string sectionHTMLFromData(const core::Data& data, bool drawing = false);
    // The page of a picture that stands in the spine itself, fitted to the page.
    std::string picturePageHTML(const std::string& sectionPath);
    // The page template, its html element given the section's language.
    static std::string pageTemplateForLanguage(const std::string& language);
    // The page shown, given the current settings in place of those it was made with, when its
    // text would come out the same: false (and nothing done) otherwise.
    bool restyleSection(int section);
    // Whether the page shown is that section and would take new looks in place.
    bool restylable(int section) const;
    // The template's two rule sets of settings, filled with the current settings: the page
    // layout's and the settings' own.
    std::optional<std::pair<std::string, std::string>> restyleRules() const;
    // The settings the section parser reads, as one text.
    static std::string parseSettingsKey();
    std::string webViewBackgroundColorName() const;
    static std::string bodyOfHTML(const std::string& html);
    // False when the target names no section of the book. askPage: the page may be asked
    // where a hit or an annotation lies.
    bool getSectionPercentForBookTargetPosition(int& section, double& percent, const FVBookTargetPosition& target,
                                                bool askPage = true);
    std::shared_ptr<FVBookNavigationPoint> navigationPointForSection(int section, double percent, bool exact);
    double percentOfSearchResult(int index);
    void highlightSearchResults();
    double percentOfAnnotation(const FVAnnotation& annotation);
    void highlightAnnotationsForce(bool force);
    void getSectionLocationForAnnotation(int& section, std::string& location, const FVAnnotation& annotation) const;
    // The page script's answer ("NaN" reads "0").
    std::string js(const std::string& expression);

    // The pending target: each setter clears the other three.
    double targetPercent() const { return targetPercent_; }
    void setTargetPercent(double percent);
    const std::optional<std::string>& targetAnchor() const { return targetAnchor_; }
    void setTargetAnchor(std::optional<std::string> anchor);
    int targetSearchResult() const { return targetSearchResult_; }
    void setTargetSearchResult(int index);
    const std::shared_ptr<FVAnnotation>& targetAnnotation() const { return targetAnnotation_; }
    void setTargetAnnotation(std::shared_ptr<FVAnnotation> annotation);

    // Numbers for script calls: without the locale and never NaN.
    static std::string jsonNumber(double value);
    // The width, in pixels, that the margin settings (fractions) are fractions of: the
    // page margins of the reader and of the settings' preview alike.
    static double marginBaseWidth();
    // The 27 template values for a section, in the template's order.
    std::vector<core::Value> templateValues(const std::string& headStyles, bool defaultStyle,
                                            const std::string& body) const;

    FVEPUBPageHost& host() { return *host_; }
    // The section the second host holds laid out for a turn into it, at its last page (atEnd)
    // or its first, for the settings, size and marks of now; FVBookNotFound for none.
    int readyNeighbour(bool* atEnd = nullptr) const;
    // Whether a second page is held for a neighbour at all (ready or not).
    bool holdsNeighbourPage() const { return neighbour_.host != nullptr; }
    // The file URL of the section shown; nullopt while none is.
    std::optional<net::URL> sectionFileURL() const;
    // The file URL of a section of an EPUB book (of a packed book: its entry path as a file
    // path), against which its links and pictures resolve; nullopt for no such section.
    static std::optional<net::URL> sectionFileURL(FVEPUBBookContent& epub, int section);

private:
    void setUpHost();
    void wireHost(FVEPUBPageHost& host, bool shown);
    // The page of a section as it is sent to a host (whose backdrop it sets).
    std::string htmlForSection(int section, FVEPUBPageHost& host, double* estimate);
    std::string sectionHTMLFromData(const core::Data& data, bool drawing, FVEPUBPageHost& host);
    // A screen is laid out and shown: the delegate hears it, and the neighbour the reader
    // can turn into next is made ready once the page has rested.
    void didShowScreen();
    void scheduleNeighbour();
    void prepareNeighbour();
    void neighbourLoaded(int generation);
    // Drops the neighbour and lets its page go.
    void releaseNeighbour();
    void dropNeighbour();
    // What a neighbour was laid out for: the settings, the size and the marks.
    std::string neighbourKey() const;
    // The ids and locations of the section's annotations, as two script arrays; false for none.
    bool annotationArrays(int section, std::string& ids, std::string& locations,
                          std::map<unsigned, std::optional<std::string>>* percents) const;
    // Shows the ready neighbour in place of the page (a turn in direction); false when none is
    // ready for it, and nothing done.
    bool turnIntoNeighbour(int section, bool atEnd, int direction);
    void slideHosts(FVEPUBPageHost& leaving, double seconds, int direction);
    // Both hosts in place: the page's shown, the neighbour's out of sight below it.
    void settleHosts();
    ui::Rect neighbourFrame() const;
    void reportFailure(const std::string& reason);
    // Runs fn after delay on a later turn, unless the view is gone by then; never inside a
    // wait for the page.
    void after(double delay, std::function<void(FVEPUBBookView&)> fn);
    std::string bookURLForPath(const std::string& path) const;
    std::optional<std::string> filePathInBook(const net::URL& url) const;

    std::shared_ptr<FVEPUBBookContent> epub_;
    std::unique_ptr<FVEPUBPageHost> host_;
    std::string bookFolder_;  // empty when the book is kept packed (served from its archive)
    std::string schemeToken_;

    std::optional<std::string> searchTerms_;
    std::vector<std::optional<std::string>> searchResultPercents_;
    std::vector<std::shared_ptr<FVAnnotation>> annotations_;
    std::map<unsigned, std::optional<std::string>> annotationPercents_;
    int section_ = FVBookNotFound;
    double percent_ = 0.0;
    int pageCount_ = 1;
    std::size_t pageBytes_ = 0;  // of the page last loaded
    double loadEstimate_ = 0.0;  // of the page last loaded, in seconds
    // The page shown has loaded and been laid out, and was parsed with these settings.
    bool pageReady_ = false;
    std::string pageParseKey_;

    double targetPercent_ = 0.0;
    std::optional<std::string> targetAnchor_;
    int targetSearchResult_ = FVBookNotFound;
    std::shared_ptr<FVAnnotation> targetAnnotation_;
    std::optional<float> fontScaleOverride_;

    // The second host and what it holds.
    struct Neighbour {
        std::unique_ptr<FVEPUBPageHost> host;
        int section = FVBookNotFound;
        bool atEnd = false;
        bool ready = false;
        int generation = 0;
        std::string key;
        int pageCount = 1;
        double percent = 0.0;
        int searchCount = -1;
        std::size_t pageBytes = 0;
        double loadEstimate = 0.0;
        std::string parseKey;
    };
    Neighbour neighbour_;
    // Makes the second host; none (a view over a host given by a test) makes no neighbour.
    std::function<std::unique_ptr<FVEPUBPageHost>()> makeHost_;
    int restGeneration_ = 0;                    // screens shown: a neighbour is made ready once one rests
    int marksGeneration_ = 0;                   // annotations given anew
    std::shared_ptr<anim::FrameTicker> slide_;  // the hosts' slide, while it runs
};

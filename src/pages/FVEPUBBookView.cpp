#include "FVEPUBBookView.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <climits>
#include <cmath>
#include <mutex>
#include <optional>

#include "FVAnnotation.h"
#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"
#include "FVBookViewDelegate.h"
#include "FVColorAdditions.h"
#include "FVDeviceAdditions.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookNavigationPoint.h"
#include "epub/FVEPUBPath.h"
#include "epub/FVXHTMLParser.h"
#include "epub/FVXHTMLRenderInfo.h"
#include "json/CJSONSerializer.h"
#include "platform/anim/FrameTicker.h"
#include "platform/anim/TimingFunction.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/WaitScope.h"
#include "platform/ui/WebView.h"

namespace {

// Text as a script's string literal, through the one escaper the program has.
std::string jsonString(const std::string& text) { return CJSONSerializer::stringLiteral(text); }

std::mutex gResourcesMutex;
std::optional<FVEPUBBookView::Resources> gResourcesOverride;
int gResourcesGeneration = 0;  // a page made from other resources is never restyled

std::string readResource(const std::string& name, const std::string& type) {
    std::string text;
    if (auto path = core::Bundle::main().pathForResource(name, type)) core::Paths::readFile(*path, text);
    if (text.empty()) core::log("The page resource " + name + "." + type + " is missing.");
    return text;
}

// The answer of the page script as a number: anything that is no number reads 0.
double numberOf(const std::string& answer) {
    const auto value = core::parseDouble(answer);
    return value && std::isfinite(*value) ? *value : 0.0;
}

int intOf(const std::string& answer) {
    const double value = numberOf(answer);
    if (value >= INT_MAX) return INT_MAX;
    if (value <= INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool isWordChar(UChar32 c) { return u_isalnum(c); }

// The word at a UTF-16 offset of text: from the offset, characters that are neither letters,
// digits nor white space are passed over; the word runs to the next white space; trailing
// characters that are no letters or digits are cut off. An offset inside a word takes the
// whole word, not the part after the point. Nothing when the offset finds white space first.
core::Range wordRangeAt(const std::u16string& u, std::size_t offset) {
    const std::size_t n = u.size();
    std::size_t i = offset;
    if (i > 0 && i < n && U16_IS_TRAIL(u[i]) && U16_IS_LEAD(u[i - 1])) --i;  // never inside a pair
    if (i < n) {
        UChar32 here;
        std::size_t next = i;
        U16_NEXT(u.data(), next, n, here);
        while (isWordChar(here) && i > 0) {
            UChar32 before;
            std::size_t prev = i;
            U16_PREV(u.data(), 0, prev, before);
            if (!isWordChar(before)) break;
            i = prev;
        }
    }
    while (i < n) {
        UChar32 c;
        std::size_t next = i;
        U16_NEXT(u.data(), next, n, c);
        if (isWordChar(c) || u_isUWhiteSpace(c)) break;
        i = next;
    }
    const std::size_t start = i;
    std::size_t end = start;
    while (end < n) {
        UChar32 c;
        std::size_t next = end;
        U16_NEXT(u.data(), next, n, c);
        if (u_isUWhiteSpace(c)) break;
        end = next;
    }
    while (end > start) {
        UChar32 c;
        std::size_t prev = end;
        U16_PREV(u.data(), start, prev, c);
        if (isWordChar(c)) break;
        end = prev;
    }
    return core::Range{start, end - start};
}

// The word nearest a UTF-16 offset: the word there, or else, from white space or punctuation
// between words, the nearer of the words on either side (the one before on a tie).
core::Range closestWordRange(const std::u16string& u, std::size_t offset) {
    const core::Range here = wordRangeAt(u, offset);
    if (here.length > 0) return here;
    const std::size_t n = u.size();
    std::optional<std::size_t> before, after;
    for (std::size_t i = std::min(offset, n); i > 0;) {
        UChar32 c;
        U16_PREV(u.data(), 0, i, c);
        if (isWordChar(c)) {
            before = i;
            break;
        }
    }
    for (std::size_t i = std::min(offset, n); i < n;) {
        const std::size_t at = i;
        UChar32 c;
        U16_NEXT(u.data(), i, n, c);
        if (isWordChar(c)) {
            after = at;
            break;
        }
    }
    if (before && (!after || offset - *before <= *after - offset)) return wordRangeAt(u, *before);
    if (after) return wordRangeAt(u, *after);
    return here;
}

// An entry of a packed book; nothing for a name that could climb out of a folder, or an
// entry that cannot be read.
std::optional<core::Data> entryData(const FVEPUBBookContent& epub, const std::string& entry) {
    if (entry.empty() || FVEPUBPath::isUnsafeEntryName(entry)) return std::nullopt;
    try {
        return epub.dataAtPath(entry);
    } catch (const core::Exception& e) {
        core::log("Reading " + entry + ": " + e.reason());
        return std::nullopt;
    }
}

// A picture in the spine fills the page as the picture-book view fits its pictures: the whole
// page, the shape kept.
const char* const kPicturePageStyle =
    "<style>html body { margin: 0 !important; padding: 0 !important; width: 100vw !important; "
    "column-width: 100vw !important; column-gap: 0px !important; } "
    "html body > img.fv-picture { display: block; width: 100vw !important; "
    "height: 100vh !important; max-width: none !important; max-height: none !important; object-fit: contain; "
    "margin: 0; background: transparent !important; }</style>";

// A drawing standing in the spine fills the page inside the reader's margins, as the text of a
// page does (a picture keeps the whole page, as the picture-book view shows it).
const char* const kDrawingPageStyle =
    "<style>html body > svg { display: block; width: 100% !important; "
    "height: calc(100vh - 2 * var(--fv-vertical-margin)) !important; max-width: none !important; "
    "max-height: none !important; margin: 0; background: transparent !important; }</style>";

// A picture the page shows as it is; an SVG drawing is markup, made a page by the section parser.
bool isPictureType(const std::string& mediaType) {
    return core::hasPrefix(mediaType, "image/") && mediaType != "image/svg+xml";
}

std::string anyString(const std::any& token) {
    if (const auto* s = std::any_cast<std::string>(&token)) return *s;
    return {};
}

}  // namespace

// --- making -------------------------------------------------------------------------------

FVEPUBBookView::FVEPUBBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content)
    : FVEPUBBookView(frame, content, std::make_unique<FVEPUBWebPageHost>(ui::Rect{{0, 0}, frame.size})) {
    // The neighbour's page runs in the shown page's process: a second page, not a second process.
    makeHost_ = [this] {
        return std::make_unique<FVEPUBWebPageHost>(bounds(), dynamic_cast<const FVEPUBWebPageHost*>(host_.get()));
    };
}

FVEPUBBookView::FVEPUBBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content,
                               std::unique_ptr<FVEPUBPageHost> host)
    : FVBookView(frame, content), epub_(std::dynamic_pointer_cast<FVEPUBBookContent>(content)), host_(std::move(host)) {
    if (!epub_) throw core::Exception(ContentException, "Cannot initialize view for: " + content->className());
    const std::string path = epub_->path();
    if (core::Paths::isDirectory(path)) {
        bookFolder_ = path;
        schemeToken_ = ui::WebView::serveFolder(path);
    } else {
        // A book kept packed: its files come from the archive, by entry name.
        std::weak_ptr<FVEPUBBookContent> weak = epub_;
        schemeToken_ = ui::WebView::serveFiles([weak](const std::string& entry) -> std::optional<core::Data> {
            auto epub = weak.lock();
            return epub ? entryData(*epub, entry) : std::nullopt;
        });
    }
    setBackgroundColor(std::nullopt);
    setUpHost();
}

FVEPUBBookView::~FVEPUBBookView() {
    if (slide_) slide_->cancel();
    for (FVEPUBPageHost* host : {host_.get(), neighbour_.host.get()}) {
        if (!host) continue;
        host->didFinishLoad = nullptr;
        host->didFailLoad = nullptr;
        host->pageProcessEnded = nullptr;
        if (host->isLoading()) host->stopLoading();
    }
    if (!schemeToken_.empty()) ui::WebView::stopServingFolder(schemeToken_);
}

void FVEPUBBookView::setUpHost() {
    auto page = host_->view();
    page->setFrame(bounds());
    page->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    addSubview(page);
    host_->setPageScript(resources().functions);
    wireHost(*host_, true);
}

void FVEPUBBookView::wireHost(FVEPUBPageHost& host, bool shown) {
    if (!shown) {
        host.didFinishLoad = [this] { neighbourLoaded(neighbour_.generation); };
        host.didFailLoad = [this](const core::Error&) { dropNeighbour(); };
        host.pageProcessEnded = [this] { dropNeighbour(); };
        return;
    }
    host.didFinishLoad = [this] { applyLayout(); };
    host.didFailLoad = [this](const core::Error& error) {
        pageReady_ = false;
        if (delegate()) delegate()->bookViewDidFailLoadWithError(*this, error);
    };
    host.pageProcessEnded = [this] {
        pageReady_ = false;
        reportFailure(core::Bundle::main().localizedString("The page could not be shown."));
    };
}

const FVEPUBBookView::Resources& FVEPUBBookView::resources() {
    std::lock_guard lock(gResourcesMutex);
    if (gResourcesOverride) return *gResourcesOverride;
    static const Resources bundled{readResource("epub-functions", "js"), readResource("epub-template", "html"),
                                   readResource("epub-format", "css"), readResource("epub-style", "css")};
    return bundled;
}

void FVEPUBBookView::setResourcesForTesting(std::optional<Resources> resources) {
    std::lock_guard lock(gResourcesMutex);
    gResourcesOverride = std::move(resources);
    ++gResourcesGeneration;
}

void FVEPUBBookView::after(double delay, std::function<void(FVEPUBBookView&)> fn) {
    std::weak_ptr<ui::View> weak = weak_from_this();
    core::Timer::scheduled(delay, false, [weak, fn = std::move(fn)](core::Timer&) {
        auto view = weak.lock();
        if (!view) return;
        auto& self = static_cast<FVEPUBBookView&>(*view);
        // A wait for the page runs the loop; what comes due then waits for a later turn.
        if (ui::WebView::isWaiting()) {
            self.after(0.01, fn);
            return;
        }
        fn(self);
    });
}

void FVEPUBBookView::reportFailure(const std::string& reason) {
    if (delegate()) delegate()->bookViewDidFailLoadWithError(*this, core::Error{ClassName, 0, reason});
}

// --- the pending target --------------------------------------------------------------------

void FVEPUBBookView::setTargetPercent(double percent) {
    targetAnchor_.reset();
    targetSearchResult_ = FVBookNotFound;
    targetAnnotation_.reset();
    targetPercent_ = percent;
}

void FVEPUBBookView::setTargetAnchor(std::optional<std::string> anchor) {
    targetPercent_ = 0.0;
    targetSearchResult_ = FVBookNotFound;
    targetAnnotation_.reset();
    targetAnchor_ = std::move(anchor);
}

void FVEPUBBookView::setTargetSearchResult(int index) {
    targetPercent_ = 0.0;
    targetAnchor_.reset();
    targetAnnotation_.reset();
    targetSearchResult_ = index;
}

void FVEPUBBookView::setTargetAnnotation(std::shared_ptr<FVAnnotation> annotation) {
    targetPercent_ = 0.0;
    targetAnchor_.reset();
    targetSearchResult_ = FVBookNotFound;
    targetAnnotation_ = std::move(annotation);
}

// --- script calls --------------------------------------------------------------------------

double FVEPUBBookView::marginBaseWidth() { return FVDeviceAdditions::isiPad() ? 1024 : 320; }

std::string FVEPUBBookView::jsonNumber(double value) {
    if (!std::isfinite(value)) return "0";
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return core::format("%lld", static_cast<long long>(value));
    // The shortest text that reads back as the same number.
    for (const char* format : {"%.15g", "%.16g"}) {
        const std::string text = core::formatDouble(value, format);
        if (core::parseDouble(text) == value) return text;
    }
    return core::formatDouble(value, "%.17g");
}

std::string FVEPUBBookView::js(const std::string& expression) {
    // The page answers once it has laid itself out, which takes seconds for a section of
    // megabytes on a busy machine; a call given up too early would leave a page count of 1.
    // Still bounded: a page that never answers is reported, not waited for.
    const double megabytes = static_cast<double>(pageBytes_) / (1 << 20);
    const double timeout = std::max(ui::WebView::DefaultScriptTimeout, 10.0 + 20.0 * megabytes);
    // The caller goes on with this view after the answer, whatever the wait ran meanwhile.
    core::keepUntilWaitsEnd(weak_from_this().lock());
    std::string answer = host_->evaluateWaiting(expression, timeout);
    if (answer == "NaN") return "0";
    return answer;
}

// --- positions -----------------------------------------------------------------------------

double FVEPUBBookView::readPositionForPage(int page) const {
    const double s = section_ == FVBookNotFound ? 0.0 : section_;
    if (page <= 1) return s;
    const double n = pageCount_;
    return s + (page - 1) / n + 0.05 / n;
}

int FVEPUBBookView::pageForPercent(double percent) const {
    if (!std::isfinite(percent)) percent = 0.0;
    const double page = std::trunc(pageCount_ * percent + 0.00001) + 1;
    return static_cast<int>(std::clamp(page, 1.0, static_cast<double>(pageCount_)));
}

double FVEPUBBookView::page() const { return pageForPercent(percent_); }

double FVEPUBBookView::readPosition() const { return readPositionForPage(static_cast<int>(page())); }

bool FVEPUBBookView::readPositionVisible(double readPosition) const {
    if (!std::isfinite(readPosition) || readPosition < 0) return false;
    const double whole = std::floor(readPosition);
    if (whole != section_) return false;
    return pageForPercent(readPosition - whole) == static_cast<int>(page());
}

std::optional<std::string> FVEPUBBookView::bookmarkLocationForReadPosition(double readPosition) const {
    return locationOfReadPosition(readPosition);
}

double FVEPUBBookView::readPositionForBookmarkLocation(const std::string& location) const {
    return readPositionOfLocation(location);
}

bool FVEPUBBookView::loading() const { return host_->isLoading(); }

void FVEPUBBookView::stopLoading() {
    if (host_->isLoading()) pageReady_ = false;
    host_->stopLoading();
}

void FVEPUBBookView::reloadAtReadPosition(double readPosition) {
    reloadSectionAtReadPosition(
        readPosition, [this](double fraction) { setTargetPercent(fraction); },
        [this](int section) { return loadSection(section); });
}

// --- loading -------------------------------------------------------------------------------

bool FVEPUBBookView::loadSection(int section) {
    return startSectionLoad(
        {section, epub_->sectionCount(), section_, targetPercent_, targetSearchResult_ != FVBookNotFound},
        [this](double announced, int direction) {
            if (delegate()) delegate()->bookViewWillLoadReadPosition(*this, announced, direction, true);
        },
        [this](int s) { after(0, [s](FVEPUBBookView& view) { view.loadSectionInternal(s); }); });
}

void FVEPUBBookView::loadSectionInternal(int section) {
    if (restyleSection(section)) return;
    try {
        const std::string path = epub_->pathForSection(section);
        const std::string parseKey = parseSettingsKey();
        double estimate = 0.0;
        const std::string html = htmlForSection(section, *host_, &estimate);
        if (delegate()) delegate()->bookViewApproximatesLoadTime(*this, estimate);
        section_ = section;
        pageBytes_ = html.size();
        loadEstimate_ = estimate;
        pageReady_ = false;
        pageParseKey_ = parseKey;
        host_->loadHTML(html, bookURLForPath(path));
    } catch (const core::Exception& e) {
        reportFailure(e.reason());
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
}

std::string FVEPUBBookView::htmlForSection(int section, FVEPUBPageHost& host, double* estimate) {
    const std::string mediaType = epub_->mediaTypeForSection(section);
    const std::string path = epub_->pathForSection(section);
    std::string html;
    if (isPictureType(mediaType)) {
        // A picture in the spine (a manga of one picture a page) is a page of its own, not text.
        html = picturePageHTML(path);
        host.setOpaque(webViewBackgroundColorName() != "transparent");
    } else {
        const std::optional<core::Data> data = epub_->dataForSection(section);
        if (!data) throw core::Exception(ContentException, "The section could not be read.");
        html = sectionHTMLFromData(*data, mediaType == "image/svg+xml", host);
    }
    if (estimate) {
        *estimate = static_cast<double>(core::utf16Length(html)) / 53000.0;
        const int type = FVDeviceAdditions::deviceType();
        if (type == 7 || type == 8) *estimate /= 2;
        if (type == 9 || type == 10) *estimate /= 4;
    }
    return html;
}

std::string FVEPUBBookView::bookURLForPath(const std::string& path) const {
    std::string relative = path;
    if (!bookFolder_.empty() && core::hasPrefix(path, bookFolder_ + "/"))
        relative = path.substr(bookFolder_.size() + 1);
    char* escaped = g_uri_escape_string(relative.c_str(), "/", FALSE);
    std::string url = std::string(ui::WebView::BookScheme) + "://" +
                      (schemeToken_.empty() ? std::string("none") : schemeToken_) + "/" + escaped;
    g_free(escaped);
    return url;
}

std::optional<net::URL> FVEPUBBookView::sectionFileURL() const { return sectionFileURL(*epub_, section_); }

std::optional<net::URL> FVEPUBBookView::sectionFileURL(FVEPUBBookContent& epub, int section) {
    if (section == FVBookNotFound) return std::nullopt;
    std::string path;
    try {
        path = epub.pathForSection(section);
    } catch (const core::Exception&) {
        return std::nullopt;
    }
    if (!path.empty() && path[0] != '/') path = "/" + path;  // a packed book: its entry path
    return net::URL::fileURLWithPath(path);
}

std::optional<std::string> FVEPUBBookView::filePathInBook(const net::URL& url) const {
    const auto path = url.filePath();
    if (!path || bookFolder_.empty()) return std::nullopt;
    if (!core::Paths::isInsideFolder(*path, bookFolder_)) return std::nullopt;
    return path;
}

// A reload of the section shown (a setting of the page's looks changed, or its size) need not
// read, parse and send the section again, nor have the engine parse it: the page takes the
// settings' new style rules and is laid out anew, seconds sooner for a long section. Only
// the settings the section parser reads (hyphenation, the book's styles and pictures) change
// the page's text, and those load it afresh.
bool FVEPUBBookView::restylable(int section) const {
    return section == section_ && pageReady_ && !host_->isLoading() && pageParseKey_ == parseSettingsKey();
}

std::optional<std::pair<std::string, std::string>> FVEPUBBookView::restyleRules() const {
    // The template filled without the book's parts: only its two rule sets of settings differ
    // from the page's.
    const std::string filled = FVStringAdditions::stringByFillingTemplate(
        resources().pageTemplate, templateValues(std::string(), false, std::string()));
    const auto rules = [&filled](const std::string& id) -> std::optional<std::string> {
        const std::string open = "<style id=\"" + id + "\">";
        const std::size_t start = filled.find(open);
        if (start == std::string::npos) return std::nullopt;
        const std::size_t end = filled.find("</style>", start + open.size());
        if (end == std::string::npos) return std::nullopt;
        return filled.substr(start + open.size(), end - start - open.size());
    };
    auto layout = rules("fv-layout");
    auto settings = rules("fv-settings");
    if (!layout || !settings) return std::nullopt;
    return std::pair{std::move(*layout), std::move(*settings)};
}

bool FVEPUBBookView::restyleSection(int section) {
    if (!restylable(section)) return false;
    const auto rules = restyleRules();
    if (!rules) return false;
    host_->setOpaque(webViewBackgroundColorName() != "transparent");
    if (intOf(js("restyle(" + jsonString(rules->first) + ", " + jsonString(rules->second) + ");")) != 1) return false;
    if (delegate()) delegate()->bookViewApproximatesLoadTime(*this, loadEstimate_);
    applyLayout(true);
    return true;
}

bool FVEPUBBookView::restyleAtReadPosition(double readPosition) {
    int section = 0;
    double fraction = 0.0;
    if (!splitReadPosition(readPosition, section, fraction) || !restylable(section)) return false;
    const auto rules = restyleRules();
    if (!rules) return false;
    core::keepUntilWaitsEnd(weak_from_this().lock());
    host_->setOpaque(webViewBackgroundColorName() != "transparent");
    host_->waitForLayoutSize();
    // One call restyles, counts and moves: the page never shows the new looks at the old place.
    const std::string answer = js("restyleAt(" + jsonString(rules->first) + ", " + jsonString(rules->second) + ", " +
                                  jsonNumber(fraction) + ");");
    const std::size_t comma = answer.find(',');
    if (comma == std::string::npos) {
        // A page that answered nothing may have taken the rules or not: it is loaded anew.
        if (answer != "0") pageReady_ = false;
        return false;
    }
    setTargetPercent(fraction);
    pageCount_ = std::max(1, intOf(answer.substr(0, comma)));
    percent_ = numberOf(answer.substr(comma + 1));
    // The marks stay on the page; only where they lie has changed.
    for (auto& percent : searchResultPercents_) percent.reset();
    for (auto& [id, percent] : annotationPercents_) percent.reset();
    didShowScreen();
    return true;
}

std::string FVEPUBBookView::parseSettingsKey() {
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    int generation = 0;
    {
        std::lock_guard lock(gResourcesMutex);
        generation = gResourcesGeneration;
    }
    return defaults.hyphenationLanguage().value_or("none") + "\n" + (defaults.allowStyles() ? "1" : "0") +
           (defaults.allowImages() ? "1" : "0") + "\n" + std::to_string(generation);
}

void FVEPUBBookView::applyLayout(bool restyled) {
    core::keepUntilWaitsEnd(weak_from_this().lock());
    host_->waitForLayoutSize();
    pageCount_ = std::max(1, intOf(js("paginate();")));
    pageReady_ = true;
    percent_ = 0.0;  // a new page shows its start
    if (restyled) {
        // The marks stay on the page; only where they lie has changed.
        for (auto& percent : searchResultPercents_) percent.reset();
        for (auto& [id, percent] : annotationPercents_) percent.reset();
    } else {
        if (searchTerms_ && !searchTerms_->empty()) highlightSearchResults();
        if (!annotations_.empty()) highlightAnnotationsForce(false);
    }
    const bool later = (targetAnchor_ && !targetAnchor_->empty()) || targetSearchResult_ != FVBookNotFound;
    after(later ? 0.1 : 0.0, [](FVEPUBBookView& view) { view.moveToTargetPosition(); });
}

void FVEPUBBookView::moveToTargetPosition() {
    if (targetAnchor_ && !targetAnchor_->empty()) {
        moveToAnchor(*targetAnchor_, false);
    } else if (targetAnnotation_) {
        moveToPercent(percentOfAnnotation(*targetAnnotation_), false);
    } else if (targetSearchResult_ == FVBookNotFound) {
        moveToPercent(targetPercent_, false);
    } else {
        moveToPercent(percentOfSearchResult(targetSearchResult_), false);
    }
    didShowScreen();
}

void FVEPUBBookView::moveToPercent(double percent, bool notifyDelegate) {
    const int newPage = pageForPercent(percent);
    const int oldPage = pageForPercent(percent_);
    double slide = 0.0;
    if (notifyDelegate && delegate())
        slide = delegate()->bookViewWillLoadReadPosition(*this, readPositionForPage(newPage), newPage - oldPage, false);
    std::string call = "setPositionPercent(" + jsonNumber(percent);
    if (slide > 0 && std::isfinite(slide)) call += ", " + jsonNumber(slide);
    percent_ = numberOf(js(call + ");"));
    if (notifyDelegate) didShowScreen();
}

// --- targets -------------------------------------------------------------------------------

bool FVEPUBBookView::getSectionPercentForBookTargetPosition(int& section, double& percent,
                                                            const FVBookTargetPosition& target, bool askPage) {
    section = FVBookNotFound;
    percent = 0.0;
    const double rp = target.readPosition();
    if (!std::isfinite(rp)) return false;
    if (rp >= 0) {
        if (!splitReadPosition(rp, section, percent)) return false;
    } else if (const auto& result = target.searchResult()) {
        section = result->section();
        percent = askPage && section == section_ ? percentOfSearchResult(result->order()) : 0.0;
    } else if (const auto& annotation = target.annotation()) {
        std::string location;
        getSectionLocationForAnnotation(section, location, *annotation);
        percent = askPage && section == section_ ? percentOfAnnotation(*annotation) : 0.0;
    } else {
        section = target.section();
        if (section != section_) {
            percent = target.page() != 0 ? 1.0 : 0.0;
        } else {
            const double page = std::isfinite(target.page()) ? std::clamp(target.page(), -1e9, 1e9) : 0.0;
            percent = readPositionForPage(static_cast<int>(page)) - section;
        }
    }
    // A target from a damaged record: no section, or one the book does not have.
    return section != FVBookNotFound && section >= 0 && section < epub_->sectionCount();
}

bool FVEPUBBookView::loadBookTargetPosition(const FVBookTargetPosition& target) {
    if (const auto& point = target.navigationPoint()) {
        const auto* epubPoint = dynamic_cast<const FVEPUBBookNavigationPoint*>(point.get());
        return epubPoint && moveToPath(epubPoint->href(), false);
    }
    int s = FVBookNotFound;
    double f = 0.0;
    if (!getSectionPercentForBookTargetPosition(s, f, target)) return false;
    if (s == section_) {
        moveToPercent(f, true);
        return true;
    }
    if (target.searchResult())
        setTargetSearchResult(target.searchResult()->order());
    else if (target.annotation())
        setTargetAnnotation(target.annotation());
    else
        setTargetPercent(f);
    return loadSection(s);
}

bool FVEPUBBookView::loadNextScreen() {
    if (section_ == FVBookNotFound) return false;
    const int current = static_cast<int>(page());
    if (current + 1 <= pageCount_)
        return loadBookTargetPosition(FVBookTargetPosition::initWithSection(section_, current + 1));
    if (section_ >= epub_->sectionCount() - 1) return false;
    if (turnIntoNeighbour(section_ + 1, false, 1)) return true;
    return loadBookTargetPosition(FVBookTargetPosition::initWithSection(section_ + 1, 0));
}

bool FVEPUBBookView::loadPreviousScreen() {
    if (section_ == FVBookNotFound) return false;
    const int current = static_cast<int>(page());
    if (current - 1 > 0) return loadBookTargetPosition(FVBookTargetPosition::initWithSection(section_, current - 1));
    if (section_ == 0) return false;
    if (turnIntoNeighbour(section_ - 1, true, -1)) return true;
    return loadBookTargetPosition(FVBookTargetPosition::initWithSection(section_ - 1, 1.0));
}

bool FVEPUBBookView::offsetScreen(double offset) {
    auto page = host_->view();
    const double w = bounds().size.width, h = bounds().size.height;
    const int current = static_cast<int>(this->page());
    if ((current == pageCount_ && offset < 0) || (current == 1 && offset > 0)) {
        page->setFrame({offset, 0, w, h});
        // The chapter made ready comes in beside the page, as the next page of a chapter does;
        // any other stays out of sight.
        if (neighbour_.host && !slide_) {
            bool atEnd = false;
            const int ready = readyNeighbour(&atEnd);
            auto view = neighbour_.host->view();
            if (offset < 0 ? ready == section_ + 1 && !atEnd : ready == section_ - 1 && atEnd) {
                view->setFrame({offset < 0 ? offset + w : offset - w, 0, w, h});
                view->setAlpha(1.0);
            } else {
                view->setAlpha(0.0);
            }
        }
        return false;
    }
    if (!slide_) settleHosts();
    page->setFrame({0, 0, w, h});
    js("offsetPosition(" + jsonNumber(-offset) + ");");
    return true;
}

// --- links and anchors -----------------------------------------------------------------------

bool FVEPUBBookView::moveToPath(const std::string& pathOrLink, bool fromLink) {
    std::string path;
    std::string anchor;
    if (fromLink) {
        const auto base = sectionFileURL();
        const auto url = net::URL::withString(pathOrLink, base ? &*base : nullptr);
        if (!url) return false;
        if (!delegate() || !delegate()->bookViewShouldTraverseLink(*this, url)) return false;
        // Only files of the book are sections; anything else finds none.
        if (const auto file = filePathInBook(*url))
            path = *file;
        else if (bookFolder_.empty() && url->isFileURL())
            path = url->filePath().value_or("");  // a packed book: the entry's path
        else if (!url->isFileURL())
            path = url->decodedPath().value_or("");
        anchor = url->fragment();
        char* decoded = g_uri_unescape_string(anchor.c_str(), nullptr);
        if (decoded) {
            anchor = decoded;
            g_free(decoded);
        }
    } else {
        path = FVStringAdditions::stringByTrimmingFragment(pathOrLink);
        anchor = FVStringAdditions::fragment(pathOrLink).value_or("");
    }
    const std::size_t found = path.empty() ? core::NotFound : epub_->sectionWithPath(path);
    if (found != core::NotFound && (static_cast<int>(found) != section_ || section_ == FVBookNotFound)) {
        setTargetAnchor(anchor);
        return loadSection(static_cast<int>(found));
    }
    if (found == core::NotFound) {
        if (section_ == FVBookNotFound) return false;
        moveToPercent(0.0, true);
        return true;
    }
    if (!anchor.empty())
        moveToAnchor(anchor, true);
    else
        moveToPercent(0.0, true);
    return true;
}

double FVEPUBBookView::percentOfAnchor(const std::string& anchor) {
    return numberOf(js("anchorPercent(" + jsonString(anchor) + ");"));
}

bool FVEPUBBookView::moveToAnchor(const std::string& anchor, bool notifyDelegate) {
    const double percent = percentOfAnchor(anchor);
    if (percent < 0) return false;
    moveToPercent(percent, notifyDelegate);
    return true;
}

// --- search highlights ----------------------------------------------------------------------

void FVEPUBBookView::highlightSearchResults(const std::shared_ptr<FVBookSearcher>& searcher) {
    const std::string terms = searcher ? searcher->searchTerms().value_or("") : std::string();
    const std::string current = searchTerms_.value_or("");
    if (terms == current) return;  // the same terms, or none both times
    searchTerms_ = terms;
    highlightSearchResults();
    if (delegate()) delegate()->bookViewDidChangeHighlights(*this);
}

void FVEPUBBookView::highlightSearchResults() {
    const int count = intOf(js("highlightSearchResults(" + jsonString(searchTerms_.value_or("")) + ");"));
    if (count >= 0) searchResultPercents_.assign(static_cast<std::size_t>(count), std::nullopt);
}

double FVEPUBBookView::percentOfSearchResult(int index) {
    if (index == FVBookNotFound || index < 0 || static_cast<std::size_t>(index) >= searchResultPercents_.size())
        return 0.0;
    auto& cached = searchResultPercents_[static_cast<std::size_t>(index)];
    if (!cached) cached = js("searchResultPercent(" + jsonNumber(index) + ");");
    return numberOf(*cached);
}

double FVEPUBBookView::pageOfFirstSearchResult(const std::shared_ptr<FVBookSearcher>&) {
    if (searchResultPercents_.empty()) return 0.0;
    return pageForPercent(percentOfSearchResult(0));
}

double FVEPUBBookView::pageOfNextSearchResult(const std::shared_ptr<FVBookSearcher>&) {
    const double from = std::min(1.0, percent_ + 1.0 / pageCount_);
    for (std::size_t i = 0; i < searchResultPercents_.size(); ++i) {
        const double percent = percentOfSearchResult(static_cast<int>(i));
        if (percent >= from) return pageForPercent(percent);
    }
    return 0.0;
}

// --- annotation highlights ------------------------------------------------------------------

void FVEPUBBookView::highlightAnnotations(const std::vector<std::shared_ptr<FVAnnotation>>& annotations) {
    annotations_ = annotations;
    ++marksGeneration_;
    highlightAnnotationsForce(true);
    if (delegate()) delegate()->bookViewDidChangeHighlights(*this);
}

void FVEPUBBookView::getSectionLocationForAnnotation(int& section, std::string& location,
                                                     const FVAnnotation& annotation) const {
    const std::string& stored = annotation.location();
    const std::size_t comma = stored.find(',');
    if (!stored.empty() && g_ascii_isdigit(stored[0]) && comma != std::string::npos) {
        const std::int64_t value = core::leadingIntegerValue(stored.substr(0, comma));
        section = value >= 0 && value < INT_MAX ? static_cast<int>(value) : FVBookNotFound;
        location = stored.substr(comma + 1);
        return;
    }
    // The current form only: the section comes from the stored book position.
    const double position = annotation.bookPosition();
    section =
        std::isfinite(position) && position >= 0 && position < INT_MAX ? static_cast<int>(position) : FVBookNotFound;
    location = stored;
}

void FVEPUBBookView::highlightAnnotationsForce(bool force) {
    annotationPercents_.clear();
    // No page yet: a call would only wait for the web process to start (seconds on opening a
    // book), and every load marks its section's annotations anyway.
    if (section_ == FVBookNotFound) return;
    std::string ids, locations;
    const bool any = annotationArrays(section_, ids, locations, &annotationPercents_);
    if (any || force) js("highlightAnnotations(" + ids + ", " + locations + ");");
}

bool FVEPUBBookView::annotationArrays(int section, std::string& ids, std::string& locations,
                                      std::map<unsigned, std::optional<std::string>>* percents) const {
    ids = "[";
    locations = "[";
    bool any = false;
    // The list is in stored book order, which is not section order for annotations made
    // before the section sizes were known: every entry is looked at.
    for (const auto& annotation : annotations_) {
        if (!annotation) continue;
        int in = FVBookNotFound;
        std::string location;
        getSectionLocationForAnnotation(in, location, *annotation);
        if (location.empty() || in != section) continue;
        if (percents) (*percents)[annotation->objectId()] = std::nullopt;
        if (any) {
            ids += ",";
            locations += ",";
        }
        ids += jsonNumber(annotation->objectId());
        locations += jsonString(location);
        any = true;
    }
    ids += "]";
    locations += "]";
    return any;
}

double FVEPUBBookView::percentOfAnnotation(const FVAnnotation& annotation) {
    const auto found = annotationPercents_.find(annotation.objectId());
    if (found == annotationPercents_.end()) return 0.0;
    if (!found->second) found->second = js("annotationPercent(" + jsonNumber(annotation.objectId()) + ");");
    return numberOf(*found->second);
}

std::optional<std::string> FVEPUBBookView::annotationLocationForRange(core::Range range, const std::string& text,
                                                                      const std::any&) {
    const std::u16string u = core::toUtf16(text);
    if (range.length == 0 || range.location >= u.size() || range.length > u.size() - range.location)
        return std::nullopt;
    const std::u16string words = u.substr(range.location, range.length);
    int earlier = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t hit = u.find(words, from);
        if (hit == std::u16string::npos || hit > range.location) return std::nullopt;
        if (hit == range.location) break;
        ++earlier;
        from = hit + 1;
    }
    const std::string answer =
        js("annotationLocationForTextWords(" + jsonString(core::fromUtf16(words)) + ", " + jsonNumber(earlier) + ");");
    if (answer.empty()) return std::nullopt;
    return std::to_string(section_) + "," + answer;
}

std::shared_ptr<FVAnnotation> FVEPUBBookView::annotationAtPoint(ui::Point, const std::any& token) {
    const std::string id = anyString(token);
    if (id.empty() || !g_ascii_isdigit(id[0])) return nullptr;
    const std::int64_t objectId = core::leadingIntegerValue(id);
    for (const auto& annotation : annotations_)
        if (annotation && annotation->objectId() == objectId) return annotation;
    return nullptr;
}

// --- hit tests -------------------------------------------------------------------------------

int FVEPUBBookView::highlight(bool on, ui::Point point, std::any* token) {
    const std::string answer =
        js(core::format("touchAtPoint(%d, %d, %d);", static_cast<int>(point.x), static_cast<int>(point.y), on ? 1 : 0));
    if (answer.empty()) {
        if (token) token->reset();
        return FVBookViewObjectNone;
    }
    const std::size_t comma = answer.find(',');
    const std::string kind = answer.substr(0, comma);
    const std::string value = comma == std::string::npos ? std::string() : answer.substr(comma + 1);
    if (token) *token = value;
    if (kind == "a") return FVBookViewObjectLink;
    if (kind == "img") return FVBookViewObjectImage;
    if (value == "#text") return FVBookViewObjectText;
    if (kind == "span") return FVBookViewObjectAnnotation;
    if (kind == "embed" && FVStringAdditions::isMoviePath(value)) return FVBookViewObjectLink;
    return FVBookViewObjectNone;
}

void FVEPUBBookView::traverseLinkAtPoint(ui::Point, const std::any& token) {
    const std::string href = anyString(token);
    if (!href.empty()) moveToPath(href, true);
}

gfx::Image FVEPUBBookView::imageAtPoint(ui::Point, const std::any& token) {
    const std::string src = anyString(token);
    if (src.empty()) return {};
    const auto base = sectionFileURL();
    const auto url = net::URL::withString(src, base ? &*base : nullptr);
    if (!url) return {};
    if (bookFolder_.empty()) {
        // A packed book: the section's file URL holds its entry path.
        const auto path = url->isFileURL() ? url->filePath() : std::nullopt;
        if (!path || path->size() < 2) return {};
        const auto data = entryData(*epub_, path->substr(1));
        return data ? gfx::Image::fromData(*data) : gfx::Image{};
    }
    const auto path = filePathInBook(*url);
    if (!path) return {};
    return gfx::Image::fromFile(*path);
}

std::optional<std::string> FVEPUBBookView::textAtPoint(ui::Point point, const std::any&, bool* leftToRight,
                                                       core::Range* closestWordRangeOut) {
    if (leftToRight) *leftToRight = true;
    if (closestWordRangeOut) *closestWordRangeOut = core::Range{static_cast<std::size_t>(FVBookNotFound), 0};
    const std::string answer = js("textAtPoint(" + jsonNumber(point.x) + ", " + jsonNumber(point.y) + ");");
    if (answer.empty()) return std::nullopt;
    std::string rest = answer;
    if (core::hasPrefix(answer, "1,") || core::hasPrefix(answer, "0,")) {
        if (leftToRight) *leftToRight = answer[0] == '1';
        rest = answer.substr(2);
    }
    const std::size_t comma = rest.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::int64_t offset = core::leadingIntegerValue(rest.substr(0, comma));
    std::string text = rest.substr(comma + 1);
    if (closestWordRangeOut && offset >= 0) {
        const std::u16string u = core::toUtf16(text);
        if (static_cast<std::size_t>(offset) < u.size()) {
            const core::Range range = closestWordRange(u, static_cast<std::size_t>(offset));
            if (range.length > 0) *closestWordRangeOut = range;
        }
    }
    return text;
}

// --- navigation points --------------------------------------------------------------------------

std::shared_ptr<FVBookNavigationPoint> FVEPUBBookView::navigationPointForSection(int section, double percent,
                                                                                 bool exact) {
    std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> points;
    try {
        points = epub_->navigationPointsInSection(section);
    } catch (const core::Exception&) {
        return nullptr;
    }
    if (!points || points->empty()) return nullptr;
    if (percent == 0 || !exact) return points->front();
    std::shared_ptr<FVBookNavigationPoint> remembered;
    for (const auto& point : *points) {
        const auto* epubPoint = dynamic_cast<const FVEPUBBookNavigationPoint*>(point.get());
        const auto fragment = epubPoint ? FVStringAdditions::fragment(epubPoint->href()) : std::nullopt;
        const double at = fragment && !fragment->empty() ? percentOfAnchor(*fragment) : 0.0;
        if (at > percent + 0.00001) break;
        if (at >= -0.00001) remembered = point;
    }
    return remembered;
}

std::shared_ptr<FVBookNavigationPoint> FVEPUBBookView::navigationPoint() const {
    if (section_ == FVBookNotFound) return nullptr;
    auto* self = const_cast<FVEPUBBookView*>(this);
    return self->navigationPointForSection(section_, percent_ + 1.0 / pageCount_, true);
}

std::shared_ptr<FVBookNavigationPoint> FVEPUBBookView::navigationPointForBookTargetPosition(
    const FVBookTargetPosition& target) const {
    if (auto point = FVBookView::navigationPointForBookTargetPosition(target)) return point;
    if (target.searchResult() && target.searchResult()->navigationPoint() && !*target.searchResult()->navigationPoint())
        return nullptr;
    auto* self = const_cast<FVEPUBBookView*>(this);
    int section = FVBookNotFound;
    double percent = 0.0;
    // Not exact: the answer is the section's first point whatever the fraction, so the
    // page is not asked where a hit lies.
    if (!self->getSectionPercentForBookTargetPosition(section, percent, target, false)) return nullptr;
    return self->navigationPointForSection(section, percent, false);
}

// --- the page --------------------------------------------------------------------------------

std::string FVEPUBBookView::bodyOfHTML(const std::string& html) {
    const std::string lower = core::toLower(html);
    const std::size_t open = lower.find("<body");
    if (open == std::string::npos) return html;
    const std::size_t start = lower.find('>', open);
    const std::size_t end = lower.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos || end < start + 1) return html;
    return html.substr(start + 1, end - start - 1);
}

std::string FVEPUBBookView::webViewBackgroundColorName() const {
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const bool invert = defaults.invertTheme();
    const std::string name =
        (invert ? defaults.inverseBackgroundColorName() : defaults.backgroundColorName()).value_or("");
    const std::string image = invert ? defaults.inverseBackgroundImagePath() : defaults.backgroundImagePath();
    if (FVColorAdditions::isColorHexString(name) && !core::Paths::exists(image)) return name;
    return "transparent";
}

std::vector<core::Value> FVEPUBBookView::templateValues(const std::string& headStyles, bool defaultStyle,
                                                        const std::string& body) const {
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const Resources& r = resources();
    const bool invert = defaults.invertTheme();
    const std::string background = webViewBackgroundColorName();
    const std::string f =
        (invert ? defaults.inverseForegroundColorName() : defaults.foregroundColorName()).value_or("");
    const bool lightText = FVColorAdditions::isLightColorHexString(f);
    const std::string h =
        (lightText ? defaults.inverseHighlightColorName() : defaults.highlightColorName()).value_or("");
    const std::string m =
        FVColorAdditions::hexStringByCombiningColorHexString(h, lightText ? "#000000" : "#FFFFFF").value_or("");
    const std::string link = (invert ? defaults.inverseLinkColorName() : defaults.linkColorName()).value_or("");
    // The night theme changes colours and pictures, never the typeface.
    const std::string face = defaults.fontFace().value_or("");
    const double w = marginBaseWidth();
    const double sideMargin = static_cast<float>(defaults.horizontalMargin() * w);
    return {
        r.functions,
        1,
        static_cast<double>(defaults.verticalMargin()) * w,
        static_cast<double>(defaults.horizontalMargin()) * w,
        h,
        headStyles,
        r.format,
        defaultStyle ? r.style : std::string(),
        background,
        f,
        std::round(static_cast<double>(fontScaleOverride_.value_or(defaults.fontScale())) * 100.0),
        link,
        h,
        m,
        defaults.textAlignment().value_or(""),
        face,
        static_cast<double>(defaults.lineSpacing()),
        static_cast<double>(defaults.paragraphIndent()),
        static_cast<double>(defaults.paragraphSpacing()) * 0.5,
        static_cast<double>(defaults.paragraphSpacing()) * 0.5,
        sideMargin,
        sideMargin,
        background,
        background,
        background,
        background,
        body,
    };
}

std::string FVEPUBBookView::sectionHTMLFromData(const core::Data& data, bool drawing) {
    return sectionHTMLFromData(data, drawing, *host_);
}

std::string FVEPUBBookView::sectionHTMLFromData(const core::Data& data, bool drawing, FVEPUBPageHost& host) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    // Packed or not, the book's files reach the page through the book scheme, so linked
    // style sheets, fonts and pictures resolve against the section alike.
    FVXHTMLParser parser(bytes);
    std::optional<FVXHTMLRenderInfo> info = parser.parseRenderWithOptions(FVXHTMLParser::SubstituteLineBreaks);
    std::string body;
    std::string headStyles;
    bool bodyStyles = false;
    std::string direction, language;
    if (info) {
        body = std::move(info->body);
        headStyles = info->combinedHeadStyles();
        bodyStyles = info->hasBodyStyles;
        direction = info->direction;
        language = info->language;
    } else {
        body = bodyOfHTML(std::string(bytes));
    }
    // The page links only the style sheets of the section's head.
    body = FVStringAdditions::stringByDroppingLinkElements(body);
    const bool defaultStyle = headStyles.empty() && !bodyStyles;
    // The body lays the pages out left to right whatever the book's direction, so the section's
    // direction goes to what the body holds; ahead of the book's rules, which may say otherwise.
    if (direction == "rtl" || direction == "ltr")
        headStyles = "<style>body > * { direction: " + direction + "; }</style>" + headStyles;
    if (drawing) headStyles = kDrawingPageStyle + headStyles;
    const std::string background = webViewBackgroundColorName();
    host.setOpaque(background != "transparent");
    return FVStringAdditions::stringByFillingTemplate(pageTemplateForLanguage(language),
                                                     templateValues(headStyles, defaultStyle, body));
}

std::string FVEPUBBookView::picturePageHTML(const std::string& sectionPath) {
    // The page's address is the picture's own, so its name alone finds it.
    char* name = g_uri_escape_string(core::Paths::lastComponent(sectionPath).c_str(), nullptr, FALSE);
    const std::string body = FolivoDefaults::sharedDefaults().allowImages()
                                 ? std::string("<img class=\"fv-picture\" src=\"") + name + "\" alt=\"\" />"
                                 : std::string();
    g_free(name);
    return FVStringAdditions::stringByFillingTemplate(resources().pageTemplate,
                                                     templateValues(kPicturePageStyle, false, body));
}

std::string FVEPUBBookView::pageTemplateForLanguage(const std::string& language) {
    const std::string& pageTemplate = resources().pageTemplate;
    const std::size_t at = language.empty() ? std::string::npos : pageTemplate.find("<html>");
    if (at == std::string::npos) return pageTemplate;
    // The language is a plain tag (letters, digits and hyphens), never a slot or markup.
    std::string filled = pageTemplate;
    filled.replace(at, 6, "<html lang=\"" + language + "\">");
    return filled;
}

void FVEPUBBookView::prepareForSnapshot() {
    if (!neighbour_.host || slide_ ||
        (neighbour_.host->view()->frame() != neighbourFrame() && neighbour_.host->view()->alpha() > 0.0)) {
        FVBookView::prepareForSnapshot();  // the web view waits there until it has drawn
        return;
    }
    // The neighbour out of sight is in no picture: waiting for it to draw would only wait.
    layoutIfNeeded();
    const auto hidden = neighbour_.host->view();
    const auto subviews = this->subviews();
    for (const auto& sub : subviews)
        if (sub != hidden) sub->prepareForSnapshot();
}

std::string FVEPUBBookView::accessibilityValue() {
    const std::string text = js("document.body.textContent.replace(/\\u00AD/g, '').replace(/\\s+/g, ' ')");
    const std::u16string u = core::toUtf16(text);
    std::size_t from = static_cast<std::size_t>(std::clamp(percent_, 0.0, 1.0) * static_cast<double>(u.size()));
    if (from > 0 && from < u.size() && U16_IS_TRAIL(u[from])) --from;
    const std::string value = core::fromUtf16(std::u16string_view(u).substr(std::min(from, u.size())));
    host_->setAccessibleValue(value);
    return value;
}

// --- the neighbour made ready --------------------------------------------------------------------

namespace {

// How long a screen rests before the neighbour is made ready: turns in a row go first.
constexpr double kNeighbourRest = 0.3;

// Lays the neighbour's page out at the page's width, as a load does, marks it and moves it;
// answers "pages,percent,hits" once it has drawn (or after a while, for a page that draws
// nothing out of sight), or nothing when the page never got the width (within 3 s).
const char* const kPrepareScript = R"(new Promise(function (done) {
  var tries = 0;
  (function wait() {
    if (window.innerWidth === WIDTH) done(true);
    else if (++tries > 150) done(false);
    else setTimeout(wait, 20);
  })();
}).then(function (sized) {
  if (!sized) return '';
  return paginate().then(function (pages) {
    var found = MARK_SEARCH;
    MARK_ANNOTATIONS;
    var at = setPositionPercent(PERCENT);
    return new Promise(function (drawn) {
      var answer = pages + ',' + at + ',' + found;
      setTimeout(function () { drawn(answer); }, 1000);
      requestAnimationFrame(function () { requestAnimationFrame(function () { drawn(answer); }); });
    });
  });
}))";

}  // namespace

void FVEPUBBookView::didShowScreen() {
    if (delegate()) delegate()->bookViewDidFinishLoad(*this);
    scheduleNeighbour();
}

void FVEPUBBookView::scheduleNeighbour() {
    if (!makeHost_) return;
    const int generation = ++restGeneration_;
    after(kNeighbourRest, [generation](FVEPUBBookView& view) {
        if (generation == view.restGeneration_) view.prepareNeighbour();
    });
}

std::string FVEPUBBookView::neighbourKey() const {
    const auto rules = restyleRules();
    if (!rules) return {};
    return parseSettingsKey() + "\n" + webViewBackgroundColorName() + "\n" + jsonNumber(bounds().size.width) + "x" +
           jsonNumber(bounds().size.height) + "\n" + std::to_string(marksGeneration_) + "\n" +
           searchTerms_.value_or("") + "\n" + rules->first + "\n" + rules->second;
}

int FVEPUBBookView::readyNeighbour(bool* atEnd) const {
    const Neighbour& n = neighbour_;
    if (!n.host || !n.ready || n.section == FVBookNotFound || n.host->isLoading() || n.key.empty() ||
        n.key != neighbourKey())
        return FVBookNotFound;
    if (atEnd) *atEnd = n.atEnd;
    return n.section;
}

void FVEPUBBookView::prepareNeighbour() {
    if (!makeHost_ || section_ == FVBookNotFound || !pageReady_ || host_->isLoading() || slide_) return;
    // The neighbour one turn away: the next section from the last page, the previous one from
    // the first. Anywhere else no second page is kept, nor the memory it takes.
    const int count = epub_->sectionCount();
    const int shown = static_cast<int>(page());
    int section = FVBookNotFound;
    bool atEnd = false;
    if (section_ + 1 < count && shown >= pageCount_) {
        section = section_ + 1;
    } else if (section_ > 0 && shown <= 1) {
        section = section_ - 1;
        atEnd = true;
    }
    if (section == FVBookNotFound) {
        releaseNeighbour();
        return;
    }
    const std::string key = neighbourKey();
    if (key.empty()) return;
    Neighbour& n = neighbour_;
    // Ready, or on its way.
    if (n.host && n.section == section && n.atEnd == atEnd && n.key == key) return;
    if (!n.host) {
        n.host = makeHost_();
        auto view = n.host->view();
        view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        view->setUserInteractionEnabled(false);
        insertSubviewBelow(view, host_->view().get());
        // A neighbour beside the page is never seen, wherever the page view stands.
        setClipsToBounds(true);
        n.host->setPageScript(resources().functions);
        wireHost(*n.host, false);
    }
    dropNeighbour();
    // Laid out and drawn as the page is, but out of sight and out of reach.
    n.host->view()->setFrame(neighbourFrame());
    n.host->view()->setAlpha(1.0);
    try {
        double estimate = 0.0;
        const std::string html = htmlForSection(section, *n.host, &estimate);
        n.section = section;
        n.atEnd = atEnd;
        n.key = key;
        n.parseKey = parseSettingsKey();
        n.pageBytes = html.size();
        n.loadEstimate = estimate;
        n.host->loadHTML(html, bookURLForPath(epub_->pathForSection(section)));
    } catch (const core::Exception&) {
        // The turn loads it as ever, and reports what fails.
        dropNeighbour();
    } catch (const std::exception&) {
        dropNeighbour();
    }
}

void FVEPUBBookView::neighbourLoaded(int generation) {
    Neighbour& n = neighbour_;
    if (generation != n.generation || n.section == FVBookNotFound || !n.host) return;
    // As a load of the page does: laid out at the page's width, marked, then moved.
    std::string ids, locations;
    const bool annotated = !annotations_.empty() && annotationArrays(n.section, ids, locations, nullptr);
    const std::string terms = searchTerms_.value_or("");
    // Each slot in the order it comes, past what went in before: book text never fills a slot.
    std::string script = kPrepareScript;
    std::size_t from = 0;
    const auto fill = [&script, &from](const std::string& slot, const std::string& value) {
        const std::size_t at = script.find(slot, from);
        if (at == std::string::npos) return;
        script.replace(at, slot.size(), value);
        from = at + value.size();
    };
    fill("WIDTH", jsonNumber(std::lround(bounds().size.width)));
    fill("MARK_SEARCH", terms.empty() ? std::string("-1") : "highlightSearchResults(" + jsonString(terms) + ")");
    fill("MARK_ANNOTATIONS", annotated ? "highlightAnnotations(" + ids + ", " + locations + ")" : std::string("0"));
    fill("PERCENT", n.atEnd ? "1" : "0");
    std::weak_ptr<ui::View> weak = weak_from_this();
    n.host->evaluateLater(script, [weak, generation](const std::string& answer) {
        auto view = weak.lock();
        if (!view) return;
        auto& self = static_cast<FVEPUBBookView&>(*view);
        Neighbour& n = self.neighbour_;
        if (generation != n.generation || n.section == FVBookNotFound) return;
        const std::size_t first = answer.find(',');
        const std::size_t second = first == std::string::npos ? first : answer.find(',', first + 1);
        if (second == std::string::npos) {
            // Not laid out (a page that never got its width, or that ended): a turn loads it.
            self.dropNeighbour();
            return;
        }
        n.pageCount = std::max(1, intOf(answer.substr(0, first)));
        n.percent = numberOf(answer.substr(first + 1, second - first - 1));
        n.searchCount = intOf(answer.substr(second + 1));
        n.ready = true;
    });
}

void FVEPUBBookView::releaseNeighbour() {
    dropNeighbour();
    if (auto host = std::move(neighbour_.host)) host->view()->removeFromSuperview();
}

void FVEPUBBookView::dropNeighbour() {
    Neighbour& n = neighbour_;
    ++n.generation;
    n.section = FVBookNotFound;
    n.ready = false;
    n.key.clear();
    if (n.host && n.host->isLoading()) n.host->stopLoading();
}

bool FVEPUBBookView::turnIntoNeighbour(int section, bool atEnd, int direction) {
    bool readyAtEnd = false;
    if (readyNeighbour(&readyAtEnd) != section || readyAtEnd != atEnd) return false;
    Neighbour& n = neighbour_;
    const int newPage = std::clamp(static_cast<int>(std::trunc(n.pageCount * n.percent + 0.00001)) + 1, 1, n.pageCount);
    const double count = n.pageCount;
    const double readPosition = newPage <= 1 ? section : section + (newPage - 1) / count + 0.05 / count;
    // As a turn inside the section: the screen left is still shown while the delegate hears it.
    double slide = 0.0;
    if (delegate()) slide = delegate()->bookViewWillLoadReadPosition(*this, readPosition, direction, false);
    if (slide_) {
        slide_->cancel();
        slide_.reset();
    }
    // The page left stays as it is, the neighbour of a turn back.
    Neighbour left;
    left.section = section_;
    left.atEnd = direction > 0;
    left.ready = pageReady_ && !host_->isLoading();
    left.pageCount = pageCount_;
    left.percent = percent_;
    left.searchCount = searchTerms_ && !searchTerms_->empty() ? static_cast<int>(searchResultPercents_.size()) : -1;
    left.pageBytes = pageBytes_;
    left.loadEstimate = loadEstimate_;
    left.parseKey = pageParseKey_;

    std::swap(host_, n.host);
    wireHost(*host_, true);
    wireHost(*n.host, false);
    section_ = section;
    pageCount_ = n.pageCount;
    percent_ = n.percent;
    pageBytes_ = n.pageBytes;
    loadEstimate_ = n.loadEstimate;
    pageParseKey_ = n.parseKey;
    pageReady_ = true;
    setTargetPercent(atEnd ? 1.0 : 0.0);
    if (searchTerms_ && !searchTerms_->empty() && n.searchCount >= 0)
        searchResultPercents_.assign(static_cast<std::size_t>(n.searchCount), std::nullopt);
    annotationPercents_.clear();
    if (!annotations_.empty()) {
        std::string ids, locations;
        annotationArrays(section_, ids, locations, &annotationPercents_);
    }
    const int generation = n.generation + 1;
    const std::string key = n.key;
    left.host = std::move(n.host);
    n = std::move(left);
    n.generation = generation;
    if (n.ready)
        n.key = key;
    else
        n.section = FVBookNotFound;

    auto shown = host_->view();
    shown->setUserInteractionEnabled(true);
    shown->setAlpha(1.0);
    bringSubviewToFront(shown.get());
    if (slide > 0 && std::isfinite(slide))
        slideHosts(*n.host, slide, direction);
    else
        settleHosts();
    didShowScreen();
    return true;
}

void FVEPUBBookView::settleHosts() {
    const ui::Rect frame = bounds();
    host_->view()->setFrame(frame);
    host_->view()->setAlpha(1.0);
    if (auto& other = neighbour_.host) {
        auto view = other->view();
        view->setFrame(neighbourFrame());
        view->setAlpha(1.0);
        view->setUserInteractionEnabled(false);
    }
}

ui::Rect FVEPUBBookView::neighbourFrame() const {
    // The neighbour is drawn all the time, so that its frames are taken and its page shows at
    // once when it comes up (a web view never drawn keeps its last frame until it is): below
    // an opaque page, or beside a page that lets the backdrop through, where the reading
    // screen cuts it off.
    ui::Rect frame = bounds();
    if (webViewBackgroundColorName() == "transparent") frame.origin.x += frame.size.width;
    return frame;
}

void FVEPUBBookView::slideHosts(FVEPUBPageHost& leaving, double seconds, int direction) {
    // The two pages move side by side, as the pages of a section do in a slide.
    std::weak_ptr<ui::View> coming = host_->view(), going = leaving.view();
    const double w = bounds().size.width, h = bounds().size.height;
    const double side = direction > 0 ? 1.0 : -1.0;
    host_->view()->setFrame({side * w, 0, w, h});
    const auto ease = anim::TimingFunction::easeInEaseOut();
    std::weak_ptr<ui::View> weak = weak_from_this();
    slide_ = anim::FrameTicker::start(
        widget(), seconds,
        [coming, going, w, h, side, ease](double t) {
            const double x = side * w * (1.0 - ease.evaluate(t));
            if (auto view = coming.lock()) view->setFrame({x, 0, w, h});
            if (auto view = going.lock()) view->setFrame({x - side * w, 0, w, h});
        },
        [weak] {
            auto view = weak.lock();
            if (!view) return;
            auto& self = static_cast<FVEPUBBookView&>(*view);
            self.slide_.reset();
            self.settleHosts();
        });
    // The pages are drawn already: the frame nearest the end shows them in place.
    slide_->endOnNearestFrame();
}

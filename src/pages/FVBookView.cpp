/*
 * Picks and builds the page view for an opened book, and holds the arithmetic shared by views that
 * show one section at a time. bookViewForContent derives a view class name from the content, looks
 * it up in the registry and calls the constructor found there; a name that leads nowhere ends in
 * an exception. The section helpers work on one number, section plus fraction, which is split for
 * loading and joined again for the delegate.
 */
#include "FVBookView.h"

#include <climits>
#include <cmath>

#include "FVBookContent.h"
#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"
#include "FVEPUBBookView.h"
#include "FVEPUBPictureBookView.h"
#include "FVPDFBookView.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

namespace {

constexpr std::string_view kContentSuffix = "BookContent";
constexpr std::string_view kViewSuffix = "BookView";

using Registry = std::map<std::string, FVBookView::Constructor>;

// Every page view the program has, by class name. A format adds its view here, next to
// its content class, so a view cannot go missing through a forgotten link-time
// registration.
Registry builtInViewClasses() {
    return {
        {FVEPUBBookView::ClassName,
         [](const ui::Rect& frame, const std::shared_ptr<FVBookContent>& content) -> std::shared_ptr<FVBookView> {
             return std::make_shared<FVEPUBBookView>(frame, content);
         }},
        {FVEPUBPictureBookView::ClassName,
         [](const ui::Rect& frame, const std::shared_ptr<FVBookContent>& content) -> std::shared_ptr<FVBookView> {
             return std::make_shared<FVEPUBPictureBookView>(frame, content);
         }},
        {FVPDFBookView::ClassName,
         [](const ui::Rect& frame, const std::shared_ptr<FVBookContent>& content) -> std::shared_ptr<FVBookView> {
             return std::make_shared<FVPDFBookView>(frame, content);
         }},
    };
}

Registry& registry() {
    // Filled on first use, so the built-in views are in place before any outside registration,
    // which can then replace one of them.
    static Registry r = builtInViewClasses();
    return r;
}

[[noreturn]] void raise(const std::string& format, const std::string& contentClass) {
    throw core::Exception(FVBookView::ContentException, format + contentClass);
}

}  // namespace

FVBookView::FVBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content)
    : ui::View(frame), content_(std::move(content)) {}

FVBookView::~FVBookView() = default;

std::shared_ptr<FVBookView> FVBookView::bookViewForContent(const std::shared_ptr<FVBookContent>& content,
                                                           const ui::Rect& frame) {
    const std::string contentClass = content ? content->className() : std::string("(null)");
    if (!content) raise("Cannot initialize view for: ", contentClass);

    std::string viewClass;
    // A custom name is used as it stands, without the suffix rule; an empty one counts as none.
    if (auto custom = content->customBookViewClassName(); custom && !custom->empty()) {
        viewClass = *custom;
    } else {
        // FVEPUBBookContent loses its last 11 characters and becomes FVEPUBBookView. The suffix
        // test also keeps the subtraction below from wrapping round on a shorter name.
        if (!contentClass.ends_with(kContentSuffix)) raise("Cannot initialize view for: ", contentClass);
        viewClass = contentClass.substr(0, contentClass.size() - kContentSuffix.size()) + std::string(kViewSuffix);
    }

    const auto& classes = registry();
    auto it = classes.find(viewClass);
    if (it == classes.end()) raise("No view type for: ", contentClass);
    // An entry may hold an empty function, and calling that would throw std::bad_function_call
    // instead of the content exception.
    if (!it->second) raise("No view constructor for: ", contentClass);
    // Copied: the constructor may itself change the registry.
    const Constructor construct = it->second;
    auto view = construct(frame, content);
    // A constructor that makes nothing has failed to set the view up for this content.
    if (!view) raise("Cannot initialize view for: ", contentClass);
    return view;
}

void FVBookView::registerViewClass(const std::string& name, Constructor constructor) {
    registry()[name] = std::move(constructor);
}

void FVBookView::unregisterViewClass(const std::string& name) { registry().erase(name); }

bool FVBookView::isViewClassRegistered(const std::string& name) { return registry().contains(name); }

FVBookView::ScopedViewClass::ScopedViewClass(std::string name, Constructor constructor) : name_(std::move(name)) {
    auto& r = registry();
    // previous_ stays empty for a name that was not registered, which tells the destructor to
    // erase the entry. Scopes on the same name must end in reverse order, or an older state is put
    // back too late.
    if (auto it = r.find(name_); it != r.end()) previous_ = it->second;
    r[name_] = std::move(constructor);
}

FVBookView::ScopedViewClass::ScopedViewClass(std::string name) : name_(std::move(name)) {
    auto& r = registry();
    if (auto it = r.find(name_); it != r.end()) {
        previous_ = it->second;
        r.erase(it);
    }
}

FVBookView::ScopedViewClass::~ScopedViewClass() {
    if (previous_)
        registry()[name_] = std::move(*previous_);
    else
        registry().erase(name_);
}

bool FVBookView::loadBookTargetPosition(const FVBookTargetPosition&) { return false; }

std::string FVBookView::locationOfReadPosition(double readPosition) {
    // Six decimals: 3.25 is stored as 3.250000, and a position that is not finite as 0.000000.
    return core::formatDouble(std::isfinite(readPosition) ? readPosition : 0.0, "%f");
}

double FVBookView::readPositionOfLocation(const std::string& location) {
    // Text that is no number gives 0.0, the start of the book.
    return core::parseDouble(location).value_or(0.0);
}

double FVBookView::announcedReadPosition(int section, double targetPercent, bool searchResultPending) {
    // Section 3 at 0.25 is announced as 3.25. A target of 1.0 means the section's end, but the sum
    // would be 4.0, the start of the next section, so it is announced as unknown.
    return !searchResultPending && targetPercent < 0.99999 ? section + targetPercent : -1.0;
}

// From section 2 to 5 gives 3. With nothing shown, subtracting FVBookNotFound would give a huge
// negative number that reads as a backward move.
int FVBookView::sectionDirection(int shown, int section) { return shown == FVBookNotFound ? 0 : section - shown; }

bool FVBookView::splitReadPosition(double readPosition, int& section, double& fraction) {
    // The upper bound keeps the cast within int and keeps FVBookNotFound from coming out as a
    // section. On false the outputs are left untouched; 3.25 gives section 3 and fraction 0.25.
    if (!std::isfinite(readPosition) || readPosition < 0 || readPosition >= INT_MAX) return false;
    const double whole = std::floor(readPosition);
    section = static_cast<int>(whole);
    fraction = readPosition - whole;
    return true;
}

bool FVBookView::startSectionLoad(const SectionLoad& load, const std::function<void(double, int)>& announce,
                                  const std::function<void(int)>& loader) {
    // FVBookNotFound is refused here too, since no count exceeds it. Nothing has been announced at
    // this point, so a refused load leaves the delegate undisturbed.
    if (load.section < 0 || load.section >= load.count) return false;
    announce(announcedReadPosition(load.section, load.targetPercent, load.searchResultPending),
             sectionDirection(load.shown, load.section));
    loader(load.section);
    return true;
}

void FVBookView::reloadSectionAtReadPosition(double readPosition, const std::function<void(double)>& setTarget,
                                             const std::function<bool(int)>& loadSection) {
    int section = 0;
    double fraction = 0.0;
    if (!splitReadPosition(readPosition, section, fraction)) return;
    // The target goes in first because a view's section loader may read it at once, as the EPUB
    // view does for the position it announces.
    setTarget(fraction);
    loadSection(section);
}

int FVBookView::highlight(bool, ui::Point, std::any* token) {
    // Cleared so that a token reused from an earlier hit test does not carry its old value into
    // the follow-up calls.
    if (token) token->reset();
    return FVBookViewObjectNone;
}

std::optional<std::string> FVBookView::textAtPoint(ui::Point, const std::any&, bool* leftToRight,
                                                   core::Range* closestWordRange) {
    if (leftToRight) *leftToRight = true;
    if (closestWordRange) *closestWordRange = core::Range{static_cast<std::size_t>(FVBookNotFound), 0};
    return std::nullopt;
}

std::shared_ptr<FVBookNavigationPoint> FVBookView::navigationPointForBookTargetPosition(
    const FVBookTargetPosition& target) const {
    // The target's own point wins over that of its search result. A null answer covers both no
    // point and a hit marked as having none, so an override that falls back to the section has to
    // test the mark itself.
    if (target.navigationPoint()) return target.navigationPoint();
    if (const auto& result = target.searchResult()) {
        // Unset, or set to the null marker: either way no point.
        if (const auto& point = result->navigationPoint(); point && *point) return *point;
    }
    return nullptr;
}

/*
 * Builds and runs a panel that shows one passage in a word-by-word text view, with a web page to
 * fall back on for text that view cannot lay out. The build function makes the views,
 * awakeFromNib() then titles, styles and wires them, and setText() comes after both. setText()
 * picks one of the two views, and from then on the hidden flag of webView tells the commands where
 * to read the selection. Commands pass text or a range of UTF-16 units to the delegate, while
 * one-shot timers clear pressed segments and delay the edit menu.
 */
#include "FVTextDetailView.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "FVDetailPanelInterface.h"
#include "FVBookTargetPosition.h"
#include "FVColorAdditions.h"
#include "FVContentSelectionView.h"
#include "FVSegmentedControlAdditions.h"
#include "FVStringAdditions.h"
#include "FVTextView.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/WebView.h"

namespace {

using FVDetailPanelInterface::Objects;

// The panel at the popover's size; the views get their final frames here, before any text.
void buildInterface(Objects& objects) {
    const ui::Rect frame{0, 0, 320, 480};
    auto panel = std::make_shared<FVTextDetailView>(frame);
    panel->setBackgroundColor(gfx::Color::white());

    panel->textView = FVTextView::make(frame);
    panel->textView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // Transparent at first: setText() fades this view in once the passage is laid out, selected
    // and scrolled into place.
    panel->textView->setAlpha(0.0);
    panel->addSubview(panel->textView);

    panel->webView = std::make_shared<ui::WebView>(frame);
    panel->webView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    panel->webView->setAlpha(0.0);
    // The page is hidden as well as transparent, because the hidden flag is what later tells which
    // of the two views is in use.
    panel->webView->setHidden(true);
    panel->addSubview(panel->webView);

    panel->loadView = FVDetailPanelInterface::addSpinner(*panel, ui::ActivityIndicatorViewStyle::Gray);
    panel->toolbar = FVDetailPanelInterface::addToolbar(*panel);

    // The handlers hold the panel by plain pointer. The panel owns these controls, so a shared
    // pointer in a handler would make a cycle and the panel would never be freed.
    auto self = panel.get();
    panel->stopButton = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Stop, [self] { self->dismissAction(); });
    panel->toolbar->setItems({panel->stopButton});

    const ui::Rect controlFrame{frame.width() - 250, 7, 240, 30};
    panel->textControl = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Define", "Annotate", "Share"},
                                                                controlFrame);
    panel->textControl->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
    // Off until a passage shows: setText() turns the controls on, or webViewDidFinishLoad() does
    // so for this one when the page is used.
    panel->textControl->setEnabled(false);
    panel->textControl->addAction([self] { self->textControlAction(); }, ui::ControlEventValueChanged);
    panel->toolbar->addSubview(panel->textControl);
    // Made with two segments; awakeFromNib() cuts them down to one.
    panel->shareControl = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Share", "Share"},
                                                                 ui::Rect{frame.width() - 90, 7, 80, 30});
    panel->shareControl->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
    panel->shareControl->setEnabled(false);
    panel->shareControl->addAction([self] { self->shareControlAction(); }, ui::ControlEventValueChanged);
    panel->toolbar->addSubview(panel->shareControl);
    objects.push_back(panel);
}

// A CSS string's inside: anything but letters, digits, blanks, "-" and "_" as a CSS escape,
// so no quote, backslash or "<" of a setting can end the string or the style element.
std::string cssStringContent(const std::string& text) {
    // For example, A"b becomes A\22 b: the quote is code point 0x22, and the blank after the
    // digits ends the escape. Without that blank a CSS reader would take the b as one more hex
    // digit.
    std::string out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        // A malformed byte counts as U+FFFD and moves on by one byte only, so the text after it is
        // still read and the loop cannot stall.
        gunichar c = g_utf8_get_char_validated(p, end - p);
        const char* next = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) ? p + 1 : g_utf8_next_char(p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) c = 0xFFFD;
        if (c < 0x80 && (g_ascii_isalnum(static_cast<char>(c)) || c == ' ' || c == '-' || c == '_')) {
            out += static_cast<char>(c);
        } else if (c != 0) {
            char buf[16];
            g_snprintf(buf, sizeof buf, "\\%x ", c);
            out += buf;
        }
        p = next;
    }
    return out;
}

// Ranges count UTF-16 units but the string is UTF-8, so both ends are converted first. In "é b"
// the range {2, 1} starts at byte 3, since é takes two bytes but one unit, and gives "b". Ends
// that come out reversed give an empty string instead of a wrapped length.
std::string textFromUtf16Range(const std::string& text, core::Range range) {
    const std::size_t from = core::byteOffsetForUtf16(text, range.location);
    const std::size_t to = core::byteOffsetForUtf16(text, range.location + range.length);
    return text.substr(from, to > from ? to - from : 0);
}

// Both markers for "not found" fail here, and so does an empty range: a bare caret position counts
// as no selection.
bool isValid(core::Range r) {
    return r.location != core::NotFound && r.location < static_cast<std::size_t>(FVBookNotFound) && r.length > 0;
}

// The folder is served once, on the first call. The slash at the end matters: relative names in
// the page resolve inside the folder only with it.
const std::string& resourceBase() {
    static const std::string base = std::string(ui::WebView::BookScheme) + "://" +
                                    ui::WebView::serveFolder(core::Bundle::main().resourcePath()) + "/";
    return base;
}

// A missing file gives an empty string, and the two callers below then keep that empty text for
// the life of the process.
std::string resource(const std::string& name, const std::string& type) {
    std::string text;
    if (const auto path = core::Bundle::main().pathForResource(name, type)) core::Paths::readFile(*path, text);
    return text;
}

// Read once per process.
const std::string& pageTemplate() {
    static const std::string text = resource("textdetail-template", "html");
    return text;
}
const std::string& pageFunctions() {
    static const std::string text = resource("textdetail-functions", "js");
    return text;
}

}  // namespace

std::shared_ptr<FVTextDetailView> FVTextDetailView::loadFromInterface() {
    return FVDetailPanelInterface::load<FVTextDetailView>(InterfaceName, &buildInterface);
}

FVTextDetailView::FVTextDetailView(const ui::Rect& frame) : ui::View(frame) {}

FVTextDetailView::~FVTextDetailView() {
    // The timers go first, so none of them fires into a panel that is being taken apart.
    for (auto* timer : {&menuTimer_, &textDeselectTimer_, &shareDeselectTimer_})
        if (*timer) (*timer)->invalidate();
    // The text view may outlive the panel, as a running fade holds a shared pointer to it, so its
    // plain delegate pointer must be cleared.
    if (textView) textView->setDelegate(nullptr);
    if (webView) {
        webView->shouldStartLoad = nullptr;
        webView->didFinishLoad = nullptr;
        webView->stopLoading();
    }
}

void FVTextDetailView::awakeFromNib() {
    const char* const titles[] = {"Define", "Annotate", "Share"};
    for (std::size_t i = 0; i < textControl->numberOfSegments() && i < 3; ++i) textControl->setTitle(core::L(titles[i]), i);
    FVSegmentedControlAdditions::resizeAndTitleSegmentsForControlWidth(*textControl);
    while (shareControl->numberOfSegments() > 1) shareControl->removeSegmentAtIndex(shareControl->numberOfSegments() - 1);
    shareControl->setTitle(core::L("Share"), 0);
    FVSegmentedControlAdditions::resizeAndTitleSegmentsForControlWidth(*shareControl);
    styleTextView();
    // The page paints the reader's own background itself; a web view with a clear background
    // shows nothing at all under WebKitGTK here, so this one stays opaque.
    webView->setOpaque(true);
    webView->setBackgroundColor(std::nullopt);
    webView->setUserScript(pageFunctions());
    // Only the panel's own page: no link, form, reload or redirect leaves it.
    webView->shouldStartLoad = [](const ui::WebNavigationAction& action) {
        return action.type == ui::WebNavigationType::Other && action.startedByView;
    };
    // The page may finish loading after the panel is gone, hence the weak pointer. It also means
    // the panel must already be owned by a shared pointer when this method runs, so it cannot be
    // called from the constructor.
    std::weak_ptr<ui::View> weak = weak_from_this();
    webView->didFinishLoad = [weak] {
        if (auto self = weak.lock()) static_cast<FVTextDetailView*>(self.get())->webViewDidFinishLoad();
    };
    orientation_ = 1;
    // On an iPad the toolbar loses its Stop button; the segmented controls are subviews of the
    // toolbar, not items, and stay.
    if (ui::Device::current().isiPad()) toolbar->setItems({});
}

void FVTextDetailView::styleTextView() {
    auto& d = FolivoDefaults::sharedDefaults();
    const bool inverse = d.invertTheme();
    const std::string background = inverse ? d.inverseBackgroundColorName().value_or("") : d.backgroundColorName().value_or("");
    const std::string foreground = inverse ? d.inverseForegroundColorName().value_or("") : d.foregroundColorName().value_or("");
    // Colour and pattern exclude each other, so setting one clears the other. A setting that
    // cannot be read leaves the background as it was.
    if (auto paint = FVColorAdditions::colorWithDefaultsString(background)) {
        if (paint->isPattern()) {
            textView->setBackgroundColor(std::nullopt);
            textView->setBackgroundPattern(paint->pattern);
        } else {
            textView->setBackgroundPattern({});
            textView->setBackgroundColor(paint->color);
        }
    }
    // Text cannot be painted with a texture, so a pattern here leaves the text colour alone.
    if (auto paint = FVColorAdditions::colorWithDefaultsString(foreground); paint && !paint->isPattern())
        textView->setTextColor(paint->color);
    // The page's typeface, which the night theme leaves alone.
    const std::string face = d.fontFace().value_or("");
    // A font scale of 1.0 gives 17.6 units. The fallback page gets the same factor as a whole
    // number, so a change here needs one in templateValues() too.
    textView->setFont({d.fontScale() * 16.0 * 1.1, false, face});
    textView->setLineSpacing(d.lineSpacing());
    // Margins are stored as fractions of the 320-unit panel width, the vertical one included: 0.05
    // gives 16 units. The bottom margin adds the toolbar's height, so the last line can be
    // scrolled clear of it.
    const double vertical = d.verticalMargin() * 320.0, horizontal = d.horizontalMargin() * 320.0;
    textView->setMargins({vertical, horizontal, vertical + toolbar->bounds().height(), horizontal});
    textView->setDelegate(this);
}

// This holds for the fallback page too, since setText() hands the passage to the text view before
// it chooses.
const std::string& FVTextDetailView::text() const { return textView->text(); }

void FVTextDetailView::setText(const std::string& text, bool leftToRight, core::Range selectedRange, std::any token) {
    token_ = std::move(token);
    // Text and direction go in before the question is asked, because canLayoutText() lays out the
    // words at once to find its answer.
    textView->setText(text);
    textView->setLeftToRight(leftToRight);
    if (textView->canLayoutText()) {
        // A range that is not valid is turned into the one "not found" form, which clears the
        // selection.
        textView->setSelectedRange(isValid(selectedRange) ? selectedRange
                                                          : core::Range{static_cast<std::size_t>(FVBookNotFound), 0});
        textView->scrollToSelectedRangeAnimated(false);
        textControl->setEnabled(true);
        shareControl->setEnabled(true);
        loadView->stopAnimating();
        fadeIn(*textView);
        return;
    }
    textView->setHidden(true);
    webView->setHidden(false);
    // Kept before the page is built: templateValues() takes the passage from here, and
    // selectedRangeInWebView() later checks the page's answers against its length. The commands
    // stay disabled until the page has loaded.
    webText_ = text;
    loadHTML();
    shareControl->setHidden(true);
    textControl->setHidden(false);
}

// The animation shares ownership of the view, so a panel closed during the fade does not leave it
// with a dead pointer.
void FVTextDetailView::fadeIn(ui::View& view) {
    auto target = view.shared_from_this();
    ui::View::animate(kFadeDuration, [target] { target->setAlpha(1.0); });
}

std::vector<core::Value> FVTextDetailView::templateValues() const {
    auto& d = FolivoDefaults::sharedDefaults();
    const bool inverse = d.invertTheme();
    const std::string background = inverse ? d.inverseBackgroundColorName().value_or("") : d.backgroundColorName().value_or("");
    const std::string foreground = inverse ? d.inverseForegroundColorName().value_or("") : d.foregroundColorName().value_or("");
    const std::string face = d.fontFace().value_or("");
    std::string backgroundCSS;
    // A hex colour goes in as it stands; any other setting is taken as the name of a PNG. "My
    // Paper" becomes url('My%20Paper.png'), and a quote in the name is escaped too, so it cannot
    // end the url.
    if (FVColorAdditions::isColorHexString(background)) {
        backgroundCSS = background;
    } else {
        // A texture of the resources folder, which the page gets as its base address.
        gchar* escaped = g_uri_escape_string(FVStringAdditions::stringByTrimmingWhitespace(background).c_str(), nullptr, FALSE);
        backgroundCSS = std::string("url('") + escaped + ".png')";
        g_free(escaped);
    }
    // This value enters the style sheet unescaped, so only the listed words pass. The comparison
    // is exact: "Left", or no setting at all, becomes "justify".
    std::string alignment = d.textAlignment().value_or("");
    static const char* const allowed[] = {"left", "right", "center", "justify", "start", "end"};
    if (std::none_of(std::begin(allowed), std::end(allowed), [&](const char* a) { return alignment == a; }))
        alignment = "justify";
    const double toolbarHeight = toolbar->bounds().height();
    // Before the fallback has been used there is no stored page text, and the text view's passage
    // stands in.
    const std::string passage = webText_.empty() ? textView->text() : webText_;
    // Order is the only link between a value and its place in the template, so adding or moving
    // one needs the same change there. A text colour that is no hex string becomes black, and a
    // font scale of 1.25 gives 138 after rounding.
    return {
        core::Value(backgroundCSS),
        core::Value(FVColorAdditions::isColorHexString(foreground) ? foreground : std::string("#000000")),
        core::Value(cssStringContent(face)),
        core::Value(static_cast<std::int64_t>(std::lround(d.fontScale() * 110.0))),
        core::Value(alignment),
        core::Value(static_cast<double>(d.lineSpacing())),
        core::Value(d.verticalMargin() * 320.0),
        core::Value(d.verticalMargin() * 320.0 + toolbarHeight),
        core::Value(d.horizontalMargin() * 320.0),
        core::Value(d.horizontalMargin() * 320.0),
        core::Value(FVStringAdditions::stringByEscapingXMLEntities(passage)),
    };
}

// The test must match the one in templateValues(): whenever that writes a relative texture name,
// the page needs this address to find the file.
std::string FVTextDetailView::templateBaseURL() const {
    auto& d = FolivoDefaults::sharedDefaults();
    const std::string background = d.invertTheme() ? d.inverseBackgroundColorName().value_or("") : d.backgroundColorName().value_or("");
    return FVColorAdditions::isColorHexString(background) ? std::string() : resourceBase();
}

void FVTextDetailView::loadHTML() {
    webView->loadHTMLString(FVStringAdditions::stringByFillingTemplate(pageTemplate(), templateValues()),
                            templateBaseURL());
}

void FVTextDetailView::webViewDidFinishLoad() {
    // Completes what setText() left open for the page. The share control is not enabled, as it is
    // hidden on this path.
    loadView->stopAnimating();
    textControl->setEnabled(true);
    fadeIn(*webView);
}

void FVTextDetailView::afterDelay(double seconds, std::shared_ptr<core::Timer>& slot,
                                  std::function<void(FVTextDetailView&)> fn) {
    // Each slot holds one pending call and a new one replaces it: two presses 0.1 seconds apart
    // clear the segment once, counted from the second press.
    if (slot) slot->invalidate();
    std::weak_ptr<ui::View> weak = weak_from_this();
    // A panel closed meanwhile hears nothing.
    slot = core::Timer::scheduled(seconds, false, [weak, fn](core::Timer&) {
        if (auto self = weak.lock()) fn(*static_cast<FVTextDetailView*>(self.get()));
    });
}

void FVTextDetailView::textViewSelectedRangeDidChange(FVTextView& view, core::Range range) {
    // Exactly one of the two controls shows: the three commands for a selection, the lone Share
    // without one.
    const bool valid = isValid(range);
    textControl->setHidden(!valid);
    shareControl->setHidden(valid);
    // No menu before the reading screen has reported the panel as shown.
    if (!displayMenu_) return;
    if (view.areAllWordsSelected())
        afterDelay(kAllSelectedMenuDelay, menuTimer_, [](FVTextDetailView& self) { self.textView->displayMenu(); });
    else
        textView->displayMenu();
}

void FVTextDetailView::displayMenuControllerForSelectedRange() {
    // The flag is set even when the page is in use; from here on, each selection change in the
    // text view may bring up the menu.
    displayMenu_ = true;
    if (webView->isHidden()) textView->displayMenu();
}

void FVTextDetailView::dismissAction() {
    if (dismiss_) dismiss_(*this);
}

std::string FVTextDetailView::js(const std::string& script) { return webView->evaluateScript(script); }

std::string FVTextDetailView::selectedTextInTextView() const {
    const core::Range range = textView->selectedRange();
    if (!isValid(range)) return {};
    return textFromUtf16Range(textView->text(), range);
}

// The script answers "location,length", so "12,5" gives {12, 5}. Anything else, such as "-1,0" or
// an empty answer, counts as not found.
core::Range FVTextDetailView::selectedRangeInWebView() {
    const core::Range none{static_cast<std::size_t>(FVBookNotFound), 0};
    const std::string answer = js("selectedTextRange();");
    const std::size_t comma = answer.find(',');
    if (comma == std::string::npos) return none;
    auto whole = [](const std::string& s, std::size_t& out) {
        // Digits only, since std::stoul throws on text that is no number. At most nine of them, so
        // neither the conversion nor the sum of both numbers can overflow.
        if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        out = static_cast<std::size_t>(std::stoul(s));
        return true;
    };
    std::size_t location = 0, length = 0;
    if (!whole(answer.substr(0, comma), location) || !whole(answer.substr(comma + 1), length)) return none;
    // A range must end within the passage: with 20 units of text, "18,5" is refused.
    if (location + length > core::utf16Length(webText_)) return none;
    return {location, length};
}

void FVTextDetailView::textControlAction() {
    const int segment = textControl->selectedSegmentIndex();
    if (segment == ui::SegmentedControl::NoSegment) return;
    // Whatever is chosen takes the panel's place: its edit menu goes now, not when the panel
    // has faded out (it would take the next Escape meant for the dictionary or the editor).
    if (menuTimer_) menuTimer_->invalidate();
    ui::MenuController::sharedMenuController().setMenuVisible(false, false);
    const bool web = !webView->isHidden();
    switch (segment) {
        case Define: {
            // With nothing selected in the text view, the delegate gets an empty string here.
            const std::string text = web ? js("selectedText();") : selectedTextInTextView();
            if (delegate_) delegate_->textDetailViewDefineText(*this, text);
            break;
        }
        case Annotate: {
            const core::Range range = web ? selectedRangeInWebView() : textView->selectedRange();
            if (delegate_) delegate_->textDetailViewAnnotateRange(*this, range);
            break;
        }
        case Share: {
            // Left unset when nothing is selected, which the delegate takes as a request to share
            // the whole passage; an empty string would not say that.
            std::optional<std::string> text;
            if (web) {
                const std::string answer = js("selectedText();");
                if (!answer.empty()) text = answer;
            } else {
                // Whatever is selected, one word included, is the passage shared.
                const std::string selected = selectedTextInTextView();
                if (!selected.empty()) text = selected;
            }
            if (delegate_) delegate_->textDetailViewShareText(*this, text);
            break;
        }
        default: break;
    }
    // The segment stays marked for a moment as feedback and is then cleared, so the control works
    // like a row of buttons and keeps no choice.
    afterDelay(kDeselectDelay, textDeselectTimer_, [](FVTextDetailView& self) { self.deselectTextControl(); });
}

void FVTextDetailView::shareControlAction() {
    if (shareControl->selectedSegmentIndex() == ui::SegmentedControl::NoSegment) return;
    // No selection is looked up: this control shows only while there is none. Its timer slot is
    // its own, so it cannot cancel the clearing of the other control.
    if (delegate_) delegate_->textDetailViewShareText(*this, std::nullopt);
    afterDelay(kDeselectDelay, shareDeselectTimer_, [](FVTextDetailView& self) { self.deselectShareControl(); });
}

void FVTextDetailView::deselectTextControl() { textControl->setSelectedSegmentIndex(ui::SegmentedControl::NoSegment); }

void FVTextDetailView::deselectShareControl() { shareControl->setSelectedSegmentIndex(ui::SegmentedControl::NoSegment); }

bool FVTextDetailView::shouldAutorotateToInterfaceOrientation(int orientation) {
    return FVViewControllerAdditions::shouldAutorotateToInterfaceOrientation(orientation);
}

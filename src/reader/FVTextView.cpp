/*
 * Splits a passage into words, places them in justified lines with Pango, draws them and
 * translates a selection of words to and from UTF-16 ranges. Words, the white space before them,
 * their lengths and their frames lie in parallel arrays under one word index, which is also the
 * item index of the selection view. Setters that affect the layout only discard the frames;
 * initializeWordFrames() rebuilds them in the next layout pass or when a method needs them sooner.
 * prepare() must run before the setters, as they use the views it makes.
 */
#include "FVTextView.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "FVBookTargetPosition.h"
#include "FVContentSelectionView.h"
#include "FVStringAdditions.h"
#include "FVTextDrawingView.h"
#include "platform/ui/Pasteboard.h"

namespace {

// The code meets two markers for "no position"; anything from FVBookNotFound upwards counts as
// one.
bool isNotFound(std::size_t location) { return location == core::NotFound || location >= std::size_t(FVBookNotFound); }

}  // namespace

FVTextView::FVTextView(const ui::Rect& frame) : ui::View(frame) {}

FVTextView::~FVTextView() {
    // The child views hold plain pointers to this object and may be kept alive by others, so each
    // link is cut before it goes.
    if (scrollView_) scrollView_->setDelegate(nullptr);
    if (selectView_) {
        selectView_->setContentLayout(nullptr);
        selectView_->setDelegate(nullptr);
    }
    if (layout_) g_object_unref(layout_);
}

// The selection view is added last and so lies above the words. Both it and the drawing view
// stretch with the content view, which has no height until the words are laid out; zooming the
// content view scales them together.
void FVTextView::prepare() {
    scrollView_ = std::make_shared<ui::ScrollView>(bounds());
    scrollView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    scrollView_->setDelegate(this);
    scrollView_->setMaximumZoomScale(kMaximumZoomScale);
    scrollView_->setClipsToBounds(true);
    addSubview(scrollView_);
    scrollViewContent_ = std::make_shared<ui::View>(ui::Rect{0, 0, bounds().width(), 0});
    scrollView_->addSubview(scrollViewContent_);
    textView_ = std::make_shared<FVTextDrawingView>(*this, scrollViewContent_->bounds());
    textView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    scrollViewContent_->addSubview(textView_);
    selectView_ = FVContentSelectionView::make(scrollViewContent_->bounds());
    selectView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    selectView_->setContentLayout(this);
    selectView_->setDelegate(this);
    selectView_->setMagnification(kSelectionMagnification);
    scrollViewContent_->addSubview(selectView_);
}

// --- properties --------------------------------------------------------------------------

void FVTextView::setText(const std::string& text) {
    // The same text again keeps both the layout and the selection.
    if (text == text_) return;
    text_ = text;
    splitText();
    // Selected items are word indexes, and the old ones would point at unrelated words of the new
    // text.
    selectView_->setSelectedItemRange({FVBookNotFound, 0});
    freeWordFrames();
}

void FVTextView::setLeftToRight(bool leftToRight) {
    if (leftToRight == leftToRight_) return;
    leftToRight_ = leftToRight;
    freeWordFrames();
}

void FVTextView::setTextColor(const gfx::Color& color) {
    if (color == color_) return;
    color_ = color;
    // Colour changes no word's size, so a redraw is enough and the frames stay.
    textView_->setNeedsDisplay();
}

void FVTextView::setFont(const ui::Font& font) {
    if (font.size == font_.size && font.bold == font_.bold && font.family == font_.family) return;
    font_ = font;
    freeWordFrames();
}

void FVTextView::setLineSpacing(double spacing) {
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    freeWordFrames();
}

void FVTextView::setMargins(const ui::EdgeInsets& margins) {
    if (margins == margins_) return;
    margins_ = margins;
    freeWordFrames();
}

void FVTextView::setBackgroundColor(std::optional<gfx::Color> color) {
    ui::View::setBackgroundColor(color);
    // The drawing view covers this one and is given the same background.
    textView_->setBackgroundColor(color);
}

void FVTextView::setBackgroundPattern(const gfx::Image& pattern) {
    ui::View::setBackgroundPattern(pattern);
    textView_->setBackgroundPattern(pattern);
}

// --- splitting ---------------------------------------------------------------------------

void FVTextView::splitText() {
    // Each punctuation mark becomes a word of its own, and spaces_[i] is the white space in front
    // of word i. "Hello, world" gives the words "Hello", "," and "world" with the spaces "", ""
    // and " ". An empty space therefore means that the word clings to the one before it, which
    // line breaking and justification rely on.
    words_.clear();
    spaces_.clear();
    const std::string& t = text_;
    // 0: in white space or at the start, 1: in a word, 2: after a punctuation mark.
    int state = 0;
    std::size_t start = 0;
    std::string pendingSpace;
    auto addWord = [&](std::size_t end, std::string space) {
        words_.push_back(t.substr(start, end - start));
        spaces_.push_back(std::move(space));
    };
    const char* begin = t.c_str();
    const char* end = begin + t.size();
    for (const char* p = begin; p < end;) {
        const std::size_t at = static_cast<std::size_t>(p - begin);
        gunichar c = g_utf8_get_char_validated(p, end - p);
        const char* next;
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // A broken byte is part of a word, one byte at a time.
            c = 0xFFFD;
            next = p + 1;
        } else {
            next = g_utf8_next_char(p);
        }
        if (g_unichar_isspace(c)) {
            // White space ends the open word, and start then marks where the space begins, so that
            // it can be cut out when the next word opens.
            if (state == 1 || state == 2) {
                addWord(at, pendingSpace);
                pendingSpace.clear();
                start = at;
            }
            state = 0;
        } else if (FVStringAdditions::isPunctuation(c)) {
            // After white space the gap is saved for this mark; otherwise the mark ends the word
            // or mark before it and has no space of its own.
            if (state == 0) {
                pendingSpace = t.substr(start, at - start);
            } else {
                addWord(at, pendingSpace);
                pendingSpace.clear();
            }
            start = at;
            state = 2;
        } else {
            if (state == 0) {
                pendingSpace = t.substr(start, at - start);
                start = at;
            } else if (state == 2) {
                addWord(at, pendingSpace);
                pendingSpace.clear();
                start = at;
            }
            state = 1;
        }
        p = next;
    }
    // The end of the text closes an open word. White space at the very end belongs to no word and
    // is left out, so it can be neither selected nor copied.
    if (state != 0) addWord(t.size(), pendingSpace);
    // Lengths are kept in UTF-16 units because the ranges exchanged with the panel count in them,
    // while words_ holds UTF-8.
    wordLengths_.resize(words_.size());
    spaceLengths_.resize(words_.size());
    for (std::size_t i = 0; i < words_.size(); ++i) {
        wordLengths_[i] = core::utf16Length(words_[i]);
        spaceLengths_[i] = core::utf16Length(spaces_[i]);
    }
}

// --- laying out --------------------------------------------------------------------------

void FVTextView::freeWordFrames() {
    // Several setters in a row cost one layout: the frames are only dropped here and are built
    // again later.
    wordFrames_.clear();
    wordHeights_.clear();
    lineStarts_.clear();
    laidOut_ = false;
    setNeedsLayout();
}

// One layout serves measuring and drawing. The font set on it by initializeWordFrames() stays in
// place, so words are drawn in the font they were measured with.
PangoLayout* FVTextView::pangoLayout() {
    if (!layout_) {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* context = pango_font_map_create_context(map);
        layout_ = pango_layout_new(context);
        // The layout holds its own reference to the context, so this one can be given up.
        g_object_unref(context);
    }
    return layout_;
}

ui::Size FVTextView::sizeOfWord(const std::string& word) {
    PangoLayout* layout = pangoLayout();
    pango_layout_set_text(layout, word.data(), static_cast<int>(word.size()));
    PangoRectangle logical;
    // The logical extents are used, not the ink: a blank has no ink but does have a width. Pango
    // counts in units of 1/1024, so 15360 means 15.
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

void FVTextView::initializeWordFrames() {
    // Cheap to call again, which is why every method that needs frames may simply call it first.
    if (laidOut_) return;
    {
        PangoLayout* layout = pangoLayout();
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, font_.family.empty() ? "Sans" : font_.family.c_str());
        pango_font_description_set_absolute_size(desc, font_.size * PANGO_SCALE);
        pango_font_description_set_weight(desc, font_.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
    }
    const std::size_t n = words_.size();
    wordFrames_.assign(n, {});
    wordHeights_.assign(n, 0.0);
    lineStarts_.clear();
    // Starts from zero, or a smaller font would keep the line height of a larger one. In the end
    // it is the height of the tallest word and applies to every line.
    lineHeight_ = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const ui::Size s = sizeOfWord(words_[i]);
        wordFrames_[i].size = s;
        wordHeights_[i] = s.height;
        lineHeight_ = std::max(lineHeight_, s.height);
    }
    // A run of white space of any length takes the width of one blank on the line.
    spaceWidth_ = sizeOfWord(" ").width;
    if (n == 0) lineHeight_ = std::max(lineHeight_, sizeOfWord(" ").height);

    const double width = bounds().width();
    const ui::Rect c{margins_.left, margins_.top, width - margins_.left - margins_.right, 0};
    double x = 0, y = 0;
    std::size_t i = 0;
    // "well-known," is split into "well", "-", "known" and ",". The first group is "well" with its
    // hyphen, the second "known" with its comma, so a line may break after the hyphen but never
    // before the comma.
    while (i < n) {
        // A group: this word and every next one that clings to it, up to a hyphen.
        std::size_t end = i + 1;
        while (end < n && spaces_[end].empty() && words_[end - 1] != "-") ++end;
        double groupWidth = 0;
        for (std::size_t k = i; k < end; ++k) groupWidth += wordFrames_[k].size.width;
        // With 288 units of room and x at 250, a group of 50 would reach 300 and starts a new
        // line. A group wider than the whole line stays where it is when x is 0, which avoids an
        // empty line before it; canLayoutText() counts such lines.
        if (lineStarts_.empty()) {
            lineStarts_.push_back(i);
        } else if (x != 0 && x + groupWidth > c.width()) {
            y += lineHeight_ + lineSpacing_;
            x = 0;
            lineStarts_.push_back(i);
        }
        for (std::size_t k = i; k < end; ++k) {
            ui::Rect& f = wordFrames_[k];
            // x runs from the leading edge. For right to left that is the right side: with a left
            // edge of 16, a width of 288 and x at 0, a word 40 wide starts at 264. Shorter words
            // are moved down so that all bottoms meet.
            f.origin.x = leftToRight_ ? c.minX() + x : c.minX() + c.width() - x - f.size.width;
            f.origin.y = c.minY() + y + (lineHeight_ - f.size.height);
            x += f.size.width;
        }
        if (end < n && !spaces_[end].empty()) x += spaceWidth_;
        i = end;
    }
    // The last line keeps its natural spacing.
    for (std::size_t line = 0; line < lineStarts_.size(); ++line) {
        const auto [a, b] = lineWords(line);
        if (line + 1 < lineStarts_.size()) evenlySpaceWordFrames(a, b, c);
        equalizeVerticalWordFrames(a, b);
    }
    // Set before the views are resized, so a layout pass set off by that returns at once.
    laidOut_ = true;

    // Every line counts with its spacing, the last one too: ten lines of 20 with a spacing of 5
    // make 250, plus the margins.
    const double height = static_cast<double>(lineStarts_.size()) * (lineHeight_ + lineSpacing_) + margins_.top +
                          margins_.bottom;
    scrollViewContent_->setFrame({0, 0, width, height});
    scrollView_->setContentSize({width, height});
    textView_->setNeedsDisplay();
    selectView_->setNeedsLayout();
}

std::pair<std::size_t, std::size_t> FVTextView::lineWords(std::size_t line) const {
    const std::size_t a = lineStarts_[line];
    const std::size_t b = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : words_.size();
    return {a, b};
}

void FVTextView::evenlySpaceWordFrames(std::size_t a, std::size_t b, const ui::Rect& c) {
    if (b <= a + 1) return;
    // Only real gaps are widened; a line without them, such as one long word with its comma, is
    // left alone.
    std::size_t spaces = 0;
    for (std::size_t i = a + 1; i < b; ++i)
        if (!spaces_[i].empty()) ++spaces;
    if (spaces == 0) return;
    const ui::Rect& last = wordFrames_[b - 1];
    // The room left is found before any word moves, as last refers to a frame that the loop
    // shifts. If the content ends at 304, the last word at 292 and there are four gaps, each grows
    // by 3.
    const double gap = leftToRight_ ? (c.minX() + c.width() - last.maxX()) / static_cast<double>(spaces)
                                    : (last.minX() - c.minX()) / static_cast<double>(spaces);
    std::size_t k = 0;
    for (std::size_t i = a + 1; i < b; ++i) {
        // The shift adds up along the line: after the second gap it is 6. A word that clings to
        // its neighbour moves by the same amount, so the two stay together.
        if (!spaces_[i].empty()) ++k;
        wordFrames_[i].origin.x += (leftToRight_ ? 1.0 : -1.0) * static_cast<double>(k) * gap;
    }
}

// Gives all frames of a line one top and one height, so they form an even band for hit tests and
// the selection. The words' own heights remain in wordHeights_, which drawing needs to place them.
void FVTextView::equalizeVerticalWordFrames(std::size_t a, std::size_t b) {
    if (a >= b) return;
    double top = std::numeric_limits<double>::max(), bottom = std::numeric_limits<double>::lowest();
    for (std::size_t i = a; i < b; ++i) {
        top = std::min(top, wordFrames_[i].minY());
        bottom = std::max(bottom, wordFrames_[i].maxY());
    }
    for (std::size_t i = a; i < b; ++i) {
        wordFrames_[i].origin.y = top;
        wordFrames_[i].size.height = bottom - top;
    }
}

void FVTextView::layoutSubviews() { initializeWordFrames(); }

bool FVTextView::canLayoutText() {
    initializeWordFrames();
    const std::size_t lines = lineStarts_.size();
    // An empty text counts as laid out, and the division below is spared a zero.
    if (lines == 0) return true;
    const ui::Rect c = contentFrame();
    std::size_t overflowing = 0;
    for (std::size_t line = 0; line < lines; ++line) {
        const auto [a, b] = lineWords(line);
        if (a >= b) continue;
        const ui::Rect& last = wordFrames_[b - 1];
        // The last word reaches furthest in reading direction, so it alone shows whether the line
        // sticks out.
        if (leftToRight_ ? last.maxX() > c.maxX() : last.minX() < c.minX()) ++overflowing;
    }
    // Some overflow is accepted: 3 lines of 10 still pass, while 1 of 2 is already too many and
    // sends the panel to its web page.
    return static_cast<double>(overflowing) / static_cast<double>(lines) < 0.5;
}

// --- content layout ----------------------------------------------------------------------

ui::Rect FVTextView::frameForItemAtIndex(int index) const {
    // An index outside the frames, which includes every index before the layout, gives an empty
    // rectangle.
    if (index < 0 || static_cast<std::size_t>(index) >= wordFrames_.size()) return {};
    return wordFrames_[static_cast<std::size_t>(index)];
}

int FVTextView::indexOfItemAtPoint(ui::Point p, bool nearest) const {
    const std::size_t lines = lineStarts_.size();
    if (lines == 0 || wordFrames_.empty()) return FVBookNotFound;
    const double pitch = lineHeight_ + lineSpacing_;
    double at = pitch > 0 ? std::floor((p.y - margins_.top) / pitch) : 0.0;
    at = std::clamp(at, 0.0, static_cast<double>(lines - 1));
    const auto [a, b] = lineWords(static_cast<std::size_t>(at));
    for (std::size_t i = a; i < b; ++i)
        if (wordFrames_[i].contains(p)) return static_cast<int>(i);
    // A point in a gap hits no word unless the nearest is asked for. Then only the words of this
    // line compete, by the horizontal distance to their closer edge, and a tie goes to the earlier
    // word.
    if (!nearest || a >= b) return FVBookNotFound;
    std::size_t best = a;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = a; i < b; ++i) {
        const ui::Rect& f = wordFrames_[i];
        const double d = std::min(std::fabs(f.minX() - p.x), std::fabs(f.maxX() - p.x));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<int>(best);
}

ui::Rect FVTextView::contentFrame() const {
    const ui::Rect d = textView_->frame();
    return {margins_.left, margins_.top, d.width() - margins_.left - margins_.right,
            d.height() - margins_.top - margins_.bottom};
}

ui::View* FVTextView::contentView() const { return textView_.get(); }

void FVTextView::copyItemsInRange(core::Range range, ui::Pasteboard& pasteboard) {
    // The range counts words, not characters. With nothing to copy, the pasteboard's string is
    // cleared.
    if (isNotFound(range.location) || range.length == 0 || range.location >= words_.size()) {
        pasteboard.setString(std::nullopt);
        return;
    }
    // The length is capped before it is added, so a huge one cannot wrap: location 3 in 10 words
    // ends at word 9.
    const std::size_t last = std::min(words_.size() - 1, range.location + std::min(range.length, words_.size()) - 1);
    // White space before the first word is left out; between words it is copied as it stood in the
    // text, not as the single blank shown.
    std::string text = words_[range.location];
    for (std::size_t i = range.location + 1; i <= last; ++i) text += spaces_[i] + words_[i];
    pasteboard.setString(text);
}

// --- character ranges --------------------------------------------------------------------

core::Range FVTextView::selectedRange() const {
    const core::Range items = selectView_->selectedItemRange();
    if (isNotFound(items.location) || items.length == 0 || items.location >= words_.size())
        return {static_cast<std::size_t>(FVBookNotFound), 0};
    // In "Hello, world" the items {1, 2} are the comma and "world". The location is 5, the length
    // of "Hello", and the length is 1 + 1 + 5 = 7. White space before the first word counts
    // towards the location, and between words towards the length.
    const std::size_t f = items.location;
    const std::size_t l = std::min(words_.size() - 1, f + items.length - 1);
    std::size_t location = 0;
    for (std::size_t i = 0; i < f; ++i) location += spaceLengths_[i] + wordLengths_[i];
    location += spaceLengths_[f];
    std::size_t length = wordLengths_[f];
    for (std::size_t i = f + 1; i <= l; ++i) length += spaceLengths_[i] + wordLengths_[i];
    return {location, length};
}

void FVTextView::setSelectedRange(core::Range range) {
    // The words need their frames before the selection view is told of them.
    initializeWordFrames();
    const std::size_t p = range.location;
    // The end of the range, held at the largest value instead of wrapping round.
    const std::size_t limit = isNotFound(p) ? p : p + std::min(range.length, std::numeric_limits<std::size_t>::max() - p);
    std::size_t runningEnd = 0;
    std::size_t first = words_.size();
    std::size_t i = 0;
    for (; i < words_.size(); ++i) {
        runningEnd += spaceLengths_[i] + wordLengths_[i];
        // The first word that ends after the start is taken, so a start inside a word, or in the
        // white space before it, selects that word from its beginning.
        if (runningEnd > p) {
            first = i;
            break;
        }
    }
    // For "Hello, world", {7, 5} selects "world", which ends exactly at 12. {7, 3} ends at 10,
    // inside the word, and clears the selection.
    if (isNotFound(p) || first == words_.size() || runningEnd > limit) {
        selectView_->setSelectedItemRange({static_cast<std::size_t>(FVBookNotFound), 0});
        return;
    }
    std::size_t end = first + 1;
    // Further words join only if they end within the range.
    while (end < words_.size() && runningEnd + spaceLengths_[end] + wordLengths_[end] <= limit) {
        runningEnd += spaceLengths_[end] + wordLengths_[end];
        ++end;
    }
    selectView_->setSelectedItemRange({first, end - first});
}

bool FVTextView::areAllWordsSelected() const {
    const core::Range items = selectView_->selectedItemRange();
    return !words_.empty() && items.location == 0 && items.length == words_.size();
}

void FVTextView::scrollToSelectedRangeAnimated(bool animated) {
    initializeWordFrames();
    // The selection's rectangle is read below, so the selection view must have caught up with the
    // new frames first.
    selectView_->layoutIfNeeded();
    const ui::Rect r = selectView_->selectedItemRangeRect();
    if (r.isEmpty()) return;
    const double viewHeight = scrollView_->bounds().height();
    const double contentHeight = scrollView_->contentSize().height;
    // Puts the top of the selection at mid-height: a top of 900 in a view of 480 gives 660, held
    // at 520 if the content is 1000 high. The zero limit has to come last, because content shorter
    // than the view makes the other limit negative.
    double y = r.minY() - std::floor(viewHeight * 0.5);
    y = std::min(y, contentHeight - viewHeight);
    y = std::max(y, 0.0);
    scrollView_->setContentOffset({0, y}, animated);
}

void FVTextView::displayMenu() {
    // While the panel shows its web page this view is hidden, and a menu would belong to words
    // nobody sees.
    if (!isHidden()) selectView_->displayMenu();
}

// --- selection view delegate --------------------------------------------------------------

void FVTextView::contentSelectionViewDidBeginSelection(FVContentSelectionView&) {
    // A handle dragged over the passage must not drag the passage too.
    scrollView_->setScrollEnabled(false);
}

void FVTextView::contentSelectionViewDidEndSelection(FVContentSelectionView&) {
    // Undoes the lock set when the selection began, before the delegate hears of the new range in
    // UTF-16 units.
    scrollView_->setScrollEnabled(true);
    if (delegate_) delegate_->textViewSelectedRangeDidChange(*this, selectedRange());
}

int FVTextView::contentOrientation() const { return delegate_ ? delegate_->textViewOrientation(*const_cast<FVTextView*>(this)) : 1; }

// --- scroll view delegate -------------------------------------------------------------------

ui::View* FVTextView::viewForZoomingInScrollView(ui::ScrollView&) { return scrollViewContent_.get(); }

void FVTextView::scrollViewDidScroll(ui::ScrollView&) {
    // Only the part that shows is drawn: a scroll shows another part.
    textView_->setNeedsDisplay();
}

void FVTextView::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) {
    auto scroll = scrollView_;
    const ui::Rect frame = scroll->frame();
    ui::View::animate(0.2, [scroll, frame] { scroll->setFrame({0, 0, frame.width(), frame.height()}); });
    // Worked out from the constant each time, so repeated zooming does not add up.
    selectView_->setMagnification(kSelectionMagnification * scale);
    textView_->setNeedsDisplay();
}

// --- drawing -----------------------------------------------------------------------------

ui::Rect FVTextView::visibleContentRect() const {
    // The bounds are in zoomed units while the words are placed in unzoomed ones. An offset of 300
    // and a height of 480 at zoom 2 mean 150 and 240 in the content. A zoom of 0 counts as 1,
    // which avoids dividing by zero.
    const double zoom = scrollView_->zoomScale() > 0 ? scrollView_->zoomScale() : 1.0;
    const ui::Rect b = scrollView_->bounds();
    return {b.x() / zoom, b.y() / zoom, b.width() / zoom, b.height() / zoom};
}

void FVTextView::drawTextInRect(cairo_t* cr, const ui::Rect& rect) {
    if (wordFrames_.empty() || lineStarts_.empty()) return;
    PangoLayout* layout = pangoLayout();
    // Fits the layout to the transformation and surface of this cairo context, which may differ
    // from one drawing to the next.
    pango_cairo_update_layout(cr, layout);
    cairo_set_source_rgba(cr, color_.red, color_.green, color_.blue, color_.alpha);
    const double pitch = lineHeight_ + lineSpacing_;
    const std::size_t lines = lineStarts_.size();
    std::size_t from = 0, to = lines;
    if (pitch > 0) {
        const double first = std::floor((rect.minY() - margins_.top) / pitch) - 1;
        const double last = std::ceil((rect.maxY() - margins_.top) / pitch) + 1;
        // Clamped while still a double, since converting a negative value to an unsigned type is
        // undefined.
        from = static_cast<std::size_t>(std::clamp(first, 0.0, static_cast<double>(lines)));
        to = static_cast<std::size_t>(std::clamp(last, 0.0, static_cast<double>(lines)));
    }
    for (std::size_t line = from; line < to; ++line) {
        const auto [a, b] = lineWords(line);
        for (std::size_t i = a; i < b; ++i) {
            const ui::Rect& f = wordFrames_[i];
            if (f.maxX() < rect.minX() || f.minX() > rect.maxX()) continue;
            pango_layout_set_text(layout, words_[i].data(), static_cast<int>(words_[i].size()));
            // Every word stands on the line's base line: its bottom at the frame's bottom.
            cairo_move_to(cr, f.minX(), f.maxY() - wordHeights_[i]);
            pango_cairo_show_layout(cr, layout);
        }
    }
}

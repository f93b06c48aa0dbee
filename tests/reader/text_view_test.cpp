// The laid-out text view: splitting into words, punctuation and white space; grouping,
// wrapping, justification and levelling with fixed metrics; hit tests; character ranges;
// copying; scrolling to the selection; and the zoom's magnification.
#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>

#include <cmath>
#include <cstring>

#include "FVBookTargetPosition.h"
#include "FVContentSelectionView.h"
#include "FVTextView.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"

namespace {

// Every character 10 wide and 20 high, the blank 5 wide, a tall "X" 30 high.
class FixedMetricsTextView : public FVTextView {
public:
    using FVTextView::FVTextView;

protected:
    ui::Size sizeOfWord(const std::string& word) override {
        if (word == " ") return {5, 20};
        // Characters are counted, not bytes: an opening guillemet takes two bytes in UTF-8 but
        // must come out 10 wide, not 20.
        const double chars = static_cast<double>(g_utf8_strlen(word.c_str(), static_cast<gssize>(word.size())));
        return {10 * chars, word.find('X') != std::string::npos ? 30.0 : 20.0};
    }
};

// A text view 100 wide inside margins of 0 (or as given).
std::shared_ptr<FixedMetricsTextView> laidOut(const std::string& text, bool ltr = true, double width = 100,
                                              ui::EdgeInsets margins = {}) {
    auto view = FVTextView::make<FixedMetricsTextView>({0, 0, width, 400});
    view->setMargins(margins);
    view->setLeftToRight(ltr);
    view->setText(text);
    view->layoutIfNeeded();
    return view;
}

// What the view reports when nothing is selected: the not-found index, cast to the range's
// unsigned type, with length 0.
const core::Range kNone{static_cast<std::size_t>(FVBookNotFound), 0};

// Words and spaces run in parallel: spaces[i] is the white space in front of words[i], empty where
// two items touch. White space after the last word is dropped. Each punctuation mark is an item of
// its own, so "..." gives three, while "$5" and an emoji with a letter behind it stay whole.
TEST(TextViewSplitting, WordsPunctuationAndSpaces) {
    struct Case {
        std::string text;
        std::vector<std::string> words, spaces;
    };
    const Case cases[] = {
        {"Hello, world.", {"Hello", ",", "world", "."}, {"", "", " ", ""}},
        {"  head and tail  ", {"head", "and", "tail"}, {"  ", " ", " "}},
        {"wait...no", {"wait", ".", ".", ".", "no"}, {"", "", "", "", ""}},
        {"well-known fact", {"well", "-", "known", "fact"}, {"", "", "", " "}},
        {"a\n\nb\tc", {"a", "b", "c"}, {"", "\n\n", "\t"}},
        {"\u00abOui\u00bb, dit-il", {"\u00ab", "Oui", "\u00bb", ",", "dit", "-", "il"}, {"", "", "", "", " ", "", ""}},
        {"$5 + 3", {"$5", "+", "3"}, {"", " ", " "}},
        {"x \U0001F600y", {"x", "\U0001F600y"}, {"", " "}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        auto view = FVTextView::make<FixedMetricsTextView>({0, 0, 100, 100});
        view->setText(c.text);
        EXPECT_EQ(c.words, view->words()) << c.text;
        EXPECT_EQ(c.spaces, view->spaces()) << c.text;
    }
}

TEST(TextViewLayout, WrapsJustifiesAndLevels) {
    {
        auto v = laidOut("aaaa bbbb cccc");
        EXPECT_EQ(2u, v->lineCount());
        EXPECT_EQ((ui::Rect{0, 0, 40, 20}), v->frameForItemAtIndex(0));
        EXPECT_EQ((ui::Rect{60, 0, 40, 20}), v->frameForItemAtIndex(1)) << "justified to end at 100";
        EXPECT_EQ((ui::Rect{0, 23, 40, 20}), v->frameForItemAtIndex(2)) << "the last line is not justified";
    }
    {
        // aaaa and bbbbb alone would fit, 40 + 5 + 50 = 95, but the comma makes it 105. It touches
        // its word, so it takes the word along to the next line.
        auto v = laidOut("aaaa bbbbb, c");
        EXPECT_EQ(0.0, v->frameForItemAtIndex(1).minX()) << "bbbbb and its comma start line 2 together";
        EXPECT_EQ(v->frameForItemAtIndex(1).minY(), v->frameForItemAtIndex(2).minY());
        EXPECT_GT(v->frameForItemAtIndex(1).minY(), v->frameForItemAtIndex(0).minY());
    }
    {
        // 50 + 10 + 70 = 130 is too wide for one line. The first line then ends with the hyphen
        // and has no gap to stretch, so it stays 60 wide.
        auto v = laidOut("aaaaa-bbbbbbb");
        EXPECT_EQ(2u, v->lineCount()) << "a break may follow the hyphen";
        EXPECT_EQ((ui::Rect{50, 0, 10, 20}), v->frameForItemAtIndex(1));
        EXPECT_EQ((ui::Rect{0, 23, 70, 20}), v->frameForItemAtIndex(2));
    }
    {
        // Right to left mirrors each x to 100 - x - width: 0 becomes 60 and 60 becomes 0. The
        // unjustified last line therefore starts at the right edge.
        auto v = laidOut("aaaa bbbb cccc", false);
        EXPECT_EQ((ui::Rect{60, 0, 40, 20}), v->frameForItemAtIndex(0));
        EXPECT_EQ((ui::Rect{0, 0, 40, 20}), v->frameForItemAtIndex(1));
        EXPECT_EQ((ui::Rect{60, 23, 40, 20}), v->frameForItemAtIndex(2));
    }
    {
        // The tall word sets the height for its neighbours too: ab and cd, 20 high by themselves,
        // get frames of 30 from the same top.
        auto v = laidOut("ab X cd");
        EXPECT_EQ(30.0, v->lineHeight());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(0.0, v->frameForItemAtIndex(i).minY()) << i;
            EXPECT_EQ(30.0, v->frameForItemAtIndex(i).height()) << i;
        }
    }
    {
        // Margins of 20 leave 140 - 40 = 100 for the text, and two words of 80 need a line each.
        // The last line counts with its spacing too: 2 * (20 + 3) = 46, and the margins above and
        // below make 86.
        auto v = laidOut("aaaaaaaa bbbbbbbb", true, 140, {20, 20, 20, 20});
        v->setLineSpacing(3);
        v->layoutIfNeeded();
        EXPECT_EQ(2u, v->lineCount());
        EXPECT_EQ(86.0, v->contentView()->frame().height());
        EXPECT_EQ(86.0, v->scrollView().contentSize().height);
        EXPECT_EQ((ui::Rect{20, 20, 100, 46}), v->contentFrame());
    }
}

// A word of 120 does not fit a line of 100, yet it rules the text out beside one other word and
// not beside three, so one word that is too wide does not settle the answer. An empty text counts
// as one that can be laid out.
TEST(TextViewLayout, CanLayoutText) {
    struct Case {
        std::string text;
        bool can;
    };
    const Case cases[] = {
        {"aaaaaaaaaaaa b", false},
        {"aaaaaaaaaaaa bbbb cccc dddd", true},
        {"", true},
        {"aaaa bbbb", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.can, laidOut(c.text)->canLayoutText()) << c.text;
}

TEST(TextViewLayout, FramesFollowChangesNotSize) {
    auto v = laidOut("aaaa bbbb cccc");
    ASSERT_TRUE(v->hasWordFrames());
    v->setTextColor(gfx::Color::white());
    EXPECT_TRUE(v->hasWordFrames()) << "a colour only redraws";
    v->setLineSpacing(5);
    EXPECT_FALSE(v->hasWordFrames());
    // Without a layout between the setters the frames would still be missing from the last change,
    // and the next check would pass whatever its setter did.
    v->layoutIfNeeded();
    v->setFont(ui::Font::systemFont(20));
    EXPECT_FALSE(v->hasWordFrames());
    v->layoutIfNeeded();
    v->setLeftToRight(false);
    EXPECT_FALSE(v->hasWordFrames());
    v->layoutIfNeeded();
    v->setMargins({1, 1, 1, 1});
    EXPECT_FALSE(v->hasWordFrames());
    v->layoutIfNeeded();
    v->setText("other");
    EXPECT_FALSE(v->hasWordFrames());
}

TEST(TextViewHitTest, NearestAndGaps) {
    auto v = laidOut("aaaa bbbb cccc dd");  // line 1: aaaa, bbbb; line 2: cccc dd
    EXPECT_EQ(0, v->indexOfItemAtPoint({10, -50}, true)) << "above the first line";
    // The last line is not stretched: cccc at 0 to 40, dd at 45 to 65. Below the text this line
    // answers, and dd is its word nearest to 95.
    EXPECT_EQ(3, v->indexOfItemAtPoint({95, 300}, true)) << "below the last line";
    EXPECT_EQ(1, v->indexOfItemAtPoint({70, 10}, false));
    // Line 1: aaaa 0..40, bbbb 60..100; 49 is nearer aaaa, 51 nearer bbbb, 50 a tie.
    EXPECT_EQ(0, v->indexOfItemAtPoint({49, 10}, true));
    EXPECT_EQ(1, v->indexOfItemAtPoint({51, 10}, true));
    EXPECT_EQ(0, v->indexOfItemAtPoint({50, 10}, true)) << "the first on a tie";
    EXPECT_EQ(FVBookNotFound, v->indexOfItemAtPoint({50, 10}, false));
    EXPECT_EQ(FVBookNotFound, laidOut("")->indexOfItemAtPoint({10, 10}, true));
}

TEST(TextViewRanges, CharactersAndWords) {
    // Character offsets: Hello from 0, the comma at 5, a blank at 6, world from 7, the full stop
    // at 12. Items 2 and 3 therefore cover 6 characters from 7.
    auto v = laidOut("Hello, world.", true, 300);
    v->selectionView().setSelectedItemRange({2, 2});
    EXPECT_EQ((core::Range{7, 6}), v->selectedRange());
    // Characters 7 to 9 are just "wor". The range is not widened to the word; the earlier
    // selection is cleared instead.
    v->setSelectedRange({7, 3});
    EXPECT_EQ(kNone, v->selectedRange()) << "a range ending inside a word selects nothing";
    v->setSelectedRange({0, 13});
    EXPECT_EQ((core::Range{0, 4}), v->selectionView().selectedItemRange());
    EXPECT_TRUE(v->areAllWordsSelected());
    for (std::size_t i = 0; i < 4; ++i) {
        v->selectionView().setSelectedItemRange({i, 1});
        const core::Range chars = v->selectedRange();
        v->setSelectedRange(chars);
        EXPECT_EQ((core::Range{i, 1}), v->selectionView().selectedItemRange()) << "word " << i;
    }
    v->setSelectedRange({static_cast<std::size_t>(FVBookNotFound), 0});
    EXPECT_EQ(kNone, v->selectedRange());
    v->setSelectedRange({core::NotFound, 3});
    EXPECT_EQ(kNone, v->selectedRange());
    v->setSelectedRange({5, core::NotFound});
    EXPECT_EQ((core::Range{5, 8}), v->selectedRange()) << "a huge length reaches the end, no overflow";

    // The emoji counts as two, as in UTF-16, and the blank as one, so ab starts at 3. Code points
    // would give 2 and UTF-8 bytes 5.
    auto emoji = laidOut("\U0001F600 ab", true, 300);
    emoji->selectionView().setSelectedItemRange({1, 1});
    EXPECT_EQ((core::Range{3, 2}), emoji->selectedRange());
}

TEST(TextViewRanges, CopiesThroughTheClipboard) {
    FOLIVO_REQUIRE_DISPLAY();
    auto v = laidOut("Hello, world.", true, 300);
    auto& board = ui::Pasteboard::generalPasteboard();
    v->copyItemsInRange({0, 4}, board);
    EXPECT_EQ(std::optional<std::string>("Hello, world."), board.string());
    // The blank before world is copied because another word precedes it in the range. At the start
    // of a range, as in the next copy, it is left out.
    v->copyItemsInRange({1, 2}, board);
    EXPECT_EQ(std::optional<std::string>(", world"), board.string());
    v->copyItemsInRange({2, 100}, board);
    EXPECT_EQ(std::optional<std::string>("world."), board.string()) << "limited to the last word";
    // The clipboard may end up empty or still hold "world." from the copy before. The check
    // accepts both and fails if Hello turns up.
    v->copyItemsInRange({static_cast<std::size_t>(FVBookNotFound), 0}, board);
    const auto left = board.string();
    EXPECT_TRUE(!left || left->find("Hello") == std::string::npos) << "nothing of the passage";
}

TEST(TextViewScrolling, ToTheSelection) {
    // 50 lines of 20 at spacing 0 make content 1000 high in a view 400 high.
    std::string text;
    // Each word is 100 wide and fills a line, so word n stands on line n with its top at 20 * n.
    for (int i = 0; i < 50; ++i) text += "aaaaaaaaaa ";
    auto v = FVTextView::make<FixedMetricsTextView>({0, 0, 100, 400});
    v->setMargins({});
    v->setLineSpacing(0);
    v->setText(text);
    v->layoutIfNeeded();
    ASSERT_EQ(1000.0, v->scrollView().contentSize().height);
    struct Case {
        std::size_t word;
        double offset;
    };
    // The top of the word goes to the middle of the view where the content allows it: 30 * 20 -
    // 200 = 400. Word 45 would need 700 and is held at 1000 - 400 = 600; word 5 would need -100
    // and is held at 0.
    for (const Case c : {Case{30, 400}, Case{45, 600}, Case{5, 0}}) {
        v->selectionView().setSelectedItemRange({c.word, 1});
        v->scrollToSelectedRangeAnimated(false);
        EXPECT_EQ((ui::Point{0, c.offset}), v->scrollView().contentOffset()) << "word " << c.word;
    }
    auto shortView = FVTextView::make<FixedMetricsTextView>({0, 0, 100, 400});
    shortView->setMargins({});
    shortView->setLineSpacing(0);
    // Eleven characters a word make this 15 words and 300 of height, less than the view's 400, so
    // even the last word leaves nothing to scroll.
    shortView->setText(text.substr(0, 11 * 15));
    shortView->layoutIfNeeded();
    shortView->selectionView().setSelectedItemRange({14, 1});
    shortView->scrollToSelectedRangeAnimated(false);
    EXPECT_EQ((ui::Point{0, 0}), shortView->scrollView().contentOffset());
}

TEST(TextViewZoom, MagnificationFollowsTheZoom) {
    auto v = laidOut("aaaa bbbb cccc");
    // The frame is put at y = 5 first, so that the last check can tell that it came back to the
    // origin with the zoom.
    v->scrollView().setFrame({0, 5, 100, 400});
    v->scrollView().userZoom(2.0, {0, 0});
    v->scrollView().userEndZooming();
    EXPECT_DOUBLE_EQ(2.5, v->selectionView().magnification());
    EXPECT_EQ((ui::Point{0, 0}), v->scrollView().frame().origin);
}

// The rows of a drawing that hold ink.
std::vector<bool> inkedRows(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<bool> rows(static_cast<std::size_t>(height), false);
    // Each row is left at its first inked pixel. The surface starts out transparent, so an alpha
    // other than 0 means something was drawn.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width && !rows[static_cast<std::size_t>(y)]; ++x)
            rows[static_cast<std::size_t>(y)] = data[y * stride + x * 4 + 3] != 0;  // alpha, native ARGB
    return rows;
}

TEST(TextViewDrawing, OnlyTheLinesThatMeetTheRectangle) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "whale sea ship harpoon captain ";
    auto view = FVTextView::make({0, 0, 320, 480});
    view->setFont({17.6, false, "DejaVu Sans"});
    view->setMargins({16, 16, 16, 16});
    view->setText(text);
    view->layoutIfNeeded();
    const double height = view->contentView()->frame().height();
    // The text must reach well beyond the screen, or the check for far ink below would have no
    // lines to catch.
    ASSERT_GT(height, 3 * 480.0);
    const ui::Rect screen{0, std::floor(height / 2), 320, 480};
    // The rectangle tells the view which lines to draw, while the clip cuts off ink whatever the
    // view draws, so the two can be varied apart. The caller owns the surface returned and must
    // destroy it.
    auto draw = [&](const ui::Rect& rect, bool clipToScreen) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, static_cast<int>(std::ceil(height)));
        cairo_t* cr = cairo_create(surface);
        if (clipToScreen) {
            cairo_rectangle(cr, screen.minX(), screen.minY(), screen.width(), screen.height());
            cairo_clip(cr);
        }
        view->drawTextInRect(cr, rect);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return surface;
    };
    // Inside the screen, drawing its lines alone gives the picture of drawing every line.
    cairo_surface_t* everything = draw({0, 0, 320, height}, true);
    cairo_surface_t* screenOnly = draw(screen, true);
    const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(everything)) *
                              static_cast<std::size_t>(cairo_image_surface_get_height(everything));
    EXPECT_EQ(0, std::memcmp(cairo_image_surface_get_data(everything), cairo_image_surface_get_data(screenOnly), bytes));
    // Words far from the screen are not drawn at all: no ink beyond a line or two around it.
    cairo_surface_t* unclipped = draw(screen, false);
    const std::vector<bool> rows = inkedRows(unclipped);
    // A line that crosses the screen's edge may stick out of it, hence the allowance of three
    // lines before ink counts as far.
    const double pitch = view->lineHeight() + view->lineSpacing();
    int inside = 0, far = 0;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        if (!rows[y]) continue;
        const double at = static_cast<double>(y);
        if (at >= screen.minY() && at < screen.maxY()) ++inside;
        if (at < screen.minY() - 3 * pitch || at >= screen.maxY() + 3 * pitch) ++far;
    }
    // Without this the check for far ink would pass on an empty drawing.
    EXPECT_GT(inside, 100) << "the screen's lines are drawn";
    EXPECT_EQ(0, far) << "rows of ink far from the screen";
    for (auto* s : {everything, screenOnly, unclipped}) cairo_surface_destroy(s);
}

// The two calls are what a selection gesture reports at its start and end. Between them the text
// must not scroll, and afterwards scrolling has to come back.
TEST(TextViewSelection, ScrollingOffDuringAGesture) {
    auto v = laidOut("aaaa bbbb cccc");
    v->contentSelectionViewDidBeginSelection(v->selectionView());
    EXPECT_FALSE(v->scrollView().isScrollEnabled());
    v->contentSelectionViewDidEndSelection(v->selectionView());
    EXPECT_TRUE(v->scrollView().isScrollEnabled());
}

}  // namespace

// The EPUB page view's own logic, headless: a recording page host stands in for the web
// view, and reads the arguments of each script call as JSON literals, as the page does.
#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>

#include "EPUBTestBook.h"
#include "FVAnnotation.h"
#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"
#include "FVBookViewDelegate.h"
#include "FVEPUBBookView.h"
#include "FolivoDefaults.h"
#include "Settling.h"
#include "TestSupport.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace {

using epubtest::RecordingDelegate;

// The arguments of one page-script call as the page sees them: strings as they are,
// numbers as written, arrays as "[" elements joined by U+001F "]"; {"<error>"} when the
// arguments are not JSON literals (which the page script reads as the same values).
class ArgumentReader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader.
    explicit ArgumentReader(std::string_view text) : t_(text) {}
    // Reads a comma-separated list and must reach the end of the text. Blank text is a valid empty
    // list. A trailing comma fails, because value() then finds nothing to read. On failure `out`
    // may already hold the earlier values, so the caller has to discard it.
    bool values(std::vector<std::string>& out) {
        space();
        if (i_ == t_.size()) return true;
        for (;;) {
            std::string v;
            if (!value(v)) return false;
            out.push_back(v);
            space();
            if (i_ == t_.size()) return true;
            if (t_[i_++] != ',') return false;
            space();
        }
    }

private:
    void space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\t' || t_[i_] == '\r')) ++i_;
    }
    // Reads one string, array or number starting at i_ and leaves i_ just past it. Arrays recurse,
    // so elements may be arrays too. They are flattened into one string, for example [7, 8]
    // becomes "[7", U+001F, "8]", which lets a test compare a whole argument list as plain
    // strings.
    bool value(std::string& out) {
        if (i_ >= t_.size()) return false;
        if (t_[i_] == '"') return string(out);
        if (t_[i_] == '[') {
            ++i_;
            std::vector<std::string> items;
            space();
            if (i_ < t_.size() && t_[i_] == ']') {
                ++i_;
                out = "[]";
                return true;
            }
            for (;;) {
                space();
                std::string item;
                if (!value(item)) return false;
                items.push_back(item);
                space();
                if (i_ >= t_.size()) return false;
                const char c = t_[i_++];
                if (c == ']') break;
                if (c != ',') return false;
            }
            out = "[";
            for (std::size_t k = 0; k < items.size(); ++k) out += (k ? "\x1f" : "") + items[k];
            out += "]";
            return true;
        }
        // Takes the longest run of number characters and lets parseDouble judge it. The text is
        // kept as written, so tests can check the spelling of a number. A comma ends the run: a
        // number printed as 0,5 would arrive as two values, "0" and "5". Words such as null give
        // an empty run and fail.
        const std::size_t from = i_;
        while (i_ < t_.size() && (isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '-' || t_[i_] == '+' ||
                                  t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E'))
            ++i_;
        out = std::string(t_.substr(from, i_ - from));
        return !out.empty() && core::parseDouble(out).has_value();
    }
    bool string(std::string& out) {
        ++i_;
        std::u16string u;
        while (i_ < t_.size()) {
            const char c = t_[i_++];
            if (c == '"') {
                out = core::fromUtf16(u);
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control characters end a literal
            if (c != '\\') {
                // Copy one UTF-8 sequence.
                std::size_t len = 1;
                // The lead byte gives the length of the sequence: 0xC3 starts two bytes, 0xE2
                // three, 0xF0 four. U+2028 and U+2029 are E2 80 A8 and E2 80 A9, so masking off
                // the last bit of the third byte catches both. i_ is already past the lead byte
                // here and points at the second one.
                const unsigned char b = static_cast<unsigned char>(c);
                if (b >= 0xF0)
                    len = 4;
                else if (b >= 0xE0)
                    len = 3;
                else if (b >= 0xC0)
                    len = 2;
                // U+2028 and U+2029 end a line in older script parsers; they must come escaped.
                if (len == 3 && b == 0xE2 && i_ + 1 < t_.size() && static_cast<unsigned char>(t_[i_]) == 0x80 &&
                    (static_cast<unsigned char>(t_[i_ + 1]) & 0xFE) == 0xA8)
                    return false;
                // Starts at i_ - 1 because the lead byte has been consumed, then skips the
                // remaining len - 1 bytes. If the text ends inside a sequence, i_ passes the end,
                // the loop stops and the literal counts as unterminated.
                u += core::toUtf16(t_.substr(i_ - 1, len));
                i_ += len - 1;
                continue;
            }
            if (i_ >= t_.size()) return false;
            const char e = t_[i_++];
            switch (e) {
                case '"':
                    u += u'"';
                    break;
                case '\\':
                    u += u'\\';
                    break;
                case '/':
                    u += u'/';
                    break;
                case 'b':
                    u += u'\b';
                    break;
                case 'f':
                    u += u'\f';
                    break;
                case 'n':
                    u += u'\n';
                    break;
                case 'r':
                    u += u'\r';
                    break;
                case 't':
                    u += u'\t';
                    break;
                // Needs four more characters after the u. The value is added as one UTF-16 unit,
                // so half of a surrogate pair is accepted here and completed by the next escape.
                case 'u': {
                    if (i_ + 4 > t_.size()) return false;
                    u += static_cast<char16_t>(std::stoi(std::string(t_.substr(i_, 4)), nullptr, 16));
                    i_ += 4;
                    break;
                }
                default:
                    return false;
            }
        }
        // The text ended before a closing quote.
        return false;
    }

    std::string_view t_;
    // Index of the next unread byte, shared by the nested readers, which is how each one continues
    // where the last stopped.
    std::size_t i_ = 0;
};

// Cuts the arguments out between the first "(" and the last ");". Searching from the back matters:
// an argument such as "');x();//" contains ");" itself, and a forward search would cut the list
// there. A call without arguments gives an empty vector, which differs from the one-element
// "<error>".
std::vector<std::string> scriptArguments(const std::string& expression) {
    const std::size_t open = expression.find('(');
    const std::size_t close = expression.rfind(");");
    if (open == std::string::npos || close == std::string::npos || close < open) return {"<error>"};
    std::vector<std::string> out;
    if (!ArgumentReader(std::string_view(expression).substr(open + 1, close - open - 1)).values(out))
        return {"<error>"};
    return out;
}

// Without a "(" find gives npos and the whole expression is the name.
std::string nameOf(const std::string& expression) { return expression.substr(0, expression.find('(')); }

// What the host saw; outlives the view so tests can look after the view is gone.
struct HostLog {
    // The expressions passed to evaluate, in order and unparsed; tests look at the back for the
    // latest one.
    std::vector<std::string> calls;
    std::vector<std::string> baseURLs;
    std::vector<std::string> pages;
    // The last value given to setOpaque.
    bool opaque = true;
    // Counts calls by exact function name, whatever their arguments; the comparison adds 0 or 1.
    int countOf(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += nameOf(c) == name;
        return n;
    }
};

// A host without a web view. loadHTML records the page and reports the finish on a later turn of
// the main loop. evaluate records the call first, then looks for an answer in three places: the
// test's `respond`, the built-in paging, and the `answers` table.
class RecordingHost : public FVEPUBPageHost {
public:
    explicit RecordingHost(std::shared_ptr<HostLog> log) : log_(std::move(log)) {}
    // Tells timers still waiting that the host is gone; they hold their own reference to the flag.
    ~RecordingHost() override { *alive_ = false; }

    std::shared_ptr<ui::View> view() override { return view_; }
    void setPageScript(const std::string&) override {}
    void loadHTML(const std::string& html, const std::string& baseURL) override {
        log_->pages.push_back(html);
        log_->baseURLs.push_back(baseURL);
        loading_ = true;
        // The timer may fire after the host is destroyed, when `this` must not be touched. The
        // copied shared_ptr keeps the flag itself readable, so it is checked before any member.
        auto alive = alive_;
        core::Timer::scheduled(0, false, [this, alive](core::Timer&) {
            if (!*alive) return;
            loading_ = false;
            // A freshly loaded page stands at its first page, and this must be set before
            // didFinishLoad, since the view may run scripts from that callback.
            shown = 0;
            if (didFinishLoad) didFinishLoad();
        });
    }
    bool isLoading() const override { return loading_; }
    // Clears the flag only; a timer already set by loadHTML still runs.
    void stopLoading() override { loading_ = false; }
    void setOpaque(bool opaque) override { log_->opaque = opaque; }
    std::string evaluate(const std::string& expression) override {
        log_->calls.push_back(expression);
        const std::string name = nameOf(expression);
        if (respond) {
            // `respond` comes first, so a test can override even the built-in calls. nullopt
            // passes the call on, while an empty string is an answer in its own right.
            if (auto answer = respond(name, scriptArguments(expression))) return *answer;
        }
        if (name == "paginate") return std::to_string(pages);
        if (name == "setPositionPercent") {
            const double f = core::parseDouble(scriptArguments(expression).at(0)).value_or(0);
            // Turns a fraction into a zero-based page. With 10 pages 0.205 gives 2.05, so index 2.
            // The small addition makes up for rounding: 0.29 * 100 is 28.999999999999996 in
            // doubles and would otherwise land on 28. The clamp sends 1.0 to the last page, index
            // 9 of 10, not to one past it.
            shown = std::clamp(static_cast<int>(std::trunc(pages * f + 0.00001)), 0, pages - 1);
            // Answers the start of the page reached, not the fraction asked for: 0.205 of 10 pages
            // comes back as 2/10. Seventeen digits are enough to read the same double back.
            return core::formatDouble(static_cast<double>(shown) / pages, "%.17g");
        }
        // A function nobody gave an answer for returns an empty string.
        auto found = answers.find(name);
        return found == answers.end() ? std::string() : found->second;
    }

    // What paginate will answer. It has to be set before the load or reload that asks for it.
    int pages = 1;
    // Zero-based, unlike the view's page(), which starts at 1.
    int shown = 0;
    std::map<std::string, std::string> answers;
    std::function<std::optional<std::string>(const std::string&, const std::vector<std::string>&)> respond;

private:
    // Shared with the fixture, which is why the log can be read after the view has destroyed this
    // host.
    std::shared_ptr<HostLog> log_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>();
    bool loading_ = false;
};

std::shared_ptr<FVAnnotation> annotation(unsigned id, const std::string& location, double bookPosition) {
    return std::make_shared<FVAnnotation>(id, location, std::string(), bookPosition);
}

// Each test starts with a book of six sections, numbered 0 to 5, in a 768 x 1024 view. The view
// owns the host; the fixture keeps a plain pointer to steer it and a shared log to read what it
// saw.
class EPUBViewLogic : public ::testing::Test {
protected:
    void SetUp() override { open(6); }
    void TearDown() override {
        // The view is already null if the test dropped it. The delegate is taken off first so that
        // nothing reaches it while the view is being destroyed.
        if (view) view->setDelegate(nullptr);
        view.reset();
    }

    // Builds a book and a view on it; a test may call it again for a book of another size. Section
    // i is the file s<i>.xhtml with one paragraph whose id is p<i>. The delegate is not replaced,
    // so its counters and lists carry on from the earlier view.
    void open(int sections, const std::vector<std::pair<std::string, std::string>>& nav = {}) {
        // The old view goes before the temporary folder that holds its book is replaced below.
        if (view) view->setDelegate(nullptr);
        view.reset();
        book = std::make_unique<testsupport::TempDir>();
        std::vector<epubtest::Section> list;
        for (int i = 0; i < sections; ++i)
            list.push_back({"s" + std::to_string(i) + ".xhtml",
                            "<p id=\"p" + std::to_string(i) + "\">Section " + std::to_string(i) + " text.</p>"});
        epubtest::writeBook(book->file("book"), list, nav);
        content = epubtest::open(book->file("book"), book->file("cache"));
        log = std::make_shared<HostLog>();
        auto recording = std::make_unique<RecordingHost>(log);
        // Taken before the move, since `recording` is empty afterwards. The pointer is valid only
        // as long as the view lives.
        host = recording.get();
        view = std::make_shared<FVEPUBBookView>(ui::Rect{0, 0, 768, 1024}, content, std::move(recording));
        view->setDelegate(&delegate);
    }

    // Shows page `page` of section s laid out in `pages` pages.
    void show(int s, int pages, int page = 1) {
        // The page count is set before the load because the view learns it from the host during
        // the load. The ASSERTs below end only this helper, not the test that called it.
        host->pages = pages;
        // The count is remembered before the load starts, so that the wait sees the finish of this
        // load and not of an earlier one.
        const int before = delegate.finished;
        ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(s)));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 10.0));
        // The section is already shown, so this second target is expected to take effect at once,
        // without waiting on the main loop.
        if (page > 1) ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(s, page)));
        ASSERT_EQ(view->section(), s);
        ASSERT_EQ(view->page(), page);
    }

    std::unique_ptr<testsupport::TempDir> book;
    std::shared_ptr<FVEPUBBookContent> content;
    std::shared_ptr<HostLog> log;
    // Owned by the view and dangling once the view is reset.
    RecordingHost* host = nullptr;
    RecordingDelegate delegate;
    std::shared_ptr<FVEPUBBookView> view;
};

TEST_F(EPUBViewLogic, IsMadeByTheFactoryWithItsCapabilities) {
    auto made = FVBookView::bookViewForContent(content, {0, 0, 300, 400});
    ASSERT_TRUE(std::dynamic_pointer_cast<FVEPUBBookView>(made));
    EXPECT_EQ(made->capabilities(), 122u);
}

TEST_F(EPUBViewLogic, PositionMaths) {
    show(4, 10, 3);
    // The sum is 4 for the section, 2/10 for the two pages before, and 0.005, a twentieth of a
    // page. That small step puts the position just inside its page instead of on the border with
    // page 2.
    EXPECT_NEAR(view->readPosition(), 4.205, 1e-12) << "page 3 of 10 in section 4";
    // 4.305 is the matching position of page 4, so it must not count as visible.
    EXPECT_TRUE(view->readPositionVisible(4.205));
    EXPECT_FALSE(view->readPositionVisible(4.305));
    EXPECT_EQ(view->readPositionForPage(1), 4.0) << "page 1 is the bare section";
    // The end of the section belongs to the last page; there is no page 11.
    EXPECT_EQ(view->pageForPercent(1.0), 10);
    EXPECT_EQ(view->pageForPercent(0.0), 1);
    // A read position comes back to its own page.
    for (int p = 1; p <= 10; ++p) EXPECT_EQ(view->pageForPercent(view->readPositionForPage(p) - 4), p);

    show(5, 3, 3);
    EXPECT_FALSE(view->loadNextScreen()) << "last page of the last section";
    show(0, 3, 1);
    EXPECT_FALSE(view->loadPreviousScreen()) << "page 1 of section 0";

    // From page 1 of section 5 going back must load section 4. The target fraction 1.0 stands for
    // its last page, whose number follows only from the page count after the load. The delegate is
    // told -1.0 as the position, direction -1, and that the load is asynchronous.
    show(5, 4, 1);
    const int before = delegate.finished;
    ASSERT_TRUE(view->loadPreviousScreen());
    EXPECT_EQ(view->targetPercent(), 1.0);
    ASSERT_FALSE(delegate.willLoad.empty());
    EXPECT_EQ(delegate.willLoad.back().position, -1.0);
    EXPECT_EQ(delegate.willLoad.back().direction, -1);
    EXPECT_TRUE(delegate.willLoad.back().async);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 10.0));
    EXPECT_EQ(view->section(), 4);
    // The host still answers 4 pages, now for section 4, so the end is page 4.
    EXPECT_EQ(view->page(), 4) << "lands on the section's last page";
    // And forward again within the section, then into the next one at its start.
    const int again = delegate.finished;
    ASSERT_TRUE(view->loadNextScreen());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > again; }, 10.0));
    EXPECT_EQ(view->section(), 5);
    EXPECT_EQ(view->page(), 1);
}

TEST_F(EPUBViewLogic, SectionsOutsideTheBookAndFailures) {
    show(2, 5, 2);
    // The sections run from 0 to 5, so -1 and 6 are the nearest numbers outside. A refused load
    // must leave section and page alone and run no script, which the unchanged call count shows.
    const auto calls = log->calls.size();
    EXPECT_FALSE(view->loadSection(-1));
    EXPECT_FALSE(view->loadSection(6));
    EXPECT_EQ(view->section(), 2);
    EXPECT_EQ(view->page(), 2);
    EXPECT_EQ(log->calls.size(), calls);

    // The load-time estimate: the page's characters / 53000, quartered on a tablet.
    ASSERT_FALSE(delegate.estimates.empty());
    // The length is counted in UTF-16 units of the finished page, not in bytes: 53000 units give
    // an estimate of 0.25.
    EXPECT_DOUBLE_EQ(delegate.estimates.back(), core::utf16Length(log->pages.back()) / 53000.0 / 4);

    // The file goes after the book was opened, so loadSection still accepts the number and returns
    // true. The failure is reported later through the delegate, which is why the test has to run
    // the main loop.
    core::Paths::removeAll(book->file("book/OPS/s3.xhtml"));
    ASSERT_TRUE(view->loadSection(3));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !delegate.failures.empty(); }, 10.0));
    EXPECT_EQ(delegate.failures.back().domain, "FVEPUBBookView");
    EXPECT_EQ(delegate.failures.back().code, 0);
    EXPECT_FALSE(delegate.failures.back().description.empty());
}

TEST_F(EPUBViewLogic, TimersOfADroppedViewNeverTouchIt) {
    // The main loop is not run before the view is dropped, so the load is accepted but its timers
    // are still waiting.
    ASSERT_TRUE(view->loadSection(1));
    view->setDelegate(nullptr);
    view.reset();
    // Past the view's own waits before a load (0 and 0.1 s).
    ASSERT_TRUE(testsupport::waitPastTimers(0.2));
    // `host` is gone by now; only the shared log may be read.
    EXPECT_TRUE(log->pages.empty()) << "the load was never started";
}

TEST_F(EPUBViewLogic, BodyOfHTML) {
    // The tags are matched in any letter case, and the body runs to the last closing tag, so an
    // earlier </body> stays in it. When a tag is missing or unfinished, or the closing one comes
    // first, the whole text comes back unchanged.
    struct Case {
        const char* html;
        const char* body;
    } cases[] = {
        {"<html><BODY class=\"x\">In</Body></html>", "In"},
        {"<body>a</body>b</BODY>", "a</body>b"},
        {"no body here", "no body here"},
        {"<body but no end", "<body but no end"},
        {"<body>never closed", "<body>never closed"},
        {"</body><body>reversed", "</body><body>reversed"},
    };
    for (const auto& c : cases) EXPECT_EQ(FVEPUBBookView::bodyOfHTML(c.html), c.body) << c.html;
}

// Keeps settings it changes and puts them back.
class SettingsScope {
public:
    // The defaults are shared by the whole process, so a change would reach later tests. The
    // snapshot is taken here, before the test sets anything; declare the scope ahead of the first
    // change.
    SettingsScope() : d_(FolivoDefaults::sharedDefaults()), saved_(d_.dictionaryRepresentation()) {}
    ~SettingsScope() {
        // Only the keys in this list are put back from the snapshot. A key that had no value then
        // gets an empty Value.
        for (const char* key :
             {"invertColors", "foregroundColorName", "inverseForegroundColorName", "highlightColorName",
              "inverseHighlightColorName", "backgroundColorName", "inverseBackgroundColorName", "linkColorName",
              "inverseLinkColorName", "fontFace", "inverseFontFace", "verticalMargin", "hotizontalMargin", "fontScale",
              "lineSpacing", "paragraphIndent", "paragraphSpacing", "textAlignment"}) {
            auto it = saved_.find(key);
            d_.setObject(it == saved_.end() ? core::Value() : it->second, key, false);
        }
        // The two images are removed rather than taken from the snapshot.
        d_.setBackgroundImageData(std::nullopt);
        d_.setInverseBackgroundImageData(std::nullopt);
    }
    FolivoDefaults& operator*() { return d_; }
    FolivoDefaults* operator->() { return &d_; }

private:
    FolivoDefaults& d_;
    core::Dictionary saved_;
};

TEST_F(EPUBViewLogic, TemplateSlotsReceiveTheValuesInOrderWithoutTheLocale) {
    SettingsScope defaults;
    defaults->setInvertTheme(false);
    // The fractions used here are exact in binary, so the expected text has no rounding in it, for
    // example 1.5 as "150.000000".
    defaults->setVerticalMargin(0.25f);
    defaults->setHorizontalMargin(0.125f);
    defaults->setFontScale(1.5f);
    defaults->setLineSpacing(1.25f);
    defaults->setParagraphIndent(24.0f);
    defaults->setParagraphSpacing(0.5f);
    defaults->setTextAlignment(std::string("justify"));
    defaults->setForegroundColorName(std::string("#202020"));
    defaults->setHighlightColorName(std::string("#FFFF00"));
    defaults->setLinkColorName(std::string("#0000EE"));
    defaults->setFontFace(std::string("DejaVu Serif"));
    defaults->setBackgroundColorName(std::string("#F0E8D8"));

    std::string numbered;
    // A template with nothing but 27 numbered slots. Each ends in U+001E, which none of the values
    // contain, so the finished page can be taken apart again without guessing where a value stops.
    for (int i = 1; i <= 27; ++i) numbered += std::to_string(i) + "=%@\x1e";
    // The first resource contains "%@" itself and must come through unchanged: text that has been
    // filled in is not searched for slots again. The body with "50% off %@" checks the same. The
    // resources are set on the class, not on this view, so they stay until they are reset below.
    FVEPUBBookView::setResourcesForTesting(FVEPUBBookView::Resources{"FUNCTIONS %@", numbered, "FORMAT", "STYLE"});
    // Held by pointer so that it can be ended before the test does. If no such locale can be set,
    // active() is false and the rest still runs, only with less to prove.
    auto locale = std::make_unique<epubtest::CommaLocale>();
    const bool comma = locale->active();
    if (comma) {
        char text[16];
        // Shows that plain printf output really uses a comma now. Without this, the points in the
        // expected values would not prove that the view ignores the locale.
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        EXPECT_STREQ(text, "0,5") << "the comma locale is in force";
    }

    // Cuts the page at U+001E and keeps what follows the first "=", so a value may contain "="
    // itself. "2=1" gives "1".
    auto slots = [](const std::string& page) {
        std::vector<std::string> out;
        std::size_t from = 0;
        for (std::size_t end; (end = page.find('\x1e', from)) != std::string::npos; from = end + 1) {
            const std::string slot = page.substr(from, end - from);
            out.push_back(slot.substr(slot.find('=') + 1));
        }
        return out;
    };
    const std::string plain =
        "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head/>"
        "<body><p>50% off %@</p></body></html>";
    const auto values = slots(view->sectionHTMLFromData(core::Data(plain.begin(), plain.end())));
    // The first 26 values in template order; the 27th is the body and is searched separately. The
    // margins agree with fractions of the 1024 side: 0.25 gives 256 and 0.125 gives 128. The font
    // scale 1.5 becomes 150. The sixth value is empty because this section has no styles of its
    // own.
    const std::vector<std::string> expected = {
        "FUNCTIONS %@", "1",         "256.000000", "128.000000", "#FFFF00",    "",           "FORMAT",  "STYLE",
        "#F0E8D8",      "#202020",   "150.000000", "#0000EE",    "#FFFF00",    "#FFFF7F",    "justify", "DejaVu Serif",
        "1.250000",     "24.000000", "0.250000",   "0.250000",   "128.000000", "128.000000", "#F0E8D8", "#F0E8D8",
        "#F0E8D8",      "#F0E8D8",
    };
    // An ASSERT, because the lines below index up to 26.
    ASSERT_EQ(values.size(), 27u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(values[i], expected[i]) << "value " << i + 1;
    EXPECT_NE(values[26].find("<p>50% off %@</p>"), std::string::npos) << values[26];
    EXPECT_TRUE(log->opaque);

    // A section with styles of its own gets no default style sheet.
    const std::string styled =
        "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
        "<style>p { color: red; }</style></head><body><p>x</p></body></html>";
    const auto styledValues = slots(view->sectionHTMLFromData(core::Data(styled.begin(), styled.end())));
    ASSERT_EQ(styledValues.size(), 27u);
    EXPECT_NE(styledValues[5].find("color: red"), std::string::npos);
    EXPECT_EQ(styledValues[7], "");

    // Markup that does not parse: the body is cut out of the text as it stands.
    const std::string broken = "<html><body><p>unclosed <b>bold</body></html>";
    const auto brokenValues = slots(view->sectionHTMLFromData(core::Data(broken.begin(), broken.end())));
    ASSERT_EQ(brokenValues.size(), 27u);
    // The unclosed tags are not repaired.
    EXPECT_EQ(brokenValues[26], "<p>unclosed <b>bold");

    locale.reset();
    FVEPUBBookView::setResourcesForTesting(std::nullopt);
    if (!comma) GTEST_LOG_(INFO) << "no comma locale installed; numbers checked in the C locale only";
}

TEST_F(EPUBViewLogic, ColoursFollowTheTextColourAndTheTheme) {
    SettingsScope defaults;
    defaults->setHighlightColorName(std::string("#FFFF00"));
    defaults->setInverseHighlightColorName(std::string("#404000"));
    defaults->setLinkColorName(std::string("#0000EE"));
    defaults->setInverseLinkColorName(std::string("#8080FF"));
    defaults->setFontFace(std::string("DejaVu Serif"));
    defaults->setInverseFontFace(std::string("DejaVu Sans"));
    // The highlight follows the text colour in force, not the theme: dark text takes the normal
    // highlight, light text the inverse one. The link colour follows the theme alone. The mixed
    // colour is the average of the highlight and white for dark text, so #FFFF00 gives #FFFF7F, or
    // of the highlight and black for light text, so #404000 gives #202000.
    struct Case {
        bool invert;
        const char* foreground;
        const char* inverseForeground;
        const char* highlight;  // H
        const char* mixed;      // M
        const char* link;
        const char* face;
    } cases[] = {
        {false, "#202020", "#E0E0E0", "#FFFF00", "#FFFF7F", "#0000EE", "DejaVu Serif"},
        {false, "#E0E0E0", "#202020", "#404000", "#202000", "#0000EE", "DejaVu Serif"},  // light text, no invert
        // The night theme changes the colours, never the typeface.
        {true, "#202020", "#E0E0E0", "#404000", "#202000", "#8080FF", "DejaVu Serif"},
        {true, "#E0E0E0", "#000000", "#FFFF00", "#FFFF7F", "#8080FF", "DejaVu Serif"},
    };
    for (const auto& c : cases) {
        defaults->setInvertTheme(c.invert);
        defaults->setForegroundColorName(std::string(c.foreground));
        defaults->setInverseForegroundColorName(std::string(c.inverseForeground));
        // The indexes count from 0 in template order: 9 is the text colour, 4 and 12 the
        // highlight, 13 the mixed colour, 11 the link and 15 the typeface.
        const auto v = view->templateValues("", true, "");
        EXPECT_EQ(v[9].string(), c.invert ? c.inverseForeground : c.foreground);
        EXPECT_EQ(v[4].string(), c.highlight) << c.invert << c.foreground;
        EXPECT_EQ(v[12].string(), c.highlight);
        EXPECT_EQ(v[13].string(), c.mixed) << c.invert << c.foreground;
        EXPECT_EQ(v[11].string(), c.link);
        EXPECT_EQ(v[15].string(), c.face);
    }
    defaults->setInvertTheme(false);
    defaults->setForegroundColorName(std::string("#101010"));
    defaults->setHighlightColorName(std::string("#000000"));
    // Half of 255 is 127.5 and the fraction is dropped, giving 7F.
    EXPECT_EQ(view->templateValues("", true, "")[13].string(), "#7F7F7F") << "#000000 with #FFFFFF";
    defaults->setHighlightColorName(std::string("marble"));
    EXPECT_EQ(view->templateValues("", true, "")[13].string(), "") << "a texture has no mixed colour";

    // The background name: the colour only when it is one and no image file exists.
    struct Background {
        // The theme chooses which name and which image count. In the second row "paper" is not a
        // colour, so the view turns transparent even without an image.
        bool invert;
        const char* name;
        const char* inverseName;
        bool image;
        const char* expected;
    } backgrounds[] = {
        {false, "#FFF8E8", "#101010", false, "#FFF8E8"},    {false, "paper", "#101010", false, "transparent"},
        {false, "#FFF8E8", "#101010", true, "transparent"}, {true, "#FFF8E8", "#101010", false, "#101010"},
        {true, "#FFF8E8", "#101010", true, "transparent"},
    };
    for (const auto& b : backgrounds) {
        defaults->setInvertTheme(b.invert);
        defaults->setBackgroundColorName(std::string(b.name));
        defaults->setInverseBackgroundColorName(std::string(b.inverseName));
        const core::Data bytes = {0x89, 'P', 'N', 'G'};
        // Sets the image of the theme in force and removes the other, so nothing is left over from
        // the row before.
        defaults->setBackgroundImageData(b.image && !b.invert ? std::optional<core::Data>(bytes) : std::nullopt);
        defaults->setInverseBackgroundImageData(b.image && b.invert ? std::optional<core::Data>(bytes) : std::nullopt);
        EXPECT_EQ(view->webViewBackgroundColorName(), b.expected) << b.invert << b.name << b.image;
        const std::string page = "<html><body>x</body></html>";
        // Called for its side effect: building the page also sets the host's opacity, and the
        // returned text is not needed.
        view->sectionHTMLFromData(core::Data(page.begin(), page.end()));
        EXPECT_EQ(log->opaque, std::string(b.expected) != "transparent");
    }
}

TEST_F(EPUBViewLogic, ScriptArgumentsArriveIntact) {
    show(2, 4);
    // Each string would break a different kind of careless quoting: quotes, a backslash, a raw
    // line break or tab, the two separators that end a line, markup, and text that closes the
    // call. The accented letters and the emoji check two-byte and four-byte UTF-8.
    const std::string hostile[] = {
        "it's",
        "back\\slash",
        "say \"hi\"",
        "two\nlines",
        "sep\u2028ara\u2029ted",
        "</script><script>x()",
        "');x();//",
        "\u00e9t\u00e9 \U0001F600",
        "tab\there",
    };
    auto searcher = std::make_shared<FVBookSearcher>(content);
    for (const auto& s : hostile) {
        // The terms differ on each round, so the view has to make a new call each time.
        searcher->searchForTerms(s, nullptr, 0);
        view->highlightSearchResults(searcher);
        ASSERT_FALSE(log->calls.empty());
        EXPECT_EQ(nameOf(log->calls.back()), "highlightSearchResults");
        EXPECT_EQ(scriptArguments(log->calls.back()), std::vector<std::string>{s}) << log->calls.back();

        view->percentOfAnchor(s);
        EXPECT_EQ(scriptArguments(log->calls.back()), std::vector<std::string>{s}) << log->calls.back();

        const std::string passage = "aa " + s + " bb";
        host->answers["annotationLocationForTextWords"] = "b0:3:5";
        // The passage puts the words after "aa ", so they start at 3. The length counts UTF-16
        // units, in which the emoji takes two.
        const auto range = core::Range{3, core::utf16Length(s)};
        // The stored location is the section number, a comma and the page's answer. The "0" in the
        // arguments says that the same words do not occur earlier in the passage.
        EXPECT_EQ(view->annotationLocationForRange(range, passage, {}), "2,b0:3:5");
        EXPECT_EQ(scriptArguments(log->calls.back()), (std::vector<std::string>{s, "0"})) << log->calls.back();

        // The page gets ids and locations as two parallel lists, with the "2," of the section
        // already removed.
        view->highlightAnnotations({annotation(7, "2," + s, 0)});
        EXPECT_EQ(scriptArguments(log->calls.back()), (std::vector<std::string>{"[7]", "[" + s + "]"}))
            << log->calls.back();
    }
    view->highlightAnnotations({});
    // An empty list still reaches the page, as two empty arrays.
    EXPECT_EQ(log->calls.back(), "highlightAnnotations([], []);");

    // Numbers never follow the locale.
    auto locale = std::make_unique<epubtest::CommaLocale>();
    const bool comma = locale->active();
    view->moveToPercent(0.5, false);
    // With a decimal comma this would read as two arguments, 0 and 5.
    EXPECT_EQ(log->calls.back(), "setPositionPercent(0.5);");
    EXPECT_EQ(view->bookmarkLocationForReadPosition(3.25), "3.250000");
    EXPECT_EQ(view->readPositionForBookmarkLocation("3.250000"), 3.25);
    view->textAtPoint({10.5, 20.25}, {}, nullptr, nullptr);
    EXPECT_EQ(log->calls.back(), "textAtPoint(10.5, 20.25);");
    locale.reset();
    if (!comma) GTEST_LOG_(INFO) << "no comma locale could be made; checked in the C locale only";
}

TEST_F(EPUBViewLogic, TouchAnswers) {
    show(1, 2);
    // The marks are handed over first, because annotationAtPoint further down looks for its id
    // among them.
    view->highlightAnnotations({annotation(17, "1,b0:0:3", 1.0), annotation(18, "1,b0:4:7", 1.0)});
    // An answer is an element name, a comma and a token. Only the first comma separates, so
    // "images/a,b.png" stays whole. An embedded mp4 acts as a link while an mp3 is no object, yet
    // both deliver their token. An empty answer has no token at all.
    struct Case {
        const char* answer;
        int kind;
        std::optional<std::string> token;
    } cases[] = {
        {"a,chapter2.html#s3", FVBookViewObjectLink, "chapter2.html#s3"},
        {"embed,clip.mp4", FVBookViewObjectLink, "clip.mp4"},
        {"embed,sound.mp3", FVBookViewObjectNone, "sound.mp3"},
        {"img,images/a,b.png", FVBookViewObjectImage, "images/a,b.png"},
        {"p,#text", FVBookViewObjectText, "#text"},
        {"span,17", FVBookViewObjectAnnotation, "17"},
        {"", FVBookViewObjectNone, std::nullopt},
    };
    for (const auto& c : cases) {
        host->answers["touchAtPoint"] = c.answer;
        // Starts with an old value, so the test notices a view that leaves the token untouched.
        std::any token = std::string("stale");
        EXPECT_EQ(view->highlight(true, {12.7, 30.2}, &token), c.kind) << c.answer;
        // The coordinates lose their fraction, 12.7 becoming 12, and the last argument is the
        // highlight flag as 1 or 0.
        EXPECT_EQ(log->calls.back(), "touchAtPoint(12, 30, 1);");
        if (c.token)
            EXPECT_EQ(std::any_cast<std::string>(token), *c.token);
        else
            EXPECT_FALSE(token.has_value()) << "a nil token";
    }
    host->answers["touchAtPoint"] = "span,17";
    std::any token;
    view->highlight(false, {1, 1}, &token);
    EXPECT_EQ(log->calls.back(), "touchAtPoint(1, 1, 0);");
    auto found = view->annotationAtPoint({1, 1}, token);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->objectId(), 17u);
    // An id that matches none of the marks gives null.
    EXPECT_EQ(view->annotationAtPoint({1, 1}, std::any(std::string("99"))), nullptr);
}

TEST_F(EPUBViewLogic, TextAnswers) {
    show(1, 2);
    const std::size_t none = FVBookNotFound;
    // An answer is a direction flag, an index and the text, and only the first two commas
    // separate. The index counts UTF-16 units: the emoji takes two, so the word after it starts at
    // 3. On the quote at index 0 the following word "Hi" is taken. A negative index, or one at or
    // beyond the end of the text, finds no word.
    struct Case {
        const char* answer;
        bool leftToRight;
        std::optional<std::string> text;
        core::Range word;
    } cases[] = {
        {"1,7,Hello, world", true, "Hello, world", {7, 5}},
        {"0,0,\u0645\u0631\u062d\u0628\u0627 \u0628\u0643",
         false,
         "\u0645\u0631\u062d\u0628\u0627 \u0628\u0643",
         {0, 5}},
        {"1,-1,Nothing under the point", true, "Nothing under the point", {none, 0}},
        {"1,3,abc", true, "abc", {none, 0}},
        {"1,99,abc", true, "abc", {none, 0}},
        {"1,3,\U0001F600 word", true, "\U0001F600 word", {3, 4}},
        {"1,0,\"Hi!\" she said", true, "\"Hi!\" she said", {1, 2}},
        {"1,9,Hello, world", true, "Hello, world", {7, 5}},  // inside a word: the whole word
        {"", true, std::nullopt, {none, 0}},
    };
    for (const auto& c : cases) {
        host->answers["textAtPoint"] = c.answer;
        // Both results start with wrong values, so a view that fails to write one of them is
        // noticed, also for the empty answer.
        bool ltr = !c.leftToRight;
        core::Range word{123, 456};
        EXPECT_EQ(view->textAtPoint({5, 5}, {}, &ltr, &word), c.text) << c.answer;
        EXPECT_EQ(ltr, c.leftToRight) << c.answer;
        EXPECT_EQ(word, c.word) << c.answer;
    }
}

TEST_F(EPUBViewLogic, AnnotationLocations) {
    // A number before the first comma is the section and outranks the book position, as 12 does
    // over 3.5. Without a comma the whole text is the location and the book position gives the
    // section, 2.2 meaning 2. A number too large for a section, or a position that is not a
    // number, gives FVBookNotFound, while the location is still returned.
    struct Case {
        const char* location;
        double bookPosition;
        int section;
        const char* inSection;
    } cases[] = {
        {"12,xyz", 3.5, 12, "xyz"},
        {"12", 3.5, 3, "12"},
        {"abc", 2.2, 2, "abc"},
        {"4,b1.2:3:9,extra", 0, 4, "b1.2:3:9,extra"},
        {"99999999999,x", 0, FVBookNotFound, "x"},
        {"abc", NAN, FVBookNotFound, "abc"},
    };
    for (const auto& c : cases) {
        int section = -5;
        std::string location;
        view->getSectionLocationForAnnotation(section, location, *annotation(1, c.location, c.bookPosition));
        EXPECT_EQ(section, c.section) << c.location;
        EXPECT_EQ(location, c.inSection) << c.location;
    }

    show(2, 4);
    // Stored book order is not section order: an annotation of this section after one of
    // a later section is still shown.
    view->highlightAnnotations({annotation(1, "4,later", 4.0), annotation(2, "2,here", 0.0), annotation(3, "", 2.0),
                                annotation(4, "bCurrent:1:2", 2.5), annotation(5, "1,earlier", 1.0)});
    // Annotation 4 has no prefix and belongs here through its position 2.5. Annotation 3 is in
    // this section too but has no location, so it is left out. The literals are split because a
    // hex escape takes every hex digit that follows: "\x1f4" and "\x1fb" would be read as one
    // longer escape.
    EXPECT_EQ(scriptArguments(log->calls.back()), (std::vector<std::string>{"[2\x1f"
                                                                            "4]",
                                                                            "[here\x1f"
                                                                            "bCurrent:1:2]"}));
    EXPECT_EQ(delegate.highlightsChanged, 1);

    // The view counts the earlier occurrences of the words, one character on each time.
    host->answers["annotationLocationForTextWords"] = "b0:24:27";
    const std::string text = "the cat and the dog and the end";
    // "the" starts at 0, 12 and 24. The range picks the third one, so two earlier occurrences are
    // reported.
    EXPECT_EQ(view->annotationLocationForRange({24, 3}, text, {}), "2,b0:24:27");
    EXPECT_EQ(scriptArguments(log->calls.back()), (std::vector<std::string>{"the", "2"}));
    // In "aaaa" the words "aa" also start at 0, overlapping the range at 1, so one earlier
    // occurrence is reported.
    EXPECT_EQ(view->annotationLocationForRange({1, 2}, "aaaa", {}), "2,b0:24:27");
    EXPECT_EQ(scriptArguments(log->calls.back()), (std::vector<std::string>{"aa", "1"})) << "overlapping hits count";

    const auto calls = log->calls.size();
    // The passage has 31 characters and the range would end at 34. Both refusals are decided
    // before the page is asked, as the call count shows.
    EXPECT_EQ(view->annotationLocationForRange({29, 5}, text, {}), std::nullopt) << "past the passage";
    EXPECT_EQ(view->annotationLocationForRange({0, 0}, text, {}), std::nullopt) << "nothing selected";
    EXPECT_EQ(log->calls.size(), calls);
    host->answers["annotationLocationForTextWords"] = "";
    EXPECT_EQ(view->annotationLocationForRange({0, 3}, text, {}), std::nullopt) << "the page found no place";

    // Unforced with nothing in the section: no call; forced: two empty lists.
    view->highlightAnnotations({annotation(1, "4,later", 4.0)});
    EXPECT_EQ(log->calls.back(), "highlightAnnotations([], []);");
    const auto before = log->calls.size();
    view->highlightAnnotationsForce(false);
    EXPECT_EQ(log->calls.size(), before);
}

TEST_F(EPUBViewLogic, SearchHighlightsAreAskedOnce) {
    show(1, 10);
    auto searcher = std::make_shared<FVBookSearcher>(content);
    // No terms before and none now: nothing to do.
    view->highlightSearchResults(nullptr);
    view->highlightSearchResults(searcher);
    EXPECT_EQ(log->countOf("highlightSearchResults"), 0);
    EXPECT_EQ(delegate.highlightsChanged, 0);

    // Hit number to its fraction of the section, given as the text the page would answer.
    const std::map<std::string, std::string> where = {{"0", "0.05"}, {"1", "0.35"}, {"2", "0.35"}};
    host->respond = [&](const std::string& name, const std::vector<std::string>& args) -> std::optional<std::string> {
        // The answer is the number of hits; -1 reports a failure.
        if (name == "highlightSearchResults") return args.at(0) == "bad" ? "-1" : "3";
        if (name == "searchResultPercent") return where.at(args.at(0));
        return std::nullopt;
    };
    searcher->searchForTerms("whale", nullptr, 1);
    view->highlightSearchResults(searcher);
    EXPECT_EQ(log->countOf("highlightSearchResults"), 1);
    EXPECT_EQ(delegate.highlightsChanged, 1);
    view->highlightSearchResults(searcher);
    EXPECT_EQ(log->countOf("highlightSearchResults"), 1) << "equal terms make no call";

    EXPECT_EQ(view->pageOfFirstSearchResult(searcher), 1);
    // Hit 1 at 0.35 lies on page 4 of 10. The view itself has not moved from page 1, so the next
    // call finds the same hit again. Hits 0 and 1 have then been asked once each and hit 2 not at
    // all.
    EXPECT_EQ(view->pageOfNextSearchResult(searcher), 4);
    EXPECT_EQ(view->pageOfNextSearchResult(searcher), 4);
    EXPECT_EQ(log->countOf("searchResultPercent"), 2) << "each hit's fraction is asked once";

    searcher->searchForTerms("bad", nullptr, 1);
    view->highlightSearchResults(searcher);
    EXPECT_EQ(view->pageOfNextSearchResult(searcher), 4) << "a failed count keeps the old list";

    // A search hit as a target in this section moves at once to its fraction.
    auto hit = std::make_shared<FVBookSearchResult>("the whale", core::Range{4, 5}, 1);
    // The order is the hit's number on the page, so 1 leads to the fraction 0.35.
    hit->setOrder(1);
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSearchResult(hit)));
    EXPECT_EQ(view->page(), 4);
}

// A reload of the section shown takes the new settings in place, keeping its marks and asking
// their places afresh; a change of what the parser reads, another section, or a page that
// cannot take them loads anew.
TEST_F(EPUBViewLogic, AReloadOfTheSectionShownRestylesItInPlace) {
    SettingsScope defaults;
    // Set before the section is shown, so that the later change to "en-US" is a real difference
    // from what the page was built with.
    defaults->setHyphenationLanguage(std::string("none"));
    show(1, 10, 3);
    const std::size_t loads = log->pages.size();
    std::vector<std::vector<std::string>> restyles;
    // Captured by reference, so changing it later changes the answers of the responder already
    // installed.
    bool pageTakesStyles = true;
    host->respond = [&](const std::string& name, const std::vector<std::string>& args) -> std::optional<std::string> {
        if (name == "restyle") {
            restyles.push_back(args);
            return pageTakesStyles ? "1" : "0";
        }
        if (name == "highlightSearchResults") return "2";
        if (name == "searchResultPercent") return "0.45";
        return std::nullopt;
    };
    auto searcher = std::make_shared<FVBookSearcher>(content);
    searcher->searchForTerms("section", nullptr, 1);
    view->highlightSearchResults(searcher);
    // 0.45 of 10 pages is 4.5, which falls on page 5.
    EXPECT_EQ(view->pageOfFirstSearchResult(searcher), 5);
    const int marked = log->countOf("highlightSearchResults");

    // Sets the page count the next layout will report, reloads at the present position and waits
    // for the finish. The wait is the same whether the section is restyled in place or loaded
    // again.
    auto reload = [&](int pages) {
        host->pages = pages;
        const int before = delegate.finished;
        view->reloadAtReadPosition(view->readPosition());
        return core::runMainLoopUntil([&] { return delegate.finished > before; }, 10.0);
    };
    defaults->setFontScale(1.5f);
    ASSERT_TRUE(reload(20));
    EXPECT_EQ(log->pages.size(), loads) << "the section was not loaded again";
    ASSERT_EQ(restyles.size(), 1u);
    EXPECT_NE(restyles[0].at(1).find("--fv-font-size: 150"), std::string::npos) << restyles[0].at(1);
    EXPECT_NE(restyles[0].at(0).find("--fv-vertical-margin"), std::string::npos) << restyles[0].at(0);
    EXPECT_EQ(view->pageCount(), 20);
    // Page 3 of 10 has the fraction 0.205; times 20 that is 4.1, which falls on page 5.
    EXPECT_EQ(view->page(), 5) << "page 3 of 10 is the place of page 5 of 20";
    EXPECT_EQ(log->countOf("highlightSearchResults"), marked) << "the marks stay on the page";
    // The same responder except that the hit has moved to 0.9, as it could after a new layout. 0.9
    // of 20 pages is page 19, whereas the remembered 0.45 would give page 10.
    host->respond = [&](const std::string& name, const std::vector<std::string>& args) -> std::optional<std::string> {
        if (name == "restyle") {
            restyles.push_back(args);
            return pageTakesStyles ? "1" : "0";
        }
        if (name == "searchResultPercent") return "0.9";
        return std::nullopt;
    };
    EXPECT_EQ(view->pageOfFirstSearchResult(searcher), 19) << "a hit's place is asked again";

    defaults->setHyphenationLanguage(std::string("en-US"));
    ASSERT_TRUE(reload(20));
    EXPECT_EQ(log->pages.size(), loads + 1) << "hyphenation changes the text";
    // For such a change the page is not even asked to restyle.
    EXPECT_EQ(restyles.size(), 1u);

    pageTakesStyles = false;
    defaults->setFontScale(1.0f);
    ASSERT_TRUE(reload(10));
    // Here the page is asked, answers "0", and the full load follows.
    EXPECT_EQ(restyles.size(), 2u);
    EXPECT_EQ(log->pages.size(), loads + 2) << "a page without the rule sets loads anew";
}

TEST_F(EPUBViewLogic, NavigationPointWalk) {
    // Five entries lead into section 1, the first without an anchor, and one into section 2.
    open(3, {{"Start", "s1.xhtml"},
             {"A", "s1.xhtml#a"},
             {"Gone", "s1.xhtml#gone"},
             {"B", "s1.xhtml#b"},
             {"C", "s1.xhtml#c"},
             {"Other", "s2.xhtml"}});
    // The page answers -1 for an anchor it does not have.
    const std::map<std::string, std::string> at = {{"a", "0.2"}, {"gone", "-1"}, {"b", "0.5"}, {"c", "0.8"}};
    host->respond = [&](const std::string& name, const std::vector<std::string>& args) -> std::optional<std::string> {
        if (name == "anchorPercent") return at.at(args.at(0));
        return std::nullopt;
    };
    show(1, 10);
    const auto points = content->navigationPointsInSection(1);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 5u);
    // The expected entry is the last one whose place is at or before the fraction; the one without
    // an anchor stands for the start. "Gone" has no place and is passed over, so 0.45 still
    // belongs to A and 0.5 goes straight to B.
    struct Case {
        double percent;
        int point;  // index in the section's points
    } cases[] = {
        {0.0, 0}, {0.1, 0}, {0.2, 1}, {0.2 + 0.000005, 1}, {0.45, 1}, {0.5, 3}, {0.79, 3}, {0.8, 4}, {0.95, 4},
    };
    for (const auto& c : cases) {
        auto point = view->navigationPointForSection(1, c.percent, true);
        ASSERT_TRUE(point) << c.percent;
        EXPECT_EQ(point.get(), (*points)[c.point].get()) << c.percent << " gives " << point->label();
    }
    // The screen's point takes the end of the page shown: page 5 of 10 reaches 0.5.
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 5)));
    EXPECT_EQ(view->navigationPoint().get(), (*points)[3].get());

    // A target's point asks the page nothing.
    const auto calls = log->calls.size();
    // A bare section target, whatever its page, and a hit without an entry of its own both give
    // the section's first entry.
    EXPECT_EQ(view->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSection(1, 9)).get(),
              (*points)[0].get());
    auto hit = std::make_shared<FVBookSearchResult>("x", core::Range{0, 1}, 1);
    EXPECT_EQ(view->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSearchResult(hit)).get(),
              (*points)[0].get());
    // Setting an empty entry counts as an answer: the result is now null and no longer the first
    // entry.
    hit->setNavigationPoint(std::shared_ptr<FVBookNavigationPoint>());
    EXPECT_EQ(view->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSearchResult(hit)), nullptr);
    EXPECT_EQ(log->calls.size(), calls);

    // A contents entry in another section loads it and moves to the anchor after the load.
    const int before = delegate.finished;
    ASSERT_TRUE(view->loadBookTargetPosition(
        FVBookTargetPosition::initWithNavigationPoint((*content->navigationPointsInSection(2))[0])));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 10.0));
    EXPECT_EQ(view->section(), 2);
}

TEST_F(EPUBViewLogic, DamagedStoredLocationsAreRefused) {
    open(3);
    // These include values that are not finite, negative or far too large. 7.5 is a sound number
    // but outside a book with sections 0 to 2. A refusal must also come before the delegate is
    // told of a load.
    for (const char* location : {"nan", "inf", "-3", "1e300", "7.5", "-inf"}) {
        const auto events = delegate.willLoad.size();
        const double position = view->readPositionForBookmarkLocation(location);
        EXPECT_FALSE(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(position))) << location;
        EXPECT_EQ(delegate.willLoad.size(), events) << location;
    }
    // So the reading screen falls back to the start, which loads.
    EXPECT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(0, 0)));
    // A target with nothing set in it is refused.
    EXPECT_FALSE(view->loadBookTargetPosition(FVBookTargetPosition()));
}

TEST_F(EPUBViewLogic, LinksAndAnchors) {
    show(1, 10, 4);
    // The page's answer for an anchor it cannot find.
    host->answers["anchorPercent"] = "-1";
    // An anchor the section lacks leaves everything as it was.
    const int finished = delegate.finished;
    EXPECT_FALSE(view->moveToAnchor("missing", true));
    EXPECT_EQ(view->page(), 4);
    EXPECT_EQ(delegate.finished, finished);

    // A link to a file that is no section of the book: the top of this section.
    testsupport::writeFile(book->file("book/OPS/notes.txt"), "x");
    ASSERT_TRUE(view->moveToPath("notes.txt", true));
    EXPECT_EQ(view->page(), 1);
    ASSERT_TRUE(delegate.links.back());
    EXPECT_EQ(delegate.links.back()->filePath(), book->file("book/OPS/notes.txt"));

    // The reading screen may refuse a link: nothing moves.
    view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 3));
    delegate.traverse = false;
    EXPECT_FALSE(view->moveToPath("../../x.xhtml", true));
    EXPECT_EQ(view->page(), 3);
    delegate.traverse = true;

    // A link to another section's anchor loads it and moves there 0.1 s after the load.
    host->answers["anchorPercent"] = "0.55";
    const int before = delegate.finished;
    ASSERT_TRUE(view->moveToPath("s3.xhtml#p3", true));
    // The anchor stays pending until the section has loaded.
    EXPECT_EQ(view->targetAnchor(), "p3");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 10.0));
    EXPECT_EQ(view->section(), 3);
    // 0.55 of 10 pages is 5.5, which falls on page 6.
    EXPECT_EQ(view->page(), 6);
    // The page was asked for the anchor in the call before the last one.
    EXPECT_EQ(scriptArguments(log->calls[log->calls.size() - 2]), std::vector<std::string>{"p3"});

    // The pending-target setters clear one another.
    view->setTargetPercent(0.5);
    view->setTargetSearchResult(2);
    // A cleared target has its own empty value for each kind: 0.0, FVBookNotFound or null.
    EXPECT_EQ(view->targetPercent(), 0.0);
    view->setTargetAnnotation(annotation(1, "x", 0));
    EXPECT_EQ(view->targetSearchResult(), FVBookNotFound);
    view->setTargetAnchor(std::string("a"));
    EXPECT_EQ(view->targetAnnotation(), nullptr);
}

TEST_F(EPUBViewLogic, OffsetScreenMovesThePageOnlyAtTheEnds) {
    show(1, 3, 1);
    auto page = host->view();
    // On page 1 nothing lies before, so a drag to the right moves the view's frame and the result
    // is false. A drag to the left has a page to uncover: the frame returns to 0 and the page
    // script gets the offset with its sign turned. On the last page the directions swap roles.
    EXPECT_FALSE(view->offsetScreen(40));
    EXPECT_EQ(page->frame().origin.x, 40);
    EXPECT_TRUE(view->offsetScreen(-40));
    EXPECT_EQ(page->frame().origin.x, 0);
    EXPECT_EQ(log->calls.back(), "offsetPosition(40);");
    view->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 3));
    EXPECT_FALSE(view->offsetScreen(-25));
    EXPECT_EQ(page->frame().origin.x, -25);
}

TEST_F(EPUBViewLogic, TheSlideTakesTheDelegatesDuration) {
    show(1, 5, 1);
    delegate.slide = 0.25;
    ASSERT_TRUE(view->loadNextScreen());
    const auto args = scriptArguments(log->calls.back());
    ASSERT_EQ(args.size(), 2u) << log->calls.back();
    // The target is page 2 of 5: 1/5 plus a twentieth of a page, 0.01. The second argument is the
    // duration, which is passed on only for a sliding move.
    EXPECT_NEAR(core::parseDouble(args[0]).value_or(-1), 0.21, 1e-12);
    EXPECT_EQ(args[1], "0.25");
    EXPECT_EQ(view->page(), 2);
    EXPECT_EQ(delegate.willLoad.back().direction, 1);
    // The next page is in the same section, so no load is needed and page() is right at once.
    EXPECT_FALSE(delegate.willLoad.back().async);
}

}  // namespace

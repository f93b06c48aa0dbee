// The information page: its builder without a web view (each value in its slot, escaped for
// its place), storing covers on real books, the two sheets, then the "Book Info" screen with
// a real web view: the page, the size count, the cover copy, hostile descriptions and the
// library's notifications.
#include <gtest/gtest.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <filesystem>
#include <fstream>

#include "FVBookInfoController.h"
#include "FVBookInfoHelper.h"
#include "FVCatalogLink.h"
#include "FVEditBookController.h"
#include "ConnectionListener.h"
#include "ListTestSupport.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "platform/core/Dates.h"
#include "platform/core/Locale.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"

namespace fs = std::filesystem;

namespace {

// Numbering each placeholder lets slots() cut the filled page apart again, so a value that lands
// in the wrong place fails its own comparison.
const char* const kProbe = "1:%@|2:%@|3:%@|4:%@|5:%@|6:%@|7:%@|8:%@|9:%@|10:%@|11:%@";

// The eleven slots of the probe page.
std::vector<std::string> slots(const std::string& page) {
    // Values come back in page order from index 0, so the probe's slot 5 is slots(...)[4]. A value
    // must not itself contain the next mark, such as "|6:" inside slot 5, or it would be cut short
    // there.
    std::vector<std::string> out;
    std::size_t at = 0;
    for (int i = 1; i <= 11; ++i) {
        const std::string mark = std::to_string(i) + ":";
        // The check is non-fatal because a gtest ASSERT cannot be used in a function that returns
        // a value. The whole page is printed on a mismatch.
        EXPECT_EQ(0u, page.compare(at, mark.size(), mark)) << page;
        at += mark.size();
        // The last slot has no mark after it and runs to the end of the page. The others end at
        // the bar before the next number, so a plain bar inside a value does no harm.
        std::size_t end = i == 11 ? page.size() : page.find("|" + std::to_string(i + 1) + ":", at);
        out.push_back(page.substr(at, end - at));
        // This steps over the bar, so the next round starts exactly on its number mark.
        at = end + 1;
    }
    return out;
}

std::shared_ptr<FVCatalogLink> link(std::string href, std::string title) {
    // The title goes to the constructor before the href, the reverse of this helper's own order.
    // Swapping the two would still compile, as both are strings.
    return std::make_shared<FVCatalogLink>(std::nullopt, "text/html", std::move(title), std::move(href));
}

// Builds the expected date text with ICU itself rather than a literal, since ICU's patterns and
// spacing differ between its versions. Passing kNone for one style leaves that half out, which is
// how the expiry test gets the date and the time separately.
std::string icuDate(double referenceSeconds, icu::DateFormat::EStyle date, icu::DateFormat::EStyle time) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(date, time, icu::Locale("en_US")));
    // The format takes ownership of the zone, so it must not be deleted here. UTC matches the zone
    // that the fixture sets for the code under test.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    icu::UnicodeString text;
    // Reference seconds are first moved to the Unix epoch, then multiplied by 1000 because ICU
    // counts dates in milliseconds.
    format->format((referenceSeconds + core::kReferenceDateUnixOffset) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Pins down what the page's texts depend on (locale, time zone, template) and gives each test a
// fresh helper. The settings are made through static calls and outlive the helper, so TearDown has
// to undo the overrides.
class PageBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        core::setDateLocaleForTesting("en_US");
        core::setTimeZoneForTesting("UTC");
        // The probe replaces the real page, and "LOAD" stands in for the loading picture that
        // fills the first two slots.
        FVBookInfoHelper::setTemplateForTesting(kProbe, "LOAD");
    }
    void TearDown() override {
        FVBookInfoHelper::setTemplateForTesting(std::nullopt);
        // Only the expiry test fixes the clock, but it is released here so that a failure halfway
        // through cannot leave later tests with a frozen time.
        core::setNowForTesting(std::nullopt);
        core::setDateLocaleForTesting("");
        core::setTimeZoneForTesting("");
    }
    FVBookInfoHelper helper;
};

TEST_F(PageBuilder, HostComesFromTheSourceWithoutItsWWWLabel) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://www.example.org/a.epub", "example.org"},
        {"http://WWW.example.org/a.epub", "WWW.example.org"},
        {"http://www.www.org/", "www.org"},
        {"http://wwwx.org/", "wwwx.org"},
        {"file:///tmp/www.example.org/a%20b.epub", "a b.epub"},  // a local file: its own name
        {"/home/reader/a.epub", ""},
        {"", ""},
        {"no url at all", ""},
        {"http://", ""},
    };
    for (const auto& [source, host] : cases) {
        // The same helper serves the whole table, so the empty cases also show that a host from an
        // earlier source does not linger.
        helper.setSourceURL(source);
        EXPECT_EQ(host, slots(helper.infoHTML())[4]) << source;
    }
}

TEST_F(PageBuilder, TypeAndSizeTexts) {
    // Without a type the slot is wholly empty. The colon and space belong to the type text and
    // appear only together with it.
    EXPECT_EQ("", slots(helper.infoHTML())[5]);
    helper.setContentType("ePub");
    EXPECT_EQ("ePub: ", slots(helper.infoHTML())[5]);
    // Zero means nothing to show and -1 a count still running. Kilobytes are whole 1024s rounded
    // down: 1023 gives 0kb, and 5000000000 / 1024 = 4882812.5 gives 4,882,812kb. That last size
    // also needs more than 32 bits.
    const std::pair<std::int64_t, std::string> sizes[] = {
        {0, ""}, {-1, "Calculating Size..."}, {1023, "0kb"}, {1048576, "1,024kb"}, {5000000000, "4,882,812kb"}};
    for (const auto& [size, text] : sizes) {
        helper.setSize(size);
        EXPECT_EQ(text, slots(helper.infoHTML())[6]) << size;
    }
    // Under the C locale (ICU's en_US_POSIX, which writes numbers ungrouped) the digits are
    // grouped too, as the program's English texts read.
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default locale belongs to the whole process, so it is put back to en_US below before
    // the test goes on.
    icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    helper.setSize(11067 * 1024);
    EXPECT_EQ("11,067kb", slots(helper.infoHTML())[6]);
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // The loading picture fills the first two slots.
    EXPECT_EQ("LOAD", slots(helper.infoHTML())[0]);
    EXPECT_EQ("LOAD", slots(helper.infoHTML())[1]);
}

TEST_F(PageBuilder, ExpiryBlockByTimeLeft) {
    const double now = 800000000.0;
    // With the clock fixed, the cases can sit exactly on the limits; a running clock would make
    // 7200 seconds slip to 7199 and change the wording.
    core::setNowForTesting(now);
    struct Case {
        // Seconds from now to the expiry, negative once it has passed. No value means the book
        // does not expire.
        std::optional<double> in;
        std::string id, text;
    };
    // In spite of its name this is the medium date style, used below for both the expired text and
    // the far-off one.
    const auto past = icu::DateFormat::kMedium;
    // Below 7200 seconds the time is told in whole minutes (7199 / 60 gives 119), from there in
    // whole hours (259199 / 3600 gives 71), and from 259200 seconds, three days, as a date. Both
    // divisions round down, so the text never promises more time than is left.
    const Case cases[] = {
        {-1, "pastexpiration", "Expired on %@ at %@"},
        {5400, "closeexpiration", "Expires in 90 minutes"},
        {7199, "closeexpiration", "Expires in 119 minutes"},
        {7200, "closeexpiration", "Expires in 2 hours"},
        {259199, "closeexpiration", "Expires in 71 hours"},
        {259200, "expiration", "Expires on %@ at %@"},
        {std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        helper.setExpiration(c.in ? std::optional<core::Date>(core::Date{now + *c.in}) : std::nullopt);
        std::string text = c.text;
        if (text.find("%@") != std::string::npos) {
            const double when = now + *c.in;
            // The date fills the first placeholder and the time the second. They are formatted
            // separately because the sentence puts its own "at" between them.
            text = core::fillPlaceholders(text, {icuDate(when, past, icu::DateFormat::kNone),
                                                 icuDate(when, icu::DateFormat::kNone, icu::DateFormat::kShort)});
        }
        // A book that does not expire gets no div at all, rather than an empty one.
        const std::string expected = c.id.empty() ? "" : "<div id=\"" + c.id + "\">" + text + "</div>";
        // The -99 only labels the case without an expiry in a failure message; it is not among the
        // offsets tested.
        EXPECT_EQ(expected, slots(helper.infoHTML())[7]) << (c.in ? *c.in : -99);
    }
}

TEST_F(PageBuilder, CoverElementAndLinkClasses) {
    EXPECT_EQ("", slots(helper.infoHTML())[8]);
    // Without a description the cover stands in the centre. Once there is text the same picture
    // gets the class cover-right, so the class depends on both values and not on the order of the
    // setters.
    helper.setImageURL("data:image/png;base64,AAAA");
    EXPECT_EQ("<img class=\"cover-center\" src=\"data:image/png;base64,AAAA\" />", slots(helper.infoHTML())[8]);
    helper.setDescriptionHTML("<p>About</p>");
    EXPECT_EQ("<img class=\"cover-right\" src=\"data:image/png;base64,AAAA\" />", slots(helper.infoHTML())[8]);
    EXPECT_EQ("<p>About</p>", slots(helper.infoHTML())[9]);

    // Spells out one link as the builder writes it, with the number n used for both address and
    // label. The newline after the closing div is part of the expected text.
    auto entry = [](const std::string& cls, int n) {
        return "<div class=\"" + cls + "\"><a href=\"/" + std::to_string(n) + "\"><span class=\"linktext\">L" +
               std::to_string(n) + "</span><span class=\"linkarrow\">&nbsp;</span></a></div>\n";
    };
    // The class follows the position in the list: a lone link is "singlelink", two are first and
    // last, and only from three on is there a plain "link" in between.
    const std::vector<std::vector<std::string>> classes = {
        {}, {"link singlelink"}, {"link firstlink", "link lastlink"}, {"link firstlink", "link", "link lastlink"}};
    for (const auto& want : classes) {
        FVBookInfoHelper::Links links;
        std::string expected;
        for (std::size_t i = 0; i < want.size(); ++i) {
            links.push_back(link("/" + std::to_string(i), "L" + std::to_string(i)));
            expected += entry(want[i], static_cast<int>(i));
        }
        // Setting the links replaces the earlier list. Otherwise the second round, with one link,
        // would already be followed by a third with three instead of two.
        helper.setLinks(links);
        EXPECT_EQ(expected, slots(helper.infoHTML())[10]) << want.size();
    }
}

TEST_F(PageBuilder, HostileValuesStayTextInTheirSlots) {
    // Each value tries to leave its place: the title closes its element, the author and picture
    // address close an attribute, and the type and a link carry placeholder signs of their own.
    helper.setTitle("</div><script>document.title='x'</script>");
    helper.setAuthor("\"><img src=x onerror=alert(1)>");
    helper.setSourceURL("http://%40@www.example.org/");
    helper.setContentType("%@ %d 100%");
    // The javascript address is kept as it is with its quotes escaped, since the builder escapes
    // addresses and does not judge them. The second label is non-ASCII UTF-8 and must pass through
    // byte for byte.
    helper.setLinks({link("javascript:alert(\"x\")", "<b>b</b>"), link("/%@", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D %d")});
    helper.setImageURL("x\" onerror=\"alert(1)");
    const auto s = slots(helper.infoHTML());
    EXPECT_EQ("&lt;/div&gt;&lt;script&gt;document.title=&apos;x&apos;&lt;/script&gt;", s[2]);
    EXPECT_EQ("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;", s[3]);
    // A "%@" inside a value must come out unchanged. If filled text were searched for placeholders
    // again, it would swallow the next value and shift the slots after it.
    EXPECT_EQ("%@ %d 100%: ", s[5]);
    EXPECT_EQ("<img class=\"cover-center\" src=\"x&quot; onerror=&quot;alert(1)\" />", s[8]);
    EXPECT_EQ(
        "<div class=\"link firstlink\"><a href=\"javascript:alert(&quot;x&quot;)\"><span "
        "class=\"linktext\">&lt;b&gt;b&lt;/b&gt;</span><span class=\"linkarrow\">&nbsp;</span></a></div>\n"
        "<div class=\"link lastlink\"><a href=\"/%@\"><span class=\"linktext\">\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "
        "%d</span><span class=\"linkarrow\">&nbsp;</span></a></div>\n",
        s[10]);
}

TEST(PlaceholderFiller, DoublePercentIsOnePercent) {
    // Only the template's own %% becomes one percent sign. The "%% b" that fills the second
    // placeholder keeps both of its signs, giving "100%% b", and a lone % at the end of the
    // template stays.
    EXPECT_EQ("50% of a, 100%% b b%", core::fillPlaceholders("50%% of %@, 100%@ b%", {"a", "%% b"}));
}

// --- covers and sheets on real books -------------------------------------------------------

class BookInfoLibrary : public liststest::ListsFixture {
protected:
    void SetUp() override {
        ListsFixture::SetUp();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // Counts the cover notifications, so tests can tell one post from none or from several.
        // The observer captures this fixture, so its token must not outlive it.
        imageToken_ = core::NotificationCenter::defaultCenter().addObserver(
            FVLibrary::UpdatedBookImageNotification, {}, [this](const core::Notification&) { ++imageNotes_; });
    }
    void TearDown() override {
        // The observer goes first, so nothing posted during the rest of the teardown can reach a
        // fixture that is being taken apart.
        imageToken_.reset();
        // Alerts and sheets are listed program-wide, so one left open would show up in the next
        // test's alertText().
        for (auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
        for (auto& s : ui::ActionSheet::visibleSheets()) s->dismissWithClickedButtonIndex(-1, false);
        ListsFixture::TearDown();
    }
    std::string coverFile(const FVBook& b) { return library_->imageFileForBook(b, false); }
    std::string thumbFile(const FVBook& b) { return library_->thumbnailFileForBook(b, false); }
    static std::string bytes(const std::string& path) {
        std::string out;
        core::Paths::readFile(path, out);
        return out;
    }
    // Joins the title and message of the last alert in the list, or gives an empty string when
    // none is showing, so one comparison covers both texts.
    std::string alertText() {
        auto alerts = ui::AlertView::visibleAlerts();
        if (alerts.empty()) return "";
        return alerts.back()->title() + " / " + alerts.back()->message();
    }
    int imageNotes_ = 0;
    core::ObserverToken imageToken_;
};

TEST_F(BookInfoLibrary, StoringCoversScalesAndWritesPNGs) {
    auto b = book("Covered");
    // Covers are scaled down to fit 720 and never up: 1600x1200 is multiplied by 0.45 to 720x540,
    // while 720x720 stays. Thumbnails are scaled to 125 wide, and a picture already within 125,
    // such as 125x60, is stored twice with the same bytes.
    struct Case {
        int w, h;
        int coverW, coverH;
        int thumbW;  // 0: the thumbnail is the cover's bytes
    } cases[] = {{1600, 1200, 720, 540, 125}, {720, 720, 720, 720, 125}, {100, 80, 100, 80, 0}, {125, 60, 125, 60, 0}};
    for (const auto& c : cases) {
        // The count is cleared for each size, because each store must post exactly one
        // notification. The same book is used throughout, so each round also replaces an existing
        // cover.
        imageNotes_ = 0;
        ASSERT_TRUE(FVBookInfoHelper::setImageForBook(testsupport::solidImage(c.w, c.h, 1, 0, 0), b)) << c.w;
        EXPECT_EQ(1, imageNotes_);
        const std::string cover = bytes(coverFile(*b)), thumb = bytes(thumbFile(*b));
        // This checks the file's PNG signature, not just that it can be read. The hex escape ends
        // before the P, which is not a hex digit.
        ASSERT_TRUE(core::hasPrefix(cover, "\x89PNG")) << c.w;
        ASSERT_TRUE(core::hasPrefix(thumb, "\x89PNG")) << c.w;
        const auto coverImage = gfx::Image::fromFile(coverFile(*b)), thumbImage = gfx::Image::fromFile(thumbFile(*b));
        EXPECT_EQ(c.coverW, coverImage.width()) << c.w;
        EXPECT_EQ(c.coverH, coverImage.height()) << c.w;
        if (c.thumbW) {
            EXPECT_EQ(c.thumbW, thumbImage.width()) << c.w;
            // The height follows from the picture's proportions, about 94 for 1600x1200, so only
            // the upper limit is checked.
            EXPECT_LE(thumbImage.height(), 125) << c.w;
        } else {
            EXPECT_EQ(cover, thumb) << c.w;
        }
    }
    imageNotes_ = 0;
    // Passing no image removes the cover and the thumbnail. That counts as a change too, so it
    // posts one notification, and it raises no alert.
    ASSERT_TRUE(FVBookInfoHelper::setImageForBook(std::nullopt, b));
    EXPECT_EQ(1, imageNotes_);
    EXPECT_FALSE(fs::exists(coverFile(*b)));
    EXPECT_FALSE(fs::exists(thumbFile(*b)));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(BookInfoLibrary, CoverFailuresAlertAndKeepTheStoredCover) {
    auto b = book("Kept");
    ASSERT_TRUE(FVBookInfoHelper::setImageForBook(testsupport::solidImage(50, 50, 0, 1, 0), b));
    // The stored bytes are kept to prove that a refused picture leaves the old cover whole, not
    // merely some cover in its place.
    const std::string before = bytes(coverFile(*b));
    imageNotes_ = 0;
    // A picture without pixels cannot become a cover.
    EXPECT_FALSE(FVBookInfoHelper::setImageForBook(gfx::Image::blank(0, 0), b));
    EXPECT_EQ("Image Format Error / Sorry, this image format cannot be saved as cover art.", alertText());
    EXPECT_EQ(before, bytes(coverFile(*b)));
    EXPECT_EQ(0, imageNotes_);
    // With the first alert gone, the text read after the next failure cannot be this one's.
    for (auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);

    // A folder with something in it where the cover file goes: the write fails (the tests
    // run as root, so permissions would not stop it).
    fs::remove(coverFile(*b));
    fs::create_directories(coverFile(*b) + "/inside");
    EXPECT_FALSE(FVBookInfoHelper::setImageForBook(testsupport::solidImage(300, 200, 0, 0, 1), b));
    const std::string text = alertText();
    EXPECT_TRUE(core::hasPrefix(text, "Cover Image Error / There was an error replacing your cover image: ")) << text;
    // The fixed part of the message must be followed by a reason. Its wording is left open, so
    // only the length is compared.
    EXPECT_GT(text.size(), std::string("Cover Image Error / There was an error replacing your cover image: ").size());
    EXPECT_TRUE(fs::is_directory(coverFile(*b) + "/inside"));
    EXPECT_EQ(0, imageNotes_);
}

TEST_F(BookInfoLibrary, ConfirmationSheets) {
    auto b = book("Sheets");
    struct Case {
        std::shared_ptr<ui::ActionSheet> sheet;
        std::string title, destructive;
    } cases[] = {
        {FVBookInfoHelper::deleteConfirmationActionSheetForBook(*b), "Permanently delete this book?", "Delete Book"},
        {FVBookInfoHelper::returnConfirmationActionSheetForBook(*b),
         "Return this loaned book? This will delete the book from your library.", "Return Book"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.title, c.sheet->title());
        // The destructive button comes first, at index 0, and Cancel is the only other one. Code
        // that handles the choice by index relies on this order.
        EXPECT_EQ(0, c.sheet->destructiveButtonIndex());
        EXPECT_EQ(c.destructive, c.sheet->buttonTitleAtIndex(0));
        EXPECT_EQ("Cancel", c.sheet->buttonTitleAtIndex(c.sheet->cancelButtonIndex()));
        EXPECT_EQ(2, c.sheet->numberOfButtons());
        // The helper leaves the delegate unset, so attaching one is left to whoever shows the
        // sheet.
        EXPECT_EQ(nullptr, c.sheet->delegate());
    }
}

// --- the screen ---------------------------------------------------------------------------------

class BookInfoScreen : public BookInfoLibrary {
protected:
    void SetUp() override {
        BookInfoLibrary::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
        screen();
        show();
    }
    void TearDown() override {
        // The screen is released while the library and window of the base fixture still exist.
        // Keeping a spare process is a program-wide setting, so it is switched off here even if a
        // test ended early.
        info_.reset();
        ui::WebView::setKeepsSpareReady(false);
        BookInfoLibrary::TearDown();
    }
    // Opens the screen and waits for its first page. The reference returned belongs to info_, so
    // it must not be used after info_ is reset or another screen is opened. An empty type leaves
    // the controller's own choice in place.
    FVBookInfoController& open(std::shared_ptr<FVBook> b, bool editable = true, const std::string& type = "") {
        info_ = std::make_shared<FVBookInfoController>(std::move(b));
        // Editable and type are set before the push, so the view is first built with them.
        info_->setEditable(editable);
        if (!type.empty()) info_->setContentType(type);
        nav_->pushViewController(info_, false);
        EXPECT_TRUE(waitLoaded());
        return *info_;
    }
    // Asking for the view first keeps webView() from being reached before the view exists. A
    // reload that is due but not yet started counts as not loaded; otherwise the old page would
    // pass for the new one.
    bool waitLoaded() {
        return core::runMainLoopUntil(
            [&] { return info_->isViewLoaded() && !info_->needsReload() && !info_->webView()->isLoading(); }, 30);
    }
    // Waits for a given number of finished counts. A test that causes a second count must ask for
    // 2, since the first one's report would satisfy the default at once.
    bool waitCounted(int reports = 1) {
        return core::runMainLoopUntil([&] { return info_->sizeReports() >= reports && !info_->countingSize(); }, 30);
    }
    std::string js(const std::string& expression) { return info_->webView()->evaluateScript(expression); }
    std::string text(const std::string& id) {
        return js("(function(){var e=document.getElementById('" + id + "');return e?e.textContent:'<none>';})()");
    }
    // Writes past the library straight into the table, so a book object already in hand does not
    // change and has to be fetched again.
    void setSource(const FVBook& b, const std::string& source) {
        db_->executeUpdate("update book set source = ? where oid = ?",
                           {source, static_cast<std::int64_t>(b.objectId())});
    }
    std::shared_ptr<FVBookInfoController> info_;
};

TEST_F(BookInfoScreen, ShowsTheBookWithItsCoverSizeAndExpiry) {
    auto b = book("Shown Title", "Shown Author");
    ASSERT_TRUE(FVBookInfoHelper::setImageForBook(testsupport::solidImage(300, 450, 0.1, 0.4, 0.9), b));
    library_->setDescription("<p id='about'>A fine description.</p>", b);
    setSource(*b, "http://www.example.org/b.epub");
    // Four days is beyond the three-day limit, so the page names a date instead of hours, with a
    // day to spare for a slow run.
    const double expires = core::timeIntervalSinceReferenceDate() + 4 * 86400;
    db_->executeUpdate("update book set expiration = ? where oid = ?",
                       {expires, static_cast<std::int64_t>(b->objectId())});
    // The source and expiry were written to the database behind b, so the screen is given a
    // freshly read book.
    auto loaded = library_->bookWithObjectId(b->objectId());
    // As in the program: the page takes a process started ahead.
    ui::WebView::setKeepsSpareReady(true);
    ASSERT_TRUE(core::runMainLoopUntil([] { return ui::WebView::spareIsReady(); }, 30));
    auto& info = open(loaded, true, "ePub");
    EXPECT_EQ("Book Info", info.title());
    auto edit = info.navigationItem().rightBarButtonItem();
    ASSERT_TRUE(edit);
    EXPECT_EQ("Edit", edit->title());
    EXPECT_EQ(ui::BarButtonItemStyle::Done, edit->style());

    EXPECT_EQ("Shown Title", text("title"));
    EXPECT_EQ("Shown Author", text("author"));
    EXPECT_EQ("example.org", text("host"));
    EXPECT_EQ("A fine description.", text("about"));
    EXPECT_NE("<none>", text("expiration"));
    EXPECT_TRUE(core::hasPrefix(text("expiration"), "Expires on ")) << text("expiration");
    // The picture may finish after the page itself, so its width is polled. At 300x450 the cover
    // is below the 720 limit and keeps its width of 300; the description puts it on the right.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return js("document.querySelector('img.cover-right').naturalWidth") == "300"; }, 10));

    ASSERT_TRUE(waitCounted());
    // The size shown covers the cover, the thumbnail, the optimized copy and the book itself. The
    // total is added up in bytes and divided by 1024 once, because rounding each part would give
    // another number.
    const std::uint64_t sum = fs::file_size(coverFile(*b)) + fs::file_size(thumbFile(*b)) +
                              FVLibrary::sizeOfPath(library_->optimizedPathForBook(*b, false)) +
                              FVLibrary::sizeOfPath(library_->pathForBook(*b, false));
    EXPECT_EQ(static_cast<std::int64_t>(sum), info.bookSize());
    EXPECT_EQ("ePub: " + core::Locale::formatDecimal(static_cast<std::int64_t>(sum / 1024)) + "kb", text("size"));
    ASSERT_TRUE(info.webView()->waitUntilDrawn(15));
    ASSERT_TRUE(window_->snapshotPNG(artifact("book-info.png")));
}

TEST_F(BookInfoScreen, ASpinnerTurnsOverThePageUntilItHasLoaded) {
    auto b = book("Spun Title", "Spun Author");
    library_->setDescription("Words.", b);
    // This does not go through open(), which would wait until the page has loaded and the spinner
    // has already stopped.
    info_ = std::make_shared<FVBookInfoController>(b);
    nav_->pushViewController(info_, false);
    // The load has started and nothing has drawn yet: the screen is never an empty white page.
    ASSERT_TRUE(info_->webView()->isLoading());
    ASSERT_TRUE(info_->loadingSpinner());
    EXPECT_TRUE(info_->loadingSpinner()->isAnimating());
    EXPECT_FALSE(info_->loadingSpinner()->isHidden());
    // The spinner sits in the controller's view and not inside the web view, so it shows whatever
    // the page has drawn so far.
    EXPECT_EQ(info_->view().get(), info_->loadingSpinner()->superview().get());
    ASSERT_TRUE(window_->snapshotPNG(artifact("book-info-loading.png")));
    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(info_->loadingSpinner()->isAnimating());
    EXPECT_TRUE(info_->loadingSpinner()->isHidden());
}

TEST_F(BookInfoScreen, NotEditableHasNoEditButton) {
    auto& info = open(book("Read Only"), false);
    EXPECT_EQ(nullptr, info.navigationItem().rightBarButtonItem());
}

TEST_F(BookInfoScreen, EditPushesTheEditorWhoseDismissalPopsIt) {
    auto b = book("Edited");
    auto& info = open(b);
    // The button's stored action is fetched and then called, as a tap would do.
    info.navigationItem().rightBarButtonItem()->action()();
    auto editor = std::dynamic_pointer_cast<FVEditBookController>(nav_->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(b->objectId(), editor->book()->objectId());
    editor->dismiss();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return nav_->topViewController() == info_; }, 10));
    // A second dismissal, the editor no longer on top, pops nothing more.
    editor->dismiss();
    // Nothing should happen, so there is no condition to wait for. Letting pending work run first
    // gives a wrong second pop the chance to show.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(info_, nav_->topViewController());
}

TEST_F(BookInfoScreen, CoverFromTheThumbnailAndCopiesNumberedAndRemoved) {
    auto b = book("Thumbed");
    // Only a thumbnail is stored and no cover, so the page has to fall back to it. Its width of 40
    // tells it from the later cover of 80.
    library_->setImageData(std::nullopt, core::Data(testsupport::solidImage(40, 60, 1, 0, 0).pngData()), b);
    auto& info = open(b);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return js("document.querySelector('img.cover-center').naturalWidth") == "40"; }, 10));
    const std::string first = info.imagePath();
    ASSERT_FALSE(first.empty());
    const std::string name = fs::path(first).filename();
    ASSERT_TRUE(core::hasPrefix(name, "BookInfoImage-"));
    // The prefix "BookInfoImage-" is 14 characters long, and the number follows it. Its value
    // depends on the copies made earlier in the run, so only the step of one is compared.
    const int number = std::stoi(name.substr(14));

    ASSERT_TRUE(FVBookInfoHelper::setImageForBook(testsupport::solidImage(80, 60, 0, 1, 0), b));
    // The path is read without running the main loop, so the new copy must already be made when
    // setImageForBook returns. A new number gives the page an address it has not loaded before,
    // and the old copy is deleted at once.
    const std::string second = info.imagePath();
    EXPECT_EQ("BookInfoImage-" + std::to_string(number + 1), fs::path(second).filename().string());
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    ASSERT_TRUE(waitLoaded());
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return js("document.querySelector('img.cover-center').naturalWidth") == "80"; }, 10));
    nav_->popViewControllerAnimated(false);
    // Both the navigation stack and info_ hold the screen, so both must let go before its last
    // picture copy can be removed. The reference info is not to be used from here on.
    info_.reset();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !fs::exists(second); }, 10));

    // Neither cover nor thumbnail: no cover element.
    auto& bare = open(book("Bare"));
    EXPECT_TRUE(bare.imagePath().empty());
    EXPECT_EQ("0", js("document.querySelectorAll('img.cover-center, img.cover-right').length"));
}

TEST_F(BookInfoScreen, HostileDescriptionStaysPut) {
    testsupport::TempDir dir;
    const std::string local = dir.path() + "/local.html";
    // The page and the picture really exist on disk, so an empty frame and a width of 0 below mean
    // that the load was refused and not that a file was missing.
    testsupport::writeFile(local, "<html><body>local</body></html>");
    const std::string picture = dir.path() + "/local.png";
    testsupport::solidImage(20, 20, 1, 0, 0).writePNG(picture);
    auto b = book("Hostile");
    library_->setDescription(
        "<a id='away' href='http://127.0.0.1:9/away'>away</a>"
        "<script>document.title='x'</script><img id='bad' src='nothing.png' onerror=\"document.title='y'\">"
        "<meta http-equiv='refresh' content='0; url=http://127.0.0.1:9/refresh'>"
        "<iframe id='frame' src='file://" +
            local + "'></iframe><img id='local' src='file://" + picture + "'>",
        b);
    auto& info = open(b);
    const std::string title = js("document.title");
    // The comma makes the script's result a plain 1 instead of the undefined that click() returns.
    js("document.getElementById('away').click(), 1");
    // The page asks about the click's load before it answers a later script, and starts what
    // it was let do before it answers the next: after two answers the load has begun or never will.
    js("1");
    js("1");
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(info.webView()->isLoading());
    EXPECT_EQ("Hostile", text("title"));
    EXPECT_EQ(title, js("document.title"));
    // Comparing with the title read earlier is not enough, since a script could have changed it
    // before that first reading. The two values the description tries to set are therefore ruled
    // out by name.
    EXPECT_NE("x", js("document.title"));
    EXPECT_NE("y", js("document.title"));
    EXPECT_EQ("0", js("document.getElementById('local').naturalWidth"));
    // An empty answer covers a frame that was removed, one whose document is withheld and one that
    // loaded nothing. Only the local file's text would make it fail.
    EXPECT_EQ("", js("(function(){try{var d=document.getElementById('frame').contentDocument;"
                     "return d&&d.body?d.body.textContent:'';}catch(e){return '';}})()"));
}

TEST_F(BookInfoScreen, ALibraryBooksPageOpensNoConnection) {
    testsupport::ConnectionListener listener;
    const std::string base = listener.base();
    const std::string dataPicture =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
    auto b = book("Described");
    // Names the listener in each way a description can make a page fetch something: picture,
    // stylesheet, inline background, font and frame, besides the listener's own set of links. The
    // data picture needs no connection and must still show.
    library_->setDescription(listener.connectingLinks() + "<img id='far' src='" + base + "/pic.png'><img id='near' src='" +
                                 dataPicture + "'><link rel='stylesheet' href='" + base +
                                 "/sheet.css'><p style=\"background: url('" + base +
                                 "/background.png')\">styled</p><style>@font-face { font-family: F; src: url('" +
                                 base + "/face.ttf'); } p { font-family: F; }</style><iframe src='" + base +
                                 "/frame.html'></iframe>",
                             b);
    auto& info = open(b);
    // Seeing the one-pixel picture proves that pictures do load in this page, so the silence of
    // the others is not just a page without images.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return js("document.getElementById('near').naturalWidth") == "1"; }, 10))
        << "a picture of the description's own data shows";
    ASSERT_TRUE(info.webView()->waitUntilDrawn(10));
    ASSERT_TRUE(listener.touch());
    // The remote address is still in the page. Without this check, a description that had been
    // dropped whole would also give zero connections.
    EXPECT_EQ(js("document.getElementById('far').getAttribute('src')"), base + "/pic.png") << "it reached the page";
    EXPECT_EQ(js("document.querySelectorAll('link').length"), "0") << js("document.body.innerHTML");
    EXPECT_EQ(listener.connections(), 0);
}

TEST_F(BookInfoScreen, LibraryNotificationsReloadThePage) {
    auto b = book("Before"), other = book("Other");
    auto& info = open(b);
    // The notification is about another book, so this page must keep its title.
    library_->updateBook(other, "Other Changed", "", {}, {});
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ("Before", text("title"));

    library_->updateBook(b, "After", "New Author", {}, {});
    // Right after the update the old page still counts as loaded, so waitLoaded() alone could
    // return too early. The outer loop repeats it until the new title is there.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return waitLoaded() && text("title") == "After"; }, 20));
    EXPECT_EQ("New Author", text("author"));

    // No object: the book is read again by its identifier.
    db_->executeUpdate("update book set title = 'Quietly' where oid = ?", {static_cast<std::int64_t>(b->objectId())});
    core::NotificationCenter::defaultCenter().post(FVLibrary::EditedBookNotification);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return waitLoaded() && text("title") == "Quietly"; }, 20));
    EXPECT_EQ("Quietly", info.book()->title());

    // Once the book is gone, such a notification leaves the screen as it was.
    nav_->popViewControllerAnimated(false);
    // This second reference keeps the controller and its observers alive after it has been popped,
    // so it still receives the notification.
    auto kept = info_;
    library_->deleteBook(b);
    core::NotificationCenter::defaultCenter().post(FVLibrary::EditedBookNotification);
    // Reading by identifier finds no book now, and the screen must keep the one it had instead of
    // taking an empty result.
    EXPECT_EQ("Quietly", kept->book()->title());
    EXPECT_EQ("Quietly", kept->pageBuilder().title());
}

TEST_F(BookInfoScreen, NewCoverShowsInThePicture) {
    auto b = book("Painted");
    library_->setDescription("Words beside the cover.", b);
    ASSERT_TRUE(FVBookInfoHelper::setImageForBook(testsupport::solidImage(300, 400, 1, 0, 0), b));
    auto& info = open(b);
    // The new cover has the same size as the old one, so the width checked below cannot tell them
    // apart; only the colour can.
    ASSERT_TRUE(FVBookInfoHelper::setImageForBook(testsupport::solidImage(300, 400, 0, 0.8, 0), b));
    ASSERT_TRUE(waitLoaded());
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return js("document.querySelector('img.cover-right').naturalWidth") == "300"; }, 10));
    // Finds the centre of the cover in the page's visible area and returns it as "x,y", far from
    // edges where smoothing could change the colour.
    const std::string rect =
        js("(function(){var r=document.querySelector('img.cover-right').getBoundingClientRect();"
           "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()");
    const auto comma = rect.find(',');
    ASSERT_NE(std::string::npos, comma) << rect;
    ASSERT_TRUE(info.webView()->waitUntilDrawn(15));
    const std::string path = artifact("book-info-new-cover.png");
    ASSERT_TRUE(window_->snapshotPNG(path));
    // The picture is taken of the web view and not of the window, so its coordinates start where
    // the script's do.
    const gfx::Image shot = info.webView()->snapshotImage();
    const auto pixel = testsupport::pixelAt(shot, std::stoi(rect.substr(0, comma)), std::stoi(rect.substr(comma + 1)));
    // The green of 0.8 becomes 0.8 * 255 = 204, while the old cover would show as pure red.
    EXPECT_TRUE(testsupport::looksLike(pixel, 0, 204, 0, 20)) << testsupport::describe(pixel);
}

TEST_F(BookInfoScreen, SizeShowsOnceTheFilesAreThere) {
    auto b = book("Missing");
    const std::string stored = library_->pathForBook(*b, false);
    const std::string moved = stored + ".away";
    // The book file is moved aside and its optimized copy removed. No cover was stored either, so
    // nothing is left to count and the size is 0.
    fs::rename(stored, moved);
    fs::remove_all(library_->optimizedPathForBook(*b, false));
    auto& info = open(b);
    ASSERT_TRUE(waitCounted());
    EXPECT_EQ(0, info.bookSize());
    // The file's kind stays beside the size, which is empty while nothing is counted.
    EXPECT_EQ("ePub: ", text("size"));
    fs::rename(moved, stored);
    // The file must be back before this update, since the update is what starts the second count.
    library_->updateBook(b, "Missing No More", "", {}, {});
    ASSERT_TRUE(waitCounted(2));
    EXPECT_GT(info.bookSize(), 0);
    EXPECT_EQ("ePub: " + core::Locale::formatDecimal(info.bookSize() / 1024) + "kb", text("size"));
}

TEST_F(BookInfoScreen, ScreenGoneBeforeALongCountEnds) {
    auto b = book("Many Files");
    const std::string optimized = library_->optimizedPathForBook(*b, true);
    fs::create_directories(optimized);
    // Many small files make the count last long enough for the screen to be closed while it is
    // still running.
    for (int i = 0; i < 10000; ++i) std::ofstream(optimized + "/f" + std::to_string(i)) << "x";
    info_ = std::make_shared<FVBookInfoController>(b);
    nav_->pushViewController(info_, false);
    // Waiting for the page, as open() does, might let the count finish first, so the test goes on
    // as soon as counting has begun.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return info_->countingSize(); }, 30));
    // The counter is shared by all screens in the process, so the test compares with its value
    // beforehand and not with zero.
    const int dropped = FVBookInfoController::droppedSizeAnswers();
    std::weak_ptr<FVBookInfoController> gone = info_;
    nav_->popViewControllerAnimated(false);
    info_.reset();
    // The running count must not hold the controller. If its worker owned a strong reference, the
    // screen would live on until the count ended.
    ASSERT_TRUE(gone.expired());
    // The count's worker ends and its late answer finds no screen: it is dropped, not delivered.
    ASSERT_TRUE(core::runMainLoopUntil([] { return FVBookInfoController::sizeCountsUnderWay() == 0; }, 60));
    EXPECT_EQ(FVBookInfoController::droppedSizeAnswers(), dropped + 1);
}

}  // namespace
namespace {

// A page process started ahead of need: the screen takes it, so its text is there with the
// first load instead of after a process has started, and another one is made ready.
TEST_F(BookInfoScreen, TakesAPageProcessStartedAheadAndTheNextOneIsMade) {
    ui::WebView::setKeepsSpareReady(true);
    ASSERT_TRUE(core::runMainLoopUntil([] { return ui::WebView::spareIsReady(); }, 30));
    // The number of spares taken runs on through the whole process, so only the difference from
    // here is compared.
    const int taken = ui::WebView::sparesTaken();
    auto& info = open(book("Ready Title", "Ready Author"));
    EXPECT_EQ(ui::WebView::sparesTaken(), taken + 1);
    EXPECT_EQ("Ready Title", text("title"));
    EXPECT_EQ("Ready Author", text("author"));
    EXPECT_TRUE(info.webView()->waitUntilDrawn(15));
    // Taking the spare must make another one get ready without a further call to
    // setKeepsSpareReady.
    EXPECT_TRUE(core::runMainLoopUntil([] { return ui::WebView::spareIsReady(); }, 30)) << "the next one";
    // Off, the spare goes and views start their own process again.
    ui::WebView::setKeepsSpareReady(false);
    EXPECT_FALSE(ui::WebView::spareIsReady());
    nav_->popViewControllerAnimated(false);
    open(book("Second"));
    // The second page still loads, but the number taken has not moved, so it did not come from a
    // spare.
    EXPECT_EQ(ui::WebView::sparesTaken(), taken + 1);
    EXPECT_EQ("Second", text("title"));
}

}  // namespace

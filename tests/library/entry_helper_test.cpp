// The actions of a catalog entry: sheets, the failure alert, purchase recognition, the links
// worth showing, whether an entry has a page of its own, and the row accessory by status.
#include <gtest/gtest.h>

#include "FVCatalog.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryHelper.h"
#include "FVCatalogLink.h"
#include "FVInfoTableViewCell.h"
#include "FVPieView.h"
#include "ListTestSupport.h"
#include "platform/ui/ImageView.h"

namespace {

using liststest::ListsFixture;

// Arguments follow the order of the link's constructor: rel, type, title, href. An absent value
// (std::nullopt) and an empty string are different inputs, and the tests below use both.
std::shared_ptr<FVCatalogLink> link(std::optional<std::string> rel, std::optional<std::string> type,
                                    std::optional<std::string> title, std::optional<std::string> href) {
    return std::make_shared<FVCatalogLink>(std::move(rel), std::move(type), std::move(title), std::move(href));
}

// The UUID is derived from the title, so two calls with one title give separate objects with the
// same UUID: entry("New") always has "urn:entry:New". The default author is also the author of the
// book "Held" in SheetsAndAlerts, so that entry and the shelved book agree in title and author.
std::shared_ptr<FVCatalogEntry> entry(const std::string& title, const std::string& author = "Ann Author") {
    auto e = std::make_shared<FVCatalogEntry>();
    e->setTitle(title);
    e->setAuthor(author);
    e->setUUID("urn:entry:" + title);
    return e;
}

// PurchaseRecognitionAndTitles sets this rel against the same namespace followed by plain
// "acquisition", which must not count as a purchase.
const std::string kBuy = std::string(FVCatalog::OPDSNamespace) + "acquisition/buy";

class EntryHelperTest : public ListsFixture {
protected:
    void SetUp() override {
        ListsFixture::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
    }
    // GoogleTest builds a new fixture object for each test, so the helper starts fresh in each
    // one.
    FVCatalogEntryHelper helper;
};

TEST_F(EntryHelperTest, SheetsAndAlerts) {
    // The book has to be on the shelf before the table below is filled: the sheets are built
    // during that initialisation, and the "already contains" wording is expected for this title.
    book("Held", "Ann Author");
    // Changes the entry it is given and returns the same pointer, so it can wrap entry() inside a
    // table row. The one added link is what turns the "Download" wording into "Purchase".
    auto buy = [](std::shared_ptr<FVCatalogEntry> e) {
        e->addLink(link("purchase", "text/html", "Buy for $5", "http://shop/b"));
        return e;
    };
    struct Case {
        const char* name;
        std::shared_ptr<ui::ActionSheet> sheet;
        std::string title, first, cancel;
        bool destructive = false;  // getting a book is an ordinary choice, cancelling one a destructive one
    };
    // The title holds quotes and format placeholders. It must come out letter for letter; a title
    // pasted into a format string before formatting would have its "%@" and "%d" replaced.
    const std::string hostile = "100% \"%@\" %d 'q'";
    // The entries are temporaries which the test does not keep once the table is built, while the
    // sheets are read later in the loop. A sheet's texts therefore have to be settled when it is
    // made, not looked up from the entry afterwards.
    const Case cases[] = {
        {"download", helper.downloadActionSheetForEntry(*entry("New")), "Download 'New' to your library?", "Download",
         "Cancel"},
        {"purchase", helper.downloadActionSheetForEntry(*buy(entry("New"))), "Purchase 'New' for your library?",
         "Purchase", "Cancel"},
        {"download held", helper.downloadActionSheetForEntry(*entry("Held")),
         "Your library already contains 'Held'. Are you sure you want to download this copy?", "Download Anyway",
         "Cancel"},
        {"purchase held", helper.downloadActionSheetForEntry(*buy(entry("Held"))),
         "Your library already contains 'Held'. Are you sure you want to purchase this copy?", "Purchase Anyway",
         "Cancel"},
        {"cancel", helper.cancelActionSheetForEntry(*entry("New"), false), "Cancel download of 'New'?",
         "Cancel Download", "Continue Download", true},
        {"cancel import", helper.cancelActionSheetForEntry(*entry("New"), true),
         "'New' has already been downloaded in compressed form and is being expanded for import.  This process "
         "typically takes less than a minute.  Are you sure you want to cancel?",
         "Cancel Import", "Continue Import", true},
        {"hostile", helper.downloadActionSheetForEntry(*entry(hostile)), "Download '" + hostile + "' to your library?",
         "Download", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.title, c.sheet->title());
        // A cancelling sheet has its destructive button first, at index 0. The other sheets expect
        // -1, an index no button can have.
        EXPECT_EQ(c.destructive ? 0 : -1, c.sheet->destructiveButtonIndex());
        EXPECT_EQ(c.first, c.sheet->buttonTitleAtIndex(0));
        // The cancel button is found through the sheet's own index, so its place among the buttons
        // is not fixed here, unlike the action at index 0.
        EXPECT_EQ(c.cancel, c.sheet->buttonTitleAtIndex(c.sheet->cancelButtonIndex()));
        // The helper leaves the delegate unset, so a caller that wants to hear which button was
        // pressed has to set it.
        EXPECT_EQ(nullptr, c.sheet->delegate());
    }
    struct AlertCase {
        std::shared_ptr<ui::AlertView> alert;
        std::string message;
    };
    // The link decides between "download and import" and "purchase" here too. With no reason given
    // the message still ends in a colon and a space, and placeholders in the reason must survive
    // just as those in the title do.
    const AlertCase alerts[] = {
        {helper.failAlertViewForEntry(*entry("New"), "Gone fishing"), "Failed to download and import 'New': Gone fishing"},
        {helper.failAlertViewForEntry(*buy(entry("New")), "No money"), "Failed to purchase 'New': No money"},
        {helper.failAlertViewForEntry(*entry("New"), std::nullopt), "Failed to download and import 'New': "},
        {helper.failAlertViewForEntry(*entry(hostile), std::string("50% %@")),
         "Failed to download and import '" + hostile + "': 50% %@"},
    };
    for (const auto& a : alerts) {
        EXPECT_EQ("Import Failed", a.alert->title());
        EXPECT_EQ(a.message, a.alert->message());
        EXPECT_EQ(1, a.alert->numberOfButtons());
        EXPECT_EQ("OK", a.alert->buttonTitleAtIndex(0));
    }
    EXPECT_EQ("Read Now", helper.detailActionString());
    // The two spaces on either side belong to the string, and trimming them fails this comparison.
    EXPECT_EQ("  Error!  ", helper.failActionString());
    EXPECT_TRUE(helper.detailBadge() && helper.downloadBadge() && helper.failBadge());
}

TEST_F(EntryHelperTest, PurchaseRecognitionAndTitles) {
    // These lengths sit on either side of the limit: a link title of 24 characters is still used
    // as the button's text, one of 25 gives way to the plain "Purchase".
    const std::string title24(24, 'x'), title25(25, 'y');
    struct Case {
        std::vector<std::shared_ptr<FVCatalogLink>> links;
        bool purchase;
        std::string buttonTitle;
    };
    // Recognising a purchase and naming its button are separate questions. The kBuy link makes the
    // entry a purchase, yet its short title "Buy" is not used, whereas the 24-character title of
    // the "purchase" link is. An empty title falls back to "Purchase", and an entry with no links
    // is a download.
    const Case cases[] = {
        {{link("purchase", "text/html", title24, "h")}, true, title24},
        {{link("purchase", "text/html", title25, "h")}, true, "Purchase"},
        {{link("purchase", "text/html", "", "h")}, true, "Purchase"},
        {{link(kBuy, "text/html", "Buy", "h")}, true, "Purchase"},
        {{link(std::string(FVCatalog::OPDSNamespace) + "acquisition", "application/epub+zip", "Get", "h")}, false, "Download"},
        {{}, false, "Download"},
    };
    for (const auto& c : cases) {
        auto e = entry("E");
        for (const auto& l : c.links) e->addLink(l);
        EXPECT_EQ(c.purchase, FVCatalogEntryHelper::isPurchaseEntry(*e));
        EXPECT_EQ(c.buttonTitle, FVCatalogEntryHelper::downloadActionStringForEntry(*e));
    }
}

TEST_F(EntryHelperTest, DisplayableLinks) {
    auto e = entry("Links");
    // The first three links are dropped for one reason apiece: an empty href, an empty title, and
    // a purchase rel on an otherwise good link.
    e->addLink(link(std::nullopt, "text/html", "No href", ""));
    e->addLink(link(std::nullopt, "text/html", "", "http://x/no-title"));
    e->addLink(link("purchase", "text/html", "Buy", "http://x/buy"));
    // Types are matched without regard to case, and parameters after the semicolon do not get in
    // the way, as the next two links show.
    e->addLink(link(std::nullopt, "TEXT/HTML", "Page", "http://x/page"));
    e->addLink(link(std::nullopt, "application/xhtml+xml; charset=utf-8", "Xhtml", "http://x/xhtml"));
    e->addLink(link(std::nullopt, "application/atom+xml;profile=opds-catalog", "Feed", "http://x/feed"));
    e->addLink(link(std::nullopt, "application/epub+zip", "Book", "http://x/book"));
    // A title and an href are not enough: the image type alone rules this link out.
    e->addLink(link(std::nullopt, "image/png", "Cover", "http://x/cover"));
    auto kept = FVCatalogEntryHelper::displayableLinksForEntry(*e);
    ASSERT_TRUE(kept);
    std::vector<std::string> titles;
    // Every link above was given a title, so the optional holds a value whichever links are kept.
    for (const auto& l : *kept) titles.push_back(*l->title());
    // The kept links must also stay in the order they were added.
    EXPECT_EQ((std::vector<std::string>{"Page", "Xhtml", "Feed", "Book"}), titles);

    auto none = entry("None");
    none->addLink(link(std::nullopt, "image/png", "Cover", "http://x/cover"));
    // Null and empty mean different things. An entry whose links are all unsuitable gives null,
    // while one with no links at all gives a list of size zero, so callers must test the pointer
    // before using the list.
    EXPECT_FALSE(FVCatalogEntryHelper::displayableLinksForEntry(*none));
    auto empty = FVCatalogEntryHelper::displayableLinksForEntry(*entry("Empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(EntryHelperTest, EntryHasContent) {
    // A link of this type and title passes the displayable filter, so in the cases below the href
    // decides the answer.
    auto page = [](const std::string& href) { return link(std::nullopt, "text/html", "Page", href); };
    struct Case {
        const char* name;
        std::function<void(FVCatalogEntry&)> build;
        bool answer;
    };
    // Content or a content image is enough alone, and so are two displayable links. A single link
    // counts when it leads somewhere other than the entry's own location; with no location set
    // there is nothing for it to coincide with.
    const Case cases[] = {
        {"content", [](FVCatalogEntry& e) { e.setContent("<p>About</p>"); }, true},
        {"content image", [](FVCatalogEntry& e) { e.setContentImageLocation("http://x/c.png"); }, true},
        {"no displayable link", [](FVCatalogEntry&) {}, false},
        {"two links",
         [&](FVCatalogEntry& e) {
             e.addLink(page("http://x/a"));
             e.addLink(page("http://x/b"));
         },
         true},
        {"the entry's own URL",
         [&](FVCatalogEntry& e) {
             e.setLocation("http://x.org/Book.epub");
             // The comparison ignores case over the whole URL, path included, so this link is the
             // entry itself and adds no page.
             e.addLink(page("HTTP://X.ORG/BOOK.EPUB"));
         },
         false},
        {"no location", [&](FVCatalogEntry& e) { e.addLink(page("http://x/a")); }, true},
        {"the location",
         [&](FVCatalogEntry& e) {
             e.setBaseURL(net::URL::withString("http://x.org/feed/"));
             e.setLocation("Book.epub");
             e.addLink(page("book.EPUB"));
         },
         false},
        {"another page",
         [&](FVCatalogEntry& e) {
             e.setLocation("http://x.org/book.epub");
             e.addLink(page("http://x.org/about"));
         },
         true},
    };
    for (const auto& c : cases) {
        auto e = entry(c.name);
        c.build(*e);
        EXPECT_EQ(c.answer, FVCatalogEntryHelper::entryHasContent(*e)) << c.name;
    }
}

TEST_F(EntryHelperTest, RowAccessoryByStatus) {
    // updateCell is not passed a status; the one set on this shared manager is what the row is
    // expected to reflect.
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    auto& s = screen();
    s.view();
    auto content = entry("With Content");
    content->setContent("<p>x</p>");
    auto bare = entry("Bare");
    enum Shown { Badge, Fail, Spinner, Disclosure, Pie };
    struct Case {
        int status;
        std::shared_ptr<FVCatalogEntry> entry;
        bool viewContent;
        Shown shown;
    };
    // For statuses 0 and 7 the entry and the flag decide: content together with viewContent gives
    // the disclosure, and lacking either gives the badge. So status 0 with content but viewContent
    // false is a badge, as is the bare entry with viewContent true.
    const Case cases[] = {
        {0, content, true, Disclosure}, {0, content, false, Badge}, {0, bare, true, Badge},
        {1, bare, false, Spinner},      {2, bare, false, Spinner},  {3, bare, false, Spinner},
        {4, bare, false, Pie},          {5, bare, false, Fail},     {7, content, true, Disclosure},
        {7, bare, false, Badge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.entry->title() + " " + std::to_string(c.viewContent));
        FVInfoTableViewCell cell("Entry", true);
        // No case expects a checkmark, so an accessory type left untouched shows up as a failure
        // wherever the type is checked.
        cell.setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        manager.setStatusForTesting(c.entry, c.status);
        helper.updateCell(&cell, &s, c.entry, c.viewContent);
        // The cast gives null for a missing view or one of another kind, which is normal for the
        // spinner, disclosure and pie rows. Only the badge cases go on to use the pointers.
        auto* image = dynamic_cast<ui::ImageView*>(cell.accessoryView().get());
        auto* editingImage = dynamic_cast<ui::ImageView*>(cell.editingAccessoryView().get());
        switch (c.shown) {
        case Badge:
        case Fail: {
            const auto& badge = c.shown == Badge ? helper.downloadBadge() : helper.failBadge();
            ASSERT_TRUE(image && editingImage);
            EXPECT_TRUE(image->image().sameAs(badge));
            EXPECT_TRUE(editingImage->image().sameAs(badge));
            EXPECT_EQ(ui::TableViewCellAccessoryType::None, cell.accessoryType());
            break;
        }
        case Spinner:
            EXPECT_TRUE(cell.activity());
            break;
        case Disclosure:
            EXPECT_EQ(ui::TableViewCellAccessoryType::DisclosureIndicator, cell.accessoryType());
            // The indicator is expressed through the type alone, so no custom view may remain
            // beside it.
            EXPECT_EQ(nullptr, cell.accessoryView());
            break;
        case Pie: {
            auto* pie = dynamic_cast<FVPieView*>(cell.accessoryView().get());
            ASSERT_NE(nullptr, pie);
            // The expected value is read from the manager instead of being written as a constant,
            // which ties the pie to the entry's current position.
            EXPECT_DOUBLE_EQ(manager.bookPositionForEntry(c.entry), pie->piePercent());
            EXPECT_EQ(ui::TableViewCellAccessoryType::DisclosureIndicator, cell.editingAccessoryType());
            break;
        }
        }
        // A row that is not waiting must not be left with a running activity sign.
        if (c.shown != Spinner) EXPECT_FALSE(cell.activity());
    }
    helper.updateCell(nullptr, &s, bare, false);  // nothing to change, nothing to crash
}

}  // namespace

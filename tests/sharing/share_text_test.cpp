// Sharing a passage or the reading status: the messages under each service's limit, the
// "Share With:" sheet and its buttons, the short-message share page in the program's browser,
// and the mail composer handing its message to a recording stand-in for the mail program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "CatalogTestSupport.h"
#include "CommunityTestSupport.h"
#include "FVBook.h"
#include "FVLibrary.h"
#include "FVFacebookStatusComposerController.h"
#include "FVShareTextHelper.h"
#include "FVShareTextMailComposerController.h"
#include "FVWebBrowserController.h"
#include "FolivoDefaults.h"
#include "MailStandIn.h"
#include "Settling.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The decoded parameters of an address's query, in order ("+" is no space here).
std::vector<std::pair<std::string, std::string>> queryItems(const std::string& address) {
    std::vector<std::pair<std::string, std::string>> items;
    // The flag keeps the percent escapes in the query. Decoded at this point, an escaped "&" or
    // "=" inside a message would look like a separator to the splitting below.
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    // An address that cannot be parsed gives an empty list, so a caller's check on the number of
    // items fails instead of a null being read.
    if (!uri) return items;
    // The query is null when the address has none. It is copied into a string because the pointer
    // belongs to the GUri released on the next line.
    const std::string query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
    g_uri_unref(uri);
    std::size_t start = 0;
    // Takes one pair per pass: "a=1&b" gives ("a", "1") and then ("b", ""). After the last pair
    // start lands one past the size, which ends the loop.
    while (start < query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const auto eq = pair.find('=');
        // Unescaping returns null for a malformed escape such as a lone "%4"; the marker text then
        // shows up in the failed comparison. Freeing a null is allowed.
        auto decode = [](const std::string& s) {
            char* d = g_uri_unescape_string(s.c_str(), nullptr);
            std::string out = d ? d : "(bad escape)";
            g_free(d);
            return out;
        };
        // Only the first "=" divides the pair, so later ones stay in the value. Without any, eq is
        // npos and the first substr takes the whole pair as the name.
        items.emplace_back(decode(pair.substr(0, eq)), eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
        start = end + 1;
    }
    return items;
}

// The service settings as a test sets them, put back afterwards.
class ShareSettings : public ::testing::Test {
protected:
    // Gives every test a store address and an account, and makes mail count as available whatever
    // the machine has. The other service addresses are left to the tests that need them.
    void SetUp() override {
        set("storeLinkAddress", "https://store.example");
        set("twitterAccountName", "@folivo");
        FVShareTextHelper::setCanSendMailForTesting(true);
    }
    // The defaults, the mail override, the string table and the lists of visible alerts and sheets
    // are shared by the whole process, so anything left here would change the outcome of the next
    // test.
    void TearDown() override {
        for (const char* key : {"storeLinkAddress", "twitterAccountName", "twitterShareAddress", "facebookRESTAddress",
                                "facebookWebAddress"})
            core::UserDefaults::standard().removeObject(key);
        FVShareTextHelper::setCanSendMailForTesting(std::nullopt);
        core::Bundle::main().setStringsForTesting(std::nullopt);
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        for (auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(0, false);
    }
    static void set(const char* key, const std::string& value) {
        core::UserDefaults::standard().setObject(core::Value(value), key);
    }
};

using ShareMessage = ShareSettings;

// Mode 2 may use 140 UTF-16 units and the other modes 1024. The cases show what gives way when a
// message is too long: extras such as the title before a passage go first, and the passage itself
// is cut only when it does not fit alone.
TEST_F(ShareMessage, EachModeUnderItsLimit) {
    const std::string S = "https://store.example/apps/Folivo";
    const std::string A = "@folivo";
    struct Case {
        std::string text, title, chapter;
        double position;
        int mode;
        std::string expected;
        std::string store = "https://store.example", account = "@folivo";
    };
    const std::string x141 = repeat("x", 141);
    // Worked lengths for mode 2: "E: " plus 137 is exactly 140 and stays, while "Emma: " plus 138
    // is 144 and loses the title. "50% through " plus 130 and the full stop is 143, so the 139
    // units of "Reading " are used. Each emoji takes two units, so 70 and an "a" make 141; keeping
    // 139 would halve the last emoji, hence 69 and the ellipsis.
    const std::vector<Case> cases = {
        {x141, "Emma", "", -1, 2, repeat("x", 139) + "\u2026"},
        {x141, "Emma", "", -1, 1, "Reading Emma using " + S + ": " + x141},
        {repeat("x", 138), "Emma", "", -1, 2, repeat("x", 138)},
        {repeat("x", 137), "E", "", -1, 2, "E: " + repeat("x", 137)},
        {"", "Emma", "", 0.005, 3, "Starting Emma using " + S + "."},
        {"", "Emma", "", 0.5, 1, "50% through Emma using " + S + "."},
        {"", "Emma", "", 0.01, 1, "1% through Emma using " + S + "."},
        {"", "Emma", "", -1, 3, "Reading Emma using " + S + "."},
        {"", "Emma", "Call Me", 0.5, 2, "50% through Emma using " + A + ". \u201cCall Me\u201d."},
        {"", "Emma", repeat("c", 1100), -1, 1, "Reading Emma using " + S + "."},
        {"", repeat("t", 130), "", 0.5, 2, "Reading " + repeat("t", 130) + "."},
        {"", "", "", 0.5, 1, ""},
        {"", "", "", -1, 2, ""},
        {repeat("\U0001F600", 70) + "a", "Emma", "", -1, 2, repeat("\U0001F600", 69) + "\u2026"},
        {"", "Emma", "", 0.5, 1, "50% through Emma using Folivo.", ""},
        {"", "Emma", "", 0.5, 2, "50% through Emma using Folivo.", "https://store.example", ""},
    };
    // Both settings are written on every pass, because the last two cases empty one of them. An
    // empty store address or account makes the message name the program as "Folivo" instead.
    for (const auto& c : cases) {
        set("storeLinkAddress", c.store);
        set("twitterAccountName", c.account);
        FVShareTextHelper helper;
        helper.setText(c.text);
        helper.setBookTitle(c.title);
        helper.setChapterName(c.chapter);
        helper.setBookPosition(c.position);
        const std::string message = helper.messageForMode(c.mode);
        EXPECT_EQ(message, c.expected) << "title " << c.title.substr(0, 10) << ", text of " << c.text.size()
                                       << " bytes, mode " << c.mode;
        // Counted in UTF-16 units, not bytes: the ellipsis is three bytes but one unit, so a byte
        // count would reject messages that fit.
        EXPECT_LE(core::utf16Length(message), c.mode == 2 ? 140u : 1024u);
    }
}

// A book's title, chapter or passage may hold bytes that are not UTF-8, or a NUL: each such
// byte is kept as U+FFFD, so every message is valid text that counts, and is cut, as it shows.
TEST_F(ShareMessage, BytesThatAreNotTextBecomeReplacementCharacters) {
    const std::string R = "\uFFFD";
    struct Case {
        std::string text, title, chapter;
        int mode;
        std::string expected;
    };
    // Strings holding a NUL need their length given, or they would end there. The \xc3 opens a
    // two-byte character, but the "l" after it cannot complete it, so only the one byte is
    // replaced. The three bytes of a broken emoji become three marks: 3 + 136 + the ellipsis is
    // 140. Likewise 2000 bad bytes are cut to 1023 marks and the ellipsis, 1024 units.
    const std::vector<Case> cases = {
        {"", std::string("Em\xffma"), std::string("Ca\xc3ll", 5), 2,
         "Reading Em" + R + "ma using @folivo. \u201c" + "Ca" + R + "ll\u201d."},
        {std::string(2000, '\xff'), "Emma", "", 3, repeat(R, 1023) + "\u2026"},
        {std::string("a\0b", 3), "", "", 1, "a" + R + "b"},
        {std::string("\xf0\x9f\x98", 3) + repeat("x", 200), "", "", 2, repeat(R, 3) + repeat("x", 136) + "\u2026"},
    };
    for (const auto& c : cases) {
        FVShareTextHelper helper;
        helper.setText(c.text);
        helper.setBookTitle(c.title);
        helper.setChapterName(c.chapter);
        const std::string message = helper.messageForMode(c.mode);
        // Passing the length makes a NUL inside the message fail the check; with -1 the validation
        // would stop at it and accept the rest unseen.
        EXPECT_TRUE(g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr));
        EXPECT_EQ(message, c.expected) << "mode " << c.mode;
        EXPECT_LE(core::utf16Length(message), c.mode == 2 ? 140u : 1024u);
    }
}

// The -1 stands for an unknown position and selects the "Reading" wording. A real position near
// the start, such as 0.005, would say "Starting" instead.
TEST_F(ShareMessage, ANewHelperKnowsNoPosition) {
    FVShareTextHelper helper;
    EXPECT_EQ(helper.bookPosition(), -1.0);
    helper.setBookTitle("Emma");
    EXPECT_EQ(helper.messageForMode(1), "Reading Emma using https://store.example/apps/Folivo.");
}

TEST_F(ShareMessage, PhrasesComeFromTheLocalisationTable) {
    // The English phrase is the key, spaces included, so " using " must match exactly. In the
    // percent phrase the number is filled in printf style, "%%" prints one percent sign and "%@"
    // takes the title: 0.5 becomes "50% von Emma".
    core::Bundle::main().setStringsForTesting(std::map<std::string, std::string>{
        {" using ", " mit "}, {"%.0f%% through %@", "%.0f%% von %@"}, {"Reading %@", "Lese %@"}});
    FVShareTextHelper helper;
    helper.setBookTitle("Emma");
    helper.setBookPosition(0.5);
    EXPECT_EQ(helper.messageForMode(2), "50% von Emma mit @folivo.");
    // The same helper is used again, so the wording has to follow the current position rather than
    // a message made earlier.
    helper.setBookPosition(-1);
    EXPECT_EQ(helper.messageForMode(2), "Lese Emma mit @folivo.");
}

using ShareSheet = ShareSettings;

// The mapping takes nothing but an index, while the meaning of an index shifts with the services
// available: index 1 is Twitter when Facebook is offered, but Mail when it is not. The sheet and
// the mapping therefore have to be read under the same settings.
TEST_F(ShareSheet, ButtonsAndTheirModes) {
    struct Case {
        bool mail, facebook;
        std::vector<std::string> titles;  // Cancel last
        std::vector<int> modes;           // index by index, the cancel button included
    };
    const std::vector<Case> cases = {
        {true, true, {"Facebook", "Twitter", "Mail", "Cancel"}, {3, 2, 1, 0}},
        {false, true, {"Facebook", "Twitter", "Cancel"}, {3, 2, 0}},
        {true, false, {"Twitter", "Mail", "Cancel"}, {2, 1, 0}},
        {false, false, {"Twitter", "Cancel"}, {2, 0}},
    };
    for (const auto& c : cases) {
        // Mail availability decides the Mail button, and a non-empty Facebook address decides the
        // Facebook one. Twitter is offered in all four combinations.
        FVShareTextHelper::setCanSendMailForTesting(c.mail);
        set("facebookRESTAddress", c.facebook ? "http://127.0.0.1:9" : "");
        auto sheet = FVShareTextHelper::shareTextModeActionSheet();
        EXPECT_EQ(sheet->title(), "Share With:");
        std::vector<std::string> titles;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
        EXPECT_EQ(titles, c.titles) << "mail " << c.mail << ", facebook " << c.facebook;
        EXPECT_EQ(sheet->cancelButtonIndex(), static_cast<int>(c.titles.size()) - 1);
        for (std::size_t i = 0; i < c.modes.size(); ++i)
            EXPECT_EQ(FVShareTextHelper::shareTextModeForClickedActionSheetButtonAtIndex(static_cast<int>(i)),
                      c.modes[i])
                << "index " << i << ", mail " << c.mail << ", facebook " << c.facebook;
        // An index outside the sheet gives 0, the same answer as Cancel, and mode 0 leads to no
        // screen.
        EXPECT_EQ(FVShareTextHelper::shareTextModeForClickedActionSheetButtonAtIndex(-1), 0);
        EXPECT_EQ(FVShareTextHelper::shareTextModeForClickedActionSheetButtonAtIndex(9), 0);
    }
}

using ShareScreens = ShareSettings;

TEST_F(ShareScreens, NoScreenForOtherModes) {
    FVShareTextHelper helper;
    helper.setText("a passage");
    // A null result means there is nothing to present. Mode 0 is what the Cancel button maps to,
    // so a caller must be ready for it.
    for (int mode : {0, 7, -1}) EXPECT_FALSE(helper.viewControllerToShareTextInMode(mode, nullptr, [] {})) << mode;
}

// The fixture sets no Facebook address, so this also shows that the screen is built without one;
// the address matters to the sheet's button.
TEST_F(ShareScreens, FacebookGivesTheComposerHoldingTheMessage) {
    FVShareTextHelper helper;
    helper.setBookTitle("Emma");
    helper.setText("a passage");
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
        helper.viewControllerToShareTextInMode(FVShareTextHelper::ModeFacebook, nullptr, [] {}));
    ASSERT_TRUE(nav);
    auto composer = std::dynamic_pointer_cast<FVFacebookStatusComposerController>(nav->topViewController());
    ASSERT_TRUE(composer);
    // Compared with the helper's own message rather than a literal, so the composer must hold the
    // text already fitted to the mode, title included.
    EXPECT_EQ(composer->message(), helper.messageForMode(FVShareTextHelper::ModeFacebook));
    EXPECT_EQ(composer->title(), "Facebook");
}

TEST_F(ShareScreens, SharePageCarriesTheMessageWholeAndDoneDismisses) {
    set("twitterShareAddress", "https://share.example/");
    // Each passage holds characters with a meaning in an address or in markup, along with line
    // breaks and Hebrew letters. The literal "%41" must come back as it stands, not as "A", which
    // catches a percent sign left unescaped.
    const std::vector<std::string> passages = {"Tom & Jerry #1 +x", "\"quoted\" </script> line\nbreak \u2028 \u05e9\u05dc\u05d5\u05dd %41",
                                               "a=b;c?d/e"};
    for (const auto& passage : passages) {
        // No title is set and each passage is under 140 units, so the message is the passage alone
        // and can be compared directly below.
        FVShareTextHelper helper;
        helper.setText(passage);
        std::vector<const void*> senders;
        auto screen = helper.viewControllerToShareTextInMode(
            FVShareTextHelper::ModeTwitter, nullptr,
            FVShareTextHelper::DismissAction([&](const void* sender) { senders.push_back(sender); }));
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(screen);
        ASSERT_TRUE(nav);
        auto browser = std::dynamic_pointer_cast<FVWebBrowserController>(nav->topViewController());
        ASSERT_TRUE(browser);
        ASSERT_TRUE(browser->url());
        const net::URL& url = *browser->url();
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_EQ(url.host(), "share.example");
        // The configured address already ends in a slash, and joining "home" to it must not give
        // two.
        EXPECT_EQ(url.path(), "/home");
        // An unescaped "#" in the first passage would start a fragment here and drop the rest of
        // the message.
        EXPECT_FALSE(url.hasFragment());
        const auto items = queryItems(url.absoluteString());
        // An unescaped "&" would show up as a second item.
        ASSERT_EQ(items.size(), 1u) << url.absoluteString();
        EXPECT_EQ(items[0].first, "status");
        // Since queryItems leaves "+" alone, a space sent as "+" fails here, and so does a real
        // plus sign that was turned into a space.
        EXPECT_EQ(items[0].second, passage);

        EXPECT_TRUE(browser->navigationItem().hidesBackButton());
        auto done = browser->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->isSystemItem());
        EXPECT_EQ(done->systemItem(), ui::BarButtonSystemItem::Done);
        // The first pair of parentheses fetches the button's handler and the second runs it, as a
        // click would.
        done->action()();
        ASSERT_EQ(senders.size(), 1u);
        // The sender is the Done button itself, compared by address. The mail composer differs: it
        // passes itself.
        EXPECT_EQ(senders[0], done.get());
    }
}

// --- mail --------------------------------------------------------------------------------------

class ShareMail : public ShareSettings {
protected:
    // The base settings come first, since the composers read them. A failed assertion here skips
    // the test body but still runs TearDown, which therefore has to cope with a window that was
    // never made.
    void SetUp() override {
        ShareSettings::SetUp();
        ASSERT_TRUE(testsupport::haveDisplay());
        const std::string file = folder_.file("emma.epub");
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the import below reads a complete file.
        std::ofstream(file, std::ios::binary) << catalogtest::epub("Emma", "Jane Roe");
        book_ = library_.library().importBookWithPath(file, true, std::nullopt, std::nullopt, "");
        ASSERT_TRUE(book_);
        window_ = std::make_shared<ui::Window>();
        // An empty controller is enough: it only has to be there for the composer to be presented
        // over.
        window_->setRootViewController(std::make_shared<ui::ViewController>());
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        // The composer is taken down while its window still exists; the window is released last.
        if (auto root = window_ ? window_->rootViewController() : nullptr)
            if (root->modalViewController()) root->dismissModalViewControllerAnimated(false);
        ShareSettings::TearDown();
        window_.reset();
    }

    // A composer for the helper, shown over the window, with its dismissals recorded.
    std::shared_ptr<FVShareTextMailComposerController> composer(FVShareTextHelper& helper,
                                                                const std::shared_ptr<FVBook>& book) {
        // The recorded callback does not close the composer, so a test that shows several must
        // dismiss each one itself. It captures the fixture, which outlives the screens of its
        // test.
        auto screen = helper.viewControllerToShareTextInMode(
            FVShareTextHelper::ModeMail, book,
            FVShareTextHelper::DismissAction([this](const void* sender) { dismissedBy_.push_back(sender); }));
        // A screen of another type gives null, which is returned without showing anything; callers
        // assert on it before use.
        auto mail = std::dynamic_pointer_cast<FVShareTextMailComposerController>(screen);
        if (mail) {
            window_->rootViewController()->presentModalViewController(std::make_shared<ui::NavigationController>(mail),
                                                                      false);
            testsupport::waitUntilShown(*window_);
        }
        return mail;
    }
    static bool waitForAlert() {
        return core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 10);
    }

    // Members are destroyed in reverse order, so the window and the book go before the library,
    // and the folder holding the source file goes last.
    testsupport::TempDir folder_;
    testsupport::TemporaryLibrary library_;
    std::shared_ptr<FVBook> book_;
    std::shared_ptr<ui::Window> window_;
    std::vector<const void*> dismissedBy_;
};

// The title is the subject when there is one. Otherwise a passage gives "Book excerpt", and with
// neither the subject names the program. No book is passed, so no attachment may appear, and the
// screen need not be shown.
TEST_F(ShareMail, Subjects) {
    struct Case {
        std::string title, text, subject;
    };
    for (const auto& c : std::vector<Case>{{"Emma", "a passage", "Emma"},
                                           {"Emma", "", "Emma"},
                                           {"", "a passage", "Book excerpt"},
                                           {"", "", "Reading with Folivo"}}) {
        FVShareTextHelper helper;
        helper.setBookTitle(c.title);
        helper.setText(c.text);
        auto screen = std::dynamic_pointer_cast<FVShareTextMailComposerController>(
            helper.viewControllerToShareTextInMode(FVShareTextHelper::ModeMail, nullptr, [] {}));
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->subject(), c.subject);
        EXPECT_EQ(screen->messageBody(), helper.messageForMode(FVShareTextHelper::ModeMail));
        EXPECT_FALSE(screen->attachmentPath());
    }
}

TEST_F(ShareMail, SendHandsOverSeparateArgumentsAndACopyOfTheBook) {
    testsupport::MailStandIn standIn(0);
    // Quotes, line breaks, "$(...)", backticks and "*" would be changed or carried out if the
    // message went through a shell. Arriving unaltered shows that it travels as one argument.
    const std::string passage = "\"It's\" </script>\nline two \u2028 \u05e9\u05dc\u05d5\u05dd; $(rm -rf x) `id` *";
    FVShareTextHelper helper;
    helper.setBookTitle(book_->title());
    helper.setText(passage);
    auto mail = composer(helper, book_);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->attachmentFileName(), "Jane Roe - Emma.epub");
    EXPECT_EQ(mail->attachmentLabel()->text(), "Jane Roe - Emma.epub");
    mail->sendItem()->action()();
    // The hand-off finishes in the main loop, not within the click, so the loop has to run until
    // the dismissal is recorded.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dismissedBy_.empty(); }, 10));
    EXPECT_EQ(dismissedBy_, std::vector<const void*>{mail.get()});
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    const auto args = standIn.arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], "--utf8");
    EXPECT_EQ(standIn.after("--subject"), "Emma");
    EXPECT_EQ(standIn.after("--body"), "Reading Emma using https://store.example/apps/Folivo: " + passage);
    const std::string copy = standIn.after("--attach");
    EXPECT_EQ(core::Paths::lastComponent(copy), "Jane Roe - Emma.epub");
    // The mail program gets a copy in the attachment folder, not the library's own file; the bytes
    // of the two are compared below.
    EXPECT_TRUE(core::Paths::isInsideFolder(copy, ui::MailComposeViewController::attachmentFolder()));
    std::string copied, original;
    ASSERT_TRUE(core::Paths::readFile(copy, copied));
    ASSERT_TRUE(core::Paths::readFile(FVLibrary::sharedLibrary()->pathForBook(*book_, false), original));
    EXPECT_EQ(copied, original);
}

TEST_F(ShareMail, NamesStayInTheFolderAndWithinTheLimit) {
    testsupport::MailStandIn standIn(0);
    for (const std::string& title :
         {std::string("../../x"), repeat("\u00e9", 200), repeat("\u00e9", 400), std::string("AC/DC")}) {
        book_->setTitle(title);
        FVShareTextHelper helper;
        auto mail = composer(helper, book_);
        ASSERT_TRUE(mail);
        // Cleared before the click, or the dismissal from the previous pass would satisfy the wait
        // at once.
        dismissedBy_.clear();
        mail->sendItem()->action()();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !dismissedBy_.empty(); }, 10));
        window_->rootViewController()->dismissModalViewControllerAnimated(false);
        const std::string copy = standIn.after("--attach");
        const std::string name = core::Paths::lastComponent(copy);
        EXPECT_TRUE(core::Paths::isInsideFolder(copy, ui::MailComposeViewController::attachmentFolder())) << copy;
        EXPECT_TRUE(core::Paths::exists(copy)) << copy;
        EXPECT_LE(name.size(), 255u);
        // A cut at a byte limit can fall inside a two-byte letter; this requires it to fall
        // between letters. The extension must survive the shortening too.
        EXPECT_TRUE(g_utf8_validate(name.c_str(), -1, nullptr)) << name;
        EXPECT_EQ(core::Paths::extension(name), "epub");
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    book_->setTitle("AC/DC");
    // A slash in the title becomes an underscore rather than being dropped, so the name stays
    // readable.
    EXPECT_EQ(FVLibrary::sharedLibrary()->suggestedFileNameForBook(*book_), "Jane Roe - AC_DC.epub");
}

TEST_F(ShareMail, NoAttachmentForAMissingFileOrAFolder) {
    testsupport::MailStandIn standIn(0);
    const std::string path = FVLibrary::sharedLibrary()->pathForBook(*book_, false);
    for (bool folder : {false, true}) {
        // The first pass leaves nothing at the book's path. The second puts a folder there, not
        // empty, so checking merely that the path exists would not be enough to rule out the
        // attachment.
        fs::remove_all(path);
        if (folder) fs::create_directories(path + "/inside");
        FVShareTextHelper helper;
        helper.setText("a passage");
        auto mail = composer(helper, book_);
        ASSERT_TRUE(mail);
        // The attachment is already ruled out when the composer is made, before anything is sent.
        EXPECT_FALSE(mail->attachmentPath());
        dismissedBy_.clear();
        mail->sendItem()->action()();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !dismissedBy_.empty(); }, 10));
        window_->rootViewController()->dismissModalViewControllerAnimated(false);
        EXPECT_EQ(standIn.after("--attach"), "(absent)");
        EXPECT_EQ(standIn.after("--subject"), "Book excerpt");
    }
}

// One composer goes through a silent failure, a failure with an explanation and then a success.
// What the user typed must last through all three.
TEST_F(ShareMail, AFailedHandOffKeepsTheComposerOpen) {
    testsupport::MailStandIn standIn(3);  // xdg-email's "no method available"
    FVShareTextHelper helper;
    helper.setBookTitle("Emma");
    auto mail = composer(helper, book_);
    ASSERT_TRUE(mail);
    mail->bodyView()->insertTextAsTyped(" My own words.");
    // Kept for comparison after the failure and again after the final send, where the body must be
    // this edited text and not the helper's original message.
    const std::string typed = mail->messageBody();
    mail->sendItem()->action()();
    ASSERT_TRUE(waitForAlert());
    auto alert = ui::AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Error!");
    EXPECT_EQ(alert->message(), "Mail error: No mail program could take this message.");
    EXPECT_TRUE(dismissedBy_.empty());
    EXPECT_EQ(mail->messageBody(), typed);
    // Sending is disabled during a hand-off, so it has to be enabled again for the user to retry.
    EXPECT_TRUE(mail->sendItem()->isEnabled());
    communitytest::press(*alert, 0);
    // The first alert must be gone before the next attempt; otherwise waitForAlert would return at
    // once and the old message would be read.
    ASSERT_TRUE(core::runMainLoopUntil([] { return ui::AlertView::visibleAlerts().empty(); }, 10));

    // The program's own words are the reason when it gives some.
    standIn.setStatus(1, "echo 'xdg-email: unknown option' >&2\n");
    mail->sendItem()->action()();
    ASSERT_TRUE(waitForAlert());
    // The line ending that echo adds is not part of the reason shown.
    EXPECT_EQ(ui::AlertView::visibleAlerts().front()->message(), "Mail error: xdg-email: unknown option");
    communitytest::press(*ui::AlertView::visibleAlerts().front(), 0);

    standIn.setStatus(0);
    mail->sendItem()->action()();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dismissedBy_.empty(); }, 10));
    EXPECT_EQ(dismissedBy_, std::vector<const void*>{mail.get()});
    EXPECT_EQ(standIn.after("--body"), typed);
}

TEST_F(ShareMail, AProgramStillRunningAfterTheGracePeriodHasTheMessage) {
    testsupport::MailStandIn standIn(0);
    standIn.setStatus(0, "sleep 4\n");
    FVShareTextHelper helper;
    auto mail = composer(helper, book_);
    ASSERT_TRUE(mail);
    const double start = g_get_monotonic_time() / 1e6;
    mail->sendItem()->action()();
    // Checked before the main loop runs again, so this is the state straight after the click: a
    // second click cannot start another hand-off.
    EXPECT_TRUE(mail->isHandingOff());
    EXPECT_FALSE(mail->sendItem()->isEnabled());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dismissedBy_.empty(); }, 10));
    const double waited = g_get_monotonic_time() / 1e6 - start;
    // The lower bound allows a tenth of a second for timer slack. The upper one stays below the
    // four-second sleep, so the dismissal must come from the grace period and not from the program
    // ending.
    EXPECT_GE(waited, ui::MailComposeViewController::kHandOffGracePeriod - 0.1);
    EXPECT_LT(waited, 3.9);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(ShareMail, CancelDismissesWithoutHandingOver) {
    testsupport::MailStandIn standIn(0);
    FVShareTextHelper helper;
    auto mail = composer(helper, book_);
    ASSERT_TRUE(mail);
    mail->cancelItem()->action()();
    // The main loop has not run since the click, so Cancel must report its dismissal directly,
    // with the composer as sender.
    EXPECT_EQ(dismissedBy_, std::vector<const void*>{mail.get()});
    // Past the hand-off's own wait: a mail program started by then has been started.
    ASSERT_TRUE(testsupport::waitPastTimers(ui::MailComposeViewController::kHandOffGracePeriod + 0.1));
    EXPECT_FALSE(standIn.ran());
}

}  // namespace

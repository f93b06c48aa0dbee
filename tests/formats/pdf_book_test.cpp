// PDF books: recognition, passwords and the keychain, metadata and cover, the outline and
// named destinations, page text, search, and hostile files.
#include <cairo.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FVBasicAuthenticationCredential.h"
#include "FVBookTranslatorRegistry.h"
#include "FVKeychainAccount.h"
#include "FVStringAdditions.h"
#include "PdfLockedCopy.h"
#include "PdfTestWriter.h"
#include "Settling.h"
#include "TestSupport.h"
#include "pdf/FVPDFAuthenticationChallenge.h"
#include "pdf/FVPDFBookContent.h"
#include "pdf/FVPDFBookNavigationPoint.h"
#include "pdf/FVPDFBookSearchResult.h"
#include "pdf/FVPDFBookSearcher.h"
#include "pdf/FVPDFTranslator.h"
#include "platform/core/MainLoop.h"
#include "platform/gfx/Image.h"
#include "platform/pdf/Document.h"
#include "platform/sec/FileKeychain.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// Gives null for a file that is not recognised, is locked or fails to translate, so callers assert
// on the result before using it. The lock is checked first, because translating is only tried on a
// document that is already open.
std::shared_ptr<FVPDFBookContent> contentOf(const std::string& path) {
    auto translator = FVPDFTranslator::translatorWithPath(path, "", std::nullopt);
    if (!translator || translator->authenticationRequired()) return nullptr;
    if (!translator->translate()) return nullptr;
    return std::dynamic_pointer_cast<FVPDFBookContent>(translator->bookContent());
}

// The sample has 12 pages and six outline points, and the page numbers, labels and texts expected
// below all depend on it.
std::string samplePath(TempDir& dir, const std::string& name = "book.pdf") {
    writeFile(dir.file(name), PdfFixtures::sampleBook());
    return dir.file(name);
}

// Puts a file keychain inside the temporary folder in place of the shared one, so remembered
// passwords stay within the test. TearDown() takes it away again while dir, a member, still
// exists.
class PdfKeychain : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir.file("kc"))); }
    void TearDown() override { sec::Keychain::setSharedForTesting(nullptr); }
};

}  // namespace

// A "%PDF" start is necessary but not sufficient: four bytes alone or magic followed by garbage
// are refused, and so is a whole book with other bytes in front. Each answer must be the same
// whether the bytes are handed in or only the path is.
TEST(PdfRecognition, FirstBytesDecide) {
    TempDir dir;
    const std::string book = PdfFixtures::sampleBook();
    struct Case {
        const char* name;
        std::string bytes;
        bool viaData;
        bool isPDF;
    } cases[] = {
        {"four bytes", "%PDF", false, false},
        {"four bytes given", "%PDF", true, false},
        {"a whole PDF", book, false, true},
        {"a whole PDF given", book, true, true},
        {"magic then garbage", "%PDF-1.4 garbage garbage garbage", false, false},
        {"no magic", "PDF-1.4" + book, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("f.pdf");
        writeFile(path, c.bytes);
        std::optional<core::Data> data;
        // Left empty for the other cases, so the translator has nothing but the path to go by.
        if (c.viaData) data = core::Data(c.bytes.begin(), c.bytes.end());
        auto translator = FVPDFTranslator::translatorWithPath(path, "", data);
        EXPECT_EQ(static_cast<bool>(translator), c.isPDF);
        if (translator) {
            EXPECT_FALSE(translator->translationRequired());
            EXPECT_FALSE(translator->authenticationRequired());
        }
    }
    // The registry takes the PDF in the last slot.
    writeFile(dir.file("r.pdf"), book);
    auto any = FVBookTranslatorRegistry::sharedRegistry().translatorForPath(dir.file("r.pdf"), false, {});
    EXPECT_TRUE(std::dynamic_pointer_cast<FVPDFTranslator>(any));
}

TEST(PdfRecognition, RelativePathOpens) {
    TempDir dir;
    samplePath(dir);
    // The working directory belongs to the whole process, so it is put back before the assertion
    // on doc, which could leave the test early. GLib allocates the returned string, and g_free()
    // releases it.
    gchar* old = g_get_current_dir();
    ASSERT_EQ(g_chdir(dir.path().c_str()), 0);
    auto doc = pdf::Document::open("book.pdf");
    g_chdir(old);
    g_free(old);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 12);
}

TEST_F(PdfKeychain, PasswordsAndTheKeychain) {
    const std::string plain = samplePath(dir);
    // The third argument is the user password and the fourth the owner password. The bytes in the
    // last password are UTF-8 for two umlauts.
    ASSERT_TRUE(PdfFixtures::lockedCopy(plain, dir.file("empty.pdf"), ""));
    ASSERT_TRUE(PdfFixtures::lockedCopy(plain, dir.file("secret.pdf"), "secret", "owner"));
    ASSERT_TRUE(PdfFixtures::lockedCopy(plain, dir.file("umlaut.pdf"), "p\xC3\xA4ssw\xC3\xB6rd"));

    // An empty user password opens without a challenge.
    auto open = FVPDFTranslator::translatorWithPath(dir.file("empty.pdf"), "", std::nullopt);
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->authenticationRequired());
    // With nothing to unlock there is no challenge, so the result is null.
    EXPECT_FALSE(open->authenticateWithTarget({}));

    auto locked = FVPDFTranslator::translatorWithPath(dir.file("secret.pdf"), "", std::nullopt);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->authenticationRequired());
    int calls = 0;
    FVBookTranslator* calledWith = nullptr;
    // Each real attempt must call the target once, whether it succeeds or not. Through this test
    // calls goes 0 after the cancelled prompt, 1 after the wrong password and 2 after the right
    // one.
    auto challenge = std::dynamic_pointer_cast<FVPDFAuthenticationChallenge>(
        locked->authenticateWithTarget([&](FVBookTranslator& t) {
            ++calls;
            calledWith = &t;
        }));
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->prompt(), "Enter document password:");
    EXPECT_EQ(challenge->failedPrompt(), "File unlock failed.  Please try again:");
    // Only the prompt changes after a failure; the reason text stays the same.
    EXPECT_EQ(challenge->reason(), challenge->failedReason());
    EXPECT_FALSE(challenge->userInput());
    ASSERT_TRUE(challenge->secretInput());
    EXPECT_EQ(challenge->secretInput()->prompt(), "Password");
    EXPECT_TRUE(challenge->secretInput()->isPassword());
    EXPECT_FALSE(challenge->secretInput()->numeric());
    EXPECT_TRUE(challenge->hasRememberInput());
    EXPECT_EQ(challenge->interactivity(), 0);

    // The ID is a fixed prefix and an MD5 in hex: 12 + 32 = 44 characters. It does not depend on
    // the file's path or password, so copies of one document share a keychain item.
    const std::string key = challenge->credentialID();
    EXPECT_EQ(key, "pdfdocument:" + FVStringAdditions::md5(std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF"
                                                                       "\x01\x23\x45\x67\x89\xAB\xCD\xEF",
                                                                       16)));
    EXPECT_EQ(key.size(), std::string("pdfdocument:").size() + 32);
    // Opens the same keychain item from outside and plants a value, so that each later step shows
    // whether it wrote, kept or deleted the password.
    FVKeychainAccount account(key);
    account.setUser("", "kept");

    // A cancelled prompt tries nothing and calls nothing.
    challenge->authenticateWithCredential(nullptr, true);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(challenge->hasFailed());

    challenge->authenticateWithCredential(FVBasicAuthenticationCredential::withSecret("wrong"), true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledWith, locked.get());
    EXPECT_TRUE(challenge->hasFailed());
    EXPECT_TRUE(locked->authenticationRequired());
    // Remembering was asked for, but a password that failed must not replace the stored one.
    EXPECT_EQ(account.password(), "kept");

    // The same challenge object takes another attempt after a failure, and success clears its
    // failed state.
    challenge->authenticateWithCredential(FVBasicAuthenticationCredential::withSecret("secret"), true);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(challenge->hasFailed());
    EXPECT_FALSE(locked->authenticationRequired());
    EXPECT_EQ(account.password(), "secret");
    auto remembered = std::dynamic_pointer_cast<FVBasicAuthenticationCredential>(challenge->rememberedCredential());
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->secret(), "secret");
    ASSERT_TRUE(locked->translate());
    auto content = std::dynamic_pointer_cast<FVPDFBookContent>(locked->bookContent());
    ASSERT_TRUE(content);
    // The literal is split because a hex escape takes every hex digit that follows: "b" and "e" of
    // "ber" would otherwise become part of the escape.
    EXPECT_EQ(content->title(),
              "\xC3\x9C"
              "ber");
    EXPECT_EQ(content->navigationPoints()->size(), 6u);

    // The owner password unlocks too; remember NO deletes the item.
    auto again = FVPDFTranslator::translatorWithPath(dir.file("secret.pdf"), "", std::nullopt);
    // No target is given this time, and the attempt must still go through.
    auto second = std::dynamic_pointer_cast<FVPDFAuthenticationChallenge>(again->authenticateWithTarget({}));
    EXPECT_TRUE(second->isSameResource(*challenge));
    second->authenticateWithCredential(FVBasicAuthenticationCredential::withSecret("owner"), false);
    EXPECT_FALSE(again->authenticationRequired());
    EXPECT_FALSE(account.password());

    // The locked and the plain copy share their key; a non-ASCII password unlocks.
    auto plainTranslator = FVPDFTranslator::translatorWithPath(plain, "", std::nullopt);
    // An unlocked document can be wrapped in a challenge too; here that serves only to read its
    // ID.
    EXPECT_EQ(FVPDFAuthenticationChallenge(plainTranslator, {}).credentialID(), key);
    auto umlaut = FVPDFTranslator::translatorWithPath(dir.file("umlaut.pdf"), "", std::nullopt);
    ASSERT_TRUE(umlaut->authenticationRequired());
    // The challenge is a temporary, so the unlocked state has to live in the translator, which is
    // asked again afterwards.
    FVPDFAuthenticationChallenge(umlaut, {})
        .authenticateWithCredential(FVBasicAuthenticationCredential::withSecret("p\xC3\xA4ssw\xC3\xB6rd"), false);
    EXPECT_FALSE(umlaut->authenticationRequired());
    ASSERT_TRUE(umlaut->translate());
    EXPECT_EQ(std::dynamic_pointer_cast<FVPDFBookContent>(umlaut->bookContent())->doc()->pageCount(), 12);
}

// With no identifier to hash, two documents must still get different keys. If they shared one, the
// password remembered for the first would be offered for the second.
TEST_F(PdfKeychain, DocumentsWithoutIdentifierHaveKeysOfTheirOwn) {
    writeFile(dir.file("a.pdf"), PdfFixtures::textBook({"first"}, {}, false));
    writeFile(dir.file("b.pdf"), PdfFixtures::textBook({"second"}, {}, false));
    auto a = FVPDFTranslator::translatorWithPath(dir.file("a.pdf"), "", std::nullopt);
    auto b = FVPDFTranslator::translatorWithPath(dir.file("b.pdf"), "", std::nullopt);
    const std::string keyA = FVPDFAuthenticationChallenge(a, {}).credentialID();
    const std::string keyB = FVPDFAuthenticationChallenge(b, {}).credentialID();
    EXPECT_NE(keyA, keyB);
    // Rules out a bare prefix with nothing after it.
    EXPECT_GT(keyA.size(), std::string("pdfdocument:").size());
    // Shows that the false passed to textBook() above really left the identifier out.
    EXPECT_FALSE(contentOf(dir.file("a.pdf"))->identifier());
}

TEST(PdfContent, MetadataAndCover) {
    TempDir dir;
    auto content = contentOf(samplePath(dir));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->contentType(), "PDF");
    EXPECT_EQ(content->sectionCount(), 1);
    EXPECT_EQ(content->title(),
              "\xC3\x9C"
              "ber");
    EXPECT_EQ(content->creator(), "Ann \xC3\x84rger");
    EXPECT_EQ(content->identifier()->size(), 32u);
    // An empty keyword is kept as a subject of its own, and the set drops duplicates and order.
    EXPECT_EQ(content->subjects(), (std::set<std::string>{"s", "alpha", "beta", "", "gamma"}));

    writeFile(dir.file("plain.pdf"), PdfFixtures::textBook({"x"}));
    // A document without keywords answers no set at all, not an empty one.
    EXPECT_FALSE(contentOf(dir.file("plain.pdf"))->subjects());

    auto png = content->coverData();
    ASSERT_TRUE(png);
    gfx::Image cover = gfx::Image::fromData(*png);
    ASSERT_TRUE(cover);
    // Width and height are whole pixels, so the 2:3 shape is only met within a small tolerance.
    EXPECT_NEAR(static_cast<double>(cover.width()) / cover.height(), 2.0 / 3.0, 0.01);
    // Rows are found by the stride, which may be wider than width * 4 bytes. The mask drops the
    // top byte of the 32-bit pixel, so that only the colour is compared.
    auto pixel = [&](int x, int y) {
        const auto* data = cairo_image_surface_get_data(cover.surface());
        const int stride = cairo_image_surface_get_stride(cover.surface());
        return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
    };
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    // The lambda above is first called after this.
    cairo_surface_flush(cover.surface());
    // A grey frame, white paper, and the page's dark box where it lies on the fitted page
    // (the 300 x 400 page is shown at its own size, never enlarged, centred).
    auto grey = [](std::uint32_t rgb) {
        // Takes a neutral mid grey from 91 to 169 and so excludes both the white paper and the
        // black box, without fixing the exact shade of the frame.
        int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return r > 90 && r < 170 && r == g && g == b;
    };
    EXPECT_TRUE(grey(pixel(0, cover.height() / 2)));
    EXPECT_TRUE(grey(pixel(cover.width() / 2, 0)));
    EXPECT_TRUE(grey(pixel(cover.width() / 2, cover.height() - 1)));
    // The 300 x 400 page shrinks by 125 / 400 into the cover, centred across.
    const double s = 125.0 / 400.0 * cover.height() / 125.0;
    // The two 125s cancel, so s is the cover's height / 400. For a cover of 83 x 125, s is 0.3125
    // and the page 93.75 wide, so left is about -5.4: the page's sides fall outside the cover.
    const double left = (cover.width() - 300 * s) / 2;
    // PDF measures y upwards from the bottom and the image downwards from the top, hence 400 - 195
    // = 205. In the 83 x 125 example the point lands on pixel (41, 64).
    const int boxX = static_cast<int>(left + 150 * s), boxY = static_cast<int>((400 - 195) * s);
    EXPECT_EQ(pixel(boxX, boxY), 0x000000u);
    // A point right of the box, at page x 250, must show bare paper. In the same example it is
    // pixel (72, 62).
    EXPECT_EQ(pixel(static_cast<int>(left + 250 * s), static_cast<int>(200 * s)), 0xFFFFFFu);
}

TEST(PdfContent, OutlineAndDestinations) {
    TempDir dir;
    auto content = contentOf(samplePath(dir));
    ASSERT_TRUE(content);
    // The outline comes as one flat list, each item followed by its children. The order runs on
    // through all levels while level gives the depth: "One A i" has level 2 and order 2, and "Two"
    // returns to level 0 with order 3.
    auto points = *content->navigationPoints();
    struct Expect {
        const char* label;
        int dest, level, order;
        const char* parent;
    } expected[] = {
        {"One", 3, 0, 0, nullptr}, {"One A", 4, 1, 1, "One"},   {"One A i", 4, 2, 2, "One A"},
        {"Two", 5, 0, 3, nullptr}, {"Three", 7, 0, 4, nullptr}, {"Four", 9, 0, 5, nullptr},
    };
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(points.size(), std::size(expected));
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        auto point = std::dynamic_pointer_cast<FVPDFBookNavigationPoint>(points[i]);
        ASSERT_TRUE(point);
        EXPECT_EQ(point->label(), expected[i].label);
        EXPECT_EQ(point->dest(), expected[i].dest);
        EXPECT_EQ(point->level(), expected[i].level);
        EXPECT_EQ(point->order(), expected[i].order);
        if (expected[i].parent) {
            ASSERT_TRUE(point->parent());
            EXPECT_EQ(point->parent()->label(), expected[i].parent);
        } else {
            EXPECT_FALSE(point->parent());
        }
    }
    // Names: a "Dests" dictionary with "D", a plain-array entry, names only in the name tree
    // (inner "Kids"), and one found nowhere.
    EXPECT_EQ(content->pageForDestinationName("Chap2"), 5);
    EXPECT_EQ(content->pageForDestinationName("PlainArr"), 4);
    EXPECT_EQ(content->pageForDestinationName("NamesOnly"), 7);
    EXPECT_EQ(content->pageForDestinationName("Chap9"), 9);
    // An unknown name answers -1, which cannot be mistaken for a page, since pages count from 1.
    EXPECT_EQ(content->pageForDestinationName("Nowhere"), -1);
    // A page deep in the tree answers its document-order number; something else -1.
    auto doc = content->doc();
    for (int n : {1, 6, 7, 12}) EXPECT_EQ(content->getDestinationPage(doc->pageObject(n)), n);
    EXPECT_EQ(content->getDestinationPage(doc->catalog()), -1);

    // Points at pages 3, 5, 7, 9.
    writeFile(dir.file("t.pdf"), PdfFixtures::textBook(std::vector<std::string>(12, "text"), {3, 5, 7, 9}));
    auto text = contentOf(dir.file("t.pdf"));
    // The answer is the last point at or before the page: page 4 belongs to the point at 3, page 5
    // to its own and page 12 to the one at 9. Before the first point there is none.
    EXPECT_FALSE(text->navigationPointForPage(1));
    EXPECT_EQ(text->navigationPointForPage(4)->dest(), 3);
    EXPECT_EQ(text->navigationPointForPage(5)->dest(), 5);
    EXPECT_EQ(text->navigationPointForPage(12)->dest(), 9);

    // A cyclic chain ends with each item once.
    writeFile(dir.file("c.pdf"), PdfFixtures::cyclicOutlineBook());
    auto cyclic = contentOf(dir.file("c.pdf"));
    std::vector<std::string> labels;
    // Copied into a local first. Looping directly over the dereferenced result would read a dead
    // temporary if the call returns by value.
    const auto cyclicPoints = *cyclic->navigationPoints();
    for (const auto& p : cyclicPoints) labels.push_back(p->label());
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "C", "B"}));
}

TEST(PdfText, OperatorsGiveThePageText) {
    TempDir dir;
    auto content = contentOf(samplePath(dir));
    ASSERT_TRUE(content);
    FVPDFBookSearcher searcher(content);
    auto doc = content->doc();
    auto page1 = searcher.textForPage(doc->pageObject(1));
    ASSERT_TRUE(page1);
    // Tf has a name on top, not a string: it adds nothing.
    EXPECT_EQ(*page1, "Hello  caf\xC3\xA9");
    auto page2 = searcher.textForPage(doc->pageObject(2));
    ASSERT_TRUE(page2);
    // Position 0 means that the page's text begins with exactly this, blank included.
    EXPECT_EQ(page2->find("ab "), 0u);
    EXPECT_EQ(page2->find("cd"), std::string::npos);
    EXPECT_NE(page2->find(" quote line"), std::string::npos);
    EXPECT_NE(page2->find(" dquote line"), std::string::npos);
    // A page without text gives an empty string and a null object gives no value, so the two can
    // be told apart.
    EXPECT_EQ(searcher.textForPage(doc->pageObject(6)), "");
    EXPECT_FALSE(searcher.textForPage(pdf::Object()));
}

namespace {

// Counts what a searcher reports and keeps the pages of its first report that holds results. The
// lambdas capture this, so a watch must stay where it is while the searcher can still report. The
// fields have no lock: the tests read them on the thread that runs the main loop, where the
// reports arrive.
struct SearchWatch {
    int ended = 0, added = 0;
    std::vector<int> firstPages;
    explicit SearchWatch(FVBookSearcher& s) {
        s.setStatusUpdateTarget([this](FVBookSearcher& x) {
            // An update that comes while the search is still running is not an end and is not
            // counted.
            if (!x.searching()) ++ended;
        });
        s.setResultAddedTarget([this](FVBookSearcher& x) {
            ++added;
            auto results = x.searchResults();
            // Filled once only; later reports find it non-empty and leave it alone.
            if (firstPages.empty() && !results.empty())
                for (const auto& r : results)
                    firstPages.push_back(std::static_pointer_cast<FVPDFBookSearchResult>(r)->page());
        });
    }
};

// The order counts hits within one page from 0, so {7, 1} is the second hit on page 7.
std::vector<std::pair<int, int>> pagesAndOrders(const FVBookSearcher& s) {
    std::vector<std::pair<int, int>> out;
    for (const auto& r : s.searchResults())
        out.emplace_back(std::static_pointer_cast<FVPDFBookSearchResult>(r)->page(), r->order());
    return out;
}

// A searcher that notes each block of results in the order its thread hands them in: the
// pages inserted before the list and the pages appended after it.
class RecordingSearcher : public FVPDFBookSearcher {
public:
    using FVPDFBookSearcher::FVPDFBookSearcher;
    struct Block {
        std::vector<int> before, after;
    };
    // Called on the search thread while the test's thread may read the blocks, hence the mutex.
    // The inner scope releases it before the base class does its own work, so the two never
    // overlap.
    void insertResults(const Results& results, std::size_t index, const Results& addResults) override {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back({pagesOf(results), pagesOf(addResults)});
        }
        FVPDFBookSearcher::insertResults(results, index, addResults);
    }
    std::vector<Block> blocks() const {
        // Returns a copy made under the lock, so the caller can walk it freely.
        std::lock_guard lock(mutex_);
        return blocks_;
    }

private:
    static std::vector<int> pagesOf(const Results& results) {
        std::vector<int> pages;
        for (const auto& r : results) pages.push_back(std::static_pointer_cast<FVPDFBookSearchResult>(r)->page());
        return pages;
    }
    // Mutable so that the const blocks() can lock it.
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
};

}  // namespace

TEST(PdfSearch, FindsWithoutCaseAndAccents) {
    const std::u16string text = u"Un caf\u00E9 noir, CAFE\u0301 cr\u00E8me";
    // Ranges count UTF-16 units of the original text, not of the term. The first match is at 3
    // with length 4; the second is at 14 with length 5, because its accent is a separate combining
    // character.
    auto ranges = FVPDFBookSearcher::matchRanges(text, u"cafe");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(text.substr(ranges[0].location, ranges[0].length), u"caf\u00E9");
    EXPECT_EQ(text.substr(ranges[1].location, ranges[1].length), u"CAFE\u0301");
    // The term is folded in the same way as the text, so an accented capital finds both spellings.
    EXPECT_EQ(FVPDFBookSearcher::matchRanges(text, u"CAF\u00C9").size(), 2u);
    EXPECT_EQ(FVPDFBookSearcher::matchRanges(text, u"creme").size(), 1u);

    TempDir dir;
    auto content = contentOf(samplePath(dir));
    auto searcher = std::static_pointer_cast<FVPDFBookSearcher>(content->searcher());
    SearchWatch watch(*searcher);
    ASSERT_TRUE(searcher->searchForTerms("CAFE", nullptr, 0));
    // Results reach the watch only while the main loop runs, so the test must drive the loop
    // instead of just waiting. The limit is in seconds.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return watch.ended > 0; }, 30));
    auto results = searcher->searchResults();
    ASSERT_EQ(results.size(), 1u);
    auto r = std::static_pointer_cast<FVPDFBookSearchResult>(results[0]);
    EXPECT_EQ(r->page(), 1);
    // The range is in UTF-16 units, so the text is converted before cutting; in UTF-8 the accented
    // letter takes two bytes and the cut would be wrong.
    EXPECT_EQ(core::toUtf16(r->text()).substr(r->matchingRange().location, r->matchingRange().length), u"caf\u00E9");
}

TEST(PdfSearch, OutwardFromTheStartPageThenInPageOrder) {
    TempDir dir;
    auto content = contentOf(samplePath(dir));
    auto searcher = std::static_pointer_cast<FVPDFBookSearcher>(content->searcher());
    SearchWatch watch(*searcher);
    auto three = (*content->navigationPoints())[4];  // "Three", page 7
    ASSERT_TRUE(searcher->searchForTerms("needle", three, 0));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return watch.ended > 0; }, 30));
    EXPECT_EQ(watch.ended, 1);
    // The first report holds the start page's hits (later pages may have joined it by the
    // time the main thread hears of them).
    ASSERT_FALSE(watch.firstPages.empty());
    EXPECT_NE(std::find(watch.firstPages.begin(), watch.firstPages.end(), 7), watch.firstPages.end());
    // The list ends in page order although the search went outward from 7: page 9 lies two steps
    // out, and pages 3 and 11 lie four.
    EXPECT_EQ(pagesAndOrders(*searcher), (std::vector<std::pair<int, int>>{{3, 0}, {7, 0}, {7, 1}, {9, 0}, {11, 0}}));
    auto seven = std::static_pointer_cast<FVPDFBookSearchResult>(searcher->searchResults()[1]);
    // Two layers are checked before use: that the result has an answer, and that the answer is a
    // real point.
    ASSERT_TRUE(seven->navigationPoint() && *seven->navigationPoint());
    EXPECT_EQ((*seven->navigationPoint())->label(), "Three");

    // Handed in by the thread: the start page's hits come first, alone, and every later block
    // holds the pages one step farther out on each side (earlier pages inserted in front).
    auto recording = std::make_shared<RecordingSearcher>(content);
    SearchWatch again(*recording);
    ASSERT_TRUE(recording->searchForTerms("needle", three, 0));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return again.ended > 0; }, 30));
    const auto blocks = recording->blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(blocks[0].before.empty());
    EXPECT_EQ(blocks[0].after, (std::vector<int>{7, 7})) << "the start page's two hits, before any other page";
    // The block's index is its distance from page 7: page 9 belongs in block 2, pages 3 and 11 in
    // block 4. Steps that find nothing must therefore still hand in an empty block, or the later
    // ones would be out of step.
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        for (int page : blocks[i].before) EXPECT_EQ(page, 7 - static_cast<int>(i));
        for (int page : blocks[i].after) EXPECT_EQ(page, 7 + static_cast<int>(i));
    }
    EXPECT_EQ(pagesAndOrders(*recording), pagesAndOrders(*searcher)) << "and the list ends the same";

    // One character: ends at once, nothing found, one end heard.
    SearchWatch one(*searcher);
    ASSERT_TRUE(searcher->searchForTerms("n", nullptr, 0));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return one.ended > 0; }, 30));
    // Gives a second end report time to arrive, so that the count of one means something.
    core::runMainLoopFor(0.1);
    EXPECT_EQ(one.ended, 1);
    // The five hits of the earlier search must be gone as well.
    EXPECT_TRUE(searcher->searchResults().empty());
}

TEST(PdfSearch, CancelStopsAndTheSameTermsSearchAgain) {
    TempDir dir;
    // So many pages make it very likely that the search is still running when it is cancelled.
    std::vector<std::string> pages(2000, "filler words and a needle here");
    writeFile(dir.file("long.pdf"), PdfFixtures::textBook(pages));
    auto content = contentOf(dir.file("long.pdf"));
    auto searcher = std::static_pointer_cast<FVPDFBookSearcher>(content->searcher());
    SearchWatch watch(*searcher);
    ASSERT_TRUE(searcher->searchForTerms("needle", nullptr, 0));
    searcher->cancelSearch();
    // Taken before the main loop runs again, so any result delivered after the cancel would change
    // the size.
    const std::size_t kept = searcher->searchResults().size();
    core::runMainLoopFor(0.3);
    EXPECT_EQ(searcher->searchResults().size(), kept);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return watch.ended > 0; }, 10));
    // Waits for the cancelled work to finish, so that nothing left over from it is counted with
    // the second search.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(watch.ended, 1);
    ASSERT_TRUE(searcher->searchForTerms("needle", nullptr, 0));
    // The second end proves that repeating the same terms starts a new search, which must then
    // find one hit on each of the 2000 pages.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return watch.ended == 2; }, 60));
    EXPECT_EQ(searcher->searchResults().size(), 2000u);
}

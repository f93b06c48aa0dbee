// The test book format that the reading-screen tests open books with: found through the
// shared translator registry, its workers held until the test lets them go, and its
// password prompt.
#include <gtest/gtest.h>

#include "FVBasicAuthenticationCredential.h"
#include "FVBookNavigationPoint.h"
#include "Settling.h"
#include "TestBook.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"

using readertest::Gate;
using readertest::TestBookContent;
using readertest::TestBookFormat;
using readertest::TestBookOptions;
using readertest::TestBookTranslator;

namespace {

// The lookup goes through the shared registry and not through the format object, so it sees what a
// screen would see. The result is null in two cases: no registered translator takes the path, or
// the one that does is not a TestBookTranslator and the cast fails. The cache directory is the
// path with ".cache" added, which gives every book its own.
std::shared_ptr<TestBookTranslator> translatorFor(const std::string& path) {
    core::Dictionary options;
    options[FVBookTranslatorCacheDirectory] = core::Value(path + ".cache");
    return std::dynamic_pointer_cast<TestBookTranslator>(FVBookTranslator::translatorForPath(path, false, options));
}

}  // namespace

TEST(TestBookFormat, RegisteredOnlyWhileItLivesAndOnlyForItsOwnFiles) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("other.epub"), "not a test book");
    // Declared outside the block because the same path is looked up again after the format has
    // gone.
    std::string path;
    {
        TestBookFormat format;
        TestBookOptions options;
        options.pagesPerSection = {2, 3, 4};
        // The path to open is the one writeBook returns. Its ".bin" ending is no book extension,
        // so the lookup has to succeed on something else.
        path = format.writeBook(dir.file("copy/renamed.bin"), options);
        auto translator = translatorFor(path);
        ASSERT_TRUE(translator);
        EXPECT_FALSE(translatorFor(dir.file("other.epub")));
        // The refused lookup of other.epub left nothing behind: the one translator counted is the
        // one held above.
        EXPECT_EQ(format.translators().size(), 1u);
        EXPECT_TRUE(FVBookView::isViewClassRegistered(TestBookFormat::ViewClassName));

        ASSERT_TRUE(translator->translate());
        auto content = std::dynamic_pointer_cast<TestBookContent>(translator->bookContent());
        ASSERT_TRUE(content);
        EXPECT_EQ(content->sectionCount(), 3);
        EXPECT_EQ(content->className(), "TestBookContent");
        // Navigation points count from 0 and labels from 1, so index 2 is "Chapter 3".
        EXPECT_EQ(content->navigationPoints()->at(2)->label(), "Chapter 3");
        auto sizer = content->sizer();
        ASSERT_TRUE(sizer->calculateSectionSizes());
        // A section's size comes out as 100 for every page: 2, 3 and 4 pages give 200, 300 and
        // 400.
        EXPECT_EQ(sizer->sectionSizes(), (std::vector<std::uint64_t>{200, 300, 400}));
    }
    // The temporary directory is still alive here and the file with it, so a null result can come
    // only from the end of the format's registration.
    EXPECT_FALSE(translatorFor(path));
    EXPECT_FALSE(FVBookView::isViewClassRegistered(TestBookFormat::ViewClassName));
}

TEST(TestBookFormat, WorkersWaitForTheTestAndCancelForReal) {
    testsupport::TempDir dir;
    TestBookFormat format;
    TestBookOptions options;
    options.explodable = true;
    // Gates are shared pointers: the worker waits at the same object that the test watches with
    // reached() and releases with open().
    options.translationGate = std::make_shared<Gate>();
    options.explosionGate = std::make_shared<Gate>();
    options.sizingGate = std::make_shared<Gate>();
    auto translator = translatorFor(format.writeBook(dir.file("book.bin"), options));
    ASSERT_TRUE(translator);

    int translated = 0;
    translator->translateInBackgroundWithCompletionTarget([&](FVBookTranslator&) { ++translated; });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return options.translationGate->reached(); }, 10));
    // Reaching the gate does not rule out a report already queued. Running the loop until it is
    // idle gives such a report its turn before the count is checked.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(translated, 0);
    options.translationGate->open();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return translated == 1; }, 10));
    auto content = translator->bookContent();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->explodable());
    EXPECT_FALSE(content->exploded());

    // Expansion goes into the folder it is given.
    auto exploder = content->exploder();
    exploder->setDirectory(dir.file("optimized"));
    int exploded = 0;
    exploder->explodeInBackgroundWithCompletionTarget([&](FVBookExploder&) { ++exploded; });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return options.explosionGate->reached(); }, 10));
    options.explosionGate->open();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return exploded == 1; }, 10));
    EXPECT_TRUE(content->exploded());
    // Once expanded, the content answers with the new folder as its path, no longer with the book
    // file.
    EXPECT_EQ(content->path(), dir.file("optimized"));

    // A cancelled sizing stops at the gate and its report never comes.
    auto sizer = content->sizer();
    int sized = 0;
    sizer->calculateSectionSizesInBackgroundWithCompletionTarget([&](FVBookSizer&) { ++sized; });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return options.sizingGate->reached(); }, 10));
    // The sizing gate is never opened in this test, so the worker can leave it only through this
    // cancel.
    EXPECT_TRUE(sizer->cancelSize());
    // The run's report holds the sizer until the main loop has run or dropped it: once the
    // sizer is held here alone, the report has had its turn.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return sizer.use_count() == 1; }, 10));
    EXPECT_EQ(sized, 0);
    EXPECT_TRUE(sizer->sectionSizes().empty());
}

TEST(TestBookFormat, FailuresAndThePasswordPrompt) {
    testsupport::TempDir dir;
    TestBookFormat format;
    TestBookOptions failing;
    // The text is full of percent sequences and must come back letter for letter. Passing it
    // through a formatting call on the way would change it.
    failing.translateError = "50% %@ %n";
    auto broken = translatorFor(format.writeBook(dir.file("broken.bin"), failing));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->translate());
    EXPECT_EQ(broken->translateError(), "50% %@ %n");

    TestBookOptions locked;
    locked.password = "sesame";
    auto translator = translatorFor(format.writeBook(dir.file("locked.bin"), locked));
    ASSERT_TRUE(translator);
    EXPECT_TRUE(translator->authenticationRequired());
    int answers = 0;
    auto challenge = translator->authenticateWithTarget([&](FVBookTranslator&) { ++answers; });
    ASSERT_TRUE(challenge);
    // The target is called before this returns, with no turn of the main loop, and it is called
    // for a wrong secret too. The failed challenge stays usable: the second answer goes to the
    // same object and clears hasFailed().
    challenge->authenticateWithCredential(FVBasicAuthenticationCredential::withSecret("wrong"), false);
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(challenge->hasFailed());
    EXPECT_TRUE(translator->authenticationRequired());
    challenge->authenticateWithCredential(FVBasicAuthenticationCredential::withSecret("sesame"), false);
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(challenge->hasFailed());
    EXPECT_FALSE(translator->authenticationRequired());
    EXPECT_TRUE(translator->translate());
}

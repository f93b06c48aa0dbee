/*
 * Checks how an EPUB book's sections are sized and how the result is kept in a cache folder. A
 * test writes a small book into its own temporary folder, opens it as content, runs the content's
 * sizer directly or in the background, and compares the answer with the lengths of the page
 * strings or with image counts. The "section-sizes" cache file carries over from one sizer to the
 * next, so a step that must measure afresh first removes that file or makes it unusable.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FVBookExploder.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookSizer.h"
#include "platform/core/MainLoop.h"

namespace fs = std::filesystem;
using Sizes = std::vector<std::uint64_t>;

namespace {

const char* kXHTML = "application/xhtml+xml";

// Expected byte sizes are the length of this whole string, markup included, not just of the body
// text.
std::string page(const std::string& body) {
    return "<html "
           "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></"
           "head><body>" +
           body + "</body></html>";
}

// Page i becomes item "s<i>" and spine entry i, so results can be compared with the pages by
// index. The manifest path is relative to OPS, where c.opf lies, while the archive path spells out
// "OPS/".
std::string book(const std::vector<std::string>& pages, const std::string& extra = {}) {
    std::vector<std::vector<std::string>> items;
    std::vector<std::string> spine;
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string id = "s" + std::to_string(i);
        items.push_back({id, "Text/" + id + ".xhtml", kXHTML});
        spine.push_back(id);
        files.push_back({"OPS/Text/" + id + ".xhtml", pages[i]});
    }
    files.insert(files.begin(), {"OPS/c.opf", ziptest::opf("<dc:title>B</dc:title>", items, spine, extra)});
    return ziptest::epub("OPS/c.opf", files);
}

// The completion is expected on the main thread, so the caller's thread has to run the main loop
// here; simply blocking would keep it from arriving.
Sizes sizeInBackground(FVBookSizer& sizer) {
    bool done = false;
    sizer.calculateSectionSizesInBackgroundWithCompletionTarget([&](FVBookSizer& s) {
        EXPECT_TRUE(core::isMainThread());
        EXPECT_EQ(s.sizeError(), std::nullopt);
        done = true;
    });
    EXPECT_TRUE(core::runMainLoopUntil([&] { return done; }, 60));
    return sizer.sectionSizes();
}

bool explode(const std::shared_ptr<FVEPUBBookContent>& content, const std::string& folder) {
    auto exploder = content->exploder();
    exploder->setDirectory(folder);
    exploder->setCopy(true);
    return exploder->explode();
}

}  // namespace

TEST(EpubSizer, MeasuresSectionBytesAndKeepsThemOnlyForTheSameSpine) {
    testsupport::TempDir dir;
    const std::vector<std::string> pages = {page("<p>one</p>"), page("<p>the second section</p>"), page("")};
    const Sizes bytes = {pages[0].size(), pages[1].size(), pages[2].size()};
    testsupport::writeFile(dir.file("b.epub"), book(pages));
    const std::string cache = dir.file("cache");
    // Each call builds new content over the same book and cache folder, so only what is on disk
    // links one sizing to the next.
    auto open = [&] { return std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), cache); };

    EXPECT_EQ(sizeInBackground(*open()->sizer()), bytes);
    EXPECT_EQ(FVEPUBBookSizer::cachedSectionSizes(cache, FVEPUBBookSizer::Unit::Bytes, 3), bytes);

    // A cache of the right length and unit is answered as it stands.
    FVEPUBBookSizer::cacheSectionSizes({7, 8, 9}, cache);
    // The page wrapper alone is longer than 9 bytes, so getting 7, 8, 9 back proves the cache was
    // used and nothing was measured.
    auto sizer = open()->sizer();
    EXPECT_TRUE(sizer->calculateSectionSizes());
    EXPECT_EQ(sizer->sectionSizes(), (Sizes{7, 8, 9}));
    EXPECT_FALSE(sizer->calculateSectionSizes());  // done once

    // One of another length or unit is measured again and replaced.
    for (auto unit : {FVEPUBBookSizer::Unit::Bytes, FVEPUBBookSizer::Unit::Images}) {
        // Each pass breaks one condition: {1, 2} has the right unit but two entries for three
        // sections, while {1, 2, 3} has the right count but the wrong unit.
        FVEPUBBookSizer::cacheSectionSizes(unit == FVEPUBBookSizer::Unit::Bytes ? Sizes{1, 2} : Sizes{1, 2, 3}, cache,
                                           unit);
        auto again = open()->sizer();
        EXPECT_TRUE(again->calculateSectionSizes());
        EXPECT_EQ(again->sectionSizes(), bytes);
        EXPECT_EQ(FVEPUBBookSizer::cachedSectionSizes(cache, FVEPUBBookSizer::Unit::Bytes, 3), bytes);
    }

    // A cache that is not ours counts as absent.
    testsupport::writeFile(cache + "/section-sizes", "garbage");
    EXPECT_EQ(sizeInBackground(*open()->sizer()), bytes);
}

TEST(EpubSizer, UnpackingLeavesTheSizesAndUnpackedBooksMeasureTheirFiles) {
    testsupport::TempDir dir;
    const std::vector<std::string> pages = {page("<p>alpha</p>"), page("<p>beta, gamma and delta</p>")};
    const Sizes bytes = {pages[0].size(), pages[1].size()};
    testsupport::writeFile(dir.file("b.epub"), book(pages));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), dir.file("cache"));
    ASSERT_TRUE(explode(content, dir.file("b.explode")));
    // No sizer has run yet, so these sizes can only come from unpacking.
    EXPECT_EQ(FVEPUBBookSizer::cachedSectionSizes(dir.file("cache"), FVEPUBBookSizer::Unit::Bytes, 2), bytes);

    // With the cache left in place, the next sizer could answer from it without looking at the
    // unpacked files.
    fs::remove(dir.file("cache/section-sizes"));
    auto sizer = content->sizer();
    EXPECT_TRUE(sizer->calculateSectionSizes());
    EXPECT_EQ(sizer->sectionSizes(), bytes);

    // A section file that went missing measures 0.
    fs::remove(dir.file("cache/section-sizes"));
    // s1 is the second section: only index 1 drops to 0, and sizing still succeeds.
    fs::remove(dir.file("b.explode/OPS/Text/s1.xhtml"));
    auto after = content->sizer();
    EXPECT_TRUE(after->calculateSectionSizes());
    EXPECT_EQ(after->sectionSizes(), (Sizes{pages[0].size(), 0}));
}

TEST(EpubSizer, PictureBooksCountTheirImages) {
    testsupport::TempDir dir;
    // Expected counts are 1, 2, 0, 0: a nested image counts like a top-level one, an img without
    // src does not count, and the last page has an unclosed paragraph and no image.
    testsupport::writeFile(dir.file("p.epub"),
                           book({page("<img src=\"1.png\"/>"), page("<img src=\"2.png\"/><p><img src=\"3.png\"/></p>"),
                                 page("<p>no pictures <img alt=\"no source\"/></p>"), page("<p>broken")},
                                "<picturebook/>"));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("p.epub"), dir.file("cache"));
    ASSERT_TRUE(content->customBookViewClassName());
    ASSERT_TRUE(explode(content, dir.file("p.explode")));
    // Unpacking leaves no byte sizes for a book measured in images.
    EXPECT_FALSE(fs::exists(dir.file("cache/section-sizes")));
    EXPECT_EQ(sizeInBackground(*content->sizer()), (Sizes{1, 2, 0, 0}));
    EXPECT_EQ(FVEPUBBookSizer::cachedSectionSizes(dir.file("cache"), FVEPUBBookSizer::Unit::Images, 4),
              (Sizes{1, 2, 0, 0}));
}

TEST(EpubSizer, CancellingAnswersNothingAndWritesNoCache) {
    testsupport::TempDir dir;
    // Enough sections in a ZIP book (each read opens the file again) that sizing is still running when it is cancelled.
    testsupport::writeFile(dir.file("b.epub"), book(std::vector<std::string>(600, page("<p>text</p>"))));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), dir.file("cache"));
    auto sizer = content->sizer();
    sizer->calculateSectionSizesInBackgroundWithCompletionTarget([](FVBookSizer&) {});
    EXPECT_TRUE(sizer->cancelSize());
    // Nothing is waited for after the cancel, so its effect must be complete when cancelSize()
    // returns.
    EXPECT_FALSE(sizer->sizing());
    EXPECT_TRUE(sizer->sectionSizes().empty());
    EXPECT_FALSE(fs::exists(dir.file("cache/section-sizes")));
}

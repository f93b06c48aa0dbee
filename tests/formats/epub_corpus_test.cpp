/*
 * Runs the .epub files of the corpus through a whole round: a translator makes the content object,
 * its metadata and sections are compared with a table, an exploder unpacks the book, and a second
 * content object opens the resulting folder. The steps share one temporary folder per book and
 * must keep this order, since unpacking takes the book file away. Two further tests look closely
 * at one book's chapters and at what happens when the corpus is absent. The latter needs
 * gtest-spi.h, whose macro expects a failure as the right result.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "FVBookExploder.h"
#include "FVBookNavigationPoint.h"
#include "FVBookTranslator.h"
#include "TestSupport.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/Strings.h"

namespace fs = std::filesystem;

namespace {

// A row is compared exactly: an empty creator means the content must report no creator at all, not
// an empty string. The cover field only says whether there is one; the picture itself is judged by
// its first byte in the test.
struct Expected {
    std::string title;
    std::optional<std::string> creator;
    int sections;
    std::size_t navigationPoints;  // from the NCX, or the navigation document where the NCX gives none
    bool cover;
};

// The values the package documents give: the first title and creator, the spine, the NCX's
// links (page lists included) or, without them, the navigation document's contents, and a cover where a "cover" meta names an image item, or else
// an EPUB 3 manifest item has the "cover-image" property.
const std::map<std::string, Expected> kBooks = {
    {"accessible_epub_3.epub", {"Accessible EPUB 3", "Matt Garrish", 22, 47, true}},
    {"childrens-literature.epub", {"Children's Literature", "Charles Madison Curry", 3, 114, true}},
    {"childrens-media-query.epub", {"Abroad", "Thomas Crane", 1, 1, false}},
    {"georgia-cfi.epub", {"Georgia", "Various", 2, 10, true}},
    {"haruko-html-jpeg.epub", {"ハルコさんの彼氏", std::nullopt, 13, 2, false}},
    {"hefty-water.epub", {"Hefty Water", std::nullopt, 1, 4, false}},
    {"internallinks.epub", {"IDに漢字などを使用したサンプル", std::nullopt, 7, 18, true}},
    {"israelsailing.epub", {"מפליגים בישראל", "אורי עידן", 12, 12, true}},
    {"moby-dick.epub", {"Moby-Dick", "Herman Melville", 144, 141, true}},
    {"page-blanche.epub", {"Page Blanche", "Boulet", 10, 10, true}},
    {"regime-anticancer-arabic.epub", {"Le Vrai Régime anti-cancer", "Pr David Khayat", 3, 3, true}},
    {"sous-le-vent.epub", {"Sous le vent", "Jean-Bernard Pouy", 13, 1, true}},
    {"svg-in-spine.epub", {"SVG in Spine", "ePub Sample project", 6, 3, true}},
    {"trees.epub", {"Trees", std::nullopt, 3, 2, true}},
    {"wasteland-woff-obf.epub", {"The Waste Land", "T.S. Eliot", 1, 6, true}},
    {"wasteland.epub", {"The Waste Land", "T.S. Eliot", 1, 6, true}},
};

}  // namespace

// A failed ASSERT leaves the whole test, so the books after it are not tried, while a failed
// EXPECT lets the loop go on. The order of the directory entries is unspecified, so no book may
// depend on another having run before it.
TEST(EpubCorpus, EveryBookOpensAndUnpacksInsideItsFolder) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    // Counted so that a corpus folder without a single .epub fails at the end instead of passing
    // with nothing checked.
    int books = 0;
    for (const auto& entry : fs::directory_iterator(corpus + "/epub")) {
        if (entry.path().extension() != ".epub") continue;
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++books;
        // Unpacking without the copy flag removes the book file: work on a copy.
        testsupport::TempDir dir;
        // The copy keeps the corpus name because the name of the unpacked folder, and the paths
        // allowed further down, are built from it.
        std::string book = dir.file(name);
        fs::copy_file(entry.path(), book);

        // The cache goes into the same temporary folder as the book, so the walk after unpacking
        // sees what was written there too.
        auto translator = FVBookTranslator::translatorForPath(
            book, false, {{FVBookTranslatorCacheDirectory, core::Value(dir.file("cache"))}});
        ASSERT_TRUE(translator);
        EXPECT_FALSE(translator->translationRequired());
        ASSERT_TRUE(translator->translate()) << translator->translateError().value_or("");
        auto content = std::dynamic_pointer_cast<FVEPUBBookContent>(translator->bookContent());
        ASSERT_TRUE(content);
        auto points = content->navigationPoints();
        auto it = kBooks.find(name);
        if (it != kBooks.end()) {
            const Expected& e = it->second;
            EXPECT_EQ(content->title(), e.title);
            EXPECT_EQ(content->creator(), e.creator);
            EXPECT_EQ(content->sectionCount(), e.sections);
            // No navigation points object counts as zero points, so the table needs no separate
            // value for that case.
            EXPECT_EQ(points ? points->size() : 0u, e.navigationPoints);
            auto cover = content->coverData();
            EXPECT_EQ(cover.has_value(), e.cover);
            // A JPEG or PNG picture, or an SVG drawing.
            if (cover) {
                // The first byte is 0xFF for JPEG, 0x89 for PNG and '<' for SVG. A GIF starts with
                // 'G' and would fail here. The size is tested first so that the index is in range.
                EXPECT_TRUE(cover->size() > 3 && ((*cover)[0] == 0xFF || (*cover)[0] == 0x89 || (*cover)[0] == '<'));
            }
        } else {
            // Not fatal, so a new book still goes through the section and unpacking checks below.
            ADD_FAILURE() << "a corpus book without expected values: add a row";
        }
        // Where there are points, the sections find theirs, wherever the NCX sits.
        if (points && !points->empty()) {
            // One section with points is enough, as a book may have fewer points than sections:
            // svg-in-spine.epub has 3 points for 6 sections.
            int withPoints = 0;
            for (int i = 0; i < content->sectionCount(); ++i) withPoints += content->navigationPointsInSection(i) ? 1 : 0;
            EXPECT_GT(withPoints, 0);
        }
        for (int i = 0; i < content->sectionCount(); ++i)
            EXPECT_TRUE(content->dataForSection(i)) << "section " << i;

        auto exploder = content->exploder();
        // The target sits beside the book and has to be set before explode() runs.
        exploder->setDirectory(book + ".explode");
        ASSERT_TRUE(exploder->explode()) << exploder->explodeError().value_or("");
        EXPECT_FALSE(fs::exists(book));
        // The same content object now names the folder as its path, which is why its section paths
        // can be checked as files on disk below.
        EXPECT_EQ(content->path(), book + ".explode");
        // Both sides are made canonical: the temporary folder may itself be reached through a
        // symbolic link, and a link among the unpacked files resolves to its target, which then
        // has to lie inside too.
        std::string root = fs::canonical(dir.path()).string();
        for (const auto& f : fs::recursive_directory_iterator(dir.path())) {
            std::string p = fs::canonical(f.path()).string();
            // The slash at the end of the prefix matters: without it a sibling such as
            // "a.epub.explode2" would pass. An entry unpacked to "../x" lands directly in the root
            // and matches none of the four forms.
            bool inside = p == root + "/" + name + ".explode" || core::hasPrefix(p, root + "/" + name + ".explode/") ||
                          p == root + "/cache" || core::hasPrefix(p, root + "/cache/");
            EXPECT_TRUE(inside) << p;
        }
        for (int i = 0; i < content->sectionCount(); ++i)
            EXPECT_TRUE(fs::is_regular_file(content->pathForSection(i))) << content->pathForSection(i);

        // Opened again from its folder, through the metadata cache.
        auto again = std::make_shared<FVEPUBBookContent>(book + ".explode", dir.file("cache"));
        // Compared with the first object rather than the table, so this also holds for a book that
        // has no row.
        EXPECT_EQ(again->title(), content->title());
        EXPECT_EQ(again->sectionCount(), content->sectionCount());
    }
    EXPECT_GT(books, 0);
}

// Standard Ebooks' Moby-Dick names a "toc.ncx" it does not hold: its chapters come from the
// navigation document, each in its own section.
TEST(EpubCorpus, MobyDickHasItsChapters) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/moby-dick.epub");
    testsupport::TempDir dir;
    // Opened straight from the corpus, since nothing here unpacks it; only the cache needs a
    // temporary place.
    auto content = std::make_shared<FVEPUBBookContent>(corpus + "/epub/moby-dick.epub", dir.file("cache"));
    const std::pair<const char*, const char*> chapters[] = {
        {"chapter_001.xhtml", "Chapter 1. Loomings."},
        {"chapter_135.xhtml", "Chapter 135. The Chase.\u2014Third Day."},
        {"chapter_136.xhtml", "Epilogue"},
    };
    for (const auto& [file, label] : chapters) {
        // The bare file name is enough to find the section. NotFound is no index, so it must be
        // ruled out before the cast.
        const auto section = content->sectionWithPath(file);
        ASSERT_NE(section, core::NotFound) << file;
        auto points = content->navigationPointsInSection(static_cast<int>(section));
        ASSERT_TRUE(points) << file;
        ASSERT_EQ(points->size(), 1u) << file;
        EXPECT_EQ((*points)[0]->label(), label);
        EXPECT_EQ((*points)[0]->level(), 0);
    }
}

namespace {

// A function of its own because EXPECT_FATAL_FAILURE cannot use the local variables of the test
// around it. Getting past the first line adds a non-fatal failure, which the macro does not accept
// as the expected one.
void needsAMissingCorpusFile() {
    FOLIVO_REQUIRE_CORPUS(corpus, "no-such-folder/none.epub");
    ADD_FAILURE() << "ran without its corpus file " << corpus;
}

}  // namespace

// Changes the environment of the whole test process, so the old values are saved first and put
// back last. Only non-fatal checks stand between, so a failed one cannot skip the restoring.
TEST(EpubCorpus, AMissingCorpusFailsUnderCI) {
    // CI and scripts/test each say on their own that every check must run.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"CI", "FOLIVO_NO_SKIPS"}) {
        const char* was = std::getenv(name);
        // Copied into a string because later setenv calls may invalidate the pointer from getenv.
        // An empty optional means the variable was unset, which differs from set but empty.
        saved[name] = was ? std::optional<std::string>(was) : std::nullopt;
        unsetenv(name);
    }
    EXPECT_FALSE(testsupport::checksMustRun());
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"CI", "true", true},      {"CI", "1", true},      {"CI", "false", false},      {"CI", "", false},
        {"FOLIVO_NO_SKIPS", "1", true}, {"FOLIVO_NO_SKIPS", "true", true}, {"FOLIVO_NO_SKIPS", "0", false}};
    for (auto [name, value, required] : cases) {
        setenv(name, value, 1);
        EXPECT_EQ(testsupport::checksMustRun(), required) << name << "=" << value;
        // Cleared after each case so that one variable is judged without the other.
        unsetenv(name);
    }
    // The loop left both variables unset, so one is set again to make the missing file a fatal
    // failure.
    setenv("CI", "true", 1);
    EXPECT_FATAL_FAILURE(needsAMissingCorpusFile(), "no-such-folder/none.epub) is missing; CI needs it");
    for (const auto& [name, value] : saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

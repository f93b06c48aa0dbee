// Every book of the corpus as a reader meets it: copied, imported into a library, opened on
// the reading screen, and read there section by section and page by page. Long books are
// read in parts, each a test of its own, so that they run side by side.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include "BuildConfig.h"
#include "FVBook.h"
#include "FVBookContent.h"
#include "FVBookController.h"
#include "FVEPUBBookView.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;

// A book of the corpus, and which of its parts a test reads (sections split evenly).
struct CorpusPart {
    std::string book;
    int part = 0;
    int parts = 1;
};

void PrintTo(const CorpusPart& p, std::ostream* out) { *out << p.book << " part " << p.part + 1 << " of " << p.parts; }

std::string partName(const ::testing::TestParamInfo<CorpusPart>& info) {
    std::string name = info.param.book.substr(0, info.param.book.find('.'));
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    if (info.param.parts > 1) name += "_part" + std::to_string(info.param.part + 1);
    return name;
}

class EPUBCorpusReading : public ::testing::TestWithParam<CorpusPart> {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        if (testsupport::corpusDir().empty()) FOLIVO_CANNOT_RUN() << testsupport::missingCorpusMessage("");
        library = std::make_unique<testsupport::TemporaryLibrary>();
        FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
        defaults.setEnableTips(false);
        defaults.setPageEffect(std::string("None"));  // turns show the next page at once
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 600, 800});
        reader = std::make_shared<FVBookController>();
        window->setRootViewController(reader);
        window->makeKeyAndVisible();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(window->widget()); }, 10.0));
    }
    void TearDown() override {
        if (reader) reader->setBook(nullptr);
        core::runMainLoopFor(0.1);
        reader.reset();
        window.reset();
        library.reset();
    }

    // Imports the corpus book as a reader adds it to the library and opens it on the screen.
    void open(const std::string& name) {
        const std::string copy = dir.file(name);
        fs::copy_file(testsupport::corpusDir() + "/epub/" + name, copy);
        auto book = library->library().importBookWithPath(copy, true, std::nullopt, std::nullopt, "");
        ASSERT_TRUE(book) << name << " did not import";
        reader->setBook(book);
        ASSERT_TRUE(settledWithin(120.0)) << "not opened: " << reader->statusText().value_or("");
        ASSERT_TRUE(view()) << "the EPUB page view shows the book";
        sections = reader->bookContent()->sectionCount();
    }

    bool settled() const {
        return reader->contentRendered() && !reader->loading() && reader->bookView() && !reader->bookView()->loading();
    }
    bool settledWithin(double seconds) {
        return core::runMainLoopUntil([&] { return settled(); }, seconds);
    }
    FVEPUBBookView* view() const { return dynamic_cast<FVEPUBBookView*>(reader->bookView().get()); }

    // Shows the target and waits until the screen has settled on it.
    bool go(const FVBookTargetPosition& target, int section) {
        if (!reader->bookView()->loadBookTargetPosition(target)) return false;
        return core::runMainLoopUntil([&] { return settled() && reader->section() == section; }, 60.0);
    }
    // One page turn on the screen; false when there was none to make (or it never came).
    bool turn(bool forward) {
        const bool atEnd = forward ? reader->section() == sections - 1 && reader->page() >= reader->pageCount()
                                   : reader->section() == 0 && reader->page() <= 1;
        if (atEnd) return false;
        const double from = reader->readPosition();
        reader->shiftScreen(forward ? 1 : -1, false);
        return core::runMainLoopUntil([&] { return settled() && reader->readPosition() != from; }, 60.0);
    }

    // The sections [first, last] of this test's part.
    void partRange(int& first, int& last) const {
        const CorpusPart& p = GetParam();
        first = sections * p.part / p.parts;
        last = sections * (p.part + 1) / p.parts - 1;
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::TemporaryLibrary> library;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVBookController> reader;
    int sections = 0;
};

// Every section loads and paginates: at least one page, no failure.
using EPUBCorpusBook = EPUBCorpusReading;

TEST_P(EPUBCorpusBook, EverySectionLoadsAndPaginates) {
    open(GetParam().book);
    if (HasFatalFailure()) return;
    int first = 0, last = 0;
    partRange(first, last);
    for (int s = first; s <= last; ++s) {
        SCOPED_TRACE("section " + std::to_string(s));
        ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(s), s))
            << reader->statusText().value_or("") << " at section " << reader->section();
        EXPECT_GE(view()->pageCount(), 1);
        EXPECT_EQ(view()->section(), s);
        EXPECT_EQ(reader->pageCount(), view()->pageCount());
    }
    if (GetParam().book == "moby-dick.epub" && first <= 10 && 10 <= last) {
        ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(std::min(10, sections - 1)), 10));
        const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
        fs::create_directories(folder);
        reader->outlets().bookContainerView->snapshotImage().writePNG(folder + "/epub-moby-dick-page.png");
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, EPUBCorpusBook,
                         ::testing::Values(CorpusPart{"accessible_epub_3.epub"},
                                           CorpusPart{"childrens-literature.epub"},
                                           CorpusPart{"childrens-media-query.epub"}, CorpusPart{"georgia-cfi.epub"},
                                           CorpusPart{"haruko-html-jpeg.epub"}, CorpusPart{"hefty-water.epub"},
                                           CorpusPart{"internallinks.epub"}, CorpusPart{"israelsailing.epub"},
                                           CorpusPart{"moby-dick.epub", 0, 2}, CorpusPart{"moby-dick.epub", 1, 2},
                                           CorpusPart{"page-blanche.epub"}, CorpusPart{"regime-anticancer-arabic.epub"},
                                           CorpusPart{"sous-le-vent.epub"}, CorpusPart{"svg-in-spine.epub"},
                                           CorpusPart{"trees.epub"}, CorpusPart{"wasteland-woff-obf.epub"},
                                           CorpusPart{"wasteland.epub"}),
                         partName);

// Pages turned on the screen from the first page of the part to the first page after it, and
// back from its last page to the last page before it: together the parts read the whole book
// forward and back, every passage from one part into the next included.
using EPUBCorpusWalk = EPUBCorpusReading;

TEST_P(EPUBCorpusWalk, ForwardAndBackPageByPage) {
    open(GetParam().book);
    if (HasFatalFailure()) return;
    int first = 0, last = 0;
    partRange(first, last);

    // Page 1 of the section shown, or the start of another one.
    ASSERT_TRUE(go(FVBookTargetPosition::initWithSection(first, reader->section() == first ? 1 : 0), first));
    EXPECT_EQ(reader->page(), 1);
    double position = reader->readPosition();
    int turns = 0, snapshots = 0;
    gfx::Image previous;
    while (reader->section() <= last) {
        const int section = reader->section();
        const double page = reader->page();
        if (!turn(true)) break;
        SCOPED_TRACE("at " + std::to_string(reader->readPosition()));
        if (reader->section() == section) {
            EXPECT_EQ(reader->page(), page + 1);
        }
        EXPECT_GT(reader->readPosition(), position);
        position = reader->readPosition();
        // A sample of consecutive pages: each shows something else.
        if (reader->section() == section && snapshots < 4) {
            gfx::Image now = reader->outlets().bookContainerView->snapshotImage();
            if (previous) {
                EXPECT_NE(now.pngData(), previous.pngData());
            }
            previous = now;
            ++snapshots;
        } else if (reader->section() != section) {
            previous = gfx::Image();
        }
        ASSERT_LT(++turns, 20000);
    }
    if (last == sections - 1) {
        EXPECT_EQ(reader->section(), sections - 1);
        EXPECT_EQ(reader->page(), reader->pageCount());
    } else {
        EXPECT_EQ(reader->section(), last + 1);
        EXPECT_EQ(reader->page(), 1);
    }

    // Back from the part's last page: the end of another section, or the last page of this one.
    const double endPage = reader->section() == last ? reader->pageCount() : 1.0;
    ASSERT_TRUE(go(FVBookTargetPosition::initWithSection(last, endPage), last));
    EXPECT_EQ(reader->page(), reader->pageCount());
    position = reader->readPosition();
    while (reader->section() >= first) {
        if (!turn(false)) break;
        EXPECT_LT(reader->readPosition(), position);
        position = reader->readPosition();
        ASSERT_LT(++turns, 40000);
    }
    if (first == 0) {
        EXPECT_EQ(reader->section(), 0);
        EXPECT_EQ(reader->page(), 1);
    } else {
        EXPECT_EQ(reader->section(), first - 1);
        EXPECT_EQ(reader->page(), reader->pageCount());
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, EPUBCorpusWalk,
                         ::testing::Values(CorpusPart{"moby-dick.epub", 0, 6}, CorpusPart{"moby-dick.epub", 1, 6},
                                           CorpusPart{"moby-dick.epub", 2, 6}, CorpusPart{"moby-dick.epub", 3, 6},
                                           CorpusPart{"moby-dick.epub", 4, 6}, CorpusPart{"moby-dick.epub", 5, 6},
                                           CorpusPart{"regime-anticancer-arabic.epub"},
                                           CorpusPart{"internallinks.epub"}),
                         partName);

}  // namespace

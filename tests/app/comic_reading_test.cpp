// Comics from end to end: archives dropped into the shared folder are imported at the next
// activation and read on the real reading screen in the picture-book view, page by page,
// reopened where they were left, and converted again once their optimised copy is gone.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "BuildConfig.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVBookPositionHUDView.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVEPUBPictureBookView.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FVZoomableImageView.h"
#include "FolivoDefaults.h"
#include "PictureSupport.h"
#include "RarTestWriter.h"
#include "ReaderOpening.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
using testsupport::SimulatedRun;

namespace {

// Page i of a comic: a band of its own colour across a light page.
struct Colour {
    int r, g, b;
};
Colour pageColour(int i) { return {200 - 40 * i, 40 + 40 * i, 90}; }

std::string pagePNG(int i) {
    const int w = 300, h = 420;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    const Colour c = pageColour(i);
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.9);
    cairo_rectangle(cr, 30, 60, w - 60, h - 160);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    for (int k = 0; k <= i; ++k) cairo_arc(cr, 60 + 50 * k, 160, 18, 0, 6.3);  // i + 1 dots
    cairo_fill(cr);
    cairo_destroy(cr);
    const auto png = gfx::Image::fromSurface(surface).pngData();
    cairo_surface_destroy(surface);
    return std::string(png.begin(), png.end());
}

// Which page the reading screen shows, by the colour at the picture's corner.
int pageShown(FVEPUBPictureBookView& view, int pages) {
    const gfx::Image& image = view.imageView().image();
    if (!image) return -1;
    const auto p = testsupport::pixelAt(image, 4, 4);
    for (int i = 0; i < pages; ++i)
        if (testsupport::looksLike(p, pageColour(i).r, pageColour(i).g, pageColour(i).b, 4)) return i;
    return -2;
}

void settle(const std::string& path) {
    // Files younger than a few seconds are taken for files still being copied in.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

constexpr int kPages = 4;

struct Comic {
    std::string file;
    std::string bytes;
    std::string title;
    std::string author;
};

class ComicReading {
public:
    explicit ComicReading(SimulatedRun& run) : run_(run) {}

    std::shared_ptr<FVBookController> open(const std::shared_ptr<FVBook>& book) {
        // A picture book's page view may load its neighbours while its page is up.
        readertest::ReaderOpenOptions options;
        options.pageViewIdle = false;
        options.alsoUntil = [](const FVBookController& reader) {
            return std::dynamic_pointer_cast<FVEPUBPictureBookView>(reader.bookView()) &&
                   reader.bookView()->section() != FVBookNotFound;
        };
        return readertest::presentBook(run_, book, options);
    }
    std::string pageText(FVBookController& reader) {
        reader.setControlsVisible(true, false, false);
        reader.updatePositionIndicatorsForSection(reader.section(), reader.page(), false);
        return reader.outlets().positionHUDView->pageText();
    }
    // Back to the library, which saves the place.
    void close(FVBookController& reader) {
        run_.delegate->dismissBookController();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader.view()->window(); }, 10));
    }

private:
    SimulatedRun& run_;
};

TEST(ComicReading, DroppedComicsOpenPageByPageAndReopenWhereLeft) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::startAfresh();

    // Names that need escaping in the package and the page.
    const std::vector<std::string> zipNames = {"01 Tom & Jerry.png", "02 Issue #1.png", "03 100%.png", "04 end.png"};
    std::vector<ziptest::Entry> zipEntries;
    for (int i = 0; i < kPages; ++i) zipEntries.push_back({"pages/" + zipNames[i], pagePNG(i), 0});
    std::vector<rartest::Entry> rarEntries;
    for (int i = 0; i < kPages; ++i) rarEntries.push_back({"p" + std::to_string(i + 1) + ".png", pagePNG(i)});
    const std::vector<Comic> comics = {
        {"Sample Comic.cbz", ziptest::build(zipEntries), "Sample Comic", ""},
        {"Jane Doe - Comic.cbr", rartest::build(rarEntries), "Comic", "Jane Doe"},
    };

    FolivoDefaults::sharedDefaults().setEnableTips(false);
    SimulatedRun run;
    run.settle();
    FolivoDefaults::sharedDefaults().setPageEffect(std::string("Slide"));
    auto* library = FVLibrary::sharedLibrary();
    ASSERT_TRUE(library);
    const std::string shared = FVStringAdditions::stringWithImportExportPath();
    fs::create_directories(shared);
    for (const auto& comic : comics) {
        testsupport::writeFile(shared + "/" + comic.file, comic.bytes);
        settle(shared + "/" + comic.file);
    }
    run.delegate->applicationDidBecomeActive(run.app);

    std::map<std::string, std::shared_ptr<FVBook>> books;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            books.clear();
            for (const auto& book : library->booksInAlbum(*library->allAlbum()).value_or(FVLibrary::Books{}))
                books[book->title()] = book;
            return books.contains("Sample Comic") && books.contains("Comic");
        },
        120))
        << books.size() << " books imported";

    ComicReading reading(run);
    for (const auto& comic : comics) {
        SCOPED_TRACE(comic.file);
        auto book = books[comic.title];
        if (!comic.author.empty()) EXPECT_EQ(comic.author, book->author());
        EXPECT_TRUE(core::Paths::exists(library->imageFileForBook(*book, false))) << "a cover";
        EXPECT_FALSE(fs::exists(shared + "/" + comic.file)) << "taken from the shared folder";

        auto reader = reading.open(book);
        ASSERT_TRUE(reader);
        auto view = std::dynamic_pointer_cast<FVEPUBPictureBookView>(reader->bookView());
        EXPECT_EQ(0, pageShown(*view, kPages));
        EXPECT_EQ("Page 1/" + std::to_string(kPages), reading.pageText(*reader));

        // The next page slides in; the old one leaves in the offset view, which ends empty.
        ASSERT_TRUE(view->loadNextScreen());
        EXPECT_FALSE(view->offsetImageView().isHidden()) << "the page slides";
        ASSERT_TRUE(
            core::runMainLoopUntil([&] { return view->offsetImageView().isHidden() && !reader->loading(); }, 10));
        EXPECT_FALSE(view->offsetImageView().image());
        EXPECT_EQ(1, pageShown(*view, kPages));
        EXPECT_EQ("Page 2/" + std::to_string(kPages), reading.pageText(*reader));

        ASSERT_TRUE(view->loadNextScreen());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->page() == 3.0; }, 10));
        core::runMainLoopUntil([&] { return view->offsetImageView().isHidden(); }, 10);
        EXPECT_EQ(2, pageShown(*view, kPages));
        if (&comic == &comics.front()) {
            core::runMainLoopFor(0.5);
            const std::string artifacts = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
            fs::create_directories(artifacts);
            auto* window = ui::Window::keyWindow();
            ASSERT_TRUE(window);
            EXPECT_TRUE(window->snapshotPNG(artifacts + "/comic-reading.png"));
        }
        reading.close(*reader);
    }

    // Each opening below follows the other comic's, so the reading screen loads the book
    // anew: on the picture it was left on, also once its converted copy is trimmed away.
    for (const char* round : {"reopened", "converted again", "opened after conversion"}) {
        for (const auto& comic : comics) {
            SCOPED_TRACE(std::string(round) + ": " + comic.file);
            auto book = library->bookWithObjectId(books[comic.title]->objectId());
            ASSERT_TRUE(book);
            const std::string optimized = library->optimizedPathForBook(*book, false);
            if (std::string(round) == "converted again") {
                ASSERT_TRUE(core::Paths::exists(optimized));
                core::Paths::removeAll(optimized);
            }
            auto reader = reading.open(book);
            ASSERT_TRUE(reader);
            auto view = std::dynamic_pointer_cast<FVEPUBPictureBookView>(reader->bookView());
            EXPECT_EQ(2, view->index());
            EXPECT_EQ(2, pageShown(*view, kPages));
            EXPECT_EQ("Page 3/" + std::to_string(kPages), reading.pageText(*reader));
            EXPECT_TRUE(core::Paths::exists(optimized + "/comicbook.opf"));
            reading.close(*reader);
        }
    }
    run.terminate();
    FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
    FVLibrary::setSharedLibrary(nullptr);
}

}  // namespace

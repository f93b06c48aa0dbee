// The thumbnail cache, and thumbnails loaded lazily into a list in the window.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <random>

#include "FVAlbumTableManager.h"
#include "FVBookThumbnailCache.h"
#include "FVCatalogEntryDownloadManager.h"
#include "HookedImporter.h"
#include "FVInfoTableViewCell.h"
#include "FolivoDefaults.h"
#include "ListTestSupport.h"
#include "Settling.h"
#include "platform/gfx/Image.h"

namespace {

using liststest::ListsFixture;

void memoryWarning() {
    core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
}

// A square PNG of one colour; the colour is a function of n.
core::Data solid(int n, int side = 125) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, (n * 37 % 256) / 255.0, (n * 91 % 256) / 255.0, (n * 53 % 256) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto data = gfx::Image::fromSurface(s).pngData();
    cairo_surface_destroy(s);
    return core::Data(data.begin(), data.end());
}

// The colour in the middle of an image, as 0xRRGGBB.
unsigned middle(const gfx::Image& image) {
    cairo_surface_t* s = image.surface();
    if (!s) return 0xffffffff;
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                       stride * (image.height() / 2)) +
                     image.width() / 2;
    return *px & 0xffffff;
}

unsigned expected(int n) {
    return (static_cast<unsigned>(n * 37 % 256) << 16) | (static_cast<unsigned>(n * 91 % 256) << 8) |
           static_cast<unsigned>(n * 53 % 256);
}

class ThumbnailsTest : public ListsFixture {
protected:
    void SetUp() override {
        ListsFixture::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
    }
    void TearDown() override {
        FVBookThumbnailCache::sharedThumbnailCache().setMaxCachedThumbnails(75);
        memoryWarning();
        ListsFixture::TearDown();
    }
};

TEST_F(ThumbnailsTest, Cache) {
    auto& cache = FVBookThumbnailCache::sharedThumbnailCache();
    memoryWarning();
    ASSERT_TRUE(cache.placeholderThumbnail());
    auto bare = book("No Thumbnail");
    // Nothing is known before the first lookup, and the cached answer never reads the disk.
    EXPECT_FALSE(cache.cachedThumbnailForBook(bare.get(), false));
    EXPECT_FALSE(cache.cachedThumbnailForBook(bare.get(), true));
    bool was = true;
    EXPECT_TRUE(cache.thumbnailForBook(bare.get(), &was, true).sameAs(cache.placeholderThumbnail()));
    EXPECT_FALSE(was);
    EXPECT_FALSE(cache.thumbnailForBook(bare.get(), &was, false));
    EXPECT_TRUE(was);
    EXPECT_FALSE(cache.cachedThumbnailForBook(bare.get(), false));
    EXPECT_TRUE(cache.cachedThumbnailForBook(bare.get(), true).sameAs(cache.placeholderThumbnail()));
    // A null book is key 0 and reads nothing.
    const std::size_t misses = cache.missCount();
    EXPECT_TRUE(cache.thumbnailForBook(nullptr, true).sameAs(cache.placeholderThumbnail()));
    EXPECT_EQ(misses, cache.missCount());

    // The capacity holds, and is never below one.
    memoryWarning();
    for (unsigned id = 1; id <= 76; ++id) {
        FVBook b(id, "t", "a", "u", "", 0, 0, 0, 0);
        cache.thumbnailForBook(&b, true);
    }
    EXPECT_EQ(75u, cache.cachedCount());
    cache.setMaxCachedThumbnails(0);
    EXPECT_EQ(1u, cache.maxCachedThumbnails());
    EXPECT_EQ(1u, cache.cachedCount());
    cache.setMaxCachedThumbnails(75);

    // Each library notification drops its book; the memory warning drops everything.
    auto other = book("Other");
    cache.thumbnailForBook(bare.get(), true);
    cache.thumbnailForBook(other.get(), true);
    library_->setImageData(std::nullopt, solid(1), bare);
    EXPECT_FALSE(cache.cachedThumbnailForBook(bare.get(), true));
    EXPECT_TRUE(cache.cachedThumbnailForBook(other.get(), true));
    EXPECT_EQ(expected(1), middle(cache.thumbnailForBook(bare.get(), true)));
    library_->deleteBook(bare);
    EXPECT_FALSE(cache.cachedThumbnailForBook(bare.get(), true));
    EXPECT_TRUE(cache.cachedThumbnailForBook(other.get(), true));
    memoryWarning();
    EXPECT_EQ(0u, cache.cachedCount());
}

TEST_F(ThumbnailsTest, BrokenThumbnailFilesGiveThePlaceholder) {
    auto& cache = FVBookThumbnailCache::sharedThumbnailCache();
    std::mt19937 random(7);
    std::string noise(2048, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // A PNG header that claims a picture of 100000 x 100000 pixels.
    const core::Data png = solid(2, 4);
    std::string huge(png.begin(), png.begin() + 33);
    huge[16] = 0, huge[17] = 1, huge[18] = static_cast<char>(0x86), huge[19] = static_cast<char>(0xa0);
    huge[20] = 0, huge[21] = 1, huge[22] = static_cast<char>(0x86), huge[23] = static_cast<char>(0xa0);
    const std::pair<const char*, std::string> cases[] = {{"empty", ""}, {"noise", noise}, {"absurd size", huge}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto b = book(std::string("Broken ") + name);
        testsupport::writeFile(library_->thumbnailFileForBook(*b, true), bytes);
        EXPECT_TRUE(cache.thumbnailForBook(b.get(), true).sameAs(cache.placeholderThumbnail()));
    }
}

TEST_F(ThumbnailsTest, LazyThumbnailsInTheWindow) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setDisplayThumbnails(true);
    defaults.setThumbnailSize(100);
    library_->updateAlbum(*library_->allAlbum(), FVLibrary::SortNatural);
    std::vector<std::shared_ptr<FVBook>> books;
    for (int i = 0; i < 40; ++i) {
        char title[16];
        std::snprintf(title, sizeof title, "Book %02d", i);
        books.push_back(book(title));
        library_->setImageData(std::nullopt, solid(i + 1), books.back());
    }
    auto index = [&](const FVBook& b) {
        for (std::size_t i = 0; i < books.size(); ++i)
            if (books[i]->objectId() == b.objectId()) return static_cast<int>(i);
        return -1;
    };
    auto& cache = FVBookThumbnailCache::sharedThumbnailCache();
    memoryWarning();
    auto& s = screen();
    auto manager = std::make_shared<FVAlbumTableManager>(&s, library_->allAlbum(), false);
    s.install(manager);
    auto& helper = manager->tableHelper();
    const std::size_t startMisses = cache.missCount();
    show();
    auto& table = *s.tableView();
    EXPECT_EQ(100, helper.heightForCellAtIndexPath({0, 0}));

    // Each turn of the loop runs at most one tick, and a tick reads the files of rows on screen only (as many as its
    // few milliseconds allow, so that they show in one frame).
    auto runTicks = [&] {
        std::size_t before = cache.missCount();
        const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        while (helper.thumbnailTimerPending() && g_get_monotonic_time() < end) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
            EXPECT_LE(cache.missCount(), before + table.indexPathsForVisibleRows().size());
            before = cache.missCount();
        }
        EXPECT_FALSE(helper.thumbnailTimerPending());
    };
    auto visibleShowTheirOwn = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto visible = table.indexPathsForVisibleRows();
        ASSERT_FALSE(visible.empty());
        for (const auto& ip : visible) {
            auto* cell = dynamic_cast<FVInfoTableViewCell*>(table.cellForRowAtIndexPath(ip));
            ASSERT_NE(nullptr, cell);
            auto b = helper.bookAtIndexPath(ip);
            ASSERT_TRUE(b);
            EXPECT_EQ(expected(index(*b) + 1), middle(cell->image())) << b->title();
        }
    };
    runTicks();
    visibleShowTheirOwn("first screen");
    const auto visible = table.indexPathsForVisibleRows();
    EXPECT_EQ(startMisses + visible.size(), cache.missCount());
    // Nothing below the visible rows was read.
    for (std::size_t row = visible.back().row + 1; row < books.size(); ++row)
        EXPECT_FALSE(cache.cachedThumbnailForBook(helper.bookAtIndexPath(ui::IndexPath{0, row}).get(), true)) << row;
    ASSERT_TRUE(window_->snapshotPNG(artifact("lists-thumbnails.png")));

    // To the end and back: the first screen is filled from the cache as it is laid out.
    table.setContentOffsetY(table.contentHeight());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !table.indexPathsForVisibleRows().empty() &&
                                                    table.indexPathsForVisibleRows().back().row == books.size() - 1; },
                                       10.0));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    runTicks();
    visibleShowTheirOwn("last screen");
    table.setContentOffsetY(0);
    core::runMainLoopUntil([&] { return !table.indexPathsForVisibleRows().empty() &&
                                        table.indexPathsForVisibleRows().front() == ui::IndexPath{0, 0}; },
                           10.0);
    EXPECT_FALSE(helper.thumbnailTimerPending());
    visibleShowTheirOwn("back at the top");

    // A new thumbnail shows the placeholder at once, then the new picture.
    const ui::IndexPath second{0, 1};
    auto changed = helper.bookAtIndexPath(second);
    library_->setImageData(std::nullopt, solid(99), changed);
    auto* cell = dynamic_cast<FVInfoTableViewCell*>(table.cellForRowAtIndexPath(second));
    ASSERT_NE(nullptr, cell);
    EXPECT_TRUE(cell->image().sameAs(cache.placeholderThumbnail()));
    runTicks();
    cell = dynamic_cast<FVInfoTableViewCell*>(table.cellForRowAtIndexPath(second));
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(expected(99), middle(cell->image()));

    // Thumbnails off: base rows and no timer.
    defaults.setDisplayThumbnails(false);
    settle();
    EXPECT_FALSE(helper.thumbnailTimerPending());
    for (const auto& ip : table.indexPathsForVisibleRows()) EXPECT_EQ(68, table.rectForRowAtIndexPath(ip).height());
}

// A cover loaded into a list fades in; while a pass over the shared folder brings books in (covers then arrive with
// every batch of rows) it goes in at once.
TEST_F(ThumbnailsTest, CoversFadeInExceptWhileASharedFolderPassBringsBooksIn) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setDisplayThumbnails(true);
    defaults.setThumbnailSize(100);
    for (int i = 0; i < 4; ++i) library_->setImageData(std::nullopt, solid(i + 1), book("Covered " + std::to_string(i)));
    auto& s = screen();
    auto manager = std::make_shared<FVAlbumTableManager>(&s, library_->allAlbum(), false);
    s.install(manager);
    auto& helper = manager->tableHelper();
    show();
    auto& table = *s.tableView();
    // Loads the first row's cover into its cell afresh; answers whether the picture is fading in.
    auto loadCover = [&]() -> std::optional<bool> {
        const ui::IndexPath ip{0, 0};
        auto* cell = dynamic_cast<FVInfoTableViewCell*>(table.cellForRowAtIndexPath(ip));
        if (!cell || !cell->scalingImageView()) return std::nullopt;
        cell->setImage(FVBookThumbnailCache::sharedThumbnailCache().placeholderThumbnail(), false);
        helper.loadThumbnailForBookAtIndexPath(ip);
        EXPECT_EQ(expected(1), middle(cell->image())) << "the book's own cover";
        return cell->scalingImageView()->imageLayer().isAnimating();
    };
    EXPECT_EQ(loadCover(), std::optional<bool>(true)) << "no pass: the cover fades in";
    settle();

    auto& downloads = FVCatalogEntryDownloadManager::sharedManager();
    std::optional<bool> duringPass;
    downloads.setImporter(std::make_shared<testsupport::HookedImporter>([&](double) {
        if (!duringPass && downloads.sharedFolderImportRunning()) duringPass = loadCover();
    }));
    const std::string dropped = libraryfiles::sharedFolder() + "/arrival.epub";
    testsupport::writeFile(dropped, libraryfiles::epub(libraryfiles::titled("Arrival", "W")));
    libraryfiles::age(dropped);
    library_->importFileSystemBooks();
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return library_->allAlbumCount() == 5 && !downloads.sharedFolderImportRunning(); }, 60));
    ASSERT_TRUE(duringPass.has_value()) << "the first row's cell was there while the pass's book went in";
    EXPECT_FALSE(*duringPass) << "during the pass the cover goes in at once";
    settle();
}

}  // namespace

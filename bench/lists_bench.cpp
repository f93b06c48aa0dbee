// Book lists: reloading the all-books list sorted by title (letter sections, the table's
// reload and one screen of cells) at 1,000 and 10,000 books, the same for a user collection
// of 1,000 and 2,000 books, and one thumbnail miss (reading and decoding a 125 x 125 PNG).
// Goals: a reload under 100 ms at 10,000 books and at most twice BM_AllBooksByTitle of
// library_bench at the same size, growing no faster than n log n; a miss under 2 ms.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a build-bench/bench/lists_bench
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <random>

#include "BenchLibrary.h"
#include "BenchWindow.h"
#include "FVAlbumTableManager.h"
#include "FVBookThumbnailCache.h"
#include "FVTableViewController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// A list screen in a window, over the shared library.
struct Shown {
    benchlibrary::Opened opened;
    std::shared_ptr<FVTableViewController> screen = std::make_shared<FVTableViewController>();
    std::shared_ptr<ui::NavigationController> nav = std::make_shared<ui::NavigationController>(screen);
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
    std::shared_ptr<FVAlbumTableManager> manager;

    Shown(int n, bool user) : opened(benchlibrary::open(n)) {
        FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(opened.library.get(), [](FVLibrary*) {}));
        auto& library = *opened.library;
        std::shared_ptr<FVAlbum> album = library.allAlbum();
        if (user) {
            std::vector<std::shared_ptr<FVAlbum>> albums;
            std::vector<FVLibrary::Books> books;
            library.getUserAlbums(albums, books);
            album = albums.at(0);
        }
        library.updateAlbum(*album, FVLibrary::SortTitle);
        screen->view();
        manager = std::make_shared<FVAlbumTableManager>(screen.get(), album, user);
        screen->tableView()->setDelegate(manager.get());
        screen->tableView()->setDataSource(manager.get());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        waitForCells();
    }
    ~Shown() {
        window->setRootViewController(nullptr);
        manager.reset();
        FVLibrary::setSharedLibrary(nullptr);
    }
    void waitForCells() { benchwindow::waitForCells(*screen->tableView()); }
};

void reload(benchmark::State& state, bool user) {
    const int n = static_cast<int>(state.range(0));
    Shown shown(n, user);
    for (auto _ : state) {
        shown.manager->reloadBooks(true);
        shown.waitForCells();
    }
    state.counters["books"] = static_cast<double>(shown.manager->tableHelper().itemCount());
    state.SetComplexityN(n);
}

void BM_ReloadAllBooksByTitle(benchmark::State& state) { reload(state, false); }
void BM_ReloadUserCollectionByTitle(benchmark::State& state) { reload(state, true); }

void BM_ThumbnailMiss(benchmark::State& state) {
    auto opened = benchlibrary::open(1000);
    FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(opened.library.get(), [](FVLibrary*) {}));
    auto book = opened.library->bookWithObjectId(1);
    // A noisy picture, so that the PNG is not trivially small.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 125, 125);
    std::mt19937 random(3);
    auto* data = cairo_image_surface_get_data(s);
    for (int i = 0; i < cairo_image_surface_get_stride(s) * 125; ++i) data[i] = static_cast<unsigned char>(random());
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, opened.library->thumbnailFileForBook(*book, true).c_str());
    cairo_surface_destroy(s);
    auto& cache = FVBookThumbnailCache::sharedThumbnailCache();
    for (auto _ : state) {
        cache.applicationDidReceiveMemoryWarning();
        benchmark::DoNotOptimize(cache.thumbnailForBook(book.get(), true));
    }
    FVLibrary::setSharedLibrary(nullptr);
}

BENCHMARK(BM_ReloadAllBooksByTitle)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReloadUserCollectionByTitle)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ThumbnailMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchwindow::runBenchmarks(argc, argv, "folivo-lists-bench"); }

// Catalog screens: showing a loaded feed of n entries in runs of ten per category (the section
// counts, the table's reload and the first screen of cells) in the 768 x 1024 window, and one
// download-status report for an entry whose row is off screen.
// Goals: showing 5,000 entries under 50 ms, growing no faster than linearly from 1,000 to
// 10,000; a report under 50 µs at 10,000 entries and no slower than at 1,000.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a build-bench/bench/catalog_list_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "BenchLibrary.h"
#include "BenchWindow.h"
#include "FVCatalog.h"
#include "FVCatalogController.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

std::string feed(int n) {
    std::string xml = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Bench</title>";
    for (int i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        xml += "<entry><title>Entry " + id + "</title><author><name>Writer " + id +
               "</name></author><category scheme=\"http://example.org/header\" label=\"Run " + std::to_string(i / 10) +
               "\"/><link rel=\"" + FVCatalog::OPDSNamespace + "acquisition\" type=\"application/epub+zip\" "
               "href=\"http://127.0.0.1:9/b" + id + ".epub\"/></entry>";
    }
    return xml + "</feed>";
}

// A catalog screen on a loaded feed, shown in a window, over a library for the download queue.
struct Shown {
    benchlibrary::Opened opened;
    std::shared_ptr<FVCatalogController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});

    explicit Shown(int n) : opened(benchlibrary::open(100)) {
        FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(opened.library.get(), [](FVLibrary*) {}));
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        auto catalog = FVCatalog::catalogWithData(feed(n), net::URL::withString("http://127.0.0.1:9/feed"));
        screen = std::make_shared<FVCatalogController>(catalog);
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        waitForCells();
    }
    ~Shown() {
        window->setRootViewController(nullptr);
        screen.reset();
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        FVLibrary::setSharedLibrary(nullptr);
    }
    void waitForCells() { benchwindow::waitForCells(*screen->tableView()); }
};

void BM_ShowLoadedFeed(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Shown shown(n);
    for (auto _ : state) {
        shown.screen->catalogTableManager().reloadData();
        shown.waitForCells();
    }
    state.counters["sections"] = static_cast<double>(shown.screen->catalogTableManager().numberOfSections());
    state.SetComplexityN(n);
}

void BM_StatusReportOffScreen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Shown shown(n);
    auto last = std::dynamic_pointer_cast<FVCatalogEntry>(
        shown.screen->catalogTableManager().catalog()->entries().back());
    core::Notification report{FVCatalogEntryDownloadManager::StatusChangeNotification, last.get(), {}, last};
    for (auto _ : state) core::NotificationCenter::defaultCenter().post(report);
}

BENCHMARK(BM_ShowLoadedFeed)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_StatusReportOffScreen)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchwindow::runBenchmarks(argc, argv, "folivo-catalog-list-bench-XXXXXX"); }

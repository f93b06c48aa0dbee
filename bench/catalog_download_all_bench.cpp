// "Download all" on a catalog screen of n listed books, as the user gives it: the sheet's
// "Download" is clicked, every entry is queued, and the screen's rows follow. The books are
// on a loopback server that holds the first download's reply, so nothing is imported while
// it runs. Goal: under 300 ms for 1,000 entries, from the click to the last accessory update.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a build-bench/bench/catalog_download_all_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "BenchLibrary.h"
#include "BenchWindow.h"
#include "FVCatalog.h"
#include "FVCatalogController.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "LoopbackServer.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

std::string feed(int n, const std::string& base) {
    std::string xml = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Bench</title>";
    for (int i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        xml += "<entry><title>Book " + id + "</title><author><name>Writer " + id +
               "</name></author><link rel=\"" + FVCatalog::OPDSNamespace + "acquisition\" type=\"application/epub+zip\" "
               "href=\"" +
               base + "/b" + id + ".epub\"/></entry>";
    }
    return xml + "</feed>";
}

// Lets every event that is ready run: the notifications' follow-ups and the table's redraw requests.
void drainMainLoop() {
    for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void BM_DownloadAllListedBooks(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    testsupport::Server server;
    testsupport::Reply held;
    held.contentType = "application/epub+zip";
    held.hold = true;
    for (int i = 0; i < n; ++i) server.set("/b" + std::to_string(i) + ".epub", held);

    auto opened = benchlibrary::open(10);
    FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(opened.library.get(), [](FVLibrary*) {}));
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    manager.resetForTesting();
    auto catalog = FVCatalog::catalogWithData(feed(n, server.base()), net::URL::withString(server.base() + "/feed"));
    auto screen = std::make_shared<FVCatalogController>(catalog);
    auto nav = std::make_shared<ui::NavigationController>(screen);
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    benchwindow::waitForCells(*screen->tableView());

    std::size_t queued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        manager.resetForTesting();
        screen->downloadAction();
        auto sheets = ui::ActionSheet::visibleSheets();
        if (sheets.empty()) {
            state.SkipWithError("no sheet asked before downloading");
            break;
        }
        auto sheet = sheets.back();
        GtkWidget* download = nullptr;
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == "Download") download = sheet->buttonWidgetAtIndex(i);
        drainMainLoop();
        state.ResumeTiming();

        g_signal_emit_by_name(download, "clicked");
        drainMainLoop();

        state.PauseTiming();
        queued = manager.incompleteEntries().size();
        state.ResumeTiming();
    }
    state.counters["queued"] = static_cast<double>(queued);
    manager.resetForTesting();
    window->setRootViewController(nullptr);
    screen.reset();
    FVLibrary::setSharedLibrary(nullptr);
}

BENCHMARK(BM_DownloadAllListedBooks)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return benchwindow::runBenchmarks(argc, argv, "folivo-catalog-download-all-bench-XXXXXX");
}

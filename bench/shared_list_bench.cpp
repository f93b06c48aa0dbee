// The "Shared" list of the Get Books tab with n book sources, each with a stored 64 x 64 PNG
// icon that needs no refresh: reloading the sources (the library read, the refresh check, the
// table's reload and the cells of the first screen, whose icons are decoded) in the 768 x 1024
// window, shown as the user shows it.
// Goals: 500 sources under 40 ms; 2,000 at most 4.5 times as long.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a build-bench/bench/shared_list_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "BenchLibrary.h"
#include "BenchWindow.h"
#include "FVDataAdditions.h"
#include "FVGetBooksController.h"
#include "FVLibrary.h"
#include "FVSharedTableManager.h"
#include "NoisePicture.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The tab in "Shared" over a library of n sources, shown in a window.
struct Shown {
    benchlibrary::Opened opened;
    std::shared_ptr<FVGetBooksController> screen = std::make_shared<FVGetBooksController>();
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});

    explicit Shown(int n) : opened(benchlibrary::open(100)) {
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        FVLibrary& library = *opened.library;
        FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(&library, [](FVLibrary*) {}));
        for (const auto& source : library.userSources()) library.deleteUserSource(source);
        for (int i = 0; i < n; ++i) {
            auto source = library.createUserSourceWithName("Source " + std::to_string(i),
                                                           "http://127.0.0.1:9/s" + std::to_string(i), i % 2);
            // Stamped now: no refresh is due while the benchmark runs.
            library.updateUserSource(source, FVDataAdditions::base64Encoding(testsupport::noisePNG(64, static_cast<unsigned>(i))));
        }
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        screen->gotoSubtab(FVGetBooksController::SharedMode);
        benchwindow::waitForCells(*screen->tableView());
    }
    ~Shown() {
        window->setRootViewController(nullptr);
        nav.reset();
        screen.reset();
        FVLibrary::setSharedLibrary(nullptr);
    }
    FVSharedTableManager& list() { return static_cast<FVSharedTableManager&>(*screen->tableManager()); }
};

void BM_ReloadSources(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Shown shown(n);
    const std::size_t before = shown.list().iconDecodeCount();
    for (auto _ : state) {
        shown.list().reloadSources(true);
        benchwindow::waitForCells(*shown.screen->tableView());
    }
    state.counters["decodes/reload"] = benchmark::Counter(
        static_cast<double>(shown.list().iconDecodeCount() - before) / static_cast<double>(state.iterations()));
    state.SetComplexityN(n);
}

// The library read alone (every source with its icon text), for comparison.
void BM_ReadSources(benchmark::State& state) {
    Shown shown(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(shown.opened.library->userSources());
}

BENCHMARK(BM_ReadSources)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ReloadSources)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchwindow::runBenchmarks(argc, argv, "folivo-shared-list-bench-XXXXXX"); }

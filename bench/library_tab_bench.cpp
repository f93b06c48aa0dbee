// The Library tab: switching to "Authors" and to "Groups" the way the user does (the mode
// segment pressed), through grouping, sections, the table's reload and one screen of cells, on
// libraries of 1,000 to 10,000 books by n / 5 authors with 200 collections and 1,000 subjects;
// and, on the same libraries, the library's queries alone that each switch rests on.
// Goals: each switch under 150 ms at 10,000 books, within twice its queries, growing no
// faster than n log n.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a build-bench/bench/library_tab_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>

#include "BenchLibrary.h"
#include "BenchWindow.h"
#include "FVLibraryController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The Library tab's screen in a window, over the shared library.
struct Shown {
    benchlibrary::Opened opened;
    std::shared_ptr<FVLibraryController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});

    explicit Shown(int n) : opened(benchlibrary::openFile(benchlibrary::groupedLibraryFile(n))) {
        FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(opened.library.get(), [](FVLibrary*) {}));
        opened.library->updateAlbum(*opened.library->allAlbum(), FVLibrary::SortTitle);
        screen = std::make_shared<FVLibraryController>();
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        waitForCells();
    }
    ~Shown() {
        window->setRootViewController(nullptr);
        nav.reset();
        screen.reset();
        FVLibrary::setSharedLibrary(nullptr);
    }
    void choose(int mode) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(screen->modeControl()->segmentWidget(mode)), TRUE);
        waitForCells();
    }
    void waitForCells() { benchwindow::waitForCells(*screen->tableView()); }
};

// Each iteration leaves for the other list untimed, then times the way back to the mode.
void switchTo(benchmark::State& state, int mode, int away) {
    const int n = static_cast<int>(state.range(0));
    Shown shown(n);
    for (auto _ : state) {
        shown.choose(away);
        const auto start = std::chrono::steady_clock::now();
        shown.choose(mode);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["rows"] = static_cast<double>(shown.screen->tableView()->flattenedCount());
    state.SetComplexityN(n);
}

void BM_SwitchToAuthors(benchmark::State& state) {
    switchTo(state, FVLibraryController::AuthorsMode, FVLibraryController::GroupsMode);
}
void BM_SwitchToGroups(benchmark::State& state) {
    switchTo(state, FVLibraryController::GroupsMode, FVLibraryController::AuthorsMode);
}

// The grouping query that the Authors list rests on.
void BM_AuthorsQuery(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto o = benchlibrary::openFile(benchlibrary::groupedLibraryFile(n));
    for (auto _ : state) {
        std::vector<core::Value> values;
        std::vector<FVLibrary::Books> books;
        o.library->getBookValues(values, books, FVLibrary::PropertyAuthor);
        benchmark::DoNotOptimize(values);
    }
    state.SetComplexityN(n);
}

// The collections and subject grouping queries that the Groups list rests on.
void BM_GroupsQueries(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto o = benchlibrary::openFile(benchlibrary::groupedLibraryFile(n));
    for (auto _ : state) {
        std::vector<std::shared_ptr<FVAlbum>> albums;
        std::vector<FVLibrary::Books> albumBooks;
        o.library->getUserAlbums(albums, albumBooks);
        std::vector<core::Value> values;
        std::vector<FVLibrary::Books> books;
        o.library->getBookValues(values, books, FVLibrary::PropertySubject);
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(albums);
    }
    state.SetComplexityN(n);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 2000, 5000, 10000}) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}
void timedSizes(benchmark::internal::Benchmark* b) {
    sizes(b);
    b->UseManualTime();
}

BENCHMARK(BM_SwitchToAuthors)->Apply(timedSizes);
BENCHMARK(BM_AuthorsQuery)->Apply(sizes);
BENCHMARK(BM_SwitchToGroups)->Apply(timedSizes);
BENCHMARK(BM_GroupsQueries)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) { return benchwindow::runBenchmarks(argc, argv, "folivo-library-tab-bench-XXXXXX"); }

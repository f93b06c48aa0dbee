// The Library tab: switching to "Authors" and to "Groups" the way the user does (the mode
// segment pressed), through grouping, sections, the table's reload and one screen of cells, up
// to the frame that shows them; on libraries of 1,000 to 10,000 books by n / 5 authors with 200
// collections and 1,000 subjects. And, on the same libraries, the library's queries alone that
// each switch rests on.
// Goals: each switch under 150 ms at 10,000 books, within twice its queries, growing no
// faster than n log n.
//
// The time of a switch ends with the frame drawn; that frame starts well under a millisecond
// after the press, so the time hardly holds any wait for a frame-clock tick. Counters split it:
// work_ms is the press itself (the queries, the groups and sections, the reload), cells_ms the
// press up to one screen of cells laid out (the work the goal names, without the drawing),
// frame_ms the frame after the press (layout, cells, drawing; under Xvfb the drawing is the
// software GL's, GSK_RENDERER=cairo draws on the processor without it), main_cpu_ms the main
// thread's CPU time. The books of the list left behind are freed while the loop is idle before
// the press, and are not timed.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a build-bench/bench/library_tab_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>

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
        // The list left behind frees its books once the loop is idle, as it is long before a
        // person's next tap; a press timed before that would pay for fresh memory instead.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    void waitForCells() { benchwindow::waitForCells(*screen->tableView()); }
};

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each iteration leaves for the other list untimed, then times the way back to the mode.
void switchTo(benchmark::State& state, int mode, int away) {
    using Clock = std::chrono::steady_clock;
    const int n = static_cast<int>(state.range(0));
    Shown shown(n);
    double work = 0, cells = 0, frame = 0, cpu = 0;
    // The end of the frame's layout phase: GTK's own handlers have placed the list's rows.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(shown.screen->tableView()->listWidget());
    std::optional<Clock::time_point> laidOutAt;
    const gulong handler =
        clock ? g_signal_connect_after(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer at) {
            auto& t = *static_cast<std::optional<Clock::time_point>*>(at);
            if (!t) t = Clock::now();
        }),
                                       &laidOutAt)
              : 0;
    for (auto _ : state) {
        shown.choose(away);
        const auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(shown.screen->modeControl()->segmentWidget(mode)), TRUE);
        const auto pressed = Clock::now();
        laidOutAt.reset();
        shown.waitForCells();
        const auto shownAt = Clock::now();
        cpu += threadCpuSeconds() - cpuStart;
        work += std::chrono::duration<double>(pressed - start).count();
        cells += std::chrono::duration<double>(laidOutAt.value_or(shownAt) - start).count();
        frame += std::chrono::duration<double>(shownAt - pressed).count();
        state.SetIterationTime(std::chrono::duration<double>(shownAt - start).count());
    }
    const double per = 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (handler) g_signal_handler_disconnect(clock, handler);
    state.counters["work_ms"] = work * per;
    state.counters["cells_ms"] = cells * per;
    state.counters["frame_ms"] = frame * per;
    state.counters["main_cpu_ms"] = cpu * per;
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
    benchlibrary::groupByAuthor(state, *o.library);
    state.SetComplexityN(n);
}

// The collections and subject grouping queries that the Groups list rests on.
void BM_GroupsQueries(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto o = benchlibrary::openFile(benchlibrary::groupedLibraryFile(n));
    for (auto _ : state) {
        benchlibrary::userAlbums(*o.library);
        benchlibrary::groupBy(*o.library, FVLibrary::PropertySubject);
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

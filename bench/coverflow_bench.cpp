// Cover flow, the way it is opened and moved: the real screen over a real library file whose
// books carry covers stored as an import stores them (the shell's scaling, then the library's
// cover and thumbnail files).
// - BM_CoverFlowFrame: one frame of the row (25 covers with reflections and shades, in
//   perspective, on black) rendered offscreen with the window's GSK renderer, without and with
//   reading the pixels back. Goal: under 16 ms at 1024 x 768 without read-back; at 1920 x 1080
//   no more than 2.6 times that.
// - BM_ShiftByOneCover: a shift by one cover (recycling and both positioning passes, without
//   drawing), still and as a click animates it. Goal: under 0.2 ms, the same within 1.2x with 10
//   and with 10,000 books.
// - BM_OpenCoverFlow: the controller, its books and the first layout, over all books by title;
//   extra_ms is what it costs beyond the library's query of those books (BM_AllBooksByTitle, also
//   timed inside each iteration as query_ms). Goal: under 30 ms more than the query at 10,000
//   books, growing no faster than it.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIVO_BENCH=ON
//   ninja -C build-bench coverflow_bench
//   xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- build-bench/bench/coverflow_bench
//
// Figures, Release under Xvfb (GskGLRenderer on llvmpipe), taken on a machine at a load of 22 to
// 39 on 8 cores, so wall times swing by half and more between runs; CPU is the process's, all
// threads. A quiet machine gives far less.
//   frame 1024 x 768, no read-back:   41-57 ms wall, 33-44 ms CPU (black alone: 11 ms, 11-13 ms)
//   frame 1920 x 1080, no read-back:  129-144 ms wall, 97-100 ms CPU (black alone: 86-175, 63-97)
//   frame 1024 x 768, read back:      30-38 ms wall, 30 ms CPU (black alone: 17 ms, 16-18 ms)
//   frame 1920 x 1080, read back:     146-275 ms wall, 115-132 ms CPU (black alone: 158-167, 79-98)
//   The renderer's offscreen frame itself (a fresh target, cleared, on software GL) is a third of
//   the cost at 1024 and two thirds at 1920, and it grows 5 times from 1024 to 1920 where the
//   pixels grow 2.6 times. The rest is llvmpipe shading the covers; building the tree takes
//   0.17 ms, and the covers reach the renderer before the timed frames.
//   shift, still: 5.7 us CPU with 10,000 books, 6.3 us with 10
//   shift, animated: 16.8 us CPU with 10,000 books, 17.4 with 100, 11.8 with 10: ten books fill
//   only ten of the 25 places, and only those are moved; the number of books costs nothing.
//   opening over 1,000 / 2,000 / 5,000 / 10,000 books: 4.9 / 7.6 / 4.0 / 4.4 ms more than the
//   query (10,000: 30.8 ms against the query's 26.4 ms, medians of 3); 255 N log N against the
//   query's 339 N log N.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "BenchLibrary.h"
#include "BenchWindow.h"
#include "FVCoverFlowController.h"
#include "FolivoAppDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kCoveredBooks = 100;

// A cover as books bring them: a portrait picture of a colour of its own, with a band for the
// title and lines of print.
core::Data rawCover(int i) {
    constexpr int kWidth = 400, kHeight = 600;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    const double r = (i * 37 % 100) / 100.0, g = (i * 61 % 100) / 100.0, b = (i * 83 % 100) / 100.0;
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1 - r, 1 - g, 1 - b);
    cairo_rectangle(cr, 0, kHeight / 5, kWidth, kHeight / 6);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, r * 0.3, g * 0.3, b * 0.3);
    for (int y = kHeight / 2; y < kHeight - 40; y += 24) cairo_rectangle(cr, 40, y, kWidth - 80 - (y * 7 % 90), 9);
    cairo_fill(cr);
    cairo_destroy(cr);
    gfx::Image image = gfx::Image::fromSurface(s);
    cairo_surface_destroy(s);
    return image.pngData();
}

// Cover and thumbnail files for the first books of the library, through the import's scaling.
void addCovers(FVLibrary& library, int count) {
    static bool done = false;  // the library folder is shared by all library files of the run
    if (done) return;
    done = true;
    for (int id = 1; id <= count; ++id) {
        auto book = library.bookWithObjectId(static_cast<unsigned int>(id));
        if (!book) continue;
        std::optional<core::Data> image, thumbnail;
        FolivoAppDelegate::getScaledImageData(image, rawCover(id), thumbnail, std::nullopt);
        library.setImageData(image, thumbnail, book);
    }
}

// Cover flow over all books of a library of n by title, in a window of that size, with the
// middle book in the centre.
struct Shown {
    benchlibrary::Opened opened;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVCoverFlowController> controller;

    Shown(int n, int width, int height)
        : opened(benchlibrary::open(n)),
          window(std::make_shared<ui::Window>(
              ui::Rect{0, 0, static_cast<double>(width), static_cast<double>(height)})) {
        FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(opened.library.get(), [](FVLibrary*) {}));
        addCovers(*opened.library, kCoveredBooks);
        controller = std::make_shared<FVCoverFlowController>(opened.library->allAlbum(), FVLibrary::SortTitle);
        controller->setCenterBook(controller->books()[controller->books().size() / 2]);
        window->setRootViewController(controller);
    }
    ~Shown() {
        window->setRootViewController(nullptr);
        controller.reset();
        FVLibrary::setSharedLibrary(nullptr);
    }
    FVCoverFlowView& row() const { return *controller->coverFlowView(); }
    // Until the window shows the row at its size.
    bool waitForRow() {
        return core::runMainLoopUntil(
            [&] {
                return row().layerCount() == 2 * FVCoverFlowView::kSideLayerCount + 1 &&
                       row().bounds().size == window->bounds().size && !row().bounds().isEmpty();
            },
            20.0);
    }
    // Until every cover on screen has its picture, the centre its full cover, and the pictures
    // have faded in: the row at rest.
    bool waitForCovers() {
        auto animating = [](const anim::Layer& layer, auto& self) -> bool {
            if (layer.isAnimating()) return true;
            for (const auto& sub : layer.sublayers())
                if (self(*sub, self)) return true;
            return false;
        };
        return core::runMainLoopUntil(
            [&] {
                const auto& layers = row().coverLayers();
                for (const auto& layer : layers)
                    if (!layer->isHidden() && (!layer->image() || layer->image().sameAs(row().placeholderCover())))
                        return false;
                return layers[FVCoverFlowView::kSideLayerCount]->detail() && !animating(row().rootLayer(), animating);
            },
            30.0);
    }
};

// row: the row over its black background; otherwise the black alone, which is what the
// renderer's offscreen frame of that size costs whatever it shows.
void frame(benchmark::State& state, bool row) {
    const int width = static_cast<int>(state.range(0)), height = width == 1024 ? 768 : width * 9 / 16;
    const bool readBack = state.range(1) != 0;
    Shown shown(kCoveredBooks, width, height);
    GskRenderer* renderer = benchwindow::shownRenderer(*shown.window, state);
    if (!renderer) return;
    if (!shown.waitForRow() || !shown.waitForCovers()) {
        state.SkipWithError("the row did not show its covers");
        return;
    }
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    const GdkRGBA black = {0, 0, 0, 1};
    auto appendFrame = [&](GtkSnapshot* snapshot) {
        gtk_snapshot_append_color(snapshot, &black, &area);
        if (row) shown.row().rootLayer().snapshot(snapshot);
    };
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    // The covers' textures reach the renderer once, as in a window drawing frame after frame.
    benchwindow::renderOffscreen(renderer, width, height, appendFrame, &pixels);

    const double cpuBefore = benchwindow::processCpuMs();
    for (auto _ : state)
        benchwindow::renderOffscreen(renderer, width, height, appendFrame, readBack ? &pixels : nullptr);
    state.counters["all_threads_cpu_ms"] =
        (benchwindow::processCpuMs() - cpuBefore) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
void BM_CoverFlowFrame(benchmark::State& state) { frame(state, true); }
void BM_BlackFrame(benchmark::State& state) { frame(state, false); }

void frameSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "readback"})
        ->Args({1024, 0})
        ->Args({1920, 0})
        ->Args({1024, 1})
        ->Args({1920, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
}
BENCHMARK(BM_CoverFlowFrame)->Apply(frameSizes);
BENCHMARK(BM_BlackFrame)->Apply(frameSizes);

// Back and forth by one cover, so that the row stays in the middle of the books.
void BM_ShiftByOneCover(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool animated = state.range(1) != 0;
    Shown shown(n, 1024, 768);
    shown.window->makeKeyAndVisible();
    if (!shown.waitForRow()) {
        state.SkipWithError("the row was not laid out");
        return;
    }
    FVCoverFlowView& row = shown.row();
    int shift = 1;
    const double cpuBefore = benchwindow::processCpuMs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(row.shiftCovers(shift, 0, animated, animated));
        shift = -shift;
    }
    state.counters["cpu_us"] = (benchwindow::processCpuMs() - cpuBefore) * 1e3 /
                               static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_ShiftByOneCover)
    ->ArgNames({"books", "animated"})
    ->Args({10, 0})
    ->Args({10000, 0})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_OpenCoverFlow(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto opened = benchlibrary::open(n);
    FVLibrary& library = *opened.library;
    FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(&library, [](FVLibrary*) {}));
    const auto album = library.allAlbum();
    const auto books = library.booksInAlbum(*album, FVLibrary::SortTitle).value_or(FVLibrary::Books());
    const auto centre = books.empty() ? nullptr : books[books.size() / 2];
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    double openTotal = 0, queryTotal = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto controller = std::make_shared<FVCoverFlowController>(album, FVLibrary::SortTitle);
        controller->setCenterBook(centre);
        auto view = controller->view();
        view->setFrame({0, 0, 1024, 768});
        view->layoutIfNeeded();
        const double open = since(start);
        state.SetIterationTime(open);
        openTotal += open;
        if (controller->coverFlowView()->layerCount() != 2 * FVCoverFlowView::kSideLayerCount + 1 ||
            !controller->centerBook() || controller->centerBook()->objectId() != centre->objectId())
            state.SkipWithError("cover flow was not laid out");
        const auto queryStart = Clock::now();
        benchmark::DoNotOptimize(library.booksInAlbum(*album, FVLibrary::SortTitle));
        queryTotal += since(queryStart);
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["query_ms"] = queryTotal * 1e3 / iterations;
    state.counters["extra_ms"] = (openTotal - queryTotal) * 1e3 / iterations;
    state.SetComplexityN(n);
    FVLibrary::setSharedLibrary(nullptr);
}

void BM_AllBooksByTitle(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto opened = benchlibrary::open(n);
    benchlibrary::allBooksByTitle(state, *opened.library, n);
    state.SetComplexityN(n);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 2000, 5000, 10000}) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

BENCHMARK(BM_OpenCoverFlow)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_AllBooksByTitle)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) { return benchwindow::runBenchmarks(argc, argv, "folivo-coverflow-bench-XXXXXX"); }

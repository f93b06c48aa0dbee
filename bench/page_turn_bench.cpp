// One frame of the page turn: the turn layer tree over two screen snapshots, rendered offscreen
// with the window's GSK renderer and read back into memory, stepping through 40 percents.
// Goal: under 20 ms a frame at 768 x 1024; at 1536 x 2048 no more than 4.5 times that.
// Run under xvfb-run (GL on software Mesa there, unless GSK_RENDERER=cairo: the program's own
// choice there).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "BenchWindow.h"
#include "FVBookScreenView.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

gfx::Image page(int w, int h, double r, double g, double b) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, r * 0.3, g * 0.3, b * 0.3);
    for (int y = h / 12; y < h - h / 16; y += h / 30) cairo_rectangle(cr, w / 12, y, w - w / 6, h / 85);
    cairo_fill(cr);
    cairo_destroy(cr);
    gfx::Image image = gfx::Image::fromSurface(s);
    cairo_surface_destroy(s);
    return image;
}

void turnFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = width * 4 / 3;
    const bool vertical = state.range(1) != 0;
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
    GskRenderer* renderer = benchwindow::shownRenderer(*window, state);
    if (!renderer) return;
    auto view =
        std::make_shared<FVBookScreenView>(ui::Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
    view->setPageTurnScreenImage(page(width, height, 0.98, 0.96, 0.9));
    view->setBackgroundScreenImage(page(width, height, 0.9, 0.93, 0.98));
    view->setScreenColor(gfx::Color::rgba(0.98, 0.96, 0.9));
    view->setVerticalPageTurn(vertical);

    // The view stands outside the window, so it is told what the window's renderer can draw:
    // under the cairo renderer the turning page is laid flat by the program.
    const bool flatten = !ui::rendererDrawsDepth(GTK_WIDGET(window->gtkWindow()));
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    const double cpuBefore = benchwindow::processCpuMs();
    int step = 0;
    for (auto _ : state) {
        view->setPageTurnPercent(static_cast<float>(step % 40) / 39.0f);
        ++step;
        benchwindow::renderOffscreen(
            renderer, width, height, [&](GtkSnapshot* snapshot) { view->layer()->snapshot(snapshot, flatten); }, &pixels);
    }
    state.counters["frames"] = static_cast<double>(step);
    state.counters["all_threads_cpu_ms_per_frame"] = (benchwindow::processCpuMs() - cpuBefore) / std::max(step, 1);
}
BENCHMARK(turnFrame)
    ->ArgNames({"width", "vertical"})
    ->Args({768, 0})
    ->Args({768, 1})
    ->Args({1536, 0})
    ->Args({1536, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(80);  // every one of the 40 percents twice

}  // namespace

int main(int argc, char** argv) {
    gtk_init();
    core::markMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

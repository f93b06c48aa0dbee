#pragma once
// What the benchmarks of shown screens share: their start over a temporary library folder,
// waiting for a table's rows to be laid out, and rendering a frame offscreen with a window's
// renderer.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchLibrary.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace benchwindow {

// Until the window has laid the table's rows out and made the cells of one screen.
inline void waitForCells(ui::TableView& table) {
    bool laidOut = false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(table.listWidget());
    gulong handler =
        clock ? g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &laidOut)
              : 0;
    if (clock) gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
    core::runMainLoopUntil([&] { return (laidOut || !clock) && !table.indexPathsForVisibleRows().empty(); }, 10.0);
    if (handler) g_signal_handler_disconnect(clock, handler);
}

// Counts the frames a widget's window draws while the counter lives.
class FrameCounter {
public:
    explicit FrameCounter(GtkWidget* widget) : clock_(gtk_widget_get_frame_clock(widget)) {
        if (clock_)
            handler_ = g_signal_connect_swapped(clock_, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &frames_);
    }
    ~FrameCounter() {
        if (handler_) g_signal_handler_disconnect(clock_, handler_);
    }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;
    int frames() const { return frames_; }

private:
    GdkFrameClock* clock_;
    gulong handler_ = 0;
    int frames_ = 0;
};

// The process's CPU time in milliseconds, of all its threads: the renderer draws on threads of
// its own (software GL under the virtual display), and their time counts too.
inline double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Shows the window and answers the renderer it draws with; null (and the benchmark skipped)
// when it has none. The label names the renderer.
inline GskRenderer* shownRenderer(ui::Window& window, benchmark::State& state) {
    window.makeKeyAndVisible();
    core::runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.gtkWindow())); }, 10.0);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gtkWindow()));
    if (!renderer) {
        state.SkipWithError("no renderer");
        return nullptr;
    }
    state.SetLabel(G_OBJECT_TYPE_NAME(renderer));
    return renderer;
}

// Renders what the snapshot function appends offscreen, the way the window renders a frame;
// with pixels (width * height * 4 bytes) the frame is read back into them.
template <typename Snapshot>
void renderOffscreen(GskRenderer* renderer, int width, int height, Snapshot&& appendTo,
                     std::vector<unsigned char>* pixels) {
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    appendTo(snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    if (pixels) {
        gdk_texture_download(texture, pixels->data(), static_cast<gsize>(width) * 4);
        benchmark::DoNotOptimize(pixels->data());
    }
    g_object_unref(texture);
    gsk_render_node_unref(node);
}

// The whole run of a benchmark program with a window: a temporary folder for its libraries and container, GTK on
// the main thread, the benchmarks, then what beforeCleanup closes, and the folder removed.
inline int runBenchmarks(int argc, char** argv, const char* folderTemplate, void (*beforeCleanup)() = nullptr) {
    gchar* dir = g_dir_make_tmp(folderTemplate, nullptr);
    if (!dir) return 1;
    benchlibrary::gRoot = dir;
    g_free(dir);
    core::Paths::setContainerRootForTesting(benchlibrary::gRoot + "/container");
    gtk_init();
    core::markMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeCleanup) beforeCleanup();
    std::error_code ec;
    std::filesystem::remove_all(benchlibrary::gRoot, ec);
    return 0;
}

}  // namespace benchwindow

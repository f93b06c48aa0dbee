#pragma once
// What the benchmarks of screens share: waiting until a table's new rows are on screen, and
// running the benchmarks with GTK and the program's container in a temporary folder.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "BenchLibrary.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/TableView.h"

namespace benchwindow {

// Until the window has laid the table's new rows out and made the cells of one screen.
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

// The benchmarks' main: name is the temporary folder's prefix.
inline int runBenchmarks(int argc, char** argv, const std::string& name) {
    gchar* dir = g_dir_make_tmp((name + "-XXXXXX").c_str(), nullptr);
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
    std::error_code ec;
    std::filesystem::remove_all(benchlibrary::gRoot, ec);
    return 0;
}

}  // namespace benchwindow

#pragma once
// What the benchmarks of shown screens share: waiting for a table's rows to be laid out.
#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"
#include "platform/ui/TableView.h"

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

}  // namespace benchwindow

// A book given on the command line, on screen: the real shell launched in this process on a fresh install with the
// book's address, as the desktop hands it over, until the reading screen has drawn the book's first page. Moby-Dick
// from the corpus (the file is copied by the import, never moved).
//
// Figures:
//   first_page_ms     from the launch to the first frame drawn after the reader shows the first page (goal with the
//                     process's own start: within 1.5 s on an idle 8-core machine);
//   startup_ms        from the launch to the window's first frame;
//   process_start_ms  from this process's start to the first launch: loading the libraries, GTK's start, the
//                     benchmark's own set-up; a program started for the book pays the first part of it too.
//
//   cmake -B build -DFOLIVO_BENCH=ON && cmake --build build --target command_line_book_bench
//   xvfb-run -n 99 -s "-screen 0 1280x1024x24" dbus-run-session -- build/bench/command_line_book_bench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BenchShell.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FolivoAppDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchshell::msBetween;

// How long this process has run, in ms, from the kernel's record of its start.
double processAgeMs() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 22 of the whole line is the start time; the state is field 3, the first after the name.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double startedMs = std::stod(field) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6 - startedMs;
}

double gProcessStartMs = 0;  // the process's age at the first launch

void BM_BookFromTheCommandLine(benchmark::State& state) {
    const std::string book = benchshell::corpusFile("epub", "moby-dick.epub");
    if (book.empty()) {
        state.SkipWithError("no moby-dick.epub in the corpus");
        return;
    }
    static int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = benchshell::freshContainer("line-" + std::to_string(run++));
        state.ResumeTiming();
        if (gProcessStartMs == 0) gProcessStartMs = processAgeMs();
        const auto launch = Clock::now();
        benchshell::Shell shell("app.folivo.CommandLineBookBench", "file://" + book);
        const double firstFrame = shell.waitForFirstFrame(launch);
        auto shown = [&] {
            auto reader = shell.delegate->bookController();
            return reader && reader->book() && reader->contentRendered() && !reader->loading();
        };
        const bool ok = core::runMainLoopUntil(shown, 120);
        const double firstPage = ok ? shell.waitForNextFrame(launch) : 0;
        state.PauseTiming();
        state.counters["startup_ms"] = firstFrame;
        state.counters["first_page_ms"] = firstPage;
        state.counters["process_start_ms"] = gProcessStartMs;
        if (!ok) state.SkipWithError("the book never showed");
        shell.terminate();
        benchshell::removeAll(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BookFromTheCommandLine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchshell::main(argc, argv, "folivo-command-line-bench", true); }

// A book given on the command line, on screen: the real shell launched in this process on a fresh install with the
// book's address, as the desktop hands it over, until the reading screen has drawn the book's first page. Moby-Dick
// from the corpus (the file is copied by the import, never moved).
//
// Figures:
//   first_page_ms     from the launch to the first frame drawn after the reader shows the first page (goal with the
//                     process's own start: within 1.5 s on an idle 8-core machine);
//   startup_ms        from the launch to the window's first frame;
//   imported_ms       from the launch to the book's import (copied, unpacked, its cover scaled, in the library);
//   reader_ms         from the launch to the reading screen holding the book (its page still loading);
//   frames_to_page    the frames the window drew from its first frame until the page showed;
//   peak_rss_MB       the peak resident size of this process (the web process apart) from the launch to the first
//                     page: the program's own memory with the renderer GTK uses (set GSK_RENDERER to compare);
//   heap_MB           the heap in use at the first page (mallinfo2);
//   at the first page, what is resident, by kind of mapping (/proc/self/smaps):
//     rss_MB          all of it;
//     malloc_MB       what the allocator holds from the system (mallinfo2: its arenas and its own mappings), in use or
//                     free for reuse;
//     other_anon_MB   anonymous memory beside the allocator's: the renderer's buffers and compiled shaders (GL on a
//                     software rasteriser), thread stacks, the JavaScript engine of the views;
//     shared_mem_MB   shared memory (the X server's image transfers, memfd buffers);
//     fonts_MB        mapped font files;
//     icu_MB          ICU's data;
//     code_MB         the program's and the libraries' mapped files (code and read-only data);
//     gl_driver_MB    of that, the GL driver (Mesa's libraries and LLVM), which GTK and WebKit load at their start
//                     whatever renderer draws the window;
//   peak_without_gl_driver_MB  the peak less the GL driver: the program's own peak;
//   process_start_ms  from this process's start to the first launch: loading the libraries, GTK's start, the
//                     benchmark's own set-up; a program started for the book pays the first part of it too.
//
//   cmake -B build -DFOLIVO_BENCH=ON && cmake --build build --target command_line_book_bench
//   xvfb-run -n 99 -s "-screen 0 1280x1024x24" dbus-run-session -- build/bench/command_line_book_bench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BenchShell.h"
#include "BenchWindow.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FolivoAppDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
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

// What is resident now, in MB, by kind of mapping.
struct Resident {
    double all = 0, anonymous = 0, sharedMemory = 0, fonts = 0, icu = 0, code = 0;
    double glDriver = 0;  // part of code: the GL driver's libraries
};

Resident residentByKind() {
    Resident r;
    std::ifstream in("/proc/self/smaps");
    std::string line, name;
    auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    while (std::getline(in, line)) {
        // A mapping's first line: "start-end perms offset dev inode [name]".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
            line.find(':') != std::string::npos && line.rfind("Rss:", 0) != 0) {
            std::istringstream fields(line);
            std::string skip;
            for (int i = 0; i < 5; ++i) fields >> skip;
            std::getline(fields >> std::ws, name);
            continue;
        }
        if (line.rfind("Rss:", 0) != 0) continue;
        const double mb = std::stod(line.substr(4)) / 1024.0;
        r.all += mb;
        if (name.empty() || name == "[heap]" || name == "[stack]" || has("[anon"))
            r.anonymous += mb;
        else if (has("/memfd:") || has("/SYSV") || has("/dev/shm") || has("/dev/dri"))
            r.sharedMemory += mb;
        else if (has("/fonts/") || has(".ttf") || has(".otf") || has(".ttc") || has(".pfb"))
            r.fonts += mb;
        else if (has("libicudata"))
            r.icu += mb;
        else
            r.code += mb;
        if (has("libLLVM") || has("_dri.so") || has("libgallium") || has("libGLX_mesa") || has("libEGL_mesa") ||
            has("libglapi"))
            r.glDriver += mb;
    }
    return r;
}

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
        Clock::time_point imported{};
        auto observer = core::NotificationCenter::defaultCenter().addObserver(
            FVLibrary::ImportedBookNotification, {}, [&](const core::Notification& note) {
                auto* added = std::any_cast<std::shared_ptr<FVBook>>(&note.payload);
                if (added && *added && (*added)->title().find("Moby") != std::string::npos) imported = Clock::now();
            });
        benchshell::resetPeak();
        const auto launch = Clock::now();
        benchshell::Shell shell("app.folivo.CommandLineBookBench", "file://" + book);
        const double firstFrame = shell.waitForFirstFrame(launch);
        Clock::time_point opened{};
        auto shown = [&] {
            auto reader = shell.delegate->bookController();
            const bool moby = reader && reader->book() && reader->book()->title().find("Moby") != std::string::npos;
            if (moby && opened == Clock::time_point{}) opened = Clock::now();
            return moby && reader->contentRendered() && !reader->loading();
        };
        // The frames the window draws from its first one until the page shows: the loading screen's animation and
        // whatever it makes the window draw again.
        int frames = 0;
        bool ok = false;
        {
            benchwindow::FrameCounter counter(GTK_WIDGET(shell.delegate->window()->gtkWindow()));
            ok = core::runMainLoopUntil(shown, 120);
            frames = counter.frames();
        }
        const double firstPage = ok ? shell.waitForNextFrame(launch) : 0;
        state.PauseTiming();
        const double peak = static_cast<double>(benchshell::statusKB("VmHWM")) / 1024.0;
        state.counters["peak_rss_MB"] = peak;
        const struct mallinfo2 heap = mallinfo2();
        state.counters["heap_MB"] = static_cast<double>(heap.uordblks) / (1024.0 * 1024.0);
        const Resident resident = residentByKind();
        const double malloc = static_cast<double>(heap.arena + heap.hblkhd) / (1024.0 * 1024.0);
        state.counters["rss_MB"] = resident.all;
        state.counters["malloc_MB"] = malloc;
        state.counters["other_anon_MB"] = std::max(0.0, resident.anonymous - malloc);
        state.counters["shared_mem_MB"] = resident.sharedMemory;
        state.counters["fonts_MB"] = resident.fonts;
        state.counters["icu_MB"] = resident.icu;
        state.counters["code_MB"] = resident.code;
        state.counters["gl_driver_MB"] = resident.glDriver;
        // The program's own peak: GTK loads the GL driver at display start and WebKit at its web context's start,
        // whatever the renderer, so it is resident under cairo too.
        state.counters["peak_without_gl_driver_MB"] = peak - resident.glDriver;
        observer.reset();
        state.counters["imported_ms"] = imported == Clock::time_point{} ? 0 : msBetween(launch, imported);
        state.counters["reader_ms"] = opened == Clock::time_point{} ? 0 : msBetween(launch, opened);
        state.counters["startup_ms"] = firstFrame;
        state.counters["frames_to_page"] = frames;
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

// Books dropped into the shared folder (Documents), taken in by the whole program: the real shell launched in this
// process on a fresh install, its window shown with the Library and Get Books screens as at start, the run loop
// driven by the benchmark. The same books go through the folder pass alone (the library and the downloads without
// any screen) in the same iteration, so that the ratio of the two is taken side by side on the same machine load.
//
// Two ways the books arrive: all waiting before the program starts (arg 0 = 0), or copied in one burst while it runs,
// once its window is shown (arg 0 = 1). Copies of the corpus, each with a title of its own.
//
// Figures:
//   books_per_s        from the first to the last book in the library (goal: at least 50);
//   pass_books_per_s   the same books through the folder pass alone, in the same iteration;
//   whole_to_pass      the whole program's time over the pass alone's (goal: at most 1.3);
//   longest_stall_ms   the longest gap of a 5 ms main-context timer once the window has drawn its first frame, less
//                      the 5 ms (goal: under 50);
//   stalls_over_50ms   how many such gaps passed 50 ms;
//   pass_longest_stall_ms  the same heartbeat during the pass alone: what the machine's load makes of it;
//   launch_ms          the launch call itself (window, tab bar, splash), part of the first turn's time;
//   first_turn_ms      from the launch to the main loop's first turn (goal: within 0.5 s whatever waits);
//   first_frame_ms     from the launch to the window's first frame;
//   frames             the window's frames drawn from the first to the last book: each is a whole redraw where GL is
//                      a software rasteriser;
//   not_imported       books missing from the library at the end.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build-bench/bench/whole_program_import_bench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchShell.h"
#include "FVBook.h"
#include "ZipTestWriter.h"
#include "zip/ZipArchive.h"
#include "platform/core/NotificationCenter.h"

namespace fs = std::filesystem;
using benchshell::Clock;
using benchshell::msBetween;

namespace {

std::vector<std::string> gCorpus;
std::vector<std::string> gPool;  // retitled copies, made once and copied for each run

std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// The archive's entries as they are stored (compressed bytes untouched), read from its central directory; empty when
// the archive is not one this simple walk understands.
std::vector<ziptest::Entry> storedEntries(const std::string& zip) {
    std::vector<ziptest::Entry> entries;
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > zip.size()) return {};
    std::size_t at = le32(zip, end + 16);
    const std::size_t count = le16(zip, end + 10);
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || le32(zip, at) != 0x02014b50) return {};
        ziptest::Entry e;
        e.method = le16(zip, at + 10);
        e.crc = le32(zip, at + 16);
        const std::size_t compressed = le32(zip, at + 20);
        e.uncompressedSize = le32(zip, at + 24);
        const std::size_t nameLength = le16(zip, at + 28);
        const std::size_t skip = nameLength + le16(zip, at + 30) + le16(zip, at + 32);
        e.name = zip.substr(at + 46, nameLength);
        const std::size_t local = le32(zip, at + 42);
        if (local + 30 > zip.size()) return {};
        const std::size_t data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        if (data + compressed > zip.size()) return {};
        e.compressed = zip.substr(data, compressed);
        entries.push_back(std::move(e));
        at += 46 + skip;
    }
    return entries;
}

// A copy of the EPUB whose title ends in " #serial"; the other entries are copied as stored. Empty when the book has
// no title to change.
std::string retitled(const std::string& path, int serial) {
    std::string zip;
    if (!core::Paths::readFile(path, zip)) return {};
    auto entries = storedEntries(zip);
    auto archive = ZipArchive::archiveWithFile(path);
    if (entries.empty() || !archive) return {};
    auto container = archive->dataForEntryNamed("META-INF/container.xml");
    if (!container) return {};
    const std::string text(container->begin(), container->end());
    const auto key = text.find("full-path=\"");
    if (key == std::string::npos) return {};
    const std::string opfName = text.substr(key + 11, text.find('"', key + 11) - key - 11);
    for (auto& e : entries) {
        if (e.name != opfName) continue;
        auto data = archive->dataForEntryNamed(opfName);
        if (!data) return {};
        std::string opf(data->begin(), data->end());
        const auto title = opf.find("<dc:title");
        const auto close = title == std::string::npos ? title : opf.find("</dc:title>", title);
        if (close == std::string::npos) return {};
        opf.insert(close, " #" + std::to_string(serial));
        e = ziptest::Entry{opfName, opf};
        return ziptest::build(entries);
    }
    return {};
}

// n books with titles of their own, made from the corpus in turn (each made once per run of the program).
void preparePool(std::size_t n) {
    for (std::size_t i = gPool.size(); i < n; ++i) {
        const std::string& source = gCorpus[i % gCorpus.size()];
        const std::string to = benchshell::gRoot + "/pool/" + std::to_string(i) + "-" + fs::path(source).filename().string();
        fs::create_directories(benchshell::gRoot + "/pool");
        const std::string bytes = retitled(source, static_cast<int>(i));
        if (bytes.empty())
            fs::copy_file(source, to, fs::copy_options::overwrite_existing);
        else
            core::Paths::writeFileAtomically(to, bytes.data(), bytes.size());
        gPool.push_back(to);
    }
}

// The user's copy of the first n books into the folder; settled, as files a while old are.
void dropBooks(const std::string& folder, std::size_t n) {
    std::vector<std::string> sources(gPool.begin(), gPool.begin() + static_cast<std::ptrdiff_t>(n)), names;
    for (const auto& source : sources) names.push_back(fs::path(source).filename().string());
    benchshell::dropFiles(folder, sources, names);
}

// Until every book is in the library, or the downloads hold nothing more to do (a book that fails stays failed). The
// books are counted as the library announces them: this is asked at every turn of the loop, and a query of the
// database there would be main-thread work of the bench's own, not the program's.
bool importsSettled(FVLibrary& library, std::size_t imported, std::size_t expected) {
    if (imported >= expected) return true;
    return !library.sharedFolderPassPending() && benchshell::downloadsSettled();
}

// The books the library announces as imported, the sample books of a fresh install aside.
core::ObserverToken countImports(std::vector<Clock::time_point>& imports) {
    return core::NotificationCenter::defaultCenter().addObserver(
        FVLibrary::ImportedBookNotification, {}, [&imports](const core::Notification& note) {
            auto* book = std::any_cast<std::shared_ptr<FVBook>>(&note.payload);
            const bool sample = book && *book &&
                                ((*book)->UUID() == FolivoAppDelegate::WelcomeBookUUID ||
                                 (*book)->UUID() == FolivoAppDelegate::SecondBookUUID);
            if (!sample) imports.push_back(Clock::now());
        });
}

struct PassRun {
    double ms = 0;
    double longestStallMs = 0;  // the same heartbeat, for the machine's own noise beside the whole program's
};

// The folder pass alone over the first n books of the pool: the time from the pass to the last book, in ms.
PassRun passOnly(std::size_t n, int run) {
    const std::string dir = benchshell::freshContainer("pass-" + std::to_string(run));
    PassRun result;
    {
        benchshell::PassLibrary pass(dir);
        dropBooks(FVStringAdditions::stringWithImportExportPath(), n);
        benchshell::drainMainLoop();
        std::vector<Clock::time_point> imports;
        auto observer = countImports(imports);
        benchshell::Heartbeat heartbeat(0.005, nullptr);
        const auto start = Clock::now();
        pass.library->importFileSystemBooks();
        core::runMainLoopUntil([&] { return importsSettled(*pass.library, imports.size(), n); }, 900);
        result = PassRun{msBetween(start, Clock::now()), heartbeat.longestStallMs};
    }
    benchshell::removeAll(dir);
    return result;
}

struct WholeRun {
    double launchMs = 0;
    double firstTurnMs = 0;
    double firstFrameMs = 0;
    double firstToLastMs = 0;
    double longestStallMs = 0;
    int stallsOver50 = 0;
    int frames = 0;
    std::size_t imported = 0;
};

// The shell launched on a fresh install; the books waiting before the launch, or copied in while it runs.
WholeRun wholeProgram(std::size_t n, bool whileRunning, int run) {
    const std::string dir = benchshell::freshContainer("whole-" + std::to_string(run));
    const std::string documents = FVStringAdditions::stringWithImportExportPath();
    if (!whileRunning) dropBooks(documents, n);
    benchshell::drainMainLoop();
    WholeRun result;
    std::vector<Clock::time_point> imports, frames;
    auto observer = countImports(imports);

    // Stalls count once the window has drawn its first frame.
    struct Frames {
        Clock::time_point first{};
        std::vector<Clock::time_point>* all;
    } painting{{}, &frames};
    Clock::time_point& firstFrame = painting.first;
    auto heartbeat =
        std::make_unique<benchshell::Heartbeat>(0.005, [&] { return firstFrame != Clock::time_point{}; });
    const auto launchStart = Clock::now();

    benchshell::Shell shell("app.folivo.WholeProgramImportBench");
    const auto& delegate = shell.delegate;
    result.launchMs = msBetween(launchStart, Clock::now());
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(delegate->window()->gtkWindow()));
    gulong painted = clock ? g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Frames* f) {
                                                          const auto now = Clock::now();
                                                          if (f->first == Clock::time_point{}) f->first = now;
                                                          f->all->push_back(now);
                                                      }),
                                                      &painting)
                           : 0;
    core::runMainLoopUntil([&] { return firstFrame != Clock::time_point{} && FVLibrary::sharedLibrary(); }, 30);
    result.firstFrameMs = msBetween(launchStart, firstFrame);
    auto* library = FVLibrary::sharedLibrary();
    std::thread copier;
    if (whileRunning) {
        // The user's copy, made by another program: it holds up nothing in this one.
        core::runMainLoopUntil([&] { return delegate->steps().size() > 2; }, 30);
        copier = std::thread([documents, n] { dropBooks(documents, n); });
    }
    if (library) core::runMainLoopUntil([&] { return importsSettled(*library, imports.size(), n); }, 900);
    if (copier.joinable()) copier.join();
    result.firstTurnMs = heartbeat->firstTurn ? msBetween(launchStart, *heartbeat->firstTurn) : 0;
    result.longestStallMs = heartbeat->longestStallMs;
    result.stallsOver50 = heartbeat->stallsOver50;
    heartbeat.reset();
    if (painted) g_signal_handler_disconnect(clock, painted);
    observer.reset();
    result.imported = imports.size();
    if (imports.size() >= 2) {
        result.firstToLastMs = msBetween(imports.front(), imports.back());
        result.frames = static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](Clock::time_point t) {
            return t >= imports.front() && t <= imports.back();
        }));
    }
    shell.terminate();
    benchshell::removeAll(dir);
    return result;
}

void BM_WholeProgramImport(benchmark::State& state) {
    const bool whileRunning = state.range(0) != 0;
    const auto n = static_cast<std::size_t>(state.range(1));
    preparePool(n);
    static int run = 0;
    WholeRun worst;
    PassRun pass;
    for (auto _ : state) {
        state.PauseTiming();
        pass = passOnly(n, run);
        state.ResumeTiming();
        const WholeRun r = wholeProgram(n, whileRunning, run++);
        worst.launchMs = std::max(worst.launchMs, r.launchMs);
        worst.firstTurnMs = std::max(worst.firstTurnMs, r.firstTurnMs);
        worst.firstFrameMs = std::max(worst.firstFrameMs, r.firstFrameMs);
        worst.firstToLastMs = std::max(worst.firstToLastMs, r.firstToLastMs);
        worst.longestStallMs = std::max(worst.longestStallMs, r.longestStallMs);
        worst.stallsOver50 = std::max(worst.stallsOver50, r.stallsOver50);
        worst.frames = std::max(worst.frames, r.frames);
        worst.imported = r.imported;
    }
    state.SetLabel(whileRunning ? "dropped while running" : "waiting before start");
    const double seconds = worst.firstToLastMs / 1e3;
    state.counters["books_per_s"] = seconds > 0 && worst.imported > 1 ? static_cast<double>(worst.imported - 1) / seconds : 0;
    state.counters["pass_books_per_s"] = pass.ms > 0 ? static_cast<double>(n) / (pass.ms / 1e3) : 0;
    // The whole program's time for n books at its first-to-last rate, over the pass's time for them.
    state.counters["whole_to_pass"] = pass.ms > 0 && seconds > 0 && worst.imported > 1
                                          ? (worst.firstToLastMs * static_cast<double>(n) /
                                             static_cast<double>(worst.imported - 1)) /
                                                pass.ms
                                          : 0;
    state.counters["pass_longest_stall_ms"] = pass.longestStallMs;
    state.counters["launch_ms"] = worst.launchMs;
    state.counters["longest_stall_ms"] = worst.longestStallMs;
    state.counters["stalls_over_50ms"] = worst.stallsOver50;
    state.counters["first_turn_ms"] = worst.firstTurnMs;
    state.counters["first_frame_ms"] = worst.firstFrameMs;
    state.counters["frames"] = worst.frames;
    state.counters["not_imported"] = static_cast<double>(n - std::min(n, worst.imported));
}
BENCHMARK(BM_WholeProgramImport)
    ->ArgNames({"while_running", "books"})
    ->ArgsProduct({{0, 1}, {50, 200, 400}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gCorpus = benchshell::corpusBooks("epub");
    if (gCorpus.empty()) {
        std::fprintf(stderr, "no corpus at %s/corpus/epub\n", FOLIVO_SHARED_DIR);
        return 1;
    }
    return benchshell::main(argc, argv, "folivo-whole-import-bench", true);
}

// The EPUB page view over the real web view, as the reading screen drives it:
// - a round trip to the page script (goal: median under 1 ms);
// - a moby-dick chapter from the section load to the page shown (goal: under 150 ms);
// - the next screen within a section (goal: under 16 ms);
// - the first page of a generated single-section book of 1, 2 and 5 MB, hyphenation off, and
//   its reload after a font-size change (goals at 5 MB: under 3 s and under 2 s; time grows
//   no faster than the size), in a page view whose web process has started;
// - the same books as a reader meets them: packed, imported (unpacked on the way, as the
//   downloads and the shared folder do), opened on the reading screen, in the page process the
//   program keeps started, until the page shows, and reloaded there by a font-size change.
// The long-section runs count the processor time of the program and of every process below
// it ("cpu_s": the web processes inside their sandbox processes, the network process), since
// a loaded machine stretches the wall time; the reading-screen runs also count the window's
// frames drawn while the page loads ("frames": the loading spinner's steps, about twelve a
// second, and the changes around them).
// Run by hand under xvfb-run; the web process is started before anything is timed.
//
// Findings on the long sections (a heavily loaded machine, load average 20 to 40):
// - Most of the time was the web engine painting: the body's columns overflowed it unclipped
//   and the body was shifted with a transform, so after each layout the engine painted every
//   page of the section. At 5 MB the web process spent about 12 s of processor time on a
//   first page, about 9 s of it after the page script had already answered (the answer to
//   "paginate();" reached the program 7 s after the script finished). The body now clips its
//   columns and is scrolled to its page: the painting takes some 70 ms.
// - The engine laid a long section out again and again while parsing it; the template now
//   keeps the body out of the layout until "paginate();" (alternating runs at 5 MB: 5.5 and
//   5.8 against 8.5 and 7.4 processor seconds).
// - Waits: the page view's wait for the page's size asks the page with 1 s time-outs for up
//   to 3 s, and took the full 4 s while the engine painted; the main loop's 1 ms sleeps
//   (mended on main) stretched every script round trip. The reading screen forced
//   "highlightAnnotations([], []);" on a page view that had loaded nothing yet, which waited
//   2.3 s for its web process to start; nothing is sent before a section has loaded.
// - "cpu_s" missed most of the web process: a snapshot of all processes' totals was taken
//   while the previous page view's web process (seconds of processor time) was still ending,
//   and it had gone by the second snapshot, so its time was subtracted. Each process is now
//   counted from its own snapshot. There is no separate GPU process; the web processes run
//   under two sandbox processes each, and the network process is a child.
// - What is left is the engine's column layout itself (about 4 to 6 processor seconds at
//   5 MB here), the section parser (0.3 to 0.8 s at 5 MB) and handing the page's text to the
//   web process. A font-size change reloads the section (parse, page, layout) as before.
// - The reading-screen run once met "Unreadable Book Format": it deleted the expanded copy to
//   open the book anew, but opening a packed book expands it in place of the packed file, so
//   that copy was the book's only one. Each opening now imports the book anew.
// - The page view's font-scale reload timed only its first round: each round put the scale
//   back before the next without reloading, so the next reload asked for the size the page
//   already had and cost nothing (a median of 0.46 s at 5 MB against 1.2-1.3 s for a real
//   reload). Each round now reloads at the other size, as the reading screen's run does.
// - The reading screen's first page started a page process inside its timing while the page
//   view's was started before: the reading page now takes the page process the program keeps
//   started (as it does from its window's first frame), so both are timed with a started one.
// - The reading screen's first page timed the screen's closing too (the book let go and a
//   tenth of a second of the main loop for it, in the loop's body after the timing resumed):
//   some 100 to 150 ms on every figure. Both kinds of run now close untimed.
// Figures (Release, same loaded machine; wall time / processor time of all processes):
//   jsRoundTrip median 866 us (CPU 172 us); chapterLoad 96.8 ms; nextScreen 1.43 ms;
//   generatedSection first page 1/2/5 MB: 2466 / 5154 / 11488 ms, cpu_s 1.51 / 3.15 / 6.52
//   (before: 5 MB 14.4 to 16.6 s, about 12 s in the web process alone);
//   font-scale reload 1/2/5 MB: 2427 / 4270 / 11297 ms, cpu_s 1.62 / 3.14 / 8.73;
//   readingScreenSection first page 1/2/5 MB (before the annotation call was dropped; it
//   includes expanding the book and starting a web process): 7963 / 8562 / 21412 ms,
//   cpu_s 7.5 / 10.0 / 21.0; its reload 5784 / 8414 / 18243 ms, cpu_s 3.8 / 8.4 / 16.4.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "BenchWindow.h"
#include "BuildConfig.h"
#include "FVBookController.h"
#include "FVBookViewDelegate.h"
#include "FVEPUBBookView.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "db/FMDatabase.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "support/ReaderBenchFixture.h"

namespace fs = std::filesystem;

namespace {

std::string scratchFolder() {
    static std::string dir = [] {
        gchar* d = g_dir_make_tmp("folivo-page-bench-XXXXXX", nullptr);
        std::string s = d ? d : "/tmp";
        g_free(d);
        return s;
    }();
    return dir;
}

struct CountingDelegate : FVBookViewDelegate {
    int finished = 0;
    int failed = 0;
    void bookViewDidFinishLoad(FVBookView&) override { ++finished; }
    void bookViewDidFailLoadWithError(FVBookView&, const core::Error&) override { ++failed; }
    void bookViewDidChangeHighlights(FVBookView&) override {}
    void bookViewApproximatesLoadTime(FVBookView&, double) override {}
    double bookViewWillLoadReadPosition(FVBookView&, double, int, bool) override { return 0.0; }
    bool bookViewShouldTraverseLink(FVBookView&, const std::optional<net::URL>&) override { return true; }
};

// A page view in a window of the tablet's size, over a book unpacked into its own folder.
struct Reader {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVEPUBBookView> view;
    CountingDelegate delegate;

    explicit Reader(const std::shared_ptr<FVBookContent>& content) {
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        window->makeKeyAndVisible();
        core::runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtkWindow())); }, 10.0);
        view = std::dynamic_pointer_cast<FVEPUBBookView>(FVBookView::bookViewForContent(content, window->bounds()));
        window->addSubview(view);
        view->setDelegate(&delegate);
        core::runMainLoopUntil([&] { return gtk_widget_get_width(view->host().view()->widget()) > 0; }, 10.0);
    }
    ~Reader() {
        view->setDelegate(nullptr);
        view->removeFromSuperview();
    }
    // Asks for the target and waits until the page shows it.
    bool go(const FVBookTargetPosition& target) {
        const int before = delegate.finished, failures = delegate.failed;
        if (!view->loadBookTargetPosition(target)) return false;
        return core::runMainLoopUntil([&] { return delegate.finished > before || delegate.failed > failures; },
                                      120.0) &&
               delegate.failed == failures;
    }
};

std::shared_ptr<FVEPUBBookContent> unpacked(const std::string& file, const std::string& name) {
    const std::string folder = scratchFolder() + "/" + name;
    auto packed = std::make_shared<FVEPUBBookContent>(file, "");
    if (!packed->explodeToDirectory(folder, true, nullptr)) return nullptr;
    return std::make_shared<FVEPUBBookContent>(folder, scratchFolder() + "/" + name + ".cache");
}

std::shared_ptr<FVEPUBBookContent> mobyDick() {
    static std::shared_ptr<FVEPUBBookContent> content =
        unpacked(std::string(FOLIVO_SHARED_DIR) + "/corpus/epub/moby-dick.epub", "moby-dick");
    return content;
}

void jsRoundTrip(benchmark::State& state) {
    auto content = mobyDick();
    if (!content) return state.SkipWithError("moby-dick.epub is missing from the corpus");
    Reader reader(content);
    if (!reader.go(FVBookTargetPosition::initWithReadPosition(10))) return state.SkipWithError("no page");
    for (auto _ : state) benchmark::DoNotOptimize(reader.view->js("document.body.childElementCount;"));
}
BENCHMARK(jsRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void chapterLoad(benchmark::State& state) {
    auto content = mobyDick();
    if (!content) return state.SkipWithError("moby-dick.epub is missing from the corpus");
    Reader reader(content);
    reader.go(FVBookTargetPosition::initWithReadPosition(11));
    int chapter = 10;
    for (auto _ : state) {
        if (!reader.go(FVBookTargetPosition::initWithReadPosition(chapter))) return state.SkipWithError("no load");
        chapter = chapter == 10 ? 11 : 10;  // another section each time, so each one loads
    }
}
BENCHMARK(chapterLoad)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void nextScreen(benchmark::State& state) {
    auto content = mobyDick();
    if (!content) return state.SkipWithError("moby-dick.epub is missing from the corpus");
    Reader reader(content);
    if (!reader.go(FVBookTargetPosition::initWithReadPosition(10))) return state.SkipWithError("no page");
    state.counters["pages"] = reader.view->pageCount();
    for (auto _ : state) {
        if (reader.view->page() >= reader.view->pageCount()) {
            state.PauseTiming();
            reader.go(FVBookTargetPosition::initWithSection(10, 1));
            state.ResumeTiming();
        }
        reader.go(FVBookTargetPosition::initWithSection(10, reader.view->page() + 1));
    }
}
BENCHMARK(nextScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor seconds by process: this one and every process below it (the web processes run
// inside sandbox processes of their own; the network process is a child).
std::map<long, double> processorTimes() {
    std::map<long, long> parents;
    std::map<long, double> times;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !g_ascii_isdigit(name[0])) continue;
        std::ifstream file(entry.path() / "stat");
        std::string line;
        if (!std::getline(file, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state, skip;
        long ppid = 0;
        fields >> state >> ppid;
        for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp .. cmajflt
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        const long pid = std::stol(name);
        parents[pid] = ppid;
        times[pid] = static_cast<double>(user + system) / ticks;
    }
    const long self = getpid();
    std::map<long, double> ours;
    for (const auto& [pid, time] : times) {
        bool below = pid == self;
        for (long up = parents[pid], depth = 0; !below && up > 1 && depth < 16; up = parents[up], ++depth)
            below = up == self;
        if (below) ours[pid] = time;
    }
    return ours;
}

// The processor seconds spent since the snapshot. A process is counted from the snapshot on,
// or whole when it started later; one that ended meanwhile (the web process of a page view
// closed just before) is left out rather than subtracted.
double cpuSecondsSince(const std::map<long, double>& before) {
    double seconds = 0.0;
    for (const auto& [pid, time] : processorTimes()) {
        const auto found = before.find(pid);
        seconds += time - (found == before.end() ? 0.0 : std::min(time, found->second));
    }
    return seconds;
}

// The folder of an unpacked one-section book of about megabytes of text.
std::string generatedFolder(int megabytes) {
    const std::string folder = scratchFolder() + "/generated-" + std::to_string(megabytes);
    for (const auto& [name, text] : readerbench::generatedSectionBook(megabytes, "long")) {
        const std::string path = folder + "/" + name;
        core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
        core::Paths::writeFileAtomically(path, text.data(), text.size());
    }
    return folder;
}

std::shared_ptr<FVEPUBBookContent> generated(int megabytes) {
    const std::string folder = generatedFolder(megabytes);
    return std::make_shared<FVEPUBBookContent>(folder, folder + ".cache");
}

// The sizes of the long-section runs, each opened anew and reloaded after a font-size change.
void sectionRuns(benchmark::internal::Benchmark* b) {
    b->ArgNames({"MB", "reload"});
    for (int reload : {0, 1})
        for (int megabytes : {1, 2, 5}) b->Args({megabytes, reload});
    b->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

// Puts the font size back and reports the processor time of a run.
void finishSectionRun(benchmark::State& state, float scale, double cpu, bool reload) {
    FolivoDefaults::sharedDefaults().setFontScale(scale);
    state.counters["cpu_s"] = cpu / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.SetLabel(reload ? "font-scale reload" : "first page");
}

void generatedSection(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const bool reload = state.range(1) != 0;
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    defaults.setHyphenationLanguage(std::string("none"));
    const float scale = defaults.fontScale();
    auto content = generated(megabytes);
    Reader reader(content);
    if (reload && !reader.go(FVBookTargetPosition::initWithReadPosition(0.5))) return state.SkipWithError("no page");
    double cpu = 0.0;
    int round = 0;
    for (auto _ : state) {
        if (reload) {
            // Each reload is at another size than the page shows, as on the reading screen: a
            // size the page already has is no reload.
            state.PauseTiming();
            defaults.setFontScale(++round % 2 ? scale * 1.25f : scale);
            const auto cpuBefore = processorTimes();
            state.ResumeTiming();
            const int before = reader.delegate.finished;
            reader.view->reloadAtReadPosition(reader.view->readPosition());
            core::runMainLoopUntil([&] { return reader.delegate.finished > before || reader.delegate.failed; }, 120.0);
            cpu += cpuSecondsSince(cpuBefore);
        } else {
            // The first page of a book opened anew.
            state.PauseTiming();
            auto fresh = std::make_unique<Reader>(content);
            fresh->view->js("1");  // its web process starts here, as the goal takes it started
            const auto cpuBefore = processorTimes();
            state.ResumeTiming();
            if (!fresh->go(FVBookTargetPosition::initWithReadPosition(0))) return state.SkipWithError("no page");
            state.PauseTiming();
            cpu += cpuSecondsSince(cpuBefore);
            state.counters["pages"] = fresh->view->pageCount();
            fresh.reset();  // as on the reading screen, the closing is not timed
            state.ResumeTiming();
        }
    }
    finishSectionRun(state, scale, cpu, reload);
}
BENCHMARK(generatedSection)->Apply(sectionRuns);

// The generated book packed as a reader gets it and imported into the library, each time as
// another book (its own identifier).
std::shared_ptr<FVBook> importGenerated(int megabytes) {
    static int imports = 0;
    if (!FVLibrary::sharedLibrary()) {
        auto db = FMDatabase::databaseWithPath(scratchFolder() + "/DB.dat");
        db->open();
        FVLibrary::setSharedLibrary(std::make_shared<FVLibrary>(db));
    }
    const std::string identifier = "long-" + std::to_string(++imports);
    const std::string file = scratchFolder() + "/" + identifier + ".epub";
    if (!readerbench::writeGeneratedSectionBook(file, megabytes, identifier)) return nullptr;
    // Unpacked before it goes into the library, as a book that comes through the downloads or
    // the shared folder is.
    auto content = std::make_shared<FVEPUBBookContent>(file, "");
    if (!content->explodeToDirectory(file + ".explode", false, nullptr)) return nullptr;
    return FVLibrary::sharedLibrary()->importBookWithContent(content, "file://" + file, false, std::nullopt,
                                                             std::nullopt, "", "", "");
}

using readerbench::settled;

// The reading screen in a window of the tablet's size.
struct ReadingScreen {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVBookController> reader;
    std::unique_ptr<benchwindow::FrameCounter> painted;  // the window's frames drawn so far
    ReadingScreen() {
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        reader = std::make_shared<FVBookController>();
        window->setRootViewController(reader);
        window->makeKeyAndVisible();
        core::runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtkWindow())); }, 10.0);
        painted = std::make_unique<benchwindow::FrameCounter>(GTK_WIDGET(window->gtkWindow()));
    }
    ~ReadingScreen() {
        painted.reset();
        reader->setBook(nullptr);
        core::runMainLoopFor(0.1);
    }
};

// A generated single-section book imported into the library and opened on the reading screen:
// from the book handed to the screen to its first page shown, or the reload after a font-size
// change there. Hyphenation off, as above.
void readingScreenSection(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const bool reload = state.range(1) != 0;
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    defaults.setHyphenationLanguage(std::string("none"));
    defaults.setPageEffect(std::string("None"));
    defaults.setEnableTips(false);
    const float scale = defaults.fontScale();
    std::unique_ptr<ReadingScreen> kept;
    if (reload) {
        auto book = importGenerated(megabytes);
        if (!book) return state.SkipWithError("the book did not import");
        kept = std::make_unique<ReadingScreen>();
        kept->reader->setBook(book);
        if (!core::runMainLoopUntil([&] { return settled(*kept->reader); }, 300.0))
            return state.SkipWithError("the book did not open");
    }
    double cpu = 0.0;
    int round = 0;
    int frames = 0;
    for (auto _ : state) {
        if (reload) {
            const auto before = processorTimes();
            const int framesBefore = kept->painted->frames();
            // The setting announces itself; the screen reloads its page at once.
            defaults.setFontScale(++round % 2 ? scale * 1.25f : scale);
            if (!core::runMainLoopUntil([&] { return settled(*kept->reader); }, 300.0))
                return state.SkipWithError("no reload");
            cpu += cpuSecondsSince(before);
            frames += kept->painted->frames() - framesBefore;
        } else {
            state.PauseTiming();
            auto book = importGenerated(megabytes);
            if (!book) return state.SkipWithError("the book did not import");
            // The page process the program keeps started, as for a book opened a while after
            // the last one (the page view's runs likewise start theirs untimed).
            core::runMainLoopUntil([] { return ui::WebView::spareIsReady(); }, 30.0);
            auto screen = std::make_unique<ReadingScreen>();
            const auto before = processorTimes();
            const int framesBefore = screen->painted->frames();
            state.ResumeTiming();
            screen->reader->setBook(book);
            if (!core::runMainLoopUntil([&] { return settled(*screen->reader); }, 300.0)) {
                const std::string why = "the book did not open: " + screen->reader->statusText().value_or("") +
                                        (screen->reader->contentRendered() ? ", rendered" : "") +
                                        (screen->reader->loading() ? ", loading" : "");
                return state.SkipWithError(why.c_str());
            }
            state.PauseTiming();
            cpu += cpuSecondsSince(before);
            frames += screen->painted->frames() - framesBefore;
            state.counters["pages"] = screen->reader->bookView()->pageCount();
            screen.reset();  // its closing is no part of the opening
            state.ResumeTiming();
        }
    }
    defaults.setFontScale(scale);
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cpu_s"] = cpu / runs;
    state.counters["frames"] = frames / runs;
    state.SetLabel(reload ? "font-scale reload" : "first page");
}
BENCHMARK(readingScreenSection)
    ->ArgNames({"MB", "reload"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({5, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({5, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gtk_init();
    core::markMainThread();
    core::Paths::setContainerRootForTesting(scratchFolder() + "/container");
    // As in the program from its window's first frame: a page process waits for the next page.
    ui::WebView::setKeepsSpareReady(true);
    {
        // The web process starts here, not inside the first measurement.
        auto content = mobyDick();
        if (content) Reader(content).go(FVBookTargetPosition::initWithReadPosition(0));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ui::WebView::setKeepsSpareReady(false);
    FVLibrary::setSharedLibrary(nullptr);
    fs::remove_all(scratchFolder());
    return 0;
}

// The EPUB page view over the real web view, as the reading screen drives it:
// - a round trip to the page script (goal: median under 1 ms);
// - a moby-dick chapter from the section load to the page shown (goal: under 150 ms);
// - the next screen within a section (goal: under 16 ms);
// - the first page of a generated single-section book of 1, 2 and 5 MB, hyphenation off, and
//   its reload after a font-size change (goals at 5 MB: under 3 s and under 2 s; time grows
//   no faster than the size). These count the processor time of the program and of its web
//   processes as well ("cpu_s"), since a loaded machine stretches the wall time.
// Run by hand under xvfb-run; the web process is started before anything is timed.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "BuildConfig.h"
#include "FVBookViewDelegate.h"
#include "FVEPUBBookView.h"
#include "FolivoDefaults.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Window.h"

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

// Processor seconds of this process and of every process below it: the web processes run
// inside a sandbox process of their own.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::map<long, long> parents;
    std::map<long, double> times;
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
    for (const auto& [pid, time] : times) {
        if (pid == self) continue;
        for (long up = parents[pid], depth = 0; up > 1 && depth < 16; up = parents[up], ++depth)
            if (up == self) {
                seconds += time;
                break;
            }
    }
    return seconds;
}

// The folder of an unpacked one-section book of about megabytes of text.
std::string generatedFolder(int megabytes) {
    const std::string folder = scratchFolder() + "/generated-" + std::to_string(megabytes);
    const auto write = [](const std::string& path, const std::string& text) {
        core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
        core::Paths::writeFileAtomically(path, text.data(), text.size());
    };
    std::string body;
    const std::size_t wanted = static_cast<std::size_t>(megabytes) << 20;
    for (int i = 0; body.size() < wanted; ++i)
        body += "<p>Paragraph " + std::to_string(i) +
                " of a very long single section, written so that the page script has a great deal of text to lay "
                "out in columns, and the section parser a great deal to rebuild.</p>\n";
    write(folder + "/mimetype", "application/epub+zip");
    write(folder + "/META-INF/container.xml",
          "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
          "<rootfiles><rootfile full-path=\"OPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
          "</rootfiles></container>");
    write(folder + "/OPS/content.opf",
          "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
          "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Long</dc:title>"
          "<dc:identifier id=\"id\">long</dc:identifier><dc:language>en</dc:language></metadata><manifest>"
          "<item id=\"one\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
          "<spine><itemref idref=\"one\"/></spine></package>");
    write(folder + "/OPS/one.xhtml",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
          "<title>Long</title></head><body>" +
              body + "</body></html>");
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
    double cpu = 0.0;
    for (auto _ : state) {
        if (reload) {
            state.PauseTiming();
            defaults.setFontScale(scale);
            reader.go(FVBookTargetPosition::initWithReadPosition(0.5));
            defaults.setFontScale(scale * 1.25f);
            const double cpuBefore = cpuSeconds();
            state.ResumeTiming();
            const int before = reader.delegate.finished;
            reader.view->reloadAtReadPosition(reader.view->readPosition());
            core::runMainLoopUntil([&] { return reader.delegate.finished > before || reader.delegate.failed; }, 120.0);
            cpu += cpuSeconds() - cpuBefore;
        } else {
            // The first page of a book opened anew.
            state.PauseTiming();
            Reader fresh(content);
            const double cpuBefore = cpuSeconds();
            state.ResumeTiming();
            if (!fresh.go(FVBookTargetPosition::initWithReadPosition(0))) return state.SkipWithError("no page");
            state.PauseTiming();
            cpu += cpuSeconds() - cpuBefore;
            state.counters["pages"] = fresh.view->pageCount();
            state.ResumeTiming();
        }
    }
    finishSectionRun(state, scale, cpu, reload);
}
BENCHMARK(generatedSection)->Apply(sectionRuns);

}  // namespace

int main(int argc, char** argv) {
    gtk_init();
    core::markMainThread();
    core::Paths::setContainerRootForTesting(scratchFolder() + "/container");
    {
        // The web process starts here, not inside the first measurement.
        auto content = mobyDick();
        if (content) Reader(content).go(FVBookTargetPosition::initWithReadPosition(0));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(scratchFolder());
    return 0;
}

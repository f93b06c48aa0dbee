// The reading screen's answer to a finger: a book imported into a library and open on the
// reading screen, a page of text settled, input fed in where the pointer and the touch screen
// feed the gesture view.
// - backwardSlideStartUncached: from the move that starts a backward curl to both turn
//   pictures set, with no picture of the previous screen kept (one offset, one picture of the
//   page container, a reset). Goal: under 60 ms; at 1536 x 2048 at most 4.5 times its
//   768 x 1024 figure ("x_768x1024").
// - forwardSlideStartCached, backwardSlideStartCached: the same with the pictures kept (the
//   current screen's, and the previous one after a forward turn). Goal: under 2 ms.
// - curlMove, slideMove: one horizontal move of a running slide, with a turn effect (no
//   rendering: under 0.5 ms) and with the slide effect (one script call: under 1 ms).
// - spreadStart: from the first taken two-finger spread to the preview surface painted in a
//   frame (the handler alone as "handler_ms"). Goal: under 60 ms.
// - containerSnapshot: one picture of the page container. Every other figure is also given as
//   a multiple of it ("x_snapshot"), measured in the same run with the same book and window:
//   the machine is shared and loaded, and the ratio travels better than the time.
// Each runs on the corpus book at 768 x 1024 and 1536 x 2048, and on generated one-section
// books of 1 and 5 MB at 768 x 1024: none of them may grow with the section. The larger window
// needs a virtual screen at least 2048 points high; on a smaller one its runs fail saying so. A run fails
// (skipped with the reason) when the state it measures was not reached: no slide started, no
// kept picture, no preview.
// Run under xvfb-run dbus-run-session (the page is a web view):
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- build-bench/bench/reader_gesture_bench
//   (with --benchmark_repetitions=3 --benchmark_report_aggregates_only=true for medians; the
//   1536 x 2048 runs with their 768 x 1024 yardstick under -screen 0 1600x2100x24 and
//   --benchmark_filter=moby-dick)
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchLibrary.h"
#include "FVBookScreenView.h"
#include "FVBookTargetPosition.h"
#include "FVGestureView.h"
#include "FolivoDefaults.h"
#include "platform/core/MainLoop.h"
#include "support/ReaderBenchFixture.h"

namespace {

using readerbench::OpenReader;
using Clock = std::chrono::steady_clock;

// A book and a window: the corpus book (megabytes 0) or a generated one-section book.
struct Setup {
    int megabytes;
    int width;
    int height;
    std::string name() const {
        return std::string(megabytes ? "section:" + std::to_string(megabytes) + "MB" : "moby-dick") + "/" +
               std::to_string(width) + "x" + std::to_string(height);
    }
};

const std::vector<Setup> kSetups = {{0, 768, 1024}, {0, 1536, 2048}, {1, 768, 1024}, {5, 768, 1024}};

std::unique_ptr<OpenReader> gOpen;
int gOpenSetup = -1;
// The section of at least four pages whose page 2 each benchmark starts on.
int gHomeSection = 0;
// The hyphenation setting the corpus book is read with.
std::optional<std::optional<std::string>> gHyphenation;
// The container pictures' mean seconds of each setup, one a repetition.
std::map<int, std::vector<double>> gSnapshotSeconds;
// The backward uncached start's mean seconds of each setup.
std::map<int, std::vector<double>> gUncachedSeconds;

// The reader of the setup, opened when another setup's (or none) is open.
OpenReader* readerFor(int setup) {
    if (gOpenSetup == setup) return gOpen.get();
    gOpen.reset();
    gOpenSetup = setup;
    const Setup& s = kSetups[setup];
    auto& defaults = FolivoDefaults::sharedDefaults();
    if (!gHyphenation) gHyphenation = defaults.hyphenationLanguage();
    defaults.setPageEffect(std::string("Curl"));
    defaults.setTransitionDuration(0.1);
    defaults.setEnableTips(false);
    defaults.setFontScale(1.0f);
    defaults.setGestureAdjustsFontSize(true);
    // The long sections are read as the page benchmark reads them: without hyphenation.
    defaults.setHyphenationLanguage(s.megabytes ? std::optional<std::string>("none") : *gHyphenation);
    const std::string folder = benchlibrary::gRoot + "/setup-" + std::to_string(setup);
    if (s.megabytes == 0) {
        gOpen = readerbench::openCorpusReader(folder, "moby-dick.epub", s.width, s.height, {8, 2});
    } else {
        g_mkdir_with_parents(folder.c_str(), 0700);
        const std::string identifier = "long-" + std::to_string(setup);
        const std::string file = folder + "/" + identifier + ".epub";
        if (readerbench::writeGeneratedSectionBook(file, s.megabytes, identifier)) {
            gOpen = readerbench::openReader(folder, file, s.width, s.height, {0, 2});
        } else {
            gOpen = std::make_unique<OpenReader>();
            gOpen->error = "the generated book could not be written";
        }
    }
    if (gOpen->error.empty()) {
        const ui::Rect page = gOpen->reader->outlets().bookContainerView->bounds();
        if (static_cast<int>(page.width()) != s.width || static_cast<int>(page.height()) != s.height)
            gOpen->error = "the page is " + std::to_string(static_cast<int>(page.width())) + "x" +
                           std::to_string(static_cast<int>(page.height())) +
                           ", not the window's size: the screen must hold the whole window";
    }
    // A section of at least four pages, so that the rounds' pages 2 and 3 each have a page on
    // both sides within the section: the turns start where most turns start.
    FVBookController* reader = gOpen->error.empty() ? gOpen->reader.get() : nullptr;
    while (reader && reader->pageCount() < 4) {
        const int next = reader->section() + 1;
        if (next >= reader->positionState().sectionCount) {
            gOpen->error = "no section has four pages";
            break;
        }
        if (!readerbench::showPage(*reader, next, 2)) {
            gOpen->error = "the next section did not show";
            break;
        }
    }
    if (reader) gHomeSection = reader->section();
    return gOpen.get();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

FVGestureView& surface(OpenReader& o) { return *o.reader->outlets().gestureView; }

// Lets the main loop run what is due now (frames, answers) without waiting for more.
void drainMainLoop() {
    for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// Until no slide or turn runs and the page has rested with its picture kept.
bool rest(OpenReader& o) {
    return core::runMainLoopUntil(
        [&] {
            auto image = o.reader->orientedScreenImage();
            return o.reader->sliding() == 0 && surface(o).isUserInteractionEnabled() &&
                   readerbench::settled(*o.reader) && image && image->readPosition() == o.reader->readPosition();
        },
        60);
}

// The setup's reader on page 2 of its home section, whatever the benchmark before left; null
// after marking the benchmark skipped.
OpenReader* readerAtHome(benchmark::State& state, int setup) {
    OpenReader* open = readerbench::readerOrSkip(state, readerFor(setup));
    if (!open) return nullptr;
    FVBookController& reader = *open->reader;
    if (!rest(*open) || ((reader.section() != gHomeSection || reader.page() != 2) &&
                         !(readerbench::showPage(reader, gHomeSection, 2) && rest(*open)))) {
        state.SkipWithError("the reader did not get back to its page");
        return nullptr;
    }
    return open;
}

// Whether the page has another one on the side a slide uncovers within its section, so that
// the slide moves the page rather than meeting the section's edge. Marks the benchmark
// skipped, saying where the page stood, when not.
bool insideSection(benchmark::State& state, const FVBookController& reader, bool forward) {
    if (forward ? reader.page() < reader.pageCount() : reader.page() >= 2) return true;
    const std::string where = "the page (" + std::to_string(static_cast<int>(reader.page())) + " of " +
                              std::to_string(reader.pageCount()) + ") is at an end of its section";
    state.SkipWithError(where.c_str());
    return false;
}

// The figure as a multiple of a container picture of the same setup and run; the picture
// is measured here when the containerSnapshot run was left out.
void reportAgainstSnapshot(benchmark::State& state, OpenReader& o, int setup, double seconds, const char* goal) {
    auto& snapshots = gSnapshotSeconds[setup];
    if (snapshots.empty()) {
        const auto start = Clock::now();
        for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(o.reader->outlets().bookContainerView->snapshotImage());
        snapshots.push_back(std::chrono::duration<double>(Clock::now() - start).count() / 10);
    }
    state.counters["x_snapshot"] = seconds / median(snapshots);
    state.SetLabel(goal);
}

void containerSnapshot(benchmark::State& state, int setup) {
    const double seconds = readerbench::containerSnapshot(state, readerFor(setup));
    if (seconds > 0) gSnapshotSeconds[setup].push_back(seconds);
}

// Ends a slide the benchmark started without turning: back where it started, released.
void springBack(OpenReader& o, ui::Point down) {
    surface(o).pointerFeed().pointerMoved(down);
    surface(o).pointerFeed().pointerReleased(down);
}

enum class Start { BackwardUncached, BackwardCached, ForwardCached };

// Puts the page into the state the start needs; false with the reason when it was not reached.
bool prepareStart(OpenReader& o, Start kind, const char*& why) {
    why = "the page did not rest";
    if (!rest(o)) return false;
    const double before = o.reader->readPosition();
    if (kind == Start::BackwardUncached) {
        // A jump within the section keeps no picture of the previous screen; it alternates
        // between two pages, so that each round jumps.
        const double page = o.reader->page() < 2.5 ? 3.0 : 2.0;
        o.reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(o.reader->section(), page));
    } else if (kind == Start::BackwardCached) {
        // A forward turn keeps the picture of the screen it left.
        o.reader->shiftScreen(1, true);
    } else {
        return true;
    }
    if (!rest(o)) return false;
    why = kind == Start::BackwardUncached ? "the jump did not move the page" : "the forward turn did not move the page";
    return o.reader->readPosition() != before;
}

// The move that starts a curl from the middle of the page, timed from the move to both turn
// pictures set.
void slideStart(benchmark::State& state, int setup, Start kind) {
    OpenReader* open = readerAtHome(state, setup);
    if (!open) return;
    OpenReader& o = *open;
    FolivoDefaults::sharedDefaults().setPageEffect(std::string("Curl"));
    const ui::Rect bounds = surface(o).bounds();
    const ui::Point down{bounds.width() / 2, bounds.height() / 2};
    const bool forward = kind == Start::ForwardCached;
    const double dx = forward ? -60 : 60;
    auto& screen = *o.reader->outlets().bookSnapshotView;
    double total = 0.0;
    for (auto _ : state) {
        const char* why = nullptr;
        if (!prepareStart(o, kind, why)) {
            state.SkipWithError(why);
            break;
        }
        if (!insideSection(state, *o.reader, forward)) break;
        surface(o).pointerFeed().pointerPressed(down);
        const auto start = Clock::now();
        surface(o).pointerFeed().pointerMoved({down.x + dx, down.y});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        const int sliding = o.reader->sliding();
        const bool started = (sliding & 4) && (forward ? (sliding & 8) != 0 : (sliding & 16) != 0);
        const bool pictures = !screen.isHidden() && screen.pageTurnScreenImage() &&
                              (forward || static_cast<bool>(screen.backgroundScreenImage()));
        springBack(o, down);
        if (const char* failure = !started    ? "no slide started"
                                  : !pictures ? "the turn pictures were not set"
                                              : nullptr) {
            state.SkipWithError(failure);
            break;
        }
        if (kind == Start::BackwardCached) {
            // Back to the page it started from, so that the rounds stay in the section.
            if (!rest(o)) {
                state.SkipWithError("the page did not rest");
                break;
            }
            o.reader->shiftScreen(-1, true);
        }
    }
    if (state.iterations() == 0 || state.error_occurred()) return;
    const double mean = total / static_cast<double>(state.iterations());
    if (kind == Start::BackwardUncached) {
        gUncachedSeconds[setup].push_back(mean);
        const Setup& s = kSetups[setup];
        // The larger page held against the smaller one's figure of this run.
        for (std::size_t i = 0; i < kSetups.size(); ++i)
            if (kSetups[i].megabytes == s.megabytes && kSetups[i].width * 2 == s.width && gUncachedSeconds.count(i))
                state.counters["x_768x1024"] = mean / median(gUncachedSeconds[static_cast<int>(i)]);
    }
    reportAgainstSnapshot(state, o, setup, mean, kind == Start::BackwardUncached ? "goal < 60 ms" : "goal < 2 ms");
}

// One move of a running forward slide, with the curl or the slide effect; the main loop runs
// between the moves (not timed), as it does between pointer events.
void slideMove(benchmark::State& state, int setup, const char* effect) {
    OpenReader* open = readerAtHome(state, setup);
    if (!open) return;
    OpenReader& o = *open;
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setPageEffect(std::string(effect));
    const bool turn = o.reader->pageEffectIsTurn();
    const ui::Rect bounds = surface(o).bounds();
    const ui::Point down{bounds.width() * 0.8, bounds.height() / 2};
    const char* why = nullptr;
    if (!prepareStart(o, Start::ForwardCached, why)) {
        defaults.setPageEffect(std::string("Curl"));
        return state.SkipWithError(why);
    }
    if (!insideSection(state, *o.reader, true)) {
        defaults.setPageEffect(std::string("Curl"));
        return;
    }
    auto& feed = surface(o).pointerFeed();
    feed.pointerPressed(down);
    double x = down.x - 60;
    feed.pointerMoved({x, down.y});
    const bool started = (o.reader->sliding() & 12) == 12 && o.reader->outlets().bookSnapshotView->isHidden() != turn;
    double total = 0.0;
    if (started) {
        for (auto _ : state) {
            drainMainLoop();
            // Leftward in steps of two points, then back to the start of the sweep.
            x = x > bounds.width() * 0.2 ? x - 2 : down.x - 60;
            const auto start = Clock::now();
            feed.pointerMoved({x, down.y});
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            total += seconds;
        }
    }
    const bool stillSliding = (o.reader->sliding() & 12) == 12;
    springBack(o, down);
    rest(o);
    defaults.setPageEffect(std::string("Curl"));
    if (!started) return state.SkipWithError("no slide started");
    if (!stillSliding) return state.SkipWithError("the slide ended during the moves");
    reportAgainstSnapshot(state, o, setup, total / static_cast<double>(state.iterations()),
                          turn ? "goal < 0.5 ms" : "goal < 1 ms");
}

// Until the window has painted a frame.
bool waitForPaint(ui::Window& window) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gtkWindow()));
    if (!clock) return false;
    bool painted = false;
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    core::runMainLoopUntil([&] { return painted; }, 10);
    g_signal_handler_disconnect(clock, handler);
    return painted;
}

// From the first taken two-finger spread to the preview surface painted.
void spreadStart(benchmark::State& state, int setup) {
    OpenReader* open = readerAtHome(state, setup);
    if (!open) return;
    OpenReader& o = *open;
    const ui::Rect bounds = surface(o).bounds();
    const double cx = bounds.width() / 2, cy = bounds.height() / 2;
    double total = 0.0, handlers = 0.0;
    for (auto _ : state) {
        if (!rest(o)) {
            state.SkipWithError("the page did not rest");
            break;
        }
        auto& s = surface(o);
        s.touchesBegan({{1, {cx - 84, cy}, {cx - 84, cy}}, {2, {cx + 84, cy}, {cx + 84, cy}}});
        const auto start = Clock::now();
        s.touchesMoved({{1, {cx - 104, cy}, {cx - 84, cy}}, {2, {cx + 104, cy}, {cx + 84, cy}}});
        const auto handled = Clock::now();
        const bool painted = waitForPaint(*o.window);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        handlers += std::chrono::duration<double>(handled - start).count();
        const bool shown = o.reader->resizeView() && o.reader->resizeView() != o.reader->bookView() &&
                           o.reader->bookView()->isHidden() && s.gesture() == FVGestureView::GestureSpreading;
        s.touchesEnded({{1, {cx - 104, cy}, {cx - 104, cy}}, {2, {cx + 104, cy}, {cx + 104, cy}}});
        o.reader->cancelResizeAction();
        const bool closed = core::runMainLoopUntil(
            [&] { return !o.reader->resizeView() && surface(o).isUserInteractionEnabled(); }, 10);
        if (const char* failure = !shown     ? "no preview surface opened"
                                  : !painted ? "no frame was painted"
                                  : !closed  ? "the preview did not close"
                                             : nullptr) {
            state.SkipWithError(failure);
            break;
        }
    }
    if (state.iterations() == 0 || state.error_occurred()) return;
    const double n = static_cast<double>(state.iterations());
    state.counters["handler_ms"] = handlers / n * 1e3;
    reportAgainstSnapshot(state, o, setup, total / n, "goal < 60 ms");
}

void registerBenchmarks() {
    using benchmark::State;
    for (int setup = 0; setup < static_cast<int>(kSetups.size()); ++setup) {
        const std::string suffix = "/" + kSetups[setup].name();
        // Each figure times only its own part (manual time); the yardstick is timed whole.
        auto add = [&](const std::string& name, auto run, int iterations, benchmark::TimeUnit unit) {
            auto* b = benchmark::RegisterBenchmark((name + suffix).c_str(),
                                                   [setup, run](State& state) { run(state, setup); });
            b->Unit(unit)->Iterations(iterations);
            if (name == "containerSnapshot")
                b->UseRealTime();
            else
                b->UseManualTime();
        };
        add("containerSnapshot", containerSnapshot, 30, benchmark::kMillisecond);
        add(
            "backwardSlideStartUncached", [](State& s, int i) { slideStart(s, i, Start::BackwardUncached); }, 15,
            benchmark::kMillisecond);
        add(
            "backwardSlideStartCached", [](State& s, int i) { slideStart(s, i, Start::BackwardCached); }, 15,
            benchmark::kMillisecond);
        add(
            "forwardSlideStartCached", [](State& s, int i) { slideStart(s, i, Start::ForwardCached); }, 15,
            benchmark::kMillisecond);
        add(
            "curlMove", [](State& s, int i) { slideMove(s, i, "Curl"); }, 300, benchmark::kMicrosecond);
        add(
            "slideMove", [](State& s, int i) { slideMove(s, i, "Slide"); }, 200, benchmark::kMicrosecond);
        add("spreadStart", spreadStart, 10, benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    return readerbench::runReaderBenchmarks(argc, argv, "folivo-gesture-bench-XXXXXX", [] { gOpen.reset(); });
}

// The reader's moments as a reader meets them in the whole program: the real shell launched in this process on a
// fresh install with a book from the command line (a copy of the corpus's Moby-Dick, or a generated book of one 5 MB
// section), the window's frames read back from the X server as it shows them.
//
// BM_PageTurn/boundary:{0,1}: the Right key through the window (XTEST) on a page the reader has rested on (1 s, its
// picture kept), within a chapter (its first page) or across a chapter's end (its last page). The page effects are
// alternated turn by turn in the same run (none, slide, curl), each with the default duration, and each gives
//   <effect>_first_ms    from the key to the first frame that shows the new page: the page area differs from the
//                        page left (the animation started, or the new page shown). The position bar along the
//                        window's foot is left out of the comparison: it moves on at the key, in a frame of its own,
//                        before any page is drawn;
//   <effect>_settled_ms  from the key to the first frame from which the window shows the new page for good;
//   <effect>_spinners    turns during which the loading spinner ran.
// Medians of the turns. Goals, as ratios measured in the same run: <effect>_first_x_none (the first frame of a turn
// with an effect over that of none) at most 1, <effect>_settled_over_ms (the settled page less the time of none and
// less the effect's own duration) at most 0, and no spinner on a turn into a chapter the reader could have had
// loaded while resting.
//
// BM_FontSizeStep/book:{0,1}: the font-size step (the command behind the toolbar's buttons, "Save this font size?"
// and the settings alike) on a chapter of Moby-Dick (0) or the 5 MB section (1), steps up and down alternated:
//   step_ms    from the command to the first frame from which the window shows the new page for good (median);
//   spinners   steps during which the loading spinner ran.
//
// The machine is shared: give figures as ratios of the same run, with the load average (load_average counter).
// Run under xvfb-run dbus-run-session:
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build-bench/bench/whole_program_reader_bench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchShell.h"
#include "BenchWindow.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookTargetPosition.h"
#include "FVGestureView.h"
#include "FVProgressBarView.h"
#include "FolivoDefaults.h"
#include "RealInput.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "support/ReaderBenchFixture.h"

namespace {

using benchshell::Clock;
using benchshell::msBetween;

constexpr int kSampleStep = 2;         // every 2nd pixel of every 2nd row of the window
constexpr double kQuietSeconds = 0.3;  // without a frame: the window has settled
constexpr double kRestSeconds = 1.0;   // the reader's time on a page before turning it

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// The frames the window draws while it lives, each with its time and its picture as the X server shows it, and
// whether the spinner ran at any of them.
class FrameRecorder {
public:
    FrameRecorder(GtkWidget* window, testsupport::RealInput& input, const FVBookController& reader)
        : clock_(gtk_widget_get_frame_clock(window)), input_(input), reader_(reader) {
        if (clock_) handler_ = g_signal_connect_swapped(clock_, "after-paint", G_CALLBACK(afterPaint), this);
    }
    ~FrameRecorder() {
        if (handler_) g_signal_handler_disconnect(clock_, handler_);
    }
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    struct Frame {
        Clock::time_point at;
        std::vector<std::uint32_t> pixels;
    };
    std::vector<Frame> frames;
    bool spinner = false;

    // Once the state reached is drawn: the window showed something else than before, and then drew no frame for a
    // while (the web process hands its frames over in its own time). Answers the last picture; empty when nothing
    // changed.
    std::vector<std::uint32_t> settledPicture(const std::vector<std::uint32_t>& before) {
        if (!core::runMainLoopUntil([&] { return !frames.empty() && frames.back().pixels != before; }, 10)) return {};
        for (;;) {
            const std::size_t seen = frames.size();
            if (!core::runMainLoopUntil([&] { return frames.size() > seen; }, kQuietSeconds)) break;
        }
        return frames.back().pixels;
    }
    // Draws one more frame and answers its picture.
    std::vector<std::uint32_t> nextFrame() {
        const std::size_t before = frames.size();
        gdk_frame_clock_request_phase(clock_, GDK_FRAME_CLOCK_PHASE_PAINT);
        core::runMainLoopUntil([&] { return frames.size() > before; }, 10);
        return frames.size() > before ? frames.back().pixels : input_.samplePixels(kSampleStep);
    }

private:
    static void afterPaint(FrameRecorder* self) {
        self->frames.push_back({Clock::now(), self->input_.samplePixels(kSampleStep)});
        const auto& spinner = self->reader_.outlets().loadIndicator;
        if (spinner && spinner->isAnimating()) self->spinner = true;
    }
    GdkFrameClock* clock_;
    testsupport::RealInput& input_;
    const FVBookController& reader_;
    gulong handler_ = 0;
};

// From since: the first frame that differs from before, and the first from which every frame shows the final
// picture; in ms, 0 for none.
struct FrameTimes {
    double firstChanged = 0;
    double settled = 0;
};

// Whether a frame's page area differs from before's: the samples outside the given ones (the position bar's).
bool pageChanged(const std::vector<std::uint32_t>& pixels, const std::vector<std::uint32_t>& before,
                 const std::vector<bool>& ignored) {
    if (pixels.size() != before.size()) return true;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != before[i] && (i >= ignored.size() || !ignored[i])) return true;
    return false;
}

FrameTimes frameTimes(const FrameRecorder& recorder, Clock::time_point since, const std::vector<std::uint32_t>& before,
                      const std::vector<std::uint32_t>& final, const std::vector<bool>& ignored = {}) {
    FrameTimes t;
    for (const auto& frame : recorder.frames)
        if (pageChanged(frame.pixels, before, ignored)) {
            t.firstChanged = msBetween(since, frame.at);
            break;
        }
    for (auto frame = recorder.frames.rbegin(); frame != recorder.frames.rend(); ++frame) {
        if (frame->pixels != final) break;
        t.settled = msBetween(since, frame->at);
    }
    return t;
}

// The program with a book from the command line, its reading screen showing the book's first page, and real input
// for its window.
struct ReaderRun {
    std::string error;
    std::unique_ptr<benchshell::Shell> shell;
    std::shared_ptr<FVBookController> reader;
    std::unique_ptr<testsupport::RealInput> input;

    ReaderRun(const std::string& name, const std::string& book, const std::string& title) {
        const std::string dir = benchshell::freshContainer(name);
        auto& defaults = FolivoDefaults::sharedDefaults();
        defaults.setEnableTips(false);
        defaults.setFontScale(1.0f);
        shell = std::make_unique<benchshell::Shell>("app.folivo.WholeProgramReaderBench", "file://" + book);
        const bool shown = core::runMainLoopUntil(
            [&] {
                reader = shell->delegate->bookController();
                return reader && reader->book() && reader->book()->title().find(title) != std::string::npos &&
                       readerbench::settled(*reader);
            },
            180);
        if (!shown) {
            error = "the book never showed";
            return;
        }
        input = std::make_unique<testsupport::RealInput>(*shell->delegate->window());
        if (!input->available()) error = "no XTEST on this display";
        reader->setControlsVisible(false, true, false);
    }
    ~ReaderRun() {
        input.reset();
        reader.reset();
        if (shell) shell->terminate();
    }
    GtkWidget* window() const { return GTK_WIDGET(shell->delegate->window()->gtkWindow()); }

    // Rested on the page: settled, no turn running, touches taken, the page's picture kept, and the reader's time on
    // the page passed.
    bool rest() {
        const bool rested = core::runMainLoopUntil(
            [&] {
                auto image = reader->orientedScreenImage();
                return readerbench::settled(*reader) && reader->sliding() == 0 &&
                       reader->outlets().gestureView->isUserInteractionEnabled() &&
                       reader->outlets().bookSnapshotView->isHidden() && reader->bookView()->alpha() == 1.0 && image &&
                       image->readPosition() == reader->readPosition();
            },
            60);
        core::runMainLoopFor(kRestSeconds);
        return rested;
    }
    bool go(double readPosition) {
        reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(readPosition));
        return core::runMainLoopUntil(
            [&] {
                return std::floor(reader->readPosition()) == std::floor(readPosition) && readerbench::settled(*reader);
            },
            120);
    }
    // The page settled after a change, its picture final.
    bool settledAfter(double from) {
        return core::runMainLoopUntil(
            [&] {
                return reader->readPosition() != from && readerbench::settled(*reader) && reader->sliding() == 0 &&
                       reader->outlets().gestureView->isUserInteractionEnabled() &&
                       reader->outlets().bookSnapshotView->isHidden() && reader->bookView()->alpha() == 1.0 &&
                       reader->bookView()->presentationAlpha() == 1.0;
            },
            60);
    }
};

// The samples (as FrameRecorder takes them) that fall on the position bar along the window's foot, with a point of
// margin around it.
std::vector<bool> positionBarSamples(const ReaderRun& run) {
    const auto& bar = run.reader->outlets().bookPositionView;
    const ui::Size size = run.input->size();
    const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    const int columns = (width + kSampleStep - 1) / kSampleStep, rows = (height + kSampleStep - 1) / kSampleStep;
    std::vector<bool> ignored(static_cast<std::size_t>(columns) * rows, false);
    if (!bar) return ignored;
    ui::Rect r = bar->frame();
    for (auto view = bar->superview(); view; view = view->superview()) {
        r.origin.x += view->frame().origin.x;
        r.origin.y += view->frame().origin.y;
    }
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const double x = column * kSampleStep, y = row * kSampleStep;
            if (x >= r.origin.x - 1 && x <= r.origin.x + r.size.width + 1 && y >= r.origin.y - 1 &&
                y <= r.origin.y + r.size.height + 1)
                ignored[static_cast<std::size_t>(row) * columns + column] = true;
        }
    return ignored;
}

std::string mobyDickCopy() {
    const std::string corpus = benchshell::corpusFile("epub", "moby-dick.epub");
    if (corpus.empty()) return {};
    static int copies = 0;
    const std::string copy = benchshell::gRoot + "/moby-dick-" + std::to_string(copies++) + ".epub";
    std::filesystem::copy_file(corpus, copy);
    return copy;
}

// A chapter from the tenth on with at least pages pages; -1 when none is found.
int chapterWithPages(ReaderRun& run, int pages) {
    const int count = run.reader->positionState().sectionCount;
    for (int chapter = std::min(10, count - 2); chapter < count - 1; ++chapter) {
        if (!run.go(chapter)) return -1;
        if (run.reader->positionState().pageCount >= pages) return chapter;
    }
    return -1;
}

void BM_PageTurn(benchmark::State& state) {
    const bool boundary = state.range(0) != 0;
    const std::vector<std::string> effects = {"None", "Slide", "Curl"};
    constexpr int kRounds = 5;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string book = mobyDickCopy();
        if (book.empty()) {
            state.SkipWithError("no moby-dick.epub in the corpus");
            return;
        }
        ReaderRun run(std::string("turn-") + (boundary ? "boundary" : "chapter"), book, "Moby");
        const int chapter = run.error.empty() ? chapterWithPages(run, 4) : -1;
        if (!run.error.empty() || chapter < 0) {
            state.SkipWithError(run.error.empty() ? "no chapter of several pages" : run.error.c_str());
            return;
        }
        std::map<std::string, std::vector<double>> first, settled;
        std::map<std::string, int> spinners;
        double load = 0;
        long barSamples = 0;
        bool ok = true;
        for (int round = 0; round < kRounds && ok; ++round) {
            for (const auto& effect : effects) {
                FolivoDefaults::sharedDefaults().setPageEffect(effect);
                // A chapter's first page, or the last page of the chapter before the next one.
                const double place = boundary ? chapter + round + 0.999 : chapter;
                if (!run.go(place) || !run.rest()) {
                    ok = false;
                    break;
                }
                const double from = run.reader->readPosition();
                FrameRecorder recorder(run.window(), *run.input, *run.reader);
                const std::vector<std::uint32_t> before = recorder.nextFrame();
                recorder.frames.clear();
                recorder.spinner = false;
                const auto key = Clock::now();
                run.input->key("Right");
                if (!run.settledAfter(from)) {
                    ok = false;
                    break;
                }
                const std::vector<std::uint32_t> final = recorder.settledPicture(before);
                if (final.empty()) {
                    ok = false;
                    break;
                }
                const std::vector<bool> bar = positionBarSamples(run);
                barSamples = std::count(bar.begin(), bar.end(), true);
                const FrameTimes t = frameTimes(recorder, key, before, final, bar);
                first[effect].push_back(t.firstChanged);
                settled[effect].push_back(t.settled);
                spinners[effect] += recorder.spinner;
                load = std::max(load, loadAverage());
            }
        }
        if (!ok) {
            state.SkipWithError("a turn did not settle, or changed nothing on the screen");
            return;
        }
        const double noneFirst = median(first["None"]), noneSettled = median(settled["None"]);
        const double duration = FolivoDefaults::sharedDefaults().transitionDuration() * 1e3;
        // The curl turns its page in twice the setting's time; the slide in the setting's.
        const std::map<std::string, double> ownDuration = {{"None", 0}, {"Slide", duration}, {"Curl", 2 * duration}};
        for (const auto& effect : effects) {
            const std::string name = effect == "None" ? "none" : effect == "Slide" ? "slide" : "curl";
            state.counters[name + "_first_ms"] = median(first[effect]);
            state.counters[name + "_settled_ms"] = median(settled[effect]);
            state.counters[name + "_spinners"] = spinners[effect];
            if (effect != "None") {
                state.counters[name + "_first_x_none"] = noneFirst > 0 ? median(first[effect]) / noneFirst : 0;
                state.counters[name + "_settled_over_ms"] =
                    median(settled[effect]) - noneSettled - ownDuration.at(effect);
            }
        }
        state.counters["load_average"] = load;
        state.counters["bar_samples"] = static_cast<double>(barSamples);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageTurn)->ArgName("boundary")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FontSizeStep(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    constexpr int kSteps = 6;
    for (auto _ : state) {
        state.PauseTiming();
        std::string book, title;
        if (large) {
            book = benchshell::gRoot + "/section-5MB.epub";
            title = "Long";
            std::filesystem::remove(book);
            if (!readerbench::writeGeneratedSectionBook(book, 5, "urn:folivo:reader-bench:5MB")) {
                state.SkipWithError("the 5 MB book could not be written");
                return;
            }
        } else {
            book = mobyDickCopy();
            title = "Moby";
            if (book.empty()) {
                state.SkipWithError("no moby-dick.epub in the corpus");
                return;
            }
        }
        FolivoDefaults::sharedDefaults().setPageEffect(std::string("None"));
        ReaderRun run(std::string("font-") + (large ? "5MB" : "chapter"), book, title);
        const int chapter = !run.error.empty() ? -1 : large ? 0 : chapterWithPages(run, 4);
        if (!run.error.empty() || chapter < 0 || !run.go(chapter + 0.4)) {
            state.SkipWithError(run.error.empty() ? "the book's page never showed" : run.error.c_str());
            return;
        }
        std::vector<double> steps;
        int spinners = 0;
        double load = 0;
        for (int i = 0; i < kSteps; ++i) {
            if (!run.rest()) {
                state.SkipWithError("the page did not rest");
                return;
            }
            FrameRecorder recorder(run.window(), *run.input, *run.reader);
            const std::vector<std::uint32_t> before = recorder.nextFrame();
            recorder.frames.clear();
            recorder.spinner = false;
            const float scale = FolivoDefaults::sharedDefaults().fontScale();
            const auto command = Clock::now();
            run.reader->shiftFontSize(i % 2 == 0 ? 1 : -1);
            const bool changed = core::runMainLoopUntil(
                [&] {
                    return FolivoDefaults::sharedDefaults().fontScale() != scale && readerbench::settled(*run.reader) &&
                           run.reader->bookView()->alpha() == 1.0 && run.reader->bookView()->presentationAlpha() == 1.0;
                },
                120);
            if (!changed) {
                state.SkipWithError("the step did not settle");
                return;
            }
            const std::vector<std::uint32_t> final = recorder.settledPicture(before);
            if (final.empty()) {
                state.SkipWithError("the step changed nothing on the screen");
                return;
            }
            steps.push_back(frameTimes(recorder, command, before, final).settled);
            spinners += recorder.spinner;
            load = std::max(load, loadAverage());
        }
        state.counters["step_ms"] = median(steps);
        state.counters["spinners"] = spinners;
        state.counters["load_average"] = load;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FontSizeStep)->ArgName("book")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchshell::main(argc, argv, "folivo-reader-bench", true); }

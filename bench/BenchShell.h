#pragma once
// What the benchmarks of the whole program share: a temporary folder for the run, the corpus, a fresh container for
// each run, the shell launched in the benchmark's process with its window's frames timed, the main loop's heartbeat,
// books dropped into the shared folder and the wait for their imports, and the benchmark's main().
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FolivoAppDelegate.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace benchshell {

using Clock = std::chrono::steady_clock;

inline std::string gRoot;  // a temporary folder for the whole run, removed at its end

inline double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

inline void removeAll(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// The corpus's files of one kind ("epub"), sorted; empty when there is no corpus.
inline std::vector<std::string> corpusBooks(const std::string& kind) {
    std::vector<std::string> books;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::string(FOLIVO_SHARED_DIR) + "/corpus/" + kind, ec))
        if (e.path().extension() == "." + kind) books.push_back(e.path().string());
    std::sort(books.begin(), books.end());
    return books;
}

// One file of the corpus; empty when it is not there.
inline std::string corpusFile(const std::string& kind, const std::string& name) {
    const std::string path = std::string(FOLIVO_SHARED_DIR) + "/corpus/" + kind + "/" + name;
    return std::filesystem::exists(path) ? path : std::string();
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
inline long statusKB(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return 0;
}

// Starts the peak resident size again from the present one.
inline void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// A fresh container for one run: no settings, no library, no downloads. Answers its folder.
inline std::string freshContainer(const std::string& name) {
    const std::string dir = gRoot + "/" + name;
    std::filesystem::create_directories(dir);
    core::Paths::setContainerRootForTesting(dir + "/container");
    core::UserDefaults::standard().resetForTesting();
    FVLibrary::setSharedLibrary(nullptr);
    FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
    return dir;
}

// A library on a new database file in dir, made the shared one, with the shell's own scaling of covers: the download
// pipeline without any screen.
struct PassLibrary {
    explicit PassLibrary(const std::string& dir) : db(FMDatabase::databaseWithPath(dir + "/DB.dat")) {
        db->setBusyRetryTimeout(50000);
        db->open();
        library = std::make_shared<FVLibrary>(db);
        FVLibrary::setSharedLibrary(library);
        FVCatalogEntryDownloadManager::sharedManager().setImageScalingTarget(&FolivoAppDelegate::getScaledImageData);
    }
    ~PassLibrary() {
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        FVLibrary::setSharedLibrary(nullptr);
    }
    std::int64_t bookCount() const {
        auto rs = db->executeQuery("SELECT COUNT(*) FROM book");
        return rs && rs->next() ? rs->longForColumnIndex(0) : -1;
    }
    std::shared_ptr<FMDatabase> db;
    std::shared_ptr<FVLibrary> library;
};

// Copies of the files into the folder under the given names, settled, as files a while old are.
inline void dropFiles(const std::string& folder, const std::vector<std::string>& sources,
                      const std::vector<std::string>& names) {
    std::filesystem::create_directories(folder);
    const auto settled = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    for (std::size_t i = 0; i < sources.size() && i < names.size(); ++i) {
        const std::string to = folder + "/" + names[i];
        std::filesystem::copy_file(sources[i], to);
        std::filesystem::last_write_time(to, settled);
    }
}

// Whether the downloads hold nothing more to do (a book that fails stays failed), once there were some.
inline bool downloadsSettled() {
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    if (manager.incompleteEntries().empty()) return false;
    for (const auto& e : manager.incompleteEntries())
        if (manager.downloadStatusForEntry(e) != FVCatalogEntryDownloadManager::StatusFailed) return false;
    return true;
}

// Runs everything the main loop has ready.
inline void drainMainLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The main loop's heartbeat: a repeating timer whose late ticks tell how long the loop was held up. Gaps count once
// counting() is true; the first tick is the loop's first turn.
struct Heartbeat {
    Heartbeat(double periodSeconds, std::function<bool()> counting)
        : periodMs_(periodSeconds * 1e3), counting_(std::move(counting)) {
        timer_ = core::Timer::scheduled(periodSeconds, true, [this](core::Timer&) { tick(); });
    }
    ~Heartbeat() { timer_->invalidate(); }
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;
    void tick() {
        const auto now = Clock::now();
        if (!firstTurn) {
            firstTurn = now;
        } else if (!counting_ || counting_()) {
            const double gap = msBetween(last_, now) - periodMs_;
            longestStallMs = std::max(longestStallMs, gap);
            if (gap > 50.0) ++stallsOver50;
            // With FOLIVO_BENCH_STALLS set, each stall's span in CLOCK_MONOTONIC seconds, to be matched with a
            // profiler's samples (perf record -k CLOCK_MONOTONIC): those over 50 ms, or over the number of ms
            // FOLIVO_BENCH_STALL_MS gives (shorter ones, to see what the longest gaps are made of).
            if (g_getenv("FOLIVO_BENCH_STALLS")) {
                const char* ms = g_getenv("FOLIVO_BENCH_STALL_MS");
                const double over = ms && std::atof(ms) > 0 ? std::atof(ms) : 50.0;
                if (gap > over)
                    std::fprintf(stderr, "stall %.6f %.6f %.1f ms\n", monotonicSeconds(last_), monotonicSeconds(now),
                                 gap);
            }
        }
        last_ = now;
    }
    std::optional<Clock::time_point> firstTurn;
    double longestStallMs = 0;
    int stallsOver50 = 0;

private:
    static double monotonicSeconds(Clock::time_point t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    }
    double periodMs_;
    std::function<bool()> counting_;
    std::shared_ptr<core::Timer> timer_;
    Clock::time_point last_{};
};

// The real shell launched in this process on a non-unique application, optionally with an address as the desktop
// hands one over; the run loop is the benchmark's.
struct Shell {
    Shell(const std::string& applicationId, std::optional<std::string> url = std::nullopt)
        : app(std::make_unique<ui::Application>(ui::Application::Options{applicationId, false})),
          delegate(std::make_shared<FolivoAppDelegate>()) {
        app->setDelegate(delegate.get());
        // The renderer the program itself would choose before its first window.
        ui::chooseRenderer();
        delegate->applicationDidFinishLaunchingWithOptions(*app, ui::LaunchOptions{std::move(url)});
    }
    ~Shell() { terminate(); }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs the loop until the window's next frame has been drawn; answers its time in ms after since (0 when none
    // came within the time).
    double waitForNextFrame(Clock::time_point since, double seconds = 30) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(delegate->window()->gtkWindow()));
        if (!clock) return 0;
        Clock::time_point at{};
        const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Clock::time_point* t) {
                                                            if (*t == Clock::time_point{}) *t = Clock::now();
                                                        }),
                                                        &at);
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
        core::runMainLoopUntil([&] { return at != Clock::time_point{}; }, seconds);
        g_signal_handler_disconnect(clock, handler);
        return at == Clock::time_point{} ? 0 : msBetween(since, at);
    }
    // The window's first frame, in ms after since; the window is realised by then.
    double waitForFirstFrame(Clock::time_point since, double seconds = 30) {
        core::runMainLoopUntil([&] { return gtk_widget_get_frame_clock(GTK_WIDGET(delegate->window()->gtkWindow())); },
                               seconds);
        return waitForNextFrame(since, seconds);
    }
    // Quits as the program does, and lets the loop run what that left.
    void terminate() {
        if (!app) return;
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        delegate->applicationWillTerminate(*app);
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        delegate.reset();
        app.reset();
        FVLibrary::setSharedLibrary(nullptr);
        drainMainLoop();
    }

    std::unique_ptr<ui::Application> app;
    std::shared_ptr<FolivoAppDelegate> delegate;
};

// The benchmark's main(): the main thread marked, a temporary folder for the run (named after prefix), GTK started
// when the benchmark shows windows, every benchmark run, the folder removed.
inline int main(int argc, char** argv, const char* prefix, bool withWindows) {
    core::markMainThread();
    gchar* root = g_dir_make_tmp((std::string(prefix) + "-XXXXXX").c_str(), nullptr);
    if (!root) return 1;
    gRoot = root;
    g_free(root);
    if (withWindows) gtk_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeAll(gRoot);
    return 0;
}

}  // namespace benchshell

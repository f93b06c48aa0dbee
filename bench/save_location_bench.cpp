// Saving the reading position as the shell does on leaving the reader: a corpus EPUB open on
// the reading screen in a 768 x 1024 window, a page of text shown; each round changes the
// highlights (which drops the cached screen image) and saves, so every save snapshots the
// page container, encodes the PNG and writes location and screen image to the library.
// Goal: under 100 ms a save.
// Run under xvfb-run dbus-run-session (the page is a web view).
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build-bench/bench/save_location_bench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "BuildConfig.h"
#include "FVBookContent.h"
#include "FVBookController.h"
#include "FVBookTargetPosition.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;

bool settled(const FVBookController& reader) {
    return reader.contentRendered() && !reader.loading() && reader.bookView() && !reader.bookView()->loading();
}

void saveLocation(benchmark::State& state) {
    const std::string corpusBook = std::string(FOLIVO_SHARED_DIR) + "/corpus/epub/moby-dick.epub";
    if (!fs::exists(corpusBook)) {
        state.SkipWithError("the corpus is missing");
        return;
    }
    const std::string dir = gRoot + "/save";
    fs::create_directories(dir);
    core::Paths::setContainerRootForTesting(dir + "/container");
    fs::copy_file(corpusBook, dir + "/moby-dick.epub", fs::copy_options::overwrite_existing);
    auto db = FMDatabase::databaseWithPath(dir + "/DB.dat");
    db->open();
    auto library = std::make_shared<FVLibrary>(db);
    FVLibrary::setSharedLibrary(library);
    FolivoDefaults::sharedDefaults().setPageEffect(std::string("None"));
    FolivoDefaults::sharedDefaults().setEnableTips(false);
    auto book = library->importBookWithPath(dir + "/moby-dick.epub", true, std::nullopt, std::nullopt, "");
    if (!book) {
        state.SkipWithError("the book did not import");
        return;
    }

    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
    auto reader = std::make_shared<FVBookController>();
    window->setRootViewController(reader);
    window->makeKeyAndVisible();
    reader->setBook(book);
    if (!core::runMainLoopUntil([&] { return settled(*reader); }, 120)) {
        state.SkipWithError("the book did not open");
        return;
    }
    // A page of running text, well into the book.
    const int section = std::min(8, static_cast<int>(reader->bookContent()->sectionCount()) - 1);
    reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(section, 2));
    core::runMainLoopUntil([&] { return settled(*reader) && reader->section() == section; }, 60);
    core::runMainLoopFor(0.5);
    reader->setControlsVisible(false, true, false);

    const ui::Rect page = reader->outlets().bookContainerView->bounds();
    state.SetLabel(std::to_string(static_cast<int>(page.width())) + "x" +
                   std::to_string(static_cast<int>(page.height())));
    std::size_t bytes = 0;
    int saves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reader->bookViewDidChangeHighlights(*reader->bookView());
        state.ResumeTiming();
        auto png = reader->saveBookLocation();
        if (!png) {
            state.SkipWithError("nothing was saved");
            break;
        }
        bytes += png->size();
        ++saves;
    }
    state.counters["png_kib"] = saves ? static_cast<double>(bytes) / saves / 1024.0 : 0.0;

    window.reset();
    reader.reset();
    core::runMainLoopFor(0.2);
    FVLibrary::setSharedLibrary(nullptr);
}
BENCHMARK(saveLocation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    g_setenv("GTK_A11Y", "none", FALSE);
    gtk_init();
    core::markMainThread();
    gchar* root = g_dir_make_tmp("folivo-bench-XXXXXX", nullptr);
    gRoot = root ? root : "/tmp/folivo-bench";
    g_free(root);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(gRoot, ec);
    return 0;
}

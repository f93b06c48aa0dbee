// The subject checklist of the book editor over a library of 1,000 and 10,000 books with 1,000 subjects, two a
// book: opening it (reading the subject groups, applying the book's selection, the table's reload and one screen of
// cells) and one tick (toggle, apply and the table's reload; the next frame that lays the new rows out is not
// timed). BM_GroupBySubjectAlone measures the library's grouping query on the same library, as library_bench's
// BM_GroupBySubject does.
// Goals: opening under 150 ms at 10,000 books and within twice the grouping query; a tick under 16 ms; growing no
// faster than n log n from 1,000 to 10,000 books.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a build-bench/bench/checklist_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchLibrary.h"
#include "BenchWindow.h"
#include "FVSelectGroupsController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kSubjects = 1000;

// The generated library of n books, its subjects replaced by two of 1,000 a book; made once per size.
std::string subjectLibraryFile(int n) {
    static std::map<int, std::string> files;
    if (auto it = files.find(n); it != files.end()) return it->second;
    const std::string path = benchlibrary::gRoot + "/subjects-" + std::to_string(n) + ".dat";
    std::filesystem::copy_file(benchlibrary::libraryFile(n), path, std::filesystem::copy_options::overwrite_existing);
    auto db = FMDatabase::databaseWithPath(path);
    db->open();
    db->beginTransaction();
    db->executeUpdate("delete from book_subjects");
    benchlibrary::Random random;
    auto subject = [](std::uint64_t k) {
        char name[32];
        std::snprintf(name, sizeof name, "Subject %04d", static_cast<int>(k % kSubjects) + 1);
        return std::string(name);
    };
    for (int id = 1; id <= n; ++id) {
        const std::uint64_t first = random.next() % kSubjects;
        const std::uint64_t second = (first + 1 + random.next() % (kSubjects - 1)) % kSubjects;
        for (std::uint64_t k : {first, second})
            db->executeUpdate("insert into book_subjects (book_oid, subject) values (?, ?)",
                              {static_cast<std::int64_t>(id), subject(k)});
    }
    db->commit();
    files[n] = path;
    return path;
}

benchlibrary::Opened openSubjects(int n) {
    benchlibrary::Opened o;
    o.db = FMDatabase::databaseWithPath(subjectLibraryFile(n));
    o.db->open();
    o.db->setBusyRetryTimeout(50000);
    o.library = std::make_unique<FVLibrary>(o.db);
    return o;
}

// The checklist's window, and the library it reads as the shared one.
struct Shown {
    benchlibrary::Opened opened;
    std::shared_ptr<FVBook> book;
    std::shared_ptr<const FVSelectSubjectsController::Subjects> selection;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
    std::shared_ptr<FVSelectSubjectsController> list;
    std::shared_ptr<ui::NavigationController> nav;

    explicit Shown(int n) : opened(openSubjects(n)) {
        FVLibrary::setSharedLibrary(std::shared_ptr<FVLibrary>(opened.library.get(), [](FVLibrary*) {}));
        book = opened.library->bookWithObjectId(static_cast<unsigned>(n / 2));
        selection =
            std::make_shared<const FVSelectSubjectsController::Subjects>(opened.library->subjectsForBook(*book));
        window->makeKeyAndVisible();
        // Once untimed, so fonts, styles and the first window layout are not counted.
        open();
        window->setRootViewController(nullptr);
        nav.reset();
        list.reset();
    }
    ~Shown() {
        window->setRootViewController(nullptr);
        nav.reset();
        list.reset();
        core::runMainLoopFor(0.01);
        FVLibrary::setSharedLibrary(nullptr);
    }
    // Opens the checklist as the editor does: made for the book and its subjects, then shown.
    void open() {
        list = std::make_shared<FVSelectSubjectsController>(book, selection);
        nav = std::make_shared<ui::NavigationController>(list);
        window->setRootViewController(nav);
        waitForCells();
    }
    // Until the window has laid the rows out and made the cells of one screen.
    void waitForCells() {
        core::runMainLoopUntil([&] { return list->tableView() != nullptr; }, 10.0);
        benchwindow::waitForCells(*list->tableView());
    }
};

void BM_OpenSelectSubjects(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Shown shown(n);
    for (auto _ : state) {
        shown.open();
        state.PauseTiming();
        shown.window->setRootViewController(nullptr);
        shown.nav.reset();
        shown.list.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

void BM_TickSubject(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Shown shown(n);
    shown.open();
    auto& table = *shown.list->tableView();
    const ui::IndexPath row{0, 3};
    for (auto _ : state) {
        shown.list->tableViewDidSelectRowAtIndexPath(table, row);
        // The cells of the new rows are made when the window lays them out, which waits for the next frame.
        state.PauseTiming();
        shown.waitForCells();
        state.ResumeTiming();
    }
    state.counters["groups"] = static_cast<double>(shown.list->tableViewNumberOfRowsInSection(table, 0));
    state.SetComplexityN(n);
}

void BM_GroupBySubjectAlone(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto o = openSubjects(n);
    benchlibrary::groupBySubject(state, *o.library);
    state.SetComplexityN(n);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000}) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

BENCHMARK(BM_GroupBySubjectAlone)->Apply(sizes);
BENCHMARK(BM_OpenSelectSubjects)->Apply(sizes);
BENCHMARK(BM_TickSubject)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) { return benchwindow::runBenchmarks(argc, argv, "folivo-checklist-bench-XXXXXX"); }

// Library queries at up to 10,000 books: opening the library, all books by title and by
// author, the author groups and one user collection. Goal: each list under 50 ms at 10,000
// books, growing no faster than n log n from 1,000 up.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   build-bench/bench/library_bench
#include <benchmark/benchmark.h>
#include <glib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "FVLibrary.h"
#include "db/FMDatabase.h"
#include "platform/core/Paths.h"

namespace {

std::string gRoot;  // a temporary folder for the whole run

const char* const kFirstNames[] = {"John",  "Mary",  "Anne",  "Peter", "Lucy",  "James", "Clara",
                                   "Henry", "Alice", "Oscar", "Edith", "Frank", "Grace", "Ivan",
                                   "Julia", "Karl",  "Laura", "Mark",  "Nina",  "Paul"};
const char* const kSurnames[] = {"Smith", "Austen", "Stoker",  "Doyle",   "Eliot",   "Hardy", "Wells",
                                 "Verne", "Twain",  "Brontë",  "Dickens", "Shelley", "Poe",   "Woolf",
                                 "Joyce", "Kafka",  "Tolstoy", "Chekhov", "Zola",    "Hugo"};
const char* const kWords[] = {"Garden", "river",   "Night",  "stone", "Winter",  "ship",   "Mountain", "letter",
                              "House",  "island",  "Shadow", "crown", "Forest",  "mirror", "Journey",  "bell",
                              "Empire", "lantern", "Secret", "wolf",  "Harbour", "clock",  "Storm",    "road"};
const char* const kArticles[] = {"The ", "A ", "An ", "", "", ""};

// Deterministic pseudo-random numbers, so every run lists the same library.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    template <std::size_t N>
    const char* pick(const char* const (&list)[N]) {
        return list[next() % N];
    }
};

// A library file of n books (a tenth of them in one user collection, with subjects),
// made once per size.
std::string libraryFile(int n) {
    static std::map<int, std::string> files;
    auto it = files.find(n);
    if (it != files.end()) return it->second;
    std::string path = gRoot + "/library-" + std::to_string(n) + ".dat";
    auto db = FMDatabase::databaseWithPath(path);
    db->open();
    FVLibrary library(db);  // makes the schema
    Random random;
    db->beginTransaction();
    db->executeUpdate("insert into album (name, ord, book_sort, icon) values ('Favourites', 0, 1, '')");
    for (int i = 0; i < n; ++i) {
        std::string title = std::string(random.pick(kArticles)) + random.pick(kWords) + " of " + random.pick(kWords) +
                            " " + std::to_string(random.next() % 1000);
        std::string author = std::string(random.pick(kFirstNames)) + " " + random.pick(kSurnames);
        if (random.next() % 20 == 0) author += " III";
        db->executeUpdate(
            "insert into book (title, author, imported, last_access, uuidstr, ord) values (?, ?, ?, ?, ?, ?)",
            {title, author, static_cast<std::int64_t>(random.next() % 100000000),
             static_cast<std::int64_t>(random.next() % 3 ? 0 : random.next() % 100000000),
             "urn:uuid:" + std::to_string(random.next()), i});
        std::int64_t id = db->lastInsertRowId();
        if (i % 10 == 0)
            db->executeUpdate("insert into album_books (album_oid, book_oid, book_ord) values (1, ?, ?)", {id, i / 10});
        db->executeUpdate("insert into book_subjects (book_oid, subject) values (?, ?)",
                          {id, std::string(random.pick(kWords))});
    }
    db->commit();
    files[n] = path;
    return path;
}

struct Opened {
    std::shared_ptr<FMDatabase> db;
    std::unique_ptr<FVLibrary> library;
};

Opened open(int n) {
    Opened o;
    o.db = FMDatabase::databaseWithPath(libraryFile(n));
    o.db->open();
    o.db->setBusyRetryTimeout(50000);
    o.library = std::make_unique<FVLibrary>(o.db);
    return o;
}

void BM_OpenLibrary(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    libraryFile(n);
    for (auto _ : state) {
        auto o = open(n);
        benchmark::DoNotOptimize(o.library->allAlbum());
    }
    state.SetComplexityN(n);
}

void BM_AllBooksByTitle(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    for (auto _ : state) {
        auto books = o.library->booksInAlbum(*o.library->allAlbum(), FVLibrary::SortTitle);
        if (!books || static_cast<int>(books->size()) != n) state.SkipWithError("wrong book count");
        benchmark::DoNotOptimize(books);
    }
    state.SetComplexityN(n);
}

void BM_AllBooksByAuthor(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    for (auto _ : state) {
        auto books = o.library->booksInAlbum(*o.library->allAlbum(), FVLibrary::SortAuthor);
        if (!books || static_cast<int>(books->size()) != n) state.SkipWithError("wrong book count");
        benchmark::DoNotOptimize(books);
    }
    state.SetComplexityN(n);
}

void BM_GroupByAuthor(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    for (auto _ : state) {
        std::vector<core::Value> values;
        std::vector<FVLibrary::Books> books;
        o.library->getBookValues(values, books, FVLibrary::PropertyAuthor);
        benchmark::DoNotOptimize(values);
    }
    state.SetComplexityN(n);
}

void BM_GroupBySubject(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    for (auto _ : state) {
        std::vector<core::Value> values;
        std::vector<FVLibrary::Books> books;
        o.library->getBookValues(values, books, FVLibrary::PropertySubject);
        benchmark::DoNotOptimize(values);
    }
    state.SetComplexityN(n);
}

void BM_LoadUserAlbum(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    FVAlbum favourites(1, "Favourites", FVLibrary::SortTitle);
    for (auto _ : state) {
        auto books = o.library->booksInAlbum(favourites);
        if (!books || static_cast<int>(books->size()) != (n + 9) / 10) state.SkipWithError("wrong book count");
        benchmark::DoNotOptimize(books);
    }
    state.SetComplexityN(n);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 2000, 5000, 10000}) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

BENCHMARK(BM_OpenLibrary)->Apply(sizes);
BENCHMARK(BM_AllBooksByTitle)->Apply(sizes);
BENCHMARK(BM_AllBooksByAuthor)->Apply(sizes);
BENCHMARK(BM_GroupByAuthor)->Apply(sizes);
BENCHMARK(BM_GroupBySubject)->Apply(sizes);
BENCHMARK(BM_LoadUserAlbum)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    gchar* dir = g_dir_make_tmp("folivo-library-bench-XXXXXX", nullptr);
    if (!dir) return 1;
    gRoot = dir;
    g_free(dir);
    // The library names its folders inside the program's container: keep it in the
    // temporary folder, away from the user's own.
    core::Paths::setContainerRootForTesting(gRoot + "/container");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(gRoot, ec);
    return 0;
}

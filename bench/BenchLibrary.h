#pragma once
// A library of n generated books for the benchmarks (a tenth of them in one user collection,
// with subjects), written once per size into a temporary folder; and opening it.
#include <algorithm>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "FVLibrary.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/TableView.h"

namespace benchlibrary {

inline std::string gRoot;  // a temporary folder for the whole run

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
inline std::string libraryFile(int n) {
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

// A library file of n books by n / 5 authors, each book with one of 1,000 subjects and in
// one of 200 user collections: the shape of a large, well-kept library. Made once per size.
inline std::string groupedLibraryFile(int n) {
    static std::map<int, std::string> files;
    auto it = files.find(n);
    if (it != files.end()) return it->second;
    std::string path = gRoot + "/grouped-" + std::to_string(n) + ".dat";
    auto db = FMDatabase::databaseWithPath(path);
    db->open();
    FVLibrary library(db);  // makes the schema
    Random random;
    constexpr int kCollections = 200, kSubjects = 1000;
    const int authors = std::max(1, n / 5);
    db->beginTransaction();
    for (int c = 0; c < kCollections; ++c)
        db->executeUpdate(
            "insert into album (name, ord, book_sort, icon) values (?, ?, 1, '')",
            {std::string("Shelf ") + random.pick(kWords) + " " + std::to_string(c), static_cast<std::int64_t>(c)});
    for (int i = 0; i < n; ++i) {
        std::string title = std::string(random.pick(kArticles)) + random.pick(kWords) + " of " + random.pick(kWords) +
                            " " + std::to_string(random.next() % 1000);
        const int a = static_cast<int>(random.next() % static_cast<std::uint64_t>(authors));
        std::string author =
            std::string(kFirstNames[a % 20]) + " " + kSurnames[(a / 20) % 20] + " " + std::to_string(a / 400);
        db->executeUpdate(
            "insert into book (title, author, imported, last_access, uuidstr, ord) values (?, ?, ?, ?, ?, ?)",
            {title, author, static_cast<std::int64_t>(random.next() % 100000000), static_cast<std::int64_t>(0),
             "urn:uuid:" + std::to_string(random.next()), i});
        const std::int64_t id = db->lastInsertRowId();
        db->executeUpdate("insert into album_books (album_oid, book_oid, book_ord) values (?, ?, ?)",
                          {static_cast<std::int64_t>(1 + i % kCollections), id, static_cast<std::int64_t>(i)});
        db->executeUpdate("insert into book_subjects (book_oid, subject) values (?, ?)",
                          {id, "Subject " + std::to_string(random.next() % kSubjects)});
    }
    db->commit();
    files[n] = path;
    return path;
}

struct Opened {
    std::shared_ptr<FMDatabase> db;
    std::unique_ptr<FVLibrary> library;
};

inline Opened openFile(const std::string& file) {
    Opened o;
    o.db = FMDatabase::databaseWithPath(file);
    o.db->open();
    o.db->setBusyRetryTimeout(50000);
    o.library = std::make_unique<FVLibrary>(o.db);
    return o;
}

inline Opened open(int n) { return openFile(libraryFile(n)); }

// The library's query for all its books by title, as the lists and cover flow read them; the
// benchmark fails when it does not give all n books.
inline void allBooksByTitle(benchmark::State& state, FVLibrary& library, int n) {
    for (auto _ : state) {
        auto books = library.booksInAlbum(*library.allAlbum(), FVLibrary::SortTitle);
        if (!books || static_cast<int>(books->size()) != n) state.SkipWithError("wrong book count");
        benchmark::DoNotOptimize(books);
    }
}

// The library's grouping of its books by a property (author, subject) alone, as the lists read it.
inline void groupBy(FVLibrary& library, int property) {
    std::vector<core::Value> values;
    std::vector<FVLibrary::Books> books;
    library.getBookValues(values, books, property);
    benchmark::DoNotOptimize(values);
    benchmark::DoNotOptimize(books);
}

// The user collections with their books alone, as the Groups list reads them.
inline void userAlbums(FVLibrary& library) {
    std::vector<std::shared_ptr<FVAlbum>> albums;
    std::vector<FVLibrary::Books> books;
    library.getUserAlbums(albums, books);
    benchmark::DoNotOptimize(albums);
    benchmark::DoNotOptimize(books);
}

inline void groupByAuthor(benchmark::State& state, FVLibrary& library) {
    for (auto _ : state) groupBy(library, FVLibrary::PropertyAuthor);
}

inline void groupBySubject(benchmark::State& state, FVLibrary& library) {
    for (auto _ : state) groupBy(library, FVLibrary::PropertySubject);
}

}  // namespace benchlibrary

// A 100 MB book downloaded from a server on 127.0.0.1 through the whole pipeline (body to
// disk, type, unpacking, library), as a catalog download runs. Goal: at least 200 MB/s;
// the peak resident size grows by far less than the book (the body is never held).
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   build-bench/bench/download_bench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <libsoup/soup.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "ZipTestWriter.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"

namespace fs = std::filesystem;

namespace {

// Serves one generated EPUB from a server in this process and times its way through the shared
// download manager until the entry is imported or has failed. The main function sets the order:
// main thread and container folder first, then gBook, which the server's handler reads, then the
// runs. Each round has its own database, library and URL, and undoes them with the clock paused. A
// second, hand-kept clock covers the download stage alone.
constexpr std::size_t kBookSize = 100u << 20;
std::string gRoot;
std::string gBook;

// An EPUB of stored entries: a short section and a large picture of noise.
std::string makeBook() {
    std::string picture(kBookSize, '\0');
    // The fixed seed gives the same bytes on every run. The loop condition keeps the last 8-byte
    // copy inside the string; 104857600 divides by 8, so 13107200 draws leave no zero tail.
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i + 8 <= picture.size(); i += 8) {
        auto v = random();
        std::memcpy(&picture[i], &v, 8);
    }
    // EPUB wants mimetype as the first entry, uncompressed, so the order here matters. The plate
    // is in the manifest but not in the spine, which leaves c1.xhtml as the only section.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
         "<rootfiles><rootfile full-path=\"OPS/book.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
         "</container>"},
        {"OPS/book.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><metadata "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Large</dc:title></metadata><manifest>"
         "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
         "<item id=\"p\" href=\"plate.bin\" media-type=\"application/octet-stream\"/></manifest>"
         "<spine><itemref idref=\"c1\"/></spine></package>"},
        {"OPS/c1.xhtml",
         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>1</title></head>"
         "<body><p>A plate follows.</p></body></html>"},
        {"OPS/plate.bin", picture},
    };
    std::vector<ziptest::Entry> entries;
    for (const auto& [name, data] : files) entries.push_back({name, data, 0});
    return ziptest::build(entries);
}

// Reads one figure from the kernel's status text: in "VmRSS:   2048 kB" the prefix is cut off,
// std::stol skips the blanks and stops before the unit, giving 2048. A missing field gives -1.
long statusKB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

void BM_DownloadBook(benchmark::State& state) {
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server, "/book.epub",
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
            // SOUP_MEMORY_STATIC passes the pointer without a copy, so gBook must stay unchanged
            // while the server runs, and no second copy of the book enters the memory measured in
            // this process.
            soup_server_message_set_response(msg, "application/epub+zip", SOUP_MEMORY_STATIC, gBook.data(),
                                             gBook.size());
            soup_server_message_set_status(msg, 200, nullptr);
        },
        nullptr, nullptr);
    // Port 0 lets the system pick a free port, so the address has to be read back from the server.
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    gchar* base = g_uri_to_string(static_cast<GUri*>(uris->data));
    const std::string url = std::string(base) + "book.epub";
    g_free(base);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    long peakGrowthKB = 0;
    double downloadSeconds = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FMDatabase::databaseWithPath(gRoot + "/DB-" + std::to_string(run) + ".dat");
        db->open();
        auto library = std::make_shared<FVLibrary>(db);
        FVLibrary::setSharedLibrary(library);
        manager.resetForTesting();
        auto entry = std::make_shared<FVCatalogEntry>();
        // Each round's URL is a new one, ending in ?0, then ?1; the handler still matches because
        // it is chosen by the path alone.
        entry->setLocation(url + "?" + std::to_string(run++));
        entry->setTitle("Large");
        // Writing 5 resets the kernel's peak mark, VmHWM, to the present resident size. Without it
        // the mark would still hold the peak of makeBook, which keeps several copies of the
        // picture at once.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long idleKB = statusKB("VmRSS");
        state.ResumeTiming();

        const gint64 started = g_get_monotonic_time();
        gint64 downloaded = 0;  // the body is on disk and recognised: the slot is given back
        manager.startDownloadEntry(entry);
        core::runMainLoopUntil(
            [&] {
                int s = manager.downloadStatusForEntry(entry);
                // Only the first poll at or past StatusImporting sets the time, so the earlier
                // stages must have lower values.
                if (!downloaded && s >= FVCatalogEntryDownloadManager::StatusImporting)
                    downloaded = g_get_monotonic_time();
                return s == FVCatalogEntryDownloadManager::StatusImported ||
                       s == FVCatalogEntryDownloadManager::StatusFailed;
            },
            600);
        downloadSeconds += static_cast<double>(downloaded - started) / 1e6;

        state.PauseTiming();
        if (manager.downloadStatusForEntry(entry) != FVCatalogEntryDownloadManager::StatusImported)
            state.SkipWithError(manager.downloadErrorForEntry(entry).value_or("not imported").c_str());
        // The worst round counts: 150000 KB before the download and a mark of 160240 KB make
        // 10240, reported as 10 MB.
        peakGrowthKB = std::max(peakGrowthKB, statusKB("VmHWM") - idleKB);
        manager.resetForTesting();
        // The library was built on this database, so both references to it are dropped before the
        // database closes.
        FVLibrary::setSharedLibrary(nullptr);
        library.reset();
        db->close();
        fs::remove_all(core::Paths::join(core::Paths::containerRoot(), "Library"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gBook.size()));
    state.counters["peak_growth_MB"] = static_cast<double>(peakGrowthKB) / 1024.0;
    // The download stage alone (body to disk and type recognition), before unpacking.
    state.counters["download_MB_per_s"] =
        static_cast<double>(state.iterations()) * static_cast<double>(gBook.size()) / (1 << 20) / downloadSeconds;
    soup_server_disconnect(server);
    g_object_unref(server);
}
BENCHMARK(BM_DownloadBook)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    core::markMainThread();
    gchar* root = g_dir_make_tmp("folivo-download-bench-XXXXXX", nullptr);
    gRoot = root;
    g_free(root);
    core::Paths::setContainerRootForTesting(gRoot + "/container");
    gBook = makeBook();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(gRoot, ec);
    return 0;
}

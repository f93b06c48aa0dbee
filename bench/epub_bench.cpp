// Opening and unpacking EPUB books, and the ZIP reader's inflate against raw zlib.
//
// Corpus books are read from the shared corpus folder (FOLIVO_SHARED_DIR/corpus/epub); the
// inflate comparison runs on an archive the benchmark writes itself.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "FVBookExploder.h"
#include "FVBookTranslator.h"
#include "epub/FVEPUBBookContent.h"
#include "zip/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Measures two pairs of operations: inflating one large entry through the ZIP reader and through
// zlib directly, and opening and unpacking each corpus book. The inflate pair is registered
// statically and shares one fixture, so both sides work on the same compressed bytes. The book
// pair is registered in main, since the list of books is known only once the folder has been read.
// Whatever is written goes into one scratch folder, made on first use and removed at the end.
std::string scratchFolder() {
    static std::string dir = [] {
        gchar* d = g_dir_make_tmp("folivo-bench-XXXXXX", nullptr);
        std::string s = d ? d : "/tmp";
        g_free(d);
        return s;
    }();
    return dir;
}

std::vector<std::string> corpusBooks() {
    std::vector<std::string> books;
    std::string dir = std::string(FOLIVO_SHARED_DIR) + "/corpus/epub";
    std::error_code ec;
    // With the error code, a missing corpus folder yields no books instead of an exception, and
    // only the inflate pair is left to run.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".epub") books.push_back(e.path().string());
    // Directory order is unspecified; sorting keeps the order of the results the same between
    // runs.
    std::sort(books.begin(), books.end());
    return books;
}

void le16(std::string& o, unsigned v) {
    o += static_cast<char>(v & 0xFF);
    o += static_cast<char>((v >> 8) & 0xFF);
}
// ZIP numbers are little-endian, low half first: 0x04034b50 is written as the bytes 50 4b 03 04.
void le32(std::string& o, unsigned long v) {
    le16(o, v & 0xFFFF);
    le16(o, (v >> 16) & 0xFFFF);
}

// Text that compresses about as well as a book does.
std::string bookText(std::size_t size) {
    // The draw below takes the remainder by 12, the number of words here; change both together.
    static const char* words[] = {"the ", "whale ", "sea ", "Ishmael ", "and ", "of ", "a ", "ship,\n", "Queequeg ",
                                  "to ", "harpoon ", "Ahab "};
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < size) s += words[rng() % 12];
    s.resize(size);
    return s;
}

struct InflateFixture {
    std::string path;
    std::string text;
    std::string packed;
};

// One deflated entry of 16 MiB in an archive of its own.
const InflateFixture& inflateFixture() {
    static InflateFixture f = [] {
        InflateFixture f;
        f.text = bookText(16u << 20);
        z_stream s{};
        // Negative window bits give a raw deflate stream without zlib's header and checksum, which
        // is the form a ZIP entry holds. The raw benchmark must inflate with the same -15.
        deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound is the worst case, so a single Z_FINISH call can take the whole text; the
        // string is then cut to the bytes really written.
        f.packed.resize(deflateBound(&s, f.text.size()));
        s.next_in = reinterpret_cast<Bytef*>(f.text.data());
        s.avail_in = static_cast<uInt>(f.text.size());
        s.next_out = reinterpret_cast<Bytef*>(f.packed.data());
        s.avail_out = static_cast<uInt>(f.packed.size());
        deflate(&s, Z_FINISH);
        f.packed.resize(s.total_out);
        deflateEnd(&s);
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(f.text.data()), static_cast<uInt>(f.text.size()));
        std::string zip;
        // The flags are 0, so no data descriptor follows the entry and this local header must
        // already carry the checksum and both sizes. Method 8 is deflate, and the later 8 is the
        // length of "text.txt".
        le32(zip, 0x04034b50); le16(zip, 20); le16(zip, 0); le16(zip, 8); le16(zip, 0); le16(zip, 0);
        le32(zip, crc); le32(zip, f.packed.size()); le32(zip, f.text.size()); le16(zip, 8); le16(zip, 0);
        zip += "text.txt";
        zip += f.packed;
        // The directory starts after the 30-byte header, the 8-byte name and the packed data. Its
        // one record takes 46 + 8 = 54 bytes, which is the cdSize written into the end record.
        std::size_t cd = zip.size();
        le32(zip, 0x02014b50); le16(zip, 20); le16(zip, 20); le16(zip, 0); le16(zip, 8); le16(zip, 0); le16(zip, 0);
        le32(zip, crc); le32(zip, f.packed.size()); le32(zip, f.text.size()); le16(zip, 8); le16(zip, 0); le16(zip, 0);
        le16(zip, 0); le16(zip, 0); le32(zip, 0); le32(zip, 0);
        zip += "text.txt";
        std::size_t cdSize = zip.size() - cd;
        le32(zip, 0x06054b50); le16(zip, 0); le16(zip, 0); le16(zip, 1); le16(zip, 1); le32(zip, cdSize); le32(zip, cd);
        le16(zip, 0);
        f.path = scratchFolder() + "/inflate.zip";
        std::ofstream(f.path, std::ios::binary) << zip;
        return f;
    }();
    return f;
}

void BM_ZipReaderInflate(benchmark::State& state) {
    const auto& f = inflateFixture();
    for (auto _ : state) {
        // The archive is opened anew each round, so reading the file and its directory is timed
        // along with the inflating. The raw run has neither cost.
        auto archive = ZipArchive::archiveWithFile(f.path);
        auto data = archive->dataForEntryNamed("text.txt");
        if (!data || data->size() != f.text.size()) state.SkipWithError("the entry did not read back");
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ZipReaderInflate)->Unit(benchmark::kMillisecond);

// The same data inflated in one call, from memory, into a buffer of the right size.
void BM_RawZlibInflate(benchmark::State& state) {
    const auto& f = inflateFixture();
    std::vector<unsigned char> out(f.text.size());
    for (auto _ : state) {
        z_stream s{};
        inflateInit2(&s, -15);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.packed.data()));
        s.avail_in = static_cast<uInt>(f.packed.size());
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        // All the input and room for exactly the whole text are given at once, so anything but
        // Z_STREAM_END means the data did not inflate completely.
        if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_RawZlibInflate)->Unit(benchmark::kMillisecond);

// Recognising and opening a book (package, container, NCX parsed; no metadata cache).
void BM_TranslateBook(benchmark::State& state, std::string path) {
    for (auto _ : state) {
        auto translator = FVBookTranslator::translatorForPath(path, true, {});
        if (!translator || !translator->translate()) state.SkipWithError("the book did not open");
        benchmark::DoNotOptimize(translator);
    }
    state.SetLabel(std::to_string(fs::file_size(path) / 1024) + " KiB");
}

// Unpacking an opened book into a folder (keeping the book file).
void BM_UnpackBook(benchmark::State& state, std::string path) {
    std::string folder = scratchFolder() + "/" + fs::path(path).filename().string() + ".explode";
    for (auto _ : state) {
        // Clearing the last round's output and setting up the exploder stay untimed; only
        // explode() is measured.
        state.PauseTiming();
        fs::remove_all(folder);
        auto content = std::make_shared<FVEPUBBookContent>(path, "");
        auto exploder = content->exploder();
        exploder->setDirectory(folder);
        // The corpus file has to survive, as every round opens the same path again.
        exploder->setCopy(true);
        state.ResumeTiming();
        if (!exploder->explode()) state.SkipWithError("the book did not unpack");
    }
    fs::remove_all(folder);
    state.SetLabel(std::to_string(fs::file_size(path) / 1024) + " KiB");
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& book : corpusBooks()) {
        std::string name = fs::path(book).filename().string();
        benchmark::RegisterBenchmark(("BM_TranslateBook/" + name).c_str(), BM_TranslateBook, book)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_UnpackBook/" + name).c_str(), BM_UnpackBook, book)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so what is left is a mistyped argument. No
    // benchmark has run yet, so no scratch folder exists to remove.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(scratchFolder(), ec);
    return 0;
}

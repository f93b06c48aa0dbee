// Converting an eReader book of 2 MB of PML to an EPUB folder: the dump by the eReader library
// and the conversion, and the conversion alone. Goal: under 200 ms, growing linearly with the
// text (the argument is the text size in KB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../tests/ereader/PalmWriter.cpp"
#include "ereader/FVPML2EPUB.h"
#include "styledtext/CPPPMX.h"

namespace fs = std::filesystem;

namespace {

// A book of about size bytes of PML: chapters of some 20 KB with styles, character escapes,
// footnote links, Palm Latin-1 letters and a few images.
palmtest::Book makeBook(std::size_t size) {
    palmtest::Book book;
    book.title = "Benchmark Book";
    // A hex escape takes in every hex digit that follows it. The bytes here and in the paragraph
    // text are followed by n, v or a space; a letter from a to f there would change the byte.
    book.author = "B\xE9nch Mark";
    book.pml = "\\v\nTITLE=\"Benchmark Book\"\nAUTHOR=\"B\xE9nch Mark\"\n\\v";
    int chapter = 0, paragraph = 0;
    // The length is checked once a paragraph, so the text passes size by at most one paragraph
    // with its chapter heading.
    while (book.pml.size() < size) {
        // A heading comes before paragraphs 0, 60, 120 and so on, and every tenth chapter refers
        // to a picture: chapter 10 to img1.png, chapter 20 to img2.png.
        if (paragraph % 60 == 0) {
            ++chapter;
            book.pml += "\\X0Chapter " + std::to_string(chapter) + "\\X0\n";
            if (chapter % 10 == 0) book.pml += "\\m=\"img" + std::to_string(chapter / 10) + ".png\"\n";
        }
        // The links run through fn0 to fn49 and start again, so paragraphs 3 and 53 share a note.
        // The count must match the 50 footnotes added below.
        book.pml += "\\T=\"5%\"It was a caf\xE9 of \\isome\\i renown, \\bwhere\\b the na\xEFve & the wise "
                    "met \\a150 and talked \\U00E9 until late\\Fn=\"fn" +
                    std::to_string(paragraph % 50) + "\"" + std::to_string(paragraph % 50) +
                    "\\Fn. Another sentence follows here to fill the line with words.\n";
        ++paragraph;
    }
    for (int i = 0; i < 50; ++i) book.footnotes.push_back({"fn" + std::to_string(i), "A note \\ihere\\i."});
    // Makes exactly the pictures referred to above: 25 chapters give img1.png and img2.png.
    for (int i = 1; i <= chapter / 10; ++i)
        book.images.push_back({"img" + std::to_string(i) + ".png", palmtest::MakePNG(64, 64, 10, 20, uint8_t(i))});
    return book;
}

// Holds the generated book in a folder of its own for one benchmark run. The benchmarks put their
// dump and target folders inside it, so the destructor clears those away too.
struct Fixture {
    fs::path dir;
    std::string pdb;
    explicit Fixture(std::size_t size) {
        // The size is part of the name, so the runs of different arguments do not share a folder.
        dir = fs::temp_directory_path() / ("pml2epub-bench-" + std::to_string(::getpid()) + "-" + std::to_string(size));
        fs::create_directories(dir);
        pdb = (dir / "Book.pdb").string();
        makeBook(size).Build().WriteTo(pdb);
    }
    ~Fixture() { fs::remove_all(dir); }
};

void BM_DumpAndConvert(benchmark::State& state) {
    Fixture fixture(static_cast<std::size_t>(state.range(0)) * 1024);
    const fs::path target = fixture.dir / "target";
    for (auto _ : state) {
        // The last round's output is cleared off the clock, so each round starts from an empty
        // folder.
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        std::unique_ptr<CPPPMX> pmx(CPPPMX::Create(fixture.pdb.c_str()));
        if (!pmx || !pmx->DumpPML(target.c_str())) {
            state.SkipWithError("the book does not dump");
            // SkipWithError does not leave the loop by itself, hence the break.
            break;
        }
        FVPML2EPUB converter;
        converter.setTitle(pmx->GetInfo()->Title().GetCFStringRef());
        // Here the dump and the EPUB share the target folder, which already exists and holds the
        // PML when the conversion starts.
        std::optional<core::Error> error;
        if (!converter.convertFile((target / "Book.pml").string(), target.string(), (target / "Book_img").string(),
                                   false, error)) {
            state.SkipWithError("the conversion failed");
            break;
        }
    }
    // Counts the nominal text size, 512 * 1024 bytes a round for the argument 512. With linear
    // growth the rate stays about the same for all three sizes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 1024);
}
BENCHMARK(BM_DumpAndConvert)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State& state) {
    Fixture fixture(static_cast<std::size_t>(state.range(0)) * 1024);
    // The dump is made once, before the timing, and kept apart from the target, which is deleted
    // in every round while the dump must last for all of them.
    const fs::path dump = fixture.dir / "dump";
    fs::create_directories(dump);
    std::unique_ptr<CPPPMX> pmx(CPPPMX::Create(fixture.pdb.c_str()));
    if (!pmx || !pmx->DumpPML(dump.c_str())) {
        state.SkipWithError("the book does not dump");
        return;
    }
    const fs::path target = fixture.dir / "target";
    for (auto _ : state) {
        state.PauseTiming();
        // The target is only removed and not created again, unlike in BM_DumpAndConvert; the last
        // flag of convertFile differs as well.
        fs::remove_all(target);
        state.ResumeTiming();
        FVPML2EPUB converter;
        std::optional<core::Error> error;
        if (!converter.convertFile((dump / "Book.pml").string(), target.string(), (dump / "Book_img").string(), true,
                                   error)) {
            state.SkipWithError("the conversion failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 1024);
}
// Each size is twice the one before, so linear growth shows as a doubling of the time.
BENCHMARK(BM_Convert)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

// The stock main is enough, as each Fixture removes its own files and nothing is left to clean up
// at the end.
BENCHMARK_MAIN();

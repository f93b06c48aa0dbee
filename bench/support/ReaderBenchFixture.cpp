/*
 * Puts a book on the reading screen for the reader benchmarks and times a picture of its page
 * container as their yardstick. openReader sets up the library, the window and the reader in turn,
 * then drives the main loop through three waits: the book settled, the wanted page shown, the
 * book's sizes measured. openCorpusReader copies a corpus book into the folder first and goes the
 * same way. A failure travels as text in the reader's error, which readerOrSkip turns into a
 * skipped benchmark. The container root and the shared library belong to the whole process, so
 * opening another reader redirects both.
 */
#include "ReaderBenchFixture.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "BenchWindow.h"
#include "BuildConfig.h"
#include "FVBookContent.h"
#include "FVBookTargetPosition.h"
#include "ZipTestWriter.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Renderer.h"

namespace fs = std::filesystem;

namespace readerbench {

// The page view can be null, so it is tested before its own loading flag is read. The waits below
// ask this at turns of the main loop, from the moment a book is set.
bool settled(const FVBookController& reader) {
    return reader.contentRendered() && !reader.loading() && reader.bookView() && !reader.bookView()->loading();
}

std::vector<std::pair<std::string, std::string>> generatedSectionBook(int megabytes, const std::string& identifier) {
    std::string body;
    // A shift by 20 multiplies by 1,048,576: 2 megabytes ask for 2,097,152 bytes. The loop adds
    // whole paragraphs, so the body passes that by less than one paragraph; 0 gives an empty body.
    const std::size_t wanted = static_cast<std::size_t>(megabytes) << 20;
    for (int i = 0; body.size() < wanted; ++i)
        body += "<p>Paragraph " + std::to_string(i) +
                " of a very long single section, written so that the page script has a great deal of text to lay "
                "out in columns, and the section parser a great deal to rebuild.</p>\n";
    // The order here becomes the order in the archive: EPUB wants mimetype as the first entry.
    return {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
         "<rootfiles><rootfile full-path=\"OPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"},
        {"OPS/content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
         "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Long</dc:title>"
         "<dc:identifier id=\"id\">" +
             identifier +
             "</dc:identifier><dc:language>en</dc:language></metadata><manifest>"
             "<item id=\"one\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
             "<spine><itemref idref=\"one\"/></spine></package>"},
        {"OPS/one.xhtml",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
         "<title>Long</title></head><body>" +
             body + "</body></html>"},
    };
}

bool writeGeneratedSectionBook(const std::string& file, int megabytes, const std::string& identifier) {
    std::vector<ziptest::Entry> entries;
    // EPUB also wants mimetype stored as it is (method 0); the rest is deflated (method 8). The
    // data is moved, sparing a second copy of a section of many megabytes, while the name is
    // copied because the method is chosen from it afterwards.
    for (auto& [name, data] : generatedSectionBook(megabytes, identifier))
        entries.push_back({.name = name, .data = std::move(data), .method = name == "mimetype" ? 0 : 8});
    const std::string zip = ziptest::build(entries);
    return core::Paths::writeFileAtomically(file, zip.data(), zip.size());
}

// Works for a reader that opened only halfway too, since members not reached are still null. The
// book is closed while its window and library are there.
OpenReader::~OpenReader() {
    if (reader) reader->setBook(nullptr);
    window.reset();
    reader.reset();
    // Lets work queued by the closing run while the library is still held; the library member goes
    // after this body.
    core::runMainLoopFor(0.2);
    // Another reader may have put its own library in place since, and that one must stay.
    if (library && FVLibrary::sharedLibrary() == library.get()) FVLibrary::setSharedLibrary(nullptr);
}

bool showPage(FVBookController& reader, int section, double page) {
    // Another section is opened at its start (a page there names only its start or its end
    // until it is laid out), then the page is looked up in it.
    for (const double step : {0.0, page}) {
        // Two rounds: for page 5 the section is loaded at 0.0, waited for, then loaded again at
        // 5.0.
        reader.bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(section, step));
        // The section is compared as well, because the reader may still be settled on the one it
        // is leaving.
        if (!core::runMainLoopUntil([&] { return settled(reader) && reader.section() == section; }, 120)) return false;
    }
    // The page count is read afresh at each check, as it follows the layout. In a section of 12
    // pages, page 50 waits for 12 and page 0 for 1. With both loads, the waits can last 270
    // seconds in all.
    return core::runMainLoopUntil(
        [&] { return settled(reader) && reader.page() == std::clamp(page, 1.0, double(reader.pageCount())); }, 30);
}

std::unique_ptr<OpenReader> openReader(const std::string& folder, const std::string& file, int width, int height,
                                       Place place) {
    auto o = std::make_unique<OpenReader>();
    fs::create_directories(folder);
    // Set ahead of the library and the import, so that the run works in its own container.
    core::Paths::setContainerRootForTesting(folder + "/container");
    auto db = FMDatabase::databaseWithPath(folder + "/DB.dat");
    db->open();
    o->library = std::make_shared<FVLibrary>(db);
    FVLibrary::setSharedLibrary(o->library);
    auto book = o->library->importBookWithPath(file, true, std::nullopt, std::nullopt, "");
    if (!book) {
        // Each failure hands back the reader as far as it got; its destructor closes that part.
        o->error = "the book did not import";
        return o;
    }
    // The renderer the program itself would choose before its first window.
    ui::chooseRenderer();
    o->window = std::make_shared<ui::Window>(ui::Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
    o->reader = std::make_shared<FVBookController>();
    o->window->setRootViewController(o->reader);
    o->window->makeKeyAndVisible();
    o->reader->setBook(book);
    FVBookController& reader = *o->reader;
    if (!core::runMainLoopUntil([&] { return settled(reader); }, 300)) {
        o->error = "the book did not open";
        return o;
    }
    // A page of running text, well into the book.
    const int section = std::min(place.section, reader.bookContent()->sectionCount() - 1);
    // A book of one section turns the default section 8 into min(8, 0) = 0.
    if (!showPage(reader, section, place.page)) {
        o->error = "the page of text did not show";
        return o;
    }
    // The book's sizes are measured in the background after the opening; the figures are taken
    // once that work no longer competes with them.
    if (!core::runMainLoopUntil([&] { return reader.bookPositionAvailable(); }, 180)) {
        o->error = "the book's sizes were not measured";
        return o;
    }
    // The pauses before and after hiding the controls keep the work that either step leaves behind
    // out of the first timed round.
    core::runMainLoopFor(0.5);
    reader.setControlsVisible(false, true, false);
    core::runMainLoopFor(0.5);
    return o;
}

std::unique_ptr<OpenReader> openCorpusReader(const std::string& folder, const std::string& name, int width, int height,
                                             Place place) {
    const std::string corpusBook = std::string(FOLIVO_SHARED_DIR) + "/corpus/epub/" + name;
    if (!fs::exists(corpusBook)) {
        auto missing = std::make_unique<OpenReader>();
        missing->error = "the corpus is missing";
        return missing;
    }
    fs::create_directories(folder);
    // Opening the same book twice in one folder would throw here without the overwrite option.
    fs::copy_file(corpusBook, folder + "/" + name, fs::copy_options::overwrite_existing);
    return openReader(folder, folder + "/" + name, width, height, place);
}

// Ownership stays with the caller. On null the benchmark is already marked and should return
// without measuring.
OpenReader* readerOrSkip(benchmark::State& state, OpenReader* open) {
    if (open && open->error.empty()) return open;
    state.SkipWithError(open ? open->error.c_str() : "no reader");
    return nullptr;
}

double containerSnapshot(benchmark::State& state, OpenReader* open) {
    if (!readerOrSkip(state, open)) return 0.0;
    ui::View& container = *open->reader->outlets().bookContainerView;
    // A clock of its own, because the mean is handed back to the caller besides being reported by
    // the library.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const gfx::Image shot = container.snapshotImage();
        if (!shot) {
            state.SkipWithError("the page container gave no picture");
            return 0.0;
        }
        benchmark::DoNotOptimize(shot);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    // 25 pictures in 0.5 seconds give 0.02.
    return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0.0;
}

int runReaderBenchmarks(int argc, char** argv, const char* folderTemplate, void (*closeReaders)()) {
    // GTK reads this as it starts, so it is set before the benchmarks run. FALSE keeps a value
    // already in the environment.
    g_setenv("GTK_A11Y", "none", FALSE);
    return benchwindow::runBenchmarks(argc, argv, folderTemplate, closeReaders);
}

}  // namespace readerbench

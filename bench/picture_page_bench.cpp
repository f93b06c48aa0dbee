// Turning to a comic page in the picture-book view: a page that is not held yet is decoded
// while the reader waits (a 6-megapixel JPEG), a held neighbour shows at once. Needs a
// display (run under xvfb-run).
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "FVEPUBPictureBookView.h"
#include "FVZoomableImageView.h"
#include "NoisePicture.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"

namespace {

// BM_ShowUncachedPage steps by five modulo this count, so with ten pages it alternates between 5
// and 0. Another count would change which pages it visits.
constexpr int kPages = 10;

// Creates the parent folder first, as META-INF does not exist until container.xml is written.
void writeFile(const std::string& path, const std::string& bytes) {
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    core::Paths::writeFileAtomically(path, bytes.data(), bytes.size());
}

// A 3000 x 2000 page of coloured noise, which a JPEG encoder cannot make small.
void writeJPEG(const std::string& path, unsigned seed) {
    GdkPixbuf* pixbuf = testsupport::noisePixbuf(3000, 2000, seed);
    gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "85", nullptr);
    g_object_unref(pixbuf);
}

// An unpacked EPUB of kPages pictures on disk, with the content and the view over it. The files
// are written first, then the content is made on the folder and the view on the content. Both
// benchmarks share one instance, because encoding the pictures is slow.
struct Book {
    std::string folder;
    std::shared_ptr<FVEPUBBookContent> content;
    std::shared_ptr<FVEPUBPictureBookView> view;

    Book() {
        // The process id keeps runs going on at the same time out of each other's folders.
        folder = core::Paths::join(core::Paths::temporary(), "picture-page-bench-" + std::to_string(getpid()));
        // The spine has a single entry: all pictures are img elements of one XHTML page, so the
        // book has one section and its pages are told apart by percent.
        std::string body, items, spine = "<itemref idref=\"page\"/>";
        for (int i = 0; i < kPages; ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            core::Paths::createDirectories(folder + "/OPS");
            // The page index is the seed, so each picture has its own noise.
            writeJPEG(folder + "/OPS/" + name, static_cast<unsigned>(i));
            body += "<img src=\"" + name + "\" alt=\"\"/>";
            items += "<item id=\"i" + std::to_string(i) + "\" href=\"" + name + "\" media-type=\"image/jpeg\"/>";
        }
        writeFile(folder + "/mimetype", "application/epub+zip");
        writeFile(folder + "/META-INF/container.xml",
                  "<?xml version=\"1.0\"?><container version=\"1.0\" "
                  "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                  "full-path=\"OPS/c.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
        writeFile(folder + "/OPS/page.xhtml",
                  "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>p</title></head>"
                  "<body>" +
                      body + "</body></html>");
        // The hrefs in the manifest are relative to the package file, so the pictures and
        // page.xhtml must lie beside it in OPS.
        writeFile(folder + "/OPS/c.opf",
                  "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><metadata "
                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Bench</dc:title><f:pictureBook "
                  "xmlns:f=\"urn:bench\" content-mode=\"aspect-fit\"/></metadata><manifest><item id=\"page\" "
                  "href=\"page.xhtml\" media-type=\"application/xhtml+xml\"/>" +
                      items + "</manifest><spine>" + spine + "</spine></package>");
        // The cache folder lies beside the book folder, not inside it, so the destructor has to
        // remove it separately.
        content = std::make_shared<FVEPUBBookContent>(folder, folder + ".cache");
        view = std::make_shared<FVEPUBPictureBookView>(ui::Rect{0, 0, 768, 1024}, content);
        view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(0.0));
        // Loading goes on in the main loop, so the constructor runs it until the view reports the
        // first section. The wait is bounded; a page without a picture is then reported by the
        // benchmarks themselves.
        core::runMainLoopUntil([&] { return view->section() == 0; }, 30);
    }
    // The view is let go before the files it reads are deleted.
    ~Book() {
        view.reset();
        core::Paths::removeAll(folder);
        core::Paths::removeAll(folder + ".cache");
    }
};

// Built on the first call, which both benchmarks make before their timed loop, and destroyed after
// main returns, which is when the folders are removed.
Book& book() {
    static Book b;
    return b;
}

// Pages five apart: neither is ever a held neighbour of the other.
void BM_ShowUncachedPage(benchmark::State& state) {
    auto& view = *book().view;
    int page = 0;
    for (auto _ : state) {
        // Visits 5, 0, 5, 0 and so on. The view is not asked to cache anything here, unlike in
        // BM_ShowHeldNeighbour.
        page = (page + 5) % kPages;
        view.moveToPercent(view.percentForIndex(page), false);
        if (!view.imageView().image()) state.SkipWithError("the page did not show");
    }
}
BENCHMARK(BM_ShowUncachedPage)->Unit(benchmark::kMillisecond);

void BM_ShowHeldNeighbour(benchmark::State& state) {
    auto& view = *book().view;
    int page = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The timed move goes to page + 1, so page may be at most 8. Counting up to 9 sends it
        // back to 0, and the timed moves run 0 to 1, 1 to 2, up to 8 to 9, then start over.
        page = page + 1 < kPages ? page : 0;
        // The last timed move already ended on this page, except after the wrap, when this goes
        // back from 9 to 0.
        view.moveToPercent(view.percentForIndex(page), false);
        // Gets the neighbours decoded while the clock is stopped, so that the timed move finds its
        // page held.
        view.cacheImages();
        state.ResumeTiming();
        view.moveToPercent(view.percentForIndex(page + 1), false);
        if (!view.imageView().image()) state.SkipWithError("the page did not show");
        ++page;
    }
}
// Each step decodes the neighbours outside the timing: a fixed count keeps the run short.
BENCHMARK(BM_ShowHeldNeighbour)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Unlike gtk_init, this returns false without a display instead of ending the program, so the
    // message can be given. It must come before the first call of book(), which builds a view.
    if (!gtk_init_check()) {
        std::fprintf(stderr, "No display: run under xvfb-run.\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

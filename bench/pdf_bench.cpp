// PDF books on a 500-page text document made here (45 lines a page, an outline of 200
// entries, one rare word on page 250): opening as the reading screen does (translator,
// content, outline), drawing a page into the page view at 768 x 1024 once its fonts are
// loaded, and searching the whole book for the rare word and for the start page's hits.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "FVBookSearchResult.h"
#include "FVPDFBookView.h"
#include "FVPDFPageView.h"
#include "PdfTestWriter.h"
#include "pdf/FVPDFBookContent.h"
#include "pdf/FVPDFBookNavigationPoint.h"
#include "pdf/FVPDFBookSearcher.h"
#include "pdf/FVPDFTranslator.h"
#include "platform/core/MainLoop.h"
#include "platform/pdf/Document.h"

namespace {

namespace fs = std::filesystem;

// BM_DrawPage wraps its page number at this count, and the outline targets and the /Count of the
// page tree follow from it.
constexpr int kPages = 500;
constexpr int kRarePage = 250;

// The book is written on the first call and the path kept in a static, so later calls return at
// once. Callers ask for it before their timed loop, which keeps the writing out of the figures.
std::string bookPath() {
    static const std::string path = [] {
        PdfTestWriter w;
        int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");
        // Every page names its parent, but the /Kids list is complete only after the last page.
        // The number is therefore reserved now and its body set after the loop.
        int root = w.reserve();
        std::vector<int> pages;
        std::string kids;
        for (int p = 1; p <= kPages; ++p) {
            std::string content = "BT /F1 11 Tf 14 TL 50 740 Td";
            for (int line = 0; line < 45; ++line) {
                // The text goes into a PDF literal string unescaped, so it must hold no unbalanced
                // parenthesis and no backslash.
                std::string text = "Line " + std::to_string(line) + " of page " + std::to_string(p) +
                                   ": the quick brown fox jumps over the lazy dog again";
                if (p == kRarePage && line == 20) text += " ambergris";
                content += " (" + text + ") Tj T*";
            }
            content += " ET";
            int contents = w.addStream(content);
            int page = w.add("<< /Type /Page /Parent " + std::to_string(root) + " 0 R /Contents " +
                             std::to_string(contents) + " 0 R >>");
            pages.push_back(page);
            kids += std::to_string(page) + " 0 R ";
        }
        // MediaBox and the font resources stand on the tree root and are inherited, which is why
        // the page objects carry neither.
        w.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                        " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                        " 0 R >> >> >>");
        int outlines = w.reserve();
        std::vector<int> items;
        // All entry numbers are reserved first, because each entry's /Next names one whose body is
        // not written yet.
        for (int i = 0; i < 200; ++i) items.push_back(w.reserve());
        for (int i = 0; i < 200; ++i) {
            // The targets are spread evenly over the book by multiplying before dividing: entry 0
            // opens page 1, entry 1 page 3 (1 * 500 / 200 = 2, counted from zero) and entry 199
            // page 498.
            std::string body = "<< /Title (Chapter " + std::to_string(i + 1) + ") /Parent " + std::to_string(outlines) +
                               " 0 R /Dest [" + std::to_string(pages[static_cast<std::size_t>(i * kPages / 200)]) +
                               " 0 R /Fit]";
            if (i + 1 < 200) body += " /Next " + std::to_string(items[static_cast<std::size_t>(i + 1)]) + " 0 R";
            w.set(items[static_cast<std::size_t>(i)], body + " >>");
        }
        w.set(outlines, "<< /Type /Outlines /First " + std::to_string(items.front()) + " 0 R /Last " +
                            std::to_string(items.back()) + " 0 R >>");
        // The writer's root is the catalog, while the local root is the page tree beneath it.
        w.root = w.add("<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /Outlines " +
                       std::to_string(outlines) + " 0 R >>");
        const std::string file = (fs::temp_directory_path() / "folivo-pdf-bench.pdf").string();
        w.write(file);
        return file;
    }();
    return path;
}

// Null when there is no translator, when translating fails, or when the content is not a PDF
// book's. The content is asked for only after translate has succeeded.
std::shared_ptr<FVPDFBookContent> openBook() {
    auto translator = FVPDFTranslator::translatorWithPath(bookPath(), "", std::nullopt);
    if (!translator || !translator->translate()) return nullptr;
    return std::dynamic_pointer_cast<FVPDFBookContent>(translator->bookContent());
}

void BM_Open(benchmark::State& state) {
    // Writes the file now, so that the first timed round does not include it.
    bookPath();
    for (auto _ : state) {
        auto content = openBook();
        // Asking for the outline inside the loop makes reading it part of the figure, and the
        // count shows that all of it arrived.
        if (!content || content->navigationPoints()->size() != 200) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(content);
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_DrawPage(benchmark::State& state) {
    auto content = openBook();
    auto view = std::dynamic_pointer_cast<FVPDFBookView>(FVBookView::bookViewForContent(content, {0, 0, 768, 1024}));
    view->gotoPage(1, false);  // loads the fonts
    unsigned page = 1;
    for (auto _ : state) {
        // Starts on page 2 and goes from 500 back to 1, so no round sets the page that is already
        // shown.
        page = page % kPages + 1;
        view->pageView().setPage(page);
    }
}
BENCHMARK(BM_DrawPage)->Unit(benchmark::kMillisecond);

// The whole search, and the time until the start page's results are in.
void BM_Search(benchmark::State& state, int start, bool firstOnly) {
    auto content = openBook();
    auto points = *content->navigationPoints();
    // Ends as the last entry whose target is not past the start page. That is the nearest one
    // because bookPath writes the entries in page order; it stays null when none qualifies.
    std::shared_ptr<FVBookNavigationPoint> from;
    for (const auto& p : points)
        if (std::static_pointer_cast<FVPDFBookNavigationPoint>(p)->dest() <= start) from = p;
    for (auto _ : state) {
        auto searcher = std::static_pointer_cast<FVPDFBookSearcher>(content->searcher());
        bool first = false;
        // The flag stays set once results have been seen, and a call that comes while the list is
        // still empty does not count.
        searcher->setResultAddedTarget([&](FVBookSearcher& s) { first = first || !s.searchResults().empty(); });
        // "fox" stands on every line of every page, so hits come right at the start; "ambergris"
        // occurs once, and the search is awaited to its end.
        searcher->searchForTerms(firstOnly ? "fox" : "ambergris", from, 0);
        core::runMainLoopUntil([&] { return firstOnly ? first : !searcher->searching(); }, 60);
        // The search may still be going through the rest of the book, so it is stopped before the
        // next round starts one.
        if (firstOnly) searcher->cancelSearch();
        if (searcher->searchResults().empty()) state.SkipWithError("nothing found");
    }
}
// Real time, because CPU time of this thread would leave out any waiting in the main loop.
BENCHMARK_CAPTURE(BM_Search, rare_word_whole_book, 1, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Search, start_page_results, 300, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gtk_init();
    core::markMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after all benchmarks, since they share this one file. The early return above comes
    // before any benchmark could have written it.
    fs::remove(bookPath());
    return 0;
}

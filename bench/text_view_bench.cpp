// The laid-out passage view of the passage panel: splitting and laying out a passage word by
// word in DejaVu Sans at 17.6 points in a 320-point width, hit tests, and drawing one screen.
//
// Figures (goals): a passage as long as moby-dick's longest paragraph (3,663 characters,
// about 650 words) from setText through the layout to word frames, under 5 ms; a passage of
// 100,000 characters under 100 ms, with twice that text taking at most 2.2 times as long
// (read side by side from the 100,000 and 200,000 rows); 10,000 hit tests on that passage
// under 5 ms; redrawing one 320 x 480 screen under 10 ms whatever the passage's length.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <string>

#include "FVTextView.h"
#include "platform/core/MainLoop.h"

namespace {

// English-like text of about the given length: words of varied length, commas and full stops.
std::string passage(std::size_t length, unsigned seed) {
    static const char* const words[] = {"whale", "the", "sea", "Ishmael", "and", "of", "a", "ship", "harpoon",
                                        "captain", "in", "to", "watery", "part", "world", "November", "soul",
                                        "grim", "about", "mouth", "involuntarily", "coffin", "warehouses"};
    std::string text;
    unsigned state = seed * 2654435761u + 1;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 8) % (sizeof words / sizeof words[0])];
        const unsigned mark = (state >> 20) % 16;
        text += mark == 0 ? ", " : mark == 1 ? ". " : " ";
    }
    text.resize(length);
    return text;
}

std::shared_ptr<FVTextView> makeView() {
    auto view = FVTextView::make({0, 0, 320, 480});
    view->setFont({17.6, false, "DejaVu Sans"});
    view->setMargins({16, 16, 16, 16});
    return view;
}

void BM_LayOut(benchmark::State& state) {
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    const std::string texts[2] = {passage(length, 1), passage(length, 2)};
    auto view = makeView();
    int i = 0;
    for (auto _ : state) {
        // Another text each time: the words are split and laid out again.
        view->setText(texts[i++ % 2]);
        view->layoutIfNeeded();
        benchmark::DoNotOptimize(view->frameForItemAtIndex(0));
    }
    state.counters["words"] = static_cast<double>(view->itemCount());
    state.counters["lines"] = static_cast<double>(view->lineCount());
}
BENCHMARK(BM_LayOut)->Arg(3663)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_HitTests(benchmark::State& state) {
    auto view = makeView();
    view->setText(passage(100000, 3));
    view->layoutIfNeeded();
    const double height = view->contentView()->frame().height();
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < 10000; ++i) {
            const ui::Point p{static_cast<double>((i * 37) % 320), height * static_cast<double>(i) / 10000.0};
            found += view->indexOfItemAtPoint(p, true) >= 0;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_HitTests)->Unit(benchmark::kMillisecond);

// One screen in the middle of the passage, drawn as the view draws it.
void BM_RedrawScreen(benchmark::State& state) {
    auto view = makeView();
    view->setText(passage(static_cast<std::size_t>(state.range(0)), 4));
    view->layoutIfNeeded();
    const double middle = view->contentView()->frame().height() / 2;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, 0, -middle);
        view->drawTextInRect(cr, {0, middle, 320, 480});
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_RedrawScreen)->Arg(3663)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    gtk_init();
    core::markMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

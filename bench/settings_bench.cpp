// The settings screen's live preview and background picture, as a reader drives them:
// - a restyle round trip (the style script with the background, until a script that forces a
//   layout has answered): goal median under 2 ms and 95th percentile under 16 ms, and with a
//   720 x 720 picture shown at most 1.5 times the time without;
// - a change of hyphenation language (the sample loaded again until it is restyled): goal
//   median under 30 ms;
// - a picked picture through to Save for 1, 4 and 12 megapixel JPEGs (decoding, the scaling
//   to 720 and Save's PNG encoding): goal for 12 MP under 400 ms in all, growing no faster
//   than the pixel count.
// Run by hand under xvfb-run; the web process is started before anything is timed.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FVBookAppearanceController.h"
#include "FVDefaultsController.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string scratchFolder() {
    static std::string dir = [] {
        gchar* d = g_dir_make_tmp("folivo-settings-bench-XXXXXX", nullptr);
        std::string s = d ? d : "/tmp";
        g_free(d);
        return s;
    }();
    return dir;
}

// The settings screen on its Appearance tab in a tablet-sized window, its preview loaded.
struct Screen {
    std::shared_ptr<FVDefaultsController> controller;
    std::shared_ptr<ui::Window> window;

    Screen() {
        controller = FVDefaultsController::loadFromInterface();
        controller->selectDefaultsTab(1);
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        core::runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtkWindow())); }, 10);
        waitForStyledPreview();
    }
    ~Screen() {
        window->setRootViewController(nullptr);
        controller.reset();
        window.reset();
        core::runMainLoopFor(0.05);
    }
    ui::WebView& web() const { return *controller->bookPreviewWebView(); }
    // Until the page has loaded and taken its style (a fresh page has no inline style).
    void waitForStyledPreview() const {
        core::runMainLoopUntil(
            [&] { return !web().isLoading() && !web().evaluateScript("document.body.style.color").empty(); }, 20);
    }
    FVBookAppearanceController& appearance() const {
        return *dynamic_cast<FVBookAppearanceController*>(controller->tabRoot(1));
    }
};

Screen& screen() {
    static Screen* shared = new Screen();
    return *shared;
}

void reportPercentiles(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, static_cast<std::size_t>(std::ceil(ms.size() * 0.95)) - 1)];
}

gfx::Image solidImage(int side) {
    gfx::Image image = gfx::Image::blank(side, side);
    cairo_t* cr = cairo_create(image.surface());
    cairo_set_source_rgb(cr, 0.8, 0.7, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(image.surface());
    return image;
}

// state.range(0): 1 with a 720 x 720 picture shown, 0 without.
void restyleRoundTrip(benchmark::State& state) {
    Screen& s = screen();
    s.controller->setBackgroundImage(state.range(0) ? solidImage(720) : gfx::Image());
    s.controller->setFloat(0.5f, "backgroundImageOpacity");
    s.controller->updatePreviewStyleIncludeBackground(true);
    core::runMainLoopFor(0.1);
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        // A slider drag: every restyle carries a new value.
        s.controller->setFloat(0.02f + 0.001f * static_cast<float>(step++ % 100), "hotizontalMargin");
        const auto start = Clock::now();
        s.controller->updatePreviewStyleIncludeBackground(true);
        benchmark::DoNotOptimize(s.web().evaluateScript("document.body.offsetHeight"));
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    reportPercentiles(state, times);
}
BENCHMARK(restyleRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(400)->UseRealTime();

void hyphenationChange(benchmark::State& state) {
    Screen& s = screen();
    std::vector<double> times;
    bool english = false;
    for (auto _ : state) {
        english = !english;
        s.controller->setObject(english ? "en_US" : "none", "hyphenationLanguage");
        const auto start = Clock::now();
        s.controller->reloadPreview();
        s.waitForStyledPreview();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    reportPercentiles(state, times);
}
BENCHMARK(hyphenationChange)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

// A photograph-like JPEG (smooth gradients with fine detail) of about megapixels million pixels.
std::string jpegOf(int megapixels) {
    const int width = megapixels == 12 ? 4000 : megapixels == 4 ? 2304 : 1152;
    const int height = width * 3 / 4;
    const std::string path = scratchFolder() + "/photo-" + std::to_string(megapixels) + ".jpg";
    if (fs::exists(path)) return path;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            p[0] = static_cast<guchar>((x * 255) / width);
            p[1] = static_cast<guchar>((y * 255) / height);
            p[2] = static_cast<guchar>(((x ^ y) & 0x3f) + 96);
        }
    gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(pixbuf);
    return path;
}

// The program's own CPU time (all its threads; the web process not included), in milliseconds.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// state.range(0): megapixels.
void pickedPictureToSave(benchmark::State& state) {
    Screen& s = screen();
    const std::string path = jpegOf(static_cast<int>(state.range(0)));
    FVBookAppearanceController& appearance = s.appearance();
    // Wall and CPU milliseconds of each phase, one entry per iteration.
    struct Phase {
        std::vector<double> wall, cpu;
        Clock::time_point start;
        double cpuStart = 0;
        void begin() {
            start = Clock::now();
            cpuStart = processCpuMs();
        }
        void end() {
            wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            cpu.push_back(processCpuMs() - cpuStart);
        }
    } decode, scale, save;
    for (auto _ : state) {
        // The picker as the tab opens it (the picture row's "Select from Photo Album").
        state.PauseTiming();
        appearance.showBackgroundImagePicker();
        auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(
            FVViewControllerAdditions::allPopovers().back()->contentViewController());
        state.ResumeTiming();
        decode.begin();
        picker->chooseFile(path);
        decode.end();
        scale.begin();
        core::runMainLoopUntil([&] { return !appearance.resizing(); }, 30);
        scale.end();
        save.begin();
        s.controller->saveAction();
        save.end();
        state.PauseTiming();
        core::runMainLoopFor(0.3);  // the picker's popover closes
        state.ResumeTiming();
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    for (auto& [name, phase] : {std::pair<const char*, Phase*>{"decode", &decode}, {"scale", &scale}, {"save", &save}}) {
        state.counters[std::string(name) + "_ms"] = median(phase->wall);
        state.counters[std::string(name) + "_cpu_ms"] = median(phase->cpu);
    }
}
BENCHMARK(pickedPictureToSave)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gtk_init();
    core::markMainThread();
    core::Paths::setContainerRootForTesting(scratchFolder() + "/container");
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
    for (int megapixels : {1, 4, 12}) jpegOf(megapixels);
    // The web process starts here, not inside the first measurement.
    screen();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(scratchFolder());
    return 0;
}

#include "platform/ui/Renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace ui {

bool rendererDrawsDepth(GtkWidget* widget) {
    if (!widget) return true;
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native) return true;
    GskRenderer* renderer = gtk_native_get_renderer(native);
    if (!renderer) return true;
    return !GSK_IS_CAIRO_RENDERER(renderer);
}

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

bool isSoftwareRasterizer(std::string_view glRendererName) {
    // Mesa's rasterisers on the processor name themselves so ("llvmpipe (LLVM 15.0.6, 256 bits)",
    // "softpipe", "Software Rasterizer" of the old swrast driver); lavapipe is their Vulkan twin,
    // which a GL over Zink reports.
    static constexpr std::array<std::string_view, 5> kNames = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                               "lavapipe"};
    return std::any_of(kNames.begin(), kNames.end(),
                       [&](std::string_view name) { return containsIgnoringCase(glRendererName, name); });
}

// Measured under Xvfb with Mesa's llvmpipe (Debian 12, GTK 4.8), after gtk_init: 20-27 ms and
// about 2.8 MB more resident memory (a process at 79 MB before), once at start. Against it,
// GTK's GL renderer on llvmpipe costs some 170 MB and much processor time each frame.
std::string glRendererName() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GError* error = nullptr;
    GdkGLContext* context = gdk_display_create_gl_context(display, &error);
    std::string name;
    if (context && gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        if (const GLubyte* text = glGetString(GL_RENDERER)) name = reinterpret_cast<const char*>(text);
        gdk_gl_context_clear_current();
    }
    g_clear_error(&error);
    if (context) g_object_unref(context);
    return name;
}

std::optional<std::string> rendererToChoose(const char* userValue, std::string_view glRendererName) {
    if (userValue && *userValue) return std::nullopt;
    if (!isSoftwareRasterizer(glRendererName)) return std::nullopt;
    return std::string("cairo");
}

void chooseRenderer() {
    // GTK reads the choice once: asking GL again later would only cost time.
    static bool chosen = false;
    if (chosen || !gdk_display_get_default()) return;
    chosen = true;
    const char* user = std::getenv("GSK_RENDERER");
    // The user's choice stands, and asking GL for its name is then not worth its cost.
    if (user && *user) return;
    if (auto renderer = rendererToChoose(user, glRendererName())) setenv("GSK_RENDERER", renderer->c_str(), 0);
}

}  // namespace ui

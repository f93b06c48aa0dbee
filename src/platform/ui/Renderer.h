#pragma once
// Which of GTK's renderers draws a window, and what that means for the program's drawing.
#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace ui {

// False when the widget's window is drawn by GTK's cairo renderer, which draws transforms
// that leave the plane (3D rotations, perspective) as placeholders: what stands in depth must
// then be drawn flat by the program itself. True for the GL renderers, and for a widget with
// no window yet (nothing is drawn then).
bool rendererDrawsDepth(GtkWidget* widget);

// Whether a GL renderer name (GL_RENDERER) is a rasteriser on the processor, without a GPU:
// llvmpipe, softpipe, swrast, lavapipe and the like. Letter case does not matter.
bool isSoftwareRasterizer(std::string_view glRendererName);

// The GL_RENDERER of the GL that GDK would draw with on the default display; empty when there
// is no display or GL cannot be had there. Main thread; call it before windows are drawn, since
// it makes a GL context current for a moment.
std::string glRendererName();

// The renderer the program should ask GTK for (a GSK_RENDERER value), or nothing to keep GTK's
// own choice: "cairo" where the user named no renderer (userValue null or empty) and GTK's GL
// would be a software rasteriser, whose GL renderer costs far more memory and processor time a
// frame than the cairo one.
std::optional<std::string> rendererToChoose(const char* userValue, std::string_view glRendererName);

// Applies rendererToChoose to the process: sets GSK_RENDERER unless the user set it. GTK reads
// the variable once, when it makes its first renderer, so this runs after GTK has opened the
// display and before the first window is realized.
void chooseRenderer();

}  // namespace ui

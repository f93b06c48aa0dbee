#pragma once
// Which of GTK's renderers draws a window, and what that means for the program's drawing.
typedef struct _GtkWidget GtkWidget;

namespace ui {

// False when the widget's window is drawn by GTK's cairo renderer, which draws transforms
// that leave the plane (3D rotations, perspective) as placeholders: what stands in depth must
// then be drawn flat by the program itself. True for the GL renderers, and for a widget with
// no window yet (nothing is drawn then).
bool rendererDrawsDepth(GtkWidget* widget);

}  // namespace ui

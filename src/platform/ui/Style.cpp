/*
 * Holds the style sheet for the folivo- classes and adds it to the default display. A widget gets
 * a rule by carrying its class name, so a name changed here must also change where widgets add it;
 * the tab bar, for one, adds folivo-tab and selected. Calling install() again after it has
 * succeeded does nothing.
 */
#include "platform/ui/Style.h"

#include <gtk/gtk.h>

namespace ui {

namespace {
// State classes such as selected or customizing are written onto the base class without a space,
// so they match a widget that carries both. Two classes outweigh one, so .folivo-tab.selected wins
// over .folivo-tab whatever their order. The compiler does not check this text: GTK reports a
// mistake in it as a warning at run time.
constexpr const char* kSheet = R"css(
folivo-view { }
.folivo-bar-title { color: white; font-weight: bold; font-size: 1.15em; }
.folivo-bar-button { color: white; background: rgba(255,255,255,0.16); border: 1px solid rgba(0,0,0,0.25);
                     box-shadow: none; min-height: 28px; padding: 0 10px; margin: 0 6px; }
.folivo-bar-button:hover { background: rgba(255,255,255,0.26); }
.folivo-bar-button.done { background: rgba(40,100,220,0.85); }
.folivo-bar-button.plain { background: none; border-color: transparent; }
.folivo-bar-button.image { padding: 0 4px; margin: 0 2px; }
.folivo-bar-button.back { border-radius: 12px 5px 5px 12px; }
.folivo-bar-button:disabled { color: rgba(255,255,255,0.45); }
.folivo-tab { color: rgba(255,255,255,0.65); background: none; border: none; box-shadow: none;
              border-radius: 4px; min-width: 96px; padding: 2px 8px; }
.folivo-tab.selected { color: white; background: rgba(255,255,255,0.14); }
.folivo-tab-title { font-size: 0.8em; }
.folivo-tab.customizing { border: 1px dashed rgba(255,255,255,0.45); }
.folivo-customize-hint { color: rgba(255,255,255,0.85); }
.folivo-customize-tile { color: white; background: rgba(255,255,255,0.08); border-radius: 6px;
                         padding: 6px 4px; min-width: 96px; }
.folivo-badge { color: white; background: rgb(220,30,30); border-radius: 9px; padding: 0 6px;
                font-size: 0.75em; font-weight: bold; min-width: 8px; }
.folivo-alert { background: rgba(30,45,80,0.94); border-radius: 10px; padding: 14px;
                color: white; box-shadow: 0 4px 18px rgba(0,0,0,0.5); }
.folivo-alert-title { font-weight: bold; font-size: 1.1em; }
.folivo-alert button { color: white; background: rgba(255,255,255,0.16); border: 1px solid rgba(0,0,0,0.3); }
.folivo-alert button.cancel { background: rgba(255,255,255,0.06); }
.folivo-popover { border-radius: 8px; box-shadow: 0 4px 18px rgba(0,0,0,0.45); }
.folivo-sheet button.destructive { background: rgba(200,30,30,0.9); }
.folivo-sheet.black-translucent { background: rgba(0,0,0,0.8); }
.folivo-sheet.black-opaque { background: rgb(0,0,0); }
.folivo-table > row { padding: 0; min-height: 0; }
.folivo-table-header { font-weight: bold; color: rgb(60,60,60); padding: 2px 10px; }
.folivo-table-index { font-size: 0.7em; font-weight: bold; color: rgb(80,90,110); padding: 0 4px; }
.folivo-delete-button { color: white; background: rgb(210,30,30); }
)css";
// One flag for the whole process, not one for each display.
bool gInstalled = false;
}  // namespace

void Style::install() {
    if (gInstalled) return;
    GdkDisplay* display = gdk_display_get_default();
    // Without a display the flag stays false, so a later call tries again.
    if (!display) return;
    gInstalled = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    // Minus one tells GTK that the text ends at its zero byte.
    gtk_css_provider_load_from_data(provider, kSheet, -1);
    // Application priority ranks above the theme and below the user's own style sheet.
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference, so ours is given back.
    g_object_unref(provider);
}

}  // namespace ui

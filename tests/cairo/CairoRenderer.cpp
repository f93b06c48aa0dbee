// Every window of this test program is drawn by GTK's cairo renderer, the one the program
// chooses where GTK's GL would be a software rasteriser. GTK reads GSK_RENDERER once, when it
// makes its first renderer, and the shared test main starts GTK: the variable is set before
// main runs, so the program run whole outside ctest draws with cairo as well.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kCairoRenderer = [] {
    setenv("GSK_RENDERER", "cairo", 1);
    return true;
}();

}  // namespace

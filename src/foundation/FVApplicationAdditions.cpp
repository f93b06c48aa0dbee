#include "FVApplicationAdditions.h"

namespace FVApplicationAdditions {

namespace {
bool gHidden = false;  // main thread only
}

void setStatusBarIsHidden(bool hidden, bool) { gHidden = hidden; }
bool isStatusBarHidden() { return gHidden; }

}  // namespace FVApplicationAdditions

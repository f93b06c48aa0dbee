#pragma once
// Application additions. The desktop window has no status bar: hiding it is remembered (the
// reading screen asks it back) and changes nothing on screen.
namespace FVApplicationAdditions {

void setStatusBarIsHidden(bool hidden, bool animated);
bool isStatusBarHidden();

}  // namespace FVApplicationAdditions

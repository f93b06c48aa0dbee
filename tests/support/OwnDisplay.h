#pragma once
// Tests that send real X events need a display of their own. Under ctest many test
// processes share one virtual display: their windows overlap and take the keyboard focus
// from one another, so a click or a key meant for one test's window may land in another's.
// A suite whose tests send real events registers itself; when a test program is started for
// one test of such a suite (as ctest starts it), it starts a private X server before the
// toolkit opens its display, and everything it starts (a program under test, web
// processes) inherits it. Run whole, a program keeps the display it was given.
#include <string>

namespace testsupport {

struct OwnDisplay {
    explicit OwnDisplay(const char* suite);
};

// The filter names exactly one test of a registered suite.
bool wantsOwnDisplay(const std::string& filter);

// Starts a private virtual display and points DISPLAY at it; it ends with this process.
// False (DISPLAY untouched) when none could be started.
bool startOwnDisplay();

}  // namespace testsupport

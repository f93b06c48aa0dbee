#pragma once
// Waiting for a positive event that comes after something that must not happen, so that a check
// of "nothing happened" looks only once it could have happened, however slow the machine.

namespace testsupport {

// Runs the main loop until it has nothing of the default priorities left to do: idles and
// timers due by now have run (a low idle comes after them).
bool waitUntilIdle(double timeout = 30.0);

// Runs the main loop until a timer of delay seconds, scheduled now, has fired and the loop has
// been idle after it: a timer of the same or a shorter delay scheduled before has fired by then.
bool waitPastTimers(double delay, double timeout = 30.0);

}  // namespace testsupport

#pragma once
#include "platform/core/Value.h"

namespace core {

// Seconds between the Unix epoch and the reference date 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateUnixOffset = 978307200.0;

// Now, as seconds since the reference date.
double timeIntervalSinceReferenceDate();
inline Date now() { return Date{timeIntervalSinceReferenceDate()}; }
inline double unixTimeFromReference(double s) { return s + kReferenceDateUnixOffset; }
inline double referenceTimeFromUnix(double s) { return s - kReferenceDateUnixOffset; }

}  // namespace core

#pragma once
// Device additions: the idiom, size limits of stored images and thumbnails, and the program's
// own device identifier.
#include <string>

#include "platform/core/UserDefaults.h"

namespace FVDeviceAdditions {

// The platform's idiom (set once at start; tests may switch to the phone profile there).
bool isiPad();
// A random identifier made once and kept in the settings store ("folivoDeviceID").
// Never derived from the machine id, so it says nothing about the computer.
std::string uniqueIdentifier(core::UserDefaults& store = core::UserDefaults::standard());

// Largest side of a stored cover image.
constexpr double maxImageSize() { return 720.0; }
constexpr double minThumbnailSize() { return 45.0; }
constexpr double maxThumbnailSize() { return 125.0; }
constexpr int maxCachedThumbnails() { return 75; }
// Seconds between steps of the image loading timer.
constexpr double imageTimerInterval() { return 0.08; }
double maxDimension();

// The model number of a machine name.
int deviceTypeForMachine(const std::string& machine);
// The model class of this device by its idiom: 10 (a tablet) or 8 (the phone profile).
int deviceType();

}  // namespace FVDeviceAdditions

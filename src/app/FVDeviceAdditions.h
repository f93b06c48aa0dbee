#pragma once
// Device additions: the idiom and the program's own device identifier.
#include <string>

#include "platform/core/UserDefaults.h"

namespace FVDeviceAdditions {

bool isiPad();
// A random identifier made once and kept in the settings store ("folivoDeviceID").
// Never derived from the machine id, so it says nothing about the computer.
std::string uniqueIdentifier(core::UserDefaults& store = core::UserDefaults::standard());

}  // namespace FVDeviceAdditions

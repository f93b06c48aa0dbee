#pragma once
// A failure that is the place's fault rather than the file's: the disk has no room left, or
// the program may not use the folder (or the file). It passes once room is made or permission
// given, so whatever failed is to be tried again, not held against the file.
#include <string>

namespace core {

enum class StorageFault { None, NoSpace, NoPermission };

// From a system error number.
StorageFault storageFaultOfErrno(int code);
// From a message that quotes the system's own words for such an error, or the library
// database's ("database or disk is full").
StorageFault storageFaultIn(const std::string& message);
// What the place itself says, for a failure that named no reason: the nearest folder of
// path that exists may not be written, or its disk is (all but) full.
StorageFault storageFaultAt(const std::string& path);

}  // namespace core

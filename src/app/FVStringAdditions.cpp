/*
 * Builds the program's folder paths; the import and system paths derive from the Documents path,
 * so changing that one moves all three.
 */
#include "FVStringAdditions.h"

#include "platform/core/Paths.h"

namespace FVStringAdditions {

std::string stringWithUserDocumentsPath() { return core::Paths::documents(); }
std::string stringWithUserCachesPath() { return core::Paths::caches(); }
std::string stringWithImportExportPath() { return stringWithUserDocumentsPath(); }
std::string stringWithFolivoSystemPath() { return core::Paths::join(stringWithUserDocumentsPath(), ".Folivo"); }

}  // namespace FVStringAdditions

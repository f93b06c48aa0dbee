#pragma once
// String additions used all over the program: the program's folders first.
#include <string>

namespace FVStringAdditions {

// The user's Documents folder: the folder shared with the desktop.
std::string stringWithUserDocumentsPath();
std::string stringWithUserCachesPath();
// Where books are imported from and exported to: the Documents folder.
std::string stringWithImportExportPath();
// The private system folder: Documents/.Folivo.
std::string stringWithFolivoSystemPath();

}  // namespace FVStringAdditions

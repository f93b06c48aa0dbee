#pragma once
// The library's recognition of a book file's type (its name first, then its first bytes),
// reduced to what the eReader importer asks of it. It stands in for the library's own
// recognition service until that one can be called from here; the shape is the same, so
// the switch is one call.
//
// Names: a source ending in a known extension ("epub", "pdf", "pdb", "cbr", "cbz", "djvu")
// gives that type; any other name (".prc" among them) falls through to the bytes. Bytes:
// the data given, or the first 100 bytes of the file; fewer than 100 give
// "application/octet-stream". The signatures are tried in the library's order up to the
// Palm database ones, which settles every eReader answer; ZIP files are not looked into
// here and answer "application/octet-stream". Nothing is cached. Any thread.
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace FVEReaderTypeRecognition {

std::string mimeTypeForPath(const std::string& path, const std::string& source, const std::optional<core::Data>& data,
                            std::string* extension);

}  // namespace FVEReaderTypeRecognition

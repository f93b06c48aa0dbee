#pragma once
// Reads the table of contents of an EPUB 3 navigation document (the XHTML file the manifest
// marks "nav") into navigation points of the package's metadata, as the NCX parser does for
// books that have one. Only the "toc" nav counts: each list item is a point, one level
// deeper for each nested list; links are resolved against the document's own folder. Any
// thread.
#include <memory>
#include <string>

#include "platform/core/Value.h"

class FVOPFMetaData;

class FVNavigationDocumentParser {
public:
    // Answers whether the document parsed; points read before a failure stay in the metadata.
    // navPath is the document's entry path in the package.
    static bool populateMetaData(const std::shared_ptr<FVOPFMetaData>& metaData, const core::Data& navData,
                                 const std::string& navPath);
};

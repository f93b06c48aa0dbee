#pragma once
// Reads an NCX table of contents into navigation points of the package's metadata. Links
// are resolved against the NCX file's own folder. Any thread.
#include <memory>
#include <string>

#include "platform/core/Value.h"

class FVOPFMetaData;

class FVNCXParser {
public:
    // Answers whether the NCX parsed; points read before a failure stay in the metadata.
    // ncxPath is the NCX file's entry path in the package.
    static bool populateMetaData(const std::shared_ptr<FVOPFMetaData>& metaData, const core::Data& ncxData,
                                 const std::string& ncxPath);
};

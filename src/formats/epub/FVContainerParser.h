#pragma once
// Reads META-INF/container.xml for the path of the package document. Any thread.
#include <memory>
#include <string>

#include "platform/core/Value.h"

class FVContainerParser {
public:
    // Null when the bytes do not parse or name no package document.
    static std::unique_ptr<FVContainerParser> parserWithData(const core::Data& data);
    // The package document's path inside the package (the last "rootfile" wins).
    const std::string& rootPath() const { return rootPath_; }

private:
    FVContainerParser() = default;
    std::string rootPath_;
};

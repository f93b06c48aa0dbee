#pragma once
// Reads an EPUB package document (OPF) into FVOPFMetaData: Dublin Core metadata (the first
// title and creator, the last of the others), manifest, spine, picture-book mode and cover.
// A document cut off between tags or inside text keeps what was read. Any thread.
#include <memory>
#include <string>

#include "platform/core/Value.h"

class FVOPFMetaData;

class FVOPFParser {
public:
    // Null when the bytes do not parse (or hold no package); metaDataPath is not used.
    static std::unique_ptr<FVOPFParser> parserWithData(const core::Data& data, const std::string& metaDataPath = {});
    const std::shared_ptr<FVOPFMetaData>& metaData() const { return metaData_; }

private:
    FVOPFParser() = default;
    std::shared_ptr<FVOPFMetaData> metaData_;
};

#pragma once
// One manifest item of a package document. Its path is its href under the package
// document's folder. Made while parsing; read-only afterwards.
#include <memory>
#include <string>

class FVOPFMetaData;

class FVOPFItem {
public:
    FVOPFItem(std::weak_ptr<const FVOPFMetaData> metaData, std::string itemId, std::string href,
              std::string mediaType);

    // The owning package (not kept alive by its items).
    std::shared_ptr<const FVOPFMetaData> metaData() const { return metaData_.lock(); }
    void setMetaData(std::weak_ptr<const FVOPFMetaData> metaData) { metaData_ = std::move(metaData); }
    const std::string& itemId() const { return itemId_; }
    const std::string& href() const { return href_; }
    const std::string& mediaType() const { return mediaType_; }
    // The href with the base path prepended, or the href when there is no package.
    std::string path() const;
    std::string description() const;

private:
    std::weak_ptr<const FVOPFMetaData> metaData_;
    std::string itemId_;
    std::string href_;
    std::string mediaType_;
};

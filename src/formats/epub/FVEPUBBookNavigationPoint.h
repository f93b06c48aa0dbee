#pragma once
// A table-of-contents entry of an EPUB book: the NCX link (href, maybe with a "#" fragment)
// and the entry path it resolves to inside the package.
#include <memory>
#include <string>

#include "FVBookNavigationPoint.h"

class FVOPFMetaData;

class FVEPUBBookNavigationPoint : public FVBookNavigationPoint {
public:
    // resolvedPath: the link resolved against the table of contents' own folder; empty to
    // take the href under the package document's folder.
    FVEPUBBookNavigationPoint(std::weak_ptr<const FVOPFMetaData> metaData, std::string href, std::string label,
                              int level, int order, std::string resolvedPath = std::string());

    std::shared_ptr<const FVOPFMetaData> metaData() const { return metaData_.lock(); }
    void setMetaData(std::weak_ptr<const FVOPFMetaData> metaData) { metaData_ = std::move(metaData); }
    const std::string& href() const { return href_; }
    // The entry path of the link target, fragment included.
    std::string path() const;
    const std::string& resolvedPath() const { return resolvedPath_; }
    std::string description() const override;

protected:
    const char* className() const override { return "FVEPUBBookNavigationPoint"; }

private:
    std::weak_ptr<const FVOPFMetaData> metaData_;
    std::string href_;
    std::string resolvedPath_;
};

/*
 * Keeps a contents link as written and works out its entry path at each call, a path resolved
 * beforehand taking precedence.
 */
#include "FVEPUBBookNavigationPoint.h"

#include "FVOPFMetaData.h"
#include "platform/core/Strings.h"

FVEPUBBookNavigationPoint::FVEPUBBookNavigationPoint(std::weak_ptr<const FVOPFMetaData> metaData, std::string href,
                                                     std::string label, int level, int order,
                                                     std::string resolvedPath)
    : FVBookNavigationPoint(std::move(label), level, order), metaData_(std::move(metaData)),
      href_(std::move(href)), resolvedPath_(std::move(resolvedPath)) {}

std::string FVEPUBBookNavigationPoint::path() const {
    if (!resolvedPath_.empty()) return resolvedPath_;
    auto owner = metaData_.lock();
    // The point does not keep the metadata alive; once that is gone, the bare href comes back
    // without the base path.
    return owner ? owner->prependBasePath(href_) : href_;
}

std::string FVEPUBBookNavigationPoint::description() const {
    return core::format("href=%s label=%s level=%d order=%d", href_.c_str(), label().c_str(), level(), order());
}

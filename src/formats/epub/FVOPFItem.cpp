/*
 * Holds one manifest entry's strings and resolves its href through the owning package, which it
 * refers to weakly because the package already owns its items through shared pointers.
 */
#include "FVOPFItem.h"

#include "FVOPFMetaData.h"

FVOPFItem::FVOPFItem(std::weak_ptr<const FVOPFMetaData> metaData, std::string itemId, std::string href,
                     std::string mediaType)
    : metaData_(std::move(metaData)), itemId_(std::move(itemId)), href_(std::move(href)),
      mediaType_(std::move(mediaType)) {}

std::string FVOPFItem::path() const {
    auto owner = metaData_.lock();
    return owner ? owner->prependBasePath(href_) : href_;
}

std::string FVOPFItem::description() const {
    return "id=" + itemId_ + " href=" + href_ + " media-type=" + mediaType_;
}

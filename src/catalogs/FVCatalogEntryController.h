#pragma once
// Placeholder until the real FVCatalogEntryController (an entry's page) is built.
#include <memory>

#include "FVCatalogEntry.h"
#include "FVPlaceholderViewController.h"
#include "platform/core/Bundle.h"

class FVCatalogEntryController : public FVPlaceholderViewController {
public:
    explicit FVCatalogEntryController(std::shared_ptr<FVCatalogEntry> entry)
        : FVPlaceholderViewController(entry ? entry->title() : std::string()), entry_(std::move(entry)) {
        setTitle(core::L("Book Info"));
    }
    const std::shared_ptr<FVCatalogEntry>& entry() const { return entry_; }

private:
    std::shared_ptr<FVCatalogEntry> entry_;
};

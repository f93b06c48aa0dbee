#pragma once
// Placeholder until the real FVGetBooksController (the Get Books tab) is built.
#include "FVPlaceholderViewController.h"

class FVGetBooksController : public FVPlaceholderViewController {
public:
    FVGetBooksController() : FVPlaceholderViewController("Catalogs and downloads will be shown here.") {}
};

// Placeholder until the real FVCatalogController (a feed's screen) is built.
class FVCatalog;
class FVCatalogController : public FVPlaceholderViewController {
public:
    explicit FVCatalogController(std::shared_ptr<FVCatalog> catalog)
        : FVPlaceholderViewController("Catalog"), catalog_(std::move(catalog)) {}

private:
    std::shared_ptr<FVCatalog> catalog_;
};

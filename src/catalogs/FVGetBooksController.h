#pragma once
// Placeholder until the real FVGetBooksController (the Get Books tab) is built.
#include "FVPlaceholderViewController.h"

class FVGetBooksController : public FVPlaceholderViewController {
public:
    FVGetBooksController() : FVPlaceholderViewController("Catalogs and downloads will be shown here.") {}
};

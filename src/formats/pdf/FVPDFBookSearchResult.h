#pragma once
// A match of a PDF book search: the page it is on (from 1).
#include "FVBookSearchResult.h"

class FVPDFBookSearchResult : public FVBookSearchResult {
public:
    FVPDFBookSearchResult(std::string text, core::Range matchingRange, int page)
        : FVBookSearchResult(std::move(text), matchingRange, 0), page_(page) {}

    int page() const { return page_; }

private:
    int page_;
};

#pragma once
// An outline entry of a PDF book: the page it leads to.
#include "FVBookNavigationPoint.h"

class FVPDFBookNavigationPoint : public FVBookNavigationPoint {
public:
    FVPDFBookNavigationPoint(std::string label, int level, int order, int dest)
        : FVBookNavigationPoint(std::move(label), level, order), dest_(dest) {}

    // The page number, from 1.
    int dest() const { return dest_; }
    void setDest(int dest) { dest_ = dest; }
    std::string description() const override;

protected:
    const char* className() const override { return "FVPDFBookNavigationPoint"; }

private:
    int dest_ = 0;
};

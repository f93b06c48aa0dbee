/*
 * Extends the base description with the target page, for instance " page 12".
 */
#include "FVPDFBookNavigationPoint.h"

std::string FVPDFBookNavigationPoint::description() const {
    return FVBookNavigationPoint::description() + " page " + std::to_string(dest_);
}

/*
 * Turns a side of the page into a page step or a click setting, mirrored for right-to-left books.
 */
#include "FVPageSide.h"

#include "FolivoDefaults.h"

int FVPageStepTowardSide(FVPageSide side, bool rightToLeft) {
    // Right in a right-to-left book: true != true is false, so the step is -1.
    const bool towardNext = (side == FVPageSide::Right) != rightToLeft;
    return towardNext ? 1 : -1;
}

long long FVTouchDirectionForSide(FVPageSide side, bool rightToLeft) {
    const FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const bool leftSetting = (side == FVPageSide::Left) != rightToLeft;
    return leftSetting ? defaults.touchLeftDirection() : defaults.touchRightDirection();
}

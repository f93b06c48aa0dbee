#pragma once
// Segmented control additions: segment widths and titles that fit a toolbar on a phone.
#include <string>

#include "platform/ui/SegmentedControl.h"

namespace FVSegmentedControlAdditions {

// The widest a segmented control may be in a toolbar that also holds the Edit/Done button.
double maximumWidthInToolbarWithEditButton();
// On a phone: equal segment widths, and each title shortened (with "…") until it fits its segment
// in the bold 12-point system font. Titles are cut between characters, never inside one.
void resizeAndTitleSegmentsForControlWidth(ui::SegmentedControl& control);
// The title as it would be shown in a segment of that width (the measuring rule alone).
std::string fittedSegmentTitle(const std::string& title, double segmentWidth);

}  // namespace FVSegmentedControlAdditions
